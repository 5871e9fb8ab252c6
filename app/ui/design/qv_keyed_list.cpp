#include "ui/design/qv_keyed_list.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qv {

QvKeyedList::QvKeyedList(QWidget *parent) : QScrollArea(parent), m_content(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setObjectName(QStringLiteral("qv_keyed_list_content"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addStretch(1);
    setWidget(m_content);
    // Rows settle their height after they are first shown: the view follows its anchor row
    // until the operator scrolls (wheel, keys, the bar).
    m_content->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_anchorLive = false; });
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
}

void QvKeyedList::setRows(const QList<Row> &rows)
{
    // What is at the top of the view now, and the rows after it.
    const int offset = verticalScrollBar()->value();
    QStringList following;
    int delta = 0;
    if (offset > 0) {
        for (const Row &r : m_rows) {
            if (!following.isEmpty() || r.widget->geometry().bottom() >= offset) {
                if (following.isEmpty())
                    delta = offset - r.widget->y();
                following << r.key;
            }
        }
    }

    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows = rows;
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *line = new QWidget(m_content);
            line->setAttribute(Qt::WA_StyledBackground);
            line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,20);"));
            line->setFixedHeight(1);
            m_column->addWidget(line);
        }
        // As high as they ask: the scroll area sizes its content by the rows' least heights,
        // so rows that could shrink would sit a pixel off where they were placed here.
        QSizePolicy policy = rows[i].widget->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Fixed);
        rows[i].widget->setSizePolicy(policy);
        rows[i].widget->setParent(m_content);
        m_column->addWidget(rows[i].widget);
        rows[i].widget->show();
    }
    m_column->addStretch(1);

    m_anchor = following;
    m_anchorDelta = delta;
    m_atTop = offset <= 0;
    m_anchorLive = true;
    applyAnchor();
}

bool QvKeyedList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize && m_anchorLive && !m_applying)
        applyAnchor();
    return QScrollArea::eventFilter(watched, event);
}

void QvKeyedList::applyAnchor()
{
    const QScopedValueRollback<bool> applying(m_applying, true);
    m_column->activate();
    m_content->resize(viewport()->width(), std::max(viewport()->height(), m_column->sizeHint().height()));
    m_column->setGeometry(m_content->rect());
    verticalScrollBar()->setRange(0, std::max(0, m_content->height() - viewport()->height()));
    if (m_atTop) {
        verticalScrollBar()->setValue(0);
        return;
    }
    int delta = m_anchorDelta;
    for (const QString &key : std::as_const(m_anchor)) {
        for (const Row &r : std::as_const(m_rows)) {
            if (r.key == key) {
                verticalScrollBar()->setValue(r.widget->y() + delta);
                return;
            }
        }
        delta = 0;
    }
}

QList<QWidget *> QvKeyedList::rowWidgets() const
{
    QList<QWidget *> out;
    for (const Row &r : m_rows)
        out << r.widget;
    return out;
}

QStringList QvKeyedList::keys() const
{
    QStringList out;
    for (const Row &r : m_rows)
        out << r.key;
    return out;
}

int QvKeyedList::contentHeight() const
{
    int h = 0;
    for (const Row &r : m_rows)
        h += r.widget->sizeHint().height();
    return h + std::max(0, int(m_rows.size()) - 1);
}

} // namespace qv
