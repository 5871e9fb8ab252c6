/*
 * Lays out a page as a header, a spare row under it, a fixed gap and one replaceable child. The
 * actions live in a single box that placeActions() moves between the header and the spare row.
 * That choice is made again on each resize and each added action, the two events here that change
 * the room left for the texts.
 */
#include "ui/design/qv_page_frame.h"

#include "ui/design/elided_label.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int kLeastTextRoom = 200;

} // namespace

QvPageFrame::QvPageFrame(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(new ElidedLabel(title, this))
    , m_subtitle(new ElidedLabel(subtitle, this))
    , m_actionsBox(new QWidget(this))
    , m_actions(new QHBoxLayout(m_actionsBox))
    , m_header(new QHBoxLayout)
    , m_belowRow(new QHBoxLayout)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(24, 24, 24, 16);
    m_layout->setSpacing(0);
    QvTextStyle{24, 800, -0.5, 1.1, QvColors::text}.applyTo(m_title);
    QvTextStyle{14, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(m_subtitle);
    for (ElidedLabel *l : {m_title, m_subtitle})
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A hidden label takes no room in the layout, so without a subtitle the 2 px spacing goes too.
    m_subtitle->setVisible(!subtitle.isEmpty());
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_header->setSpacing(12);
    // The stretch gives the texts all the width the fixed-size actions box leaves.
    m_header->addLayout(texts, 1);
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(12);
    m_actionsBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_header->addWidget(m_actionsBox);
    m_layout->addLayout(m_header);
    m_belowRow->setContentsMargins(0, 12, 0, 0);
    // Stays first in the row, so the box added after it is pushed to the right edge.
    m_belowRow->addStretch(1);
    m_layout->addLayout(m_belowRow);
    m_layout->addSpacing(24);
}

QLabel *QvPageFrame::titleLabel() const { return m_title; }

QLabel *QvPageFrame::subtitleLabel() const { return m_subtitle; }

void QvPageFrame::setTitle(const QString &title) { m_title->setFullText(title); }

void QvPageFrame::setSubtitle(const QString &subtitle)
{
    m_subtitle->setFullText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void QvPageFrame::addAction(QWidget *action)
{
    m_actions->addWidget(action);
    // A new action widens the box without resizing the page, so no resize event would bring this
    // check.
    placeActions();
}

void QvPageFrame::setChild(QWidget *child)
{
    // The old child leaves the layout at once but is deleted only from the event loop, so it may
    // still be in the middle of handling an event.
    if (m_child) {
        m_layout->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    m_layout->addWidget(child, 1);
}

void QvPageFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeActions();
}

void QvPageFrame::placeActions()
{
    const QMargins m = m_layout->contentsMargins();
    const int room = width() - m.left() - m.right();
    // Uses the page width and the box's size hint, not the row it is in now. At a width of 600 the
    // room is 552: actions 340 wide leave 552 - 12 - 340 = 200 and stay beside the title, while
    // 360 leaves 180 and sends them below.
    const bool below = m_actions->count() > 0 && room - m_header->spacing() - m_actionsBox->sizeHint().width() < kLeastTextRoom;
    // Resizes come in quick succession; the layouts are touched only when the answer changes.
    if (below == m_below)
        return;
    m_below = below;
    if (below) {
        // Removing the box from a layout keeps its parent and its actions; it must leave one row
        // before it joins the other.
        m_header->removeWidget(m_actionsBox);
        m_belowRow->addWidget(m_actionsBox);
    } else {
        m_belowRow->removeWidget(m_actionsBox);
        m_header->addWidget(m_actionsBox);
    }
}

} // namespace qv
