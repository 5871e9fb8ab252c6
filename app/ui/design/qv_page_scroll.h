#pragma once

class QScrollArea;
class QWidget;

namespace qv {

// The scroll area of a page's body under its QvPageFrame (the print history, the statistics,
// the templates): no frame, the body as wide as the page (no horizontal scroll bar), and a
// transparent viewport, so the window's background shows through. The viewport is made
// transparent without a style sheet, which would also apply to every row below it.
QScrollArea *qvPageScroll(QWidget *parent = nullptr);

} // namespace qv
