#include "ui/design/qv_pill.h"

#include "ui/design/qv_colors.h"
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
    updateGeometry();
    update();
}

void QvPill::setTone(QvPillTone tone)
{
    m_tone = tone;
    update();
}

int QvPill::labelOffset() const { return 10 + (m_icon ? 12 + 4 : 0); }

QSize QvPill::sizeHint() const
{
    const QFontMetricsF fm(qvFont(11, 700, 0.3));
    return QSize(int(std::ceil(labelOffset() + fm.horizontalAdvance(m_label) + 10)),
                 int(std::ceil(std::max(fm.height(), m_icon ? 12.0 : 0.0) + 8)));
}

void QvPill::paintEvent(QPaintEvent *)
{
    const QvToneColors colors = qvToneColors(m_tone);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double r = box.height() / 2;
    p.setPen(QPen(QvColors::withAlpha(colors.text, 0.3), 0.5));
    p.setBrush(colors.fill);
    p.drawRoundedRect(box, r, r);
    if (m_icon)
        paintQvIcon(p, *m_icon, QRectF(10, (height() - 12) / 2.0, 12, 12), colors.text);
    p.setPen(colors.text);
    p.setFont(qvFont(11, 700, 0.3));
    p.drawText(QRectF(labelOffset(), 0, width() - labelOffset(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace qv
