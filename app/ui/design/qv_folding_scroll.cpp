#include "ui/design/qv_folding_scroll.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qv {

namespace {
constexpr int kGap = 8;
} // namespace

QvFoldingScroll::QvFoldingScroll(QWidget *filters, QWidget *results, int resultsRoom, QWidget *parent)
    : QScrollArea(parent)
    , m_filters(filters)
    , m_results(results)
    , m_resultsRoom(resultsRoom)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("qv_folding_body"));
    body->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kGap);
    col->addWidget(filters);
    col->addWidget(results, 1);
    setWidget(body);
    viewport()->installEventFilter(this);
    filters->installEventFilter(this);
}

void QvFoldingScroll::followList(QAbstractScrollArea *list)
{
    m_lists.append(list->viewport());
    list->viewport()->installEventFilter(this);
}

bool QvFoldingScroll::folds() const { return m_results->minimumHeight() > 0; }

void QvFoldingScroll::fit()
{
    const int view = viewport()->height();
    const int rest = view - m_filters->heightForWidth(viewport()->width()) - kGap;
    const int least = rest >= m_resultsRoom ? 0 : view;
    if (m_results->minimumHeight() != least)
        m_results->setMinimumHeight(least);
}

bool QvFoldingScroll::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == viewport() && event->type() == QEvent::Resize)
        || (watched == m_filters && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)))
        fit();
    if (event->type() == QEvent::Wheel && m_lists.contains(watched)) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = verticalScrollBar();
        const int dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        if (dy < 0 && bar->value() < bar->maximum()) {
            QCoreApplication::sendEvent(bar, wheel);
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace qv
