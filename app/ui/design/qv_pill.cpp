/*
 * Draws a small rounded chip and works out its size from the label, the optional icon and fixed
 * margins. Measuring and painting share labelOffset() and one font, so the text fits the width
 * asked for. When the pill is elidable, shownLabel() decides what fits the current width, and both
 * the painting and the tool tip follow from it.
 */
#include "ui/design/qv_pill.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"

#include <QPainter>

namespace qv {

QvToneColors qvToneColors(QvPillTone tone)
{
    using namespace QvColors;
    switch (tone) {
    case QvPillTone::green:
        return {withAlpha(primary, 0.14), greenLight, greenDot};
    case QvPillTone::purple:
        return {withAlpha(purple, 0.16), purpleLight, purpleLight};
    case QvPillTone::warning:
        return {withAlpha(warning, 0.16), warning, warning};
    case QvPillTone::danger:
        return {withAlpha(danger, 0.18), danger, danger};
    case QvPillTone::neutral:
        break;
    }
    // Neutral leaves the switch and lands here: white at alpha 15 (255 * 0.06 = 15.3, rounded).
    return {QColor(255, 255, 255, qRound(255 * 0.06)), textMuted, textMuted};
}

QvPill::QvPill(const QString &label, QvPillTone tone, std::optional<QvIconKind> icon, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_tone(tone)
    , m_icon(icon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QvPill::setLabel(const QString &label)
{
    m_label = label;
    // A new label at an unchanged width brings no resize event, so the tool tip is brought up to
    // date here.
    updateToolTip();
    updateGeometry();
    update();
}

void QvPill::setTone(QvPillTone tone)
{
    m_tone = tone;
    // The tone changes colours only, so a repaint is enough and the layout is not asked again.
    update();
}

int QvPill::labelOffset() const { return 10 + (m_icon ? 12 + 4 : 0); }

void QvPill::setElidable(bool on)
{
    m_elidable = on;
    setSizePolicy(on ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateToolTip();
    updateGeometry();
}

// An elidable pill can shrink until about three wide letters and the ellipsis remain, but a
// shorter label is never cut. Without an icon, a label 100 wide and "MMM…" 40 wide give 10 + 10 +
// 40 = 60 against a full 120; a label 25 wide gives 45, its full width.
QSize QvPill::minimumSizeHint() const
{
    const QSize full = sizeHint();
    if (!m_elidable)
        return full;
    const QFontMetricsF fm(qvFont(11, 700, 0.3));
    const int least = int(
        std::ceil(labelOffset() + 10 + std::min(fm.horizontalAdvance(m_label), fm.horizontalAdvance(u"MMM…"_qs))));
    return QSize(std::min(full.width(), least), full.height());
}

QString QvPill::shownLabel() const
{
    const QFontMetricsF fm(qvFont(11, 700, 0.3));
    const double room = width() - labelOffset() - 10;
    // Half a pixel of tolerance keeps rounding from eliding a label that fits.
    if (fm.horizontalAdvance(m_label) <= room + 0.5)
        return m_label;
    return fm.elidedText(m_label, Qt::ElideRight, room);
}

bool QvPill::isElided() const { return shownLabel() != m_label; }

void QvPill::updateToolTip() { setPlainToolTip(this, m_elidable && isElided() ? m_label : QString()); }

void QvPill::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Whether the label is cut depends on the width, so the tool tip comes and goes with it.
    if (m_elidable)
        updateToolTip();
}

QSize QvPill::sizeHint() const
{
    const QFontMetricsF fm(qvFont(11, 700, 0.3));
    // Both sizes round up so that fractional font metrics never cost the label its last pixel. The
    // height is the taller of text and icon plus 4 above and below.
    return QSize(int(std::ceil(labelOffset() + fm.horizontalAdvance(m_label) + 10)),
                 int(std::ceil(std::max(fm.height(), m_icon ? 12.0 : 0.0) + 8)));
}

void QvPill::paintEvent(QPaintEvent *)
{
    const QvToneColors colors = qvToneColors(m_tone);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 pen width, so the whole border falls inside the widget instead of
    // being clipped at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double r = box.height() / 2;
    p.setPen(QPen(QvColors::withAlpha(colors.text, 0.3), 0.5));
    p.setBrush(colors.fill);
    p.drawRoundedRect(box, r, r);
    if (m_icon)
        paintQvIcon(p, *m_icon, QRectF(10, (height() - 12) / 2.0, 12, 12), colors.text);
    p.setPen(colors.text);
    // Must be the font the size hints and shownLabel() measure with, or the label would no longer
    // match its room.
    p.setFont(qvFont(11, 700, 0.3));
    p.drawText(QRectF(labelOffset(), 0, width() - labelOffset(), height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_elidable ? shownLabel() : m_label);
}

} // namespace qv
