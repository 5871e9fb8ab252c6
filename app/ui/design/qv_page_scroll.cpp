/*
 * Makes an empty scroll area for a page; the caller puts the body in with setWidget().
 */
#include "ui/design/qv_page_scroll.h"

#include <QScrollArea>

namespace qv {

QScrollArea *qvPageScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without this the body would keep its own size instead of following the viewport.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace qv
