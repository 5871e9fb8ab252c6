#include "ui/dialogs/qv_dialog.h"

#include "i18n/app_translations.h"
#include "route/navigator.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

class DialogCard : public QWidget
{
public:
    DialogCard(double radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}
    QColor color = QColor(0x1B, 0x2A, 0x3A);

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QvColors::hairline, 1));
        p.setBrush(color);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    double m_radius;
};

} // namespace

QvDialog::QvDialog(const QString &title, QWidget *titleIcon, double radius)
    : m_card(new DialogCard(radius, this))
    , m_title(new PlainLabel(boundedText(title, kNameTextChars)))
    , m_content(new QVBoxLayout)
    , m_actions(new QHBoxLayout)
{
    setObjectName(u"qv_dialog"_qs);
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 24, 40, 24);
    outer->addWidget(m_card, 0, Qt::AlignCenter);
    m_card->setMinimumWidth(280);
    m_card->setMaximumWidth(560);
    m_card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    if (titleIcon) {
        titleIcon->setParent(m_card);
        titleRow->addWidget(titleIcon);
    }
    m_title->setObjectName(u"qv_dialog_title"_qs);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QvTextStyle{22, 600, 0, std::nullopt, QvColors::text}.applyTo(m_title);
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);
    m_content->setSpacing(0);
    column->addLayout(m_content);
    m_actions->setSpacing(8);
    m_actions->addStretch();
    column->addLayout(m_actions);
}

QLabel *QvDialog::addMessage(const QString &text)
{
    auto *label = new WrapLabel(shownTextNoted(text, u"ui"_qs));
    label->setObjectName(u"qv_dialog_message"_qs);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QvTextStyle{14, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(label);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(label);
    scroll->setMaximumHeight(360);
    scroll->viewport()->setAutoFillBackground(false);
    label->setAutoFillBackground(false);
    scroll->setMinimumHeight(std::min(360, label->sizeHint().height() + 4));
    m_content->addWidget(scroll);
    if (!m_message)
        m_message = label;
    return label;
}

QString QvDialog::messageText() const { return m_message ? m_message->text() : QString(); }

void QvDialog::setMessage(const QString &text)
{
    if (!m_message) {
        addMessage(text);
        return;
    }
    m_message->setText(shownTextNoted(text, u"ui"_qs));
    if (auto *scroll = qobject_cast<QScrollArea *>(m_message->parentWidget() ? m_message->parentWidget()->parentWidget()
                                                                             : nullptr)) {
        const int width = std::max(1, scroll->viewport()->width());
        const int height = m_message->hasHeightForWidth() ? m_message->heightForWidth(width) : m_message->sizeHint().height();
        scroll->setMinimumHeight(std::min(360, height + 4));
    }
    if (layout())
        layout()->activate();
}

int QvDialog::addAction(const QString &label, QColor color)
{
    const int index = int(m_actionButtons.size());
    auto *button = new QPushButton(label, m_card);
    button->setObjectName(u"qv_dialog_action_%1"_qs.arg(index));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(u"QPushButton { color: %1; font-size: 14px; font-weight: 600; border: none; padding: 8px 14px;"
                          " border-radius: 18px; background: transparent; }"
                          " QPushButton:hover { background: rgba(255,255,255,20); }"_qs.arg(color.name()));
    connect(button, &QPushButton::clicked, this, [this, index] { done(index); });
    m_actionButtons << button;
    m_actions->addWidget(button);
    return index;
}

int QvDialog::addFilledAction(const QString &label, const QColor &fill, const QIcon &icon)
{
    const int index = addAction(label, Qt::white);
    auto *button = static_cast<QPushButton *>(m_actionButtons.constLast());
    const QColor hover = fill.lighter(110);
    button->setStyleSheet(u"QPushButton { color: white; font-size: 14px; font-weight: 700; border: none; padding: 8px 16px;"
                          " border-radius: 18px; background: %1; }"
                          " QPushButton:hover { background: %2; }"_qs.arg(fill.name(), hover.name()));
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setIconSize(QSize(16, 16));
    }
    return index;
}

void QvDialog::setCardColor(const QColor &color)
{
    static_cast<DialogCard *>(m_card)->color = color;
    m_card->update();
}

QColor QvDialog::cardColor() const { return static_cast<DialogCard *>(m_card)->color; }

QString QvDialog::titleText() const { return m_title->text(); }

void QvDialog::setTitleText(const QString &title) { m_title->setText(boundedText(title, kNameTextChars)); }

void QvDialog::setTitleVisible(bool visible) { m_title->setVisible(visible); }

QStringList QvDialog::actionLabels() const
{
    QStringList labels;
    for (QWidget *w : m_actionButtons)
        labels << static_cast<QPushButton *>(w)->text();
    return labels;
}

void QvDialog::open(QWidget *anchor)
{
    Navigator *nav = anchor ? Navigator::of(anchor) : nullptr;
    if (!nav)
        nav = Navigator::root();
    if (!nav) {
        deleteLater();
        return;
    }
    m_open = true;
    nav->insertOverlay(this);
    setFocus(Qt::OtherFocusReason);
    if (!m_actionButtons.isEmpty())
        m_actionButtons.constLast()->setFocus(Qt::OtherFocusReason);
}

void QvDialog::done(int result)
{
    if (!m_open)
        return;
    m_open = false;
    if (Navigator *nav = Navigator::of(this))
        nav->removeOverlay(this);
    else
        deleteLater();
    Q_EMIT finished(result);
}

QList<QvDialog *> QvDialog::openDialogs(Navigator *navigator)
{
    QList<QvDialog *> dialogs;
    Navigator *nav = navigator ? navigator : Navigator::root();
    if (!nav)
        return dialogs;
    for (QWidget *entry : nav->overlayEntries())
        if (auto *d = qobject_cast<QvDialog *>(entry); d && d->isOpen())
            dialogs << d;
    return dialogs;
}

void QvDialog::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), QColor(0, 0, 0, qRound(255 * m_barrierOpacity))); }

void QvDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_barrierDismissible && !m_card->geometry().contains(event->position().toPoint()))
        done(-1);
}

void QvDialog::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape && m_barrierDismissible)
        done(-1);
}

QvDialog *showErrorDialog(QWidget *anchor, const QString &title, const QString &message)
{
    auto *dialog = new QvDialog(title);
    dialog->addMessage(message);
    dialog->addAction(trKey(u"common.ok"_qs));
    dialog->open(anchor);
    return dialog;
}

} // namespace qv
