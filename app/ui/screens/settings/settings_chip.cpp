#include "ui/screens/settings/settings_chip.h"

#include "ui/design/qv_colors.h"

#include <QPainter>
#include <QVariantAnimation>

namespace qv {

namespace {

using QvColors::mix;

constexpr int kPadX = 14;
constexpr int kGap = 8;

} // namespace

SettingsChip::SettingsChip(const QString &text, ChipLook look, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(std::move(look))
    , m_anim(new QVariantAnimation(this))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim->setDuration(m_look.animMs);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(0.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void SettingsChip::setLeadText(const QString &text, double pt)
{
    m_lead = text;
    m_leadPt = pt;
    updateGeometry();
}

void SettingsChip::setLeadIcon(IconPaint icon, int px)
{
    m_leadIcon = std::move(icon);
    m_leadPx = px;
    updateGeometry();
}

void SettingsChip::setSelected(bool on)
{
    if (m_selected == on)
        return;
    const double from = progress();
    m_selected = on;
    m_anim->stop();
    m_anim->setStartValue(from);
    m_anim->setEndValue(on ? 1.0 : 0.0);
    if (isVisible())
        m_anim->start();
    updateGeometry();
    update();
}

double SettingsChip::progress() const
{
    if (m_anim->state() == QAbstractAnimation::Running)
        return m_anim->currentValue().toDouble();
    return m_selected ? 1.0 : 0.0;
}

QFont SettingsChip::textFont(bool selected) const
{
    QFont f = font();
    f.setPointSizeF(m_look.pt);
    f.setWeight(QFont::Weight(selected ? m_look.selectedWeight : m_look.weight));
    return f;
}

QSize SettingsChip::sizeHint() const
{
    const QFontMetrics fm(textFont(true));
    int w = kPadX * 2 + fm.horizontalAdvance(text());
    int h = fm.height() + 14;
    if (!m_lead.isEmpty()) {
        QFont lf = font();
        lf.setPointSizeF(m_leadPt);
        const QFontMetrics lm(lf);
        w += lm.horizontalAdvance(m_lead) + kGap;
        h = std::max(h, lm.height() + 12);
    }
    if (m_leadIcon)
        w += m_leadPx + 6;
    if (m_look.trailingCheck)
        w += kGap + 16;
    return {w, h};
}

void SettingsChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = progress();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = m_look.radius < 0 ? box.height() / 2 : m_look.radius;
    p.setPen(QPen(mix(QvColors::withAlpha(Qt::white, 0.08), QvColors::withAlpha(m_look.accent, m_look.outlineAlpha), t), 1));
    p.setBrush(mix(QvColors::withAlpha(Qt::white, 0.04), QvColors::withAlpha(m_look.accent, m_look.fillAlpha), t));
    p.drawRoundedRect(box, r, r);

    double x = kPadX;
    const double mid = height() / 2.0;
    if (!m_lead.isEmpty()) {
        QFont lf = font();
        lf.setPointSizeF(m_leadPt);
        p.setFont(lf);
        p.setPen(QvColors::text);
        const int lw = QFontMetrics(lf).horizontalAdvance(m_lead);
        p.drawText(QRectF(x, 0, lw, height()), Qt::AlignVCenter, m_lead);
        x += lw + kGap;
    }
    if (m_leadIcon) {
        m_leadIcon(p, QRectF(x, mid - m_leadPx / 2.0, m_leadPx, m_leadPx), mix(QColor(0x64, 0x74, 0x8B), m_look.accent, t));
        x += m_leadPx + 6;
    }
    const QFont tf = textFont(m_selected);
    p.setFont(tf);
    p.setPen(mix(QvColors::textMuted, m_look.selectedText, t));
    const int tw = QFontMetrics(tf).horizontalAdvance(text());
    p.drawText(QRectF(x, 0, tw + 2, height()), Qt::AlignVCenter, text());
    x += tw;
    if (m_look.trailingCheck && t > 0) {
        p.setOpacity(t);
        paintLineIcon(p, LineIcon::checkCircle, QRectF(x + kGap, mid - 8, 16, 16), QColor(0x9F, 0xD0, 0x5A));
        p.setOpacity(1);
    }
    if (hasFocus()) {
        p.setPen(QPen(QvColors::withAlpha(QvColors::primary, 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, r, r);
    }
}

} // namespace qv
