#include "ui/screens/login/login_view.h"

#include "di/controllers.h"
#include "i18n/app_translations.h"
#include "route/navigator.h"
#include "ui/design/ai_logo.h"
#include "ui/design/glass_panel.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_focus_mark.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_status_dot.h"
#include "ui/design/qv_text_field.h"
#include "ui/design/qv_theme.h"
#include "ui/design/qv_wordmark.h"
#include "ui/screens/login/lang_switcher.h"
#include "ui/screens/login/login_controller.h"
#include "ui/widgets/fade_in.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/url_launch.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The caption over each field.
QvTextStyle fieldLabelStyle() { return {10, 700, 1.2, std::nullopt, QvColors::textMuted}; }

QPushButton *textButton(const QString &name, const QColor &color, int weight, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(qvFont(14, weight));
    // The ring of the focus takes 2 of the 4 and 8 pixels around the text.
    button->setStyleSheet(focusRingRules(u"QPushButton"_qs, 8)
                          + u" QPushButton { color: %1; background: transparent; padding: 2px 6px; }"
                            " QPushButton:hover { text-decoration: underline; }"_qs.arg(color.name()));
    return button;
}

} // namespace

LoginView::LoginView(QWidget *parent) : QvBackdrop(parent)
{
    setObjectName(u"qv_login"_qs);
    setOrbs(true);

    m_widePage = new QWidget;
    auto *row = new QHBoxLayout(m_widePage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildHero(), 6);
    auto *right = new QWidget(m_widePage);
    m_wideFormHolder = new QVBoxLayout(right);
    m_wideFormHolder->setContentsMargins(0, 0, 0, 0);
    m_wideFormHolder->setAlignment(Qt::AlignCenter);
    row->addWidget(right, 5);

    m_narrowPage = new QScrollArea;
    m_narrowPage->setWidgetResizable(true);
    m_narrowPage->setFrameShape(QFrame::NoFrame);
    m_narrowPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *narrowInner = new QWidget;
    narrowInner->setAutoFillBackground(false);
    m_narrowPage->viewport()->setAutoFillBackground(false);
    m_narrowFormHolder = new QVBoxLayout(narrowInner);
    m_narrowFormHolder->setContentsMargins(32, 32, 32, 32);
    m_narrowFormHolder->setAlignment(Qt::AlignCenter);
    m_narrowPage->setWidget(narrowInner);
    // The backdrop shows through the scrolling column.
    m_narrowPage->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_qs);

    m_stack = new QStackedLayout(this);
    m_stack->addWidget(m_widePage);
    m_stack->addWidget(m_narrowPage);

    m_form = buildForm();
    // The screen's keyboard focus is the e-mail field's: wherever the window gives the focus to
    // the screen (its first showing, the window's activation, a dialog closing) it lands there.
    setFocusProxy(m_email->edit());
    m_lang = new LangSwitcher(this);
    onLanguageChanged(this, [this] { relabel(); });
    applyLayout();
}

LoginView::~LoginView() = default;

QWidget *LoginView::buildHero()
{
    m_hero = new QWidget;
    m_hero->setObjectName(u"qv_login_hero"_qs);
    auto *column = new QVBoxLayout(m_hero);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new AiLogo(96, sessionHeroLogoVariant(), m_hero), 0, Qt::AlignLeft);
    column->addSpacing(32);
    column->addWidget(new QvWordmark(40, m_hero), 0, Qt::AlignLeft);
    column->addSpacing(8);
    m_tagline = new PlainLabel(u"Gestão inteligente de desmantelamento."_qs, m_hero);
    QvTextStyle{16, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(m_tagline);
    column->addWidget(m_tagline, 0, Qt::AlignLeft);
    fadeIn(m_tagline, 200, 500);
    column->addSpacing(32);
    auto *chips = new QWidget(m_hero);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(16);
    m_chipSync = new QvStatusDot(QString(), QvPillTone::purple, chips);
    m_chipPrint = new QvStatusDot(QString(), QvPillTone::green, chips);
    chipRow->addWidget(m_chipSync);
    chipRow->addWidget(m_chipPrint);
    chipRow->addStretch();
    column->addWidget(chips, 0, Qt::AlignLeft);
    fadeIn(chips, 400, 500);
    column->addStretch();
    return m_hero;
}

GlassPanel *LoginView::buildForm()
{
    auto *form = new GlassPanel(nullptr, 32, 16, std::nullopt, true);
    form->setObjectName(u"qv_login_form"_qs);
    form->setFixedWidth(440);
    auto *column = form->contentLayout();

    m_title = new PlainLabel(form);
    m_title->setObjectName(u"qv_login_title"_qs);
    m_title->setWordWrap(true);
    QvTextStyle{22, 700, -0.2, std::nullopt, QvColors::text}.applyTo(m_title);
    m_subtitle = new PlainLabel(form);
    m_subtitle->setWordWrap(true);
    QvTextStyle{14, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(m_subtitle);
    column->addWidget(m_title);
    column->addSpacing(4);
    column->addWidget(m_subtitle);
    column->addSpacing(32);

    m_emailLabel = plainLabel(QString(), fieldLabelStyle(), form);
    column->addWidget(m_emailLabel);
    column->addSpacing(6);
    m_email = new QvTextField(QvIconKind::at, form);
    m_email->setObjectName(u"qv_login_email"_qs);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(m_email);
    column->addSpacing(16);

    m_passwordLabel = plainLabel(QString(), fieldLabelStyle(), form);
    column->addWidget(m_passwordLabel);
    column->addSpacing(6);
    m_password = new QvTextField(QvIconKind::lock, form);
    m_password->setObjectName(u"qv_login_password"_qs);
    m_password->edit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    QToolButton *toggle = m_password->addTrailingButton(QvIconKind::eye);
    connect(toggle, &QToolButton::clicked, this, [this] { setPasswordShown(!m_passwordShown); });
    setPasswordShown(false);
    connect(m_password, &QvTextField::submitted, this, &LoginView::submit);
    column->addWidget(m_password);
    column->addSpacing(24);

    m_submit = new QvPrimaryButton(
        QString(), [this] { submit(); }, QvIconKind::arrowForward, true, form);
    m_submit->setObjectName(u"qv_login_submit"_qs);
    column->addWidget(m_submit);
    column->addSpacing(16);

    m_forgot = textButton(u"qv_login_forgot"_qs, QvColors::purpleLight, 600, form);
    connect(m_forgot, &QPushButton::clicked, this, [] { openWebPage(u"/forgot-password"_qs); });
    column->addWidget(m_forgot, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto *signUp = new QWidget(form);
    signUp->setObjectName(u"qv_login_sign_up_row"_qs);
    m_signUpRow = new QBoxLayout(QBoxLayout::LeftToRight, signUp);
    m_signUpRow->setContentsMargins(0, 0, 0, 0);
    m_signUpRow->setSpacing(6);
    m_noAccount = new PlainLabel(signUp);
    m_noAccount->setObjectName(u"qv_login_no_account"_qs);
    m_noAccount->setAlignment(Qt::AlignCenter);
    QvTextStyle{14, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(m_noAccount);
    m_signUpRow->addWidget(m_noAccount, 0, Qt::AlignCenter);
    m_signUp = textButton(u"qv_login_sign_up"_qs, QvColors::primary, 700, signUp);
    connect(m_signUp, &QPushButton::clicked, this, [] { openWebPage(u"/signup"_qs); });
    m_signUpRow->addWidget(m_signUp, 0, Qt::AlignCenter);
    column->addWidget(signUp, 0, Qt::AlignHCenter);
    return form;
}

void LoginView::relabel()
{
    m_chipSync->setLabel(trKey(u"login.chip.sync"_qs));
    m_chipPrint->setLabel(trKey(u"login.chip.print"_qs));
    m_title->setText(trKey(u"login.title"_qs));
    m_subtitle->setText(trKey(u"login.subtitle"_qs));
    m_emailLabel->setText(trKey(u"login.email"_qs).toUpper());
    m_passwordLabel->setText(trKey(u"login.password"_qs).toUpper());
    m_email->setHint(trKey(u"login.email_hint"_qs));
    m_password->setHint(trKey(u"login.password_hint"_qs));
    m_submit->setLabel(trKey(u"login.submit"_qs));
    m_forgot->setText(trKey(u"login.forgot_cta"_qs));
    m_noAccount->setText(trKey(u"login.no_account"_qs));
    m_signUp->setText(trKey(u"login.sign_up"_qs));
    fitSignUpRow();
    // A shown validation message follows the language too.
    if (!m_email->error().isEmpty())
        m_email->setError(trKey(u"validator.required"_qs));
    if (!m_password->error().isEmpty())
        m_password->setError(trKey(u"validator.required"_qs));
}

void LoginView::fitSignUpRow()
{
    if (!m_signUpRow || !m_form)
        return;
    const QMargins pad = m_form->contentLayout()->contentsMargins();
    const int room = std::max(0, m_form->width() - pad.left() - pad.right());
    m_noAccount->setWordWrap(false);
    const int side = m_noAccount->sizeHint().width() + m_signUpRow->spacing() + m_signUp->sizeHint().width();
    const bool oneLine = side <= room;
    m_signUpRow->setDirection(oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // One line: the pair is centred in the form. Two lines: the row takes the form's width,
    // each line centred in it, the text wrapping when it alone is too wide.
    m_noAccount->setWordWrap(!oneLine);
    m_signUpRow->setAlignment(m_noAccount, oneLine ? Qt::AlignCenter : Qt::Alignment());
    if (QWidget *row = m_signUpRow->parentWidget())
        m_form->contentLayout()->setAlignment(row, oneLine ? Qt::AlignHCenter : Qt::Alignment());
    m_signUpRow->invalidate();
}

void LoginView::setPasswordShown(bool shown)
{
    m_passwordShown = shown;
    m_password->edit()->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    m_password->setTrailingIcon(shown ? QvIconKind::eyeOff : QvIconKind::eye);
}

void LoginView::applyLayout()
{
    const bool wide = width() >= 900;
    if (m_layoutSet && wide == m_wide)
        return;
    m_layoutSet = true;
    m_wide = wide;
    m_form->setParent(nullptr);
    if (wide) {
        m_form->setFixedWidth(440);
        m_wideFormHolder->addWidget(m_form, 0, Qt::AlignCenter);
    } else {
        m_narrowFormHolder->addWidget(m_form, 0, Qt::AlignCenter);
    }
    m_hero->setVisible(wide);
    m_stack->setCurrentWidget(wide ? static_cast<QWidget *>(m_widePage) : m_narrowPage);
    m_form->show();
    m_lang->raise();
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QvBackdrop::resizeEvent(event);
    applyLayout();
    // Narrow: the form takes the width inside the margins, at most 440.
    if (!m_wide)
        m_form->setFixedWidth(std::clamp(width() - 64, 200, 440));
    fitSignUpRow();
    m_lang->adjustSize();
    m_lang->move(width() - 16 - m_lang->width(), 16);
    m_lang->raise();
}

void LoginView::showEvent(QShowEvent *event)
{
    QvBackdrop::showEvent(event);
    if (!m_ctrl)
        m_ctrl = Controllers::instance().put(std::make_unique<LoginController>(), this);
    applyLayout();
    takeFocus();
}

void LoginView::takeFocus()
{
    // The caret starts in "Email", whether the window is active already (the splash replaced)
    // or becomes active later (the window then gives the focus to this, its focus widget); the
    // focus stays where it is inside this screen or in something over it (a dialog, the veil).
    QWidget *held = QApplication::focusWidget();
    if (!held || held->window() != window())
        held = window()->focusWidget();
    if (held && held->isVisible() && held != window()) {
        if (isAncestorOf(held))
            return;
        if (Navigator *nav = Navigator::of(this))
            for (QWidget *entry : nav->overlayEntries())
                if (entry == held || entry->isAncestorOf(held))
                    return;
    }
    m_email->edit()->setFocus(Qt::OtherFocusReason);
}

bool LoginView::validate()
{
    const bool emailOk = !m_email->text().trimmed().isEmpty();
    const bool passwordOk = !m_password->text().isEmpty();
    m_email->setError(emailOk ? QString() : trKey(u"validator.required"_qs));
    m_password->setError(passwordOk ? QString() : trKey(u"validator.required"_qs));
    return emailOk && passwordOk;
}

void LoginView::submit()
{
    // One sign-in at a time, from the button and from Enter alike.
    if (m_busy || !validate() || !m_ctrl)
        return;
    detach(runSubmit());
}

QCoro::Task<void> LoginView::runSubmit()
{
    QPointer<LoginView> self(this);
    m_busy = true;
    m_submit->setLoading(true);
    m_ctrl->email = m_email->text();
    m_ctrl->password = m_password->text();
    try {
        co_await m_ctrl->onLoginPressed(QPointer<QWidget>(this));
    } catch (const std::exception &e) {
        // onLoginPressed reports its own failures; anything left is only logged.
        consoleLine(u"login"_qs, QString::fromUtf8(e.what()));
    }
    if (self) {
        self->m_busy = false;
        self->m_submit->setLoading(false);
    }
}

} // namespace qv
