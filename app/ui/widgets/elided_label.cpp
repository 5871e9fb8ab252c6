/*
 * Fits a label's text to its width: setFullText, each resize and each font or style change run
 * elide, which measures m_full again and never the shortened text, so widening brings letters
 * back.
 */
#include "ui/widgets/elided_label.h"

#include <QEvent>

namespace qv {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : PlainLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignoring the width hint lets layouts make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel::setText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide()
{
    const int room = std::max(0, contentsRect().width());
    const QString shown = fontMetrics().horizontalAdvance(m_full) <= room
        ? m_full
        : fontMetrics().elidedText(m_full, Qt::ElideRight, room);
    // Setting only a changed text spares needless layout passes.
    if (shown != text())
        QLabel::setText(shown);
    setPlainToolTip(this, shown == m_full ? QString() : m_full);
}

} // namespace qv
