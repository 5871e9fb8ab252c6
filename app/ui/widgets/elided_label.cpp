#include "ui/widgets/elided_label.h"

#include <QEvent>

namespace qv {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel::setText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    refit();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()); }

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void ElidedLabel::refit()
{
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width()));
    if (shown != text())
        QLabel::setText(shown);
}

} // namespace qv
