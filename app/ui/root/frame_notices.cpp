#include "ui/root/frame_notices.h"

#include "route/navigator.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"
#include "utils/shown_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// Relative luminance and contrast ratio of two colours (as the web's accessibility rules
// define them), to keep every notice's text readable on its bar.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A bar without a colour of its own is the toolkit's dark grey.
QColor barColor(const QColor &background) { return background.isValid() ? background : QColor(0x32, 0x32, 0x32); }

// The text colour asked for when it reads on the bar, else white or near-black, whichever
// reads better.
QColor readableOn(const QColor &wanted, const QColor &bar)
{
    if (wanted.isValid() && contrast(wanted, bar) >= 3.0)
        return wanted;
    const QColor light = QvColors::text, dark(0x0B, 0x12, 0x20);
    return contrast(light, bar) >= contrast(dark, bar) ? light : dark;
}

// A rounded card over the navigator; FrameNotices places it.
class NoticeCard : public QWidget
{
public:
    NoticeCard(QColor background, bool atBottom, int maxWidth)
        : m_background(background)
        , m_atBottom(atBottom)
        , m_maxWidth(maxWidth)
    {
        setAttribute(Qt::WA_StyledBackground, false);
    }

    bool atBottom() const { return m_atBottom; }

    // Centred, offset pixels from the bottom (or the top) of the parent; answers its height.
    int place(int offset)
    {
        QWidget *parent = parentWidget();
        if (!parent)
            return 0;
        const int width = std::max(0, std::min(m_maxWidth, parent->width() - 32));
        const int height = layout() ? layout()->heightForWidth(width) : sizeHint().height();
        const int h = height > 0 ? height : sizeHint().height();
        setGeometry((parent->width() - width) / 2, m_atBottom ? parent->height() - h - offset : offset, width, h);
        return h;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            FrameNotices::instance().restack();
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_background);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    QColor m_background;
    bool m_atBottom;
    int m_maxWidth;
};

QLabel *styledLabel(const QString &text, const TextStyle &style, const QColor &bar, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = qvFont(style.size, 500);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, readableOn(style.color, bar));
    label->setPalette(p);
    return label;
}

} // namespace

FrameNotices &FrameNotices::instance()
{
    static FrameNotices notices;
    return notices;
}

void FrameNotices::install(Navigator *navigator)
{
    instance().m_navigator = navigator;
    UiNotices::setCurrent(&instance());
}

bool FrameNotices::isFloatingNoticeShown() const { return bool(m_floating); }

void FrameNotices::closeFloatingNotice()
{
    if (!m_floating)
        return;
    m_floating->hide();
    m_floating->deleteLater();
    m_floating = nullptr;
    restack();
}

void FrameNotices::cancelAllFloatingNotices() { closeFloatingNotice(); }

NoticeId FrameNotices::showFloatingNotice(const FloatingNotice &notice)
{
    if (!m_navigator)
        return 0;
    closeFloatingNotice();
    const QColor bar = barColor(notice.background);
    auto *card = new NoticeCard(bar, notice.atBottom, 520);
    card->setObjectName(u"qv_floating_notice"_qs);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    if (!notice.title.isEmpty())
        layout->addWidget(styledLabel(shownTextNoted(notice.title, u"ui"_qs), notice.titleStyle, bar, card));
    layout->addWidget(styledLabel(shownTextNoted(notice.message, u"ui"_qs), notice.messageStyle, bar, card));
    m_navigator->insertFloating(card);
    m_navigator->installEventFilter(card);
    m_floating = card;
    restack();
    const NoticeId id = m_nextId++;
    QTimer::singleShot(notice.durationMs, card, [this, card] {
        if (m_floating == card)
            closeFloatingNotice();
    });
    return id;
}

void FrameNotices::clearSnackBars(QObject *)
{
    if (!m_snackBar)
        return;
    m_snackBar->hide();
    m_snackBar->deleteLater();
    m_snackBar = nullptr;
    restack();
}

void FrameNotices::restack()
{
    // The snack bar sits at the bottom; a floating notice at the bottom stands above it, so
    // two notices shown together are both seen whole.
    int bottom = 24;
    if (auto *bar = static_cast<NoticeCard *>(m_snackBar.data()); bar && bar->isVisible())
        bottom += bar->place(bottom) + 8;
    if (auto *card = static_cast<NoticeCard *>(m_floating.data()); card && card->isVisible())
        card->place(card->atBottom() ? bottom : 24);
}

void FrameNotices::showSnackBar(QObject *context, const SnackBarNotice &notice)
{
    if (!m_navigator)
        return;
    clearSnackBars(context);
    const QColor color = barColor(notice.background);
    auto *bar = new NoticeCard(color, true, 720);
    bar->setObjectName(u"qv_snack_bar"_qs);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 10, 10);
    layout->addWidget(styledLabel(shownTextNoted(notice.message, u"ui"_qs), notice.style, color, bar), 1);
    if (!notice.actionLabel.isEmpty()) {
        auto *action = new QPushButton(notice.actionLabel, bar);
        action->setObjectName(u"qv_snack_bar_action"_qs);
        action->setCursor(Qt::PointingHandCursor);
        action->setFlat(true);
        action->setStyleSheet(u"QPushButton { color: #81BB42; font-weight: 700; border: none; padding: 6px 12px; }"_qs);
        QObject::connect(action, &QPushButton::clicked, bar, [this, run = notice.action] {
            clearSnackBars(nullptr);
            if (run)
                run();
        });
        layout->addWidget(action);
    }
    m_navigator->insertFloating(bar);
    m_navigator->installEventFilter(bar);
    m_snackBar = bar;
    restack();
    if (!notice.persistent || notice.durationMs > 0) {
        QTimer::singleShot(notice.durationMs, bar, [this, bar] {
            if (m_snackBar == bar)
                clearSnackBars(nullptr);
        });
    }
}

} // namespace qv
