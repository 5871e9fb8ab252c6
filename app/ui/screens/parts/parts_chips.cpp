/*
 * Draws the pill-shaped chips of the parts search: availability chips that can be selected, and
 * active-filter chips that can be closed. A StateChip does not select itself: a click reports its
 * code through the callback, and the owner answers by calling set() with the new label, count and
 * selection. set() restyles the icon and labels at once, while the frame follows through m_tint,
 * which the animation moves and paintEvent blends into colours. makeActiveChip builds its chip
 * from plain widgets and keeps no state beyond the close callback.
 */
#include "ui/screens/parts/parts_chips.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

namespace qv {

StateChip::StateChip(int code, LineIcon icon, const QColor &color, std::function<void(int)> onClick, QWidget *parent)
    : QWidget(parent)
    , m_code(code)
    , m_color(color)
    , m_onClick(std::move(onClick))
{
    setObjectName(QStringLiteral("qv_state_chip"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 8, 5);
    row->setSpacing(6);
    m_icon = new LineIconView(icon, QvColors::textMuted, 14, this);
    row->addWidget(m_icon);
    m_label = new PlainLabel(this);
    row->addWidget(m_label);
    m_count = new PlainLabel(this);
    row->addWidget(m_count);
    m_tintAnim = new QVariantAnimation(this);
    m_tintAnim->setDuration(kTintMs);
    m_tintAnim->setEasingCurve(QEasingCurve::OutCubic);
    // The animation only writes m_tint and asks for a repaint; paintEvent does the blending.
    connect(m_tintAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_tint = value.toDouble();
        update();
    });
}

// Called on every redraw of the owner, often with nothing changed, so it must not disturb a fade
// that is under way. A fade starts only on a real change of selection, on a visible chip that was
// set before; the first call jumps straight to its tint.
void StateChip::set(const QString &label, qint64 count, bool selected)
{
    const double target = selected ? 1.0 : 0.0;
    if (m_everSet && selected != m_selected && isVisible()) {
        m_tintAnim->stop();
        // Starting from the present tint keeps a reversed fade smooth: deselecting at 0.6 runs
        // from 0.6 to 0, not from 1.
        m_tintAnim->setStartValue(m_tint);
        m_tintAnim->setEndValue(target);
        m_tintAnim->start();
    } else if (m_tintAnim->state() != QAbstractAnimation::Running || m_tintAnim->endValue().toDouble() != target) {
        // Reached when no running fade leads to the target, such as a first call or a change while
        // hidden. A second set(selected) during the 140 ms finds a fade already ending at 1 and
        // skips this.
        m_tintAnim->stop();
        m_tint = target;
    }
    m_everSet = true;
    m_selected = selected;
    m_label->setText(label);
    m_count->setText(QString::number(count));
    const QColor fg = selected ? m_color : QvColors::textMuted;
    m_icon->setColor(fg);
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: %2; background: transparent;")
                               .arg(selected ? m_color.lighter(130).name() : QStringLiteral("#CBD5E1"))
                               .arg(selected ? 700 : 500));
    // The count bubble: tinted with the colour at 30 % and a light number while selected, faint
    // with a grey number otherwise.
    const QColor bubble = selected ? QvColors::withAlpha(m_color, 0.30) : QColor(255, 255, 255, 20);
    // QColor gives the alpha as 0 to 255, which rgba() in a Qt style sheet accepts, so the faint
    // bubble becomes rgba(255,255,255,20).
    m_count->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,%5); border-radius: 7px; padding: 0 6px;"
                                          " font-size: 10px; font-weight: 700;")
                               .arg(selected ? QStringLiteral("#F1F5F9") : QvColors::textMuted.name())
                               .arg(bubble.red())
                               .arg(bubble.green())
                               .arg(bubble.blue())
                               .arg(bubble.alpha()));
    update();
}

void StateChip::setCountShown(bool on) { m_count->setVisible(on); }

QString StateChip::text() const
{
    // isVisibleTo asks whether the count would show if the chip did, so the text is right even
    // while the chip's page is hidden.
    return m_count->isVisibleTo(this) ? m_label->text() + QLatin1Char(' ') + m_count->text() : m_label->text();
}

void StateChip::click()
{
    if (m_onClick)
        m_onClick(m_code);
}

void StateChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px outline on pixel centres, inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Straight-line blend of each channel, alpha included. At tint 0.5 the fill's alpha lies
    // halfway between 10/255 and 0.18, about 0.11.
    const auto mix = [t = m_tint](const QColor &a, const QColor &b) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    };
    p.setBrush(mix(QColor(255, 255, 255, 10), QvColors::withAlpha(m_color, 0.18)));
    p.setPen(QPen(mix(QColor(255, 255, 255, 26), QvColors::withAlpha(m_color, 0.55)), 1));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

void StateChip::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the chip cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

QWidget *makeActiveChip(const QString &text, std::function<void()> onClose, QWidget *parent)
{
    auto *chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("qv_active_chip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    // The rule is tied to the object name so that the border and background do not spread to the
    // label and button inside.
    chip->setStyleSheet(QStringLiteral("#qv_active_chip { background: rgba(129,187,66,30); border: 1px solid rgba(129,187,66,90);"
                                       " border-radius: 12px; }"));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 2, 4, 2);
    row->setSpacing(2);
    auto *label = new PlainLabel(text, chip);
    label->setStyleSheet(QStringLiteral("color: #D9F0BE; font-size: 12px; background: transparent; border: none;"));
    row->addWidget(label);
    auto *close = new QToolButton(chip);
    close->setText(QStringLiteral("×"));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        QStringLiteral("QToolButton { color: #D9F0BE; border: none; background: transparent; font-size: 13px; }"));
    // With the chip as context the connection ends when the chip is destroyed.
    QObject::connect(close, &QToolButton::clicked, chip, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    row->addWidget(close);
    return chip;
}

} // namespace qv
