#include "ui/root/frame_notices.h"

#include "route/navigator.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// A rounded card that keeps itself centred at the bottom (or top) of its parent.
class NoticeCard : public QWidget
{
public:
    NoticeCard(QColor background, bool atBottom, int maxWidth) : m_background(background), m_atBottom(atBottom), m_maxWidth(maxWidth)
    {
        setAttribute(Qt::WA_StyledBackground, false);
    }

    void place()
    {
        QWidget *parent = parentWidget();
        if (!parent)
            return;
        const int width = std::min(m_maxWidth, parent->width() - 32);
        const int height = layout() ? layout()->heightForWidth(width) : sizeHint().height();
        const int h = height > 0 ? height : sizeHint().height();
        setGeometry((parent->width() - width) / 2, m_atBottom ? parent->height() - h - 24 : 24, width, h);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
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

QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = qvFont(style.size, 500);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, style.color);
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
}

void FrameNotices::cancelAllFloatingNotices() { closeFloatingNotice(); }

NoticeId FrameNotices::showFloatingNotice(const FloatingNotice &notice)
{
    if (!m_navigator)
        return 0;
    closeFloatingNotice();
    auto *card = new NoticeCard(notice.background, notice.atBottom, 520);
    card->setObjectName(u"qv_floating_notice"_qs);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    if (!notice.title.isEmpty())
        layout->addWidget(styledLabel(notice.title, notice.titleStyle, card));
    layout->addWidget(styledLabel(notice.message, notice.messageStyle, card));
    m_navigator->insertFloating(card);
    m_navigator->installEventFilter(card);
    card->place();
    m_floating = card;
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
}

void FrameNotices::showSnackBar(QObject *context, const SnackBarNotice &notice)
{
    if (!m_navigator)
        return;
    clearSnackBars(context);
    auto *bar = new NoticeCard(notice.background, true, 720);
    bar->setObjectName(u"qv_snack_bar"_qs);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 10, 10);
    layout->addWidget(styledLabel(notice.message, notice.style, bar), 1);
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
    bar->place();
    m_snackBar = bar;
    if (!notice.persistent || notice.durationMs > 0) {
        QTimer::singleShot(notice.durationMs, bar, [this, bar] {
            if (m_snackBar == bar)
                clearSnackBars(nullptr);
        });
    }
}

} // namespace qv
