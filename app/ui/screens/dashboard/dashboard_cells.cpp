/*
 * Provides the dashboard's cells: a number that counts towards its value, a stat cell around it, a
 * sync status cell and a large icon card. The cells take their values through setters and hold the
 * action they run, which a left release inside the cell triggers. Hover state is kept per widget
 * and read when painting. The number and the card animate from what is currently on screen, so a
 * change in mid-animation carries on smoothly.
 */
#include "ui/screens/dashboard/dashboard_cells.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_hover_watch.h"
#include "ui/design/qv_label.h"
#include "ui/screens/dashboard/dashboard_format.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

namespace {

const QColor kGrey(0x64, 0x74, 0x8B);

QLabel *capsLabel(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text.toUpper(), parent);
    QFont f = l->font();
    f.setPixelSize(10);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #64748B;"));
    return l;
}

// Opens its own painter on the widget, so it may be called only from that widget's paintEvent.
void paintHoverTint(QWidget *w, const QColor &accent, bool on)
{
    if (!on)
        return;
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QvColors::withAlpha(accent, 0.08));
    p.drawRoundedRect(QRectF(w->rect()), 12, 12);
}

} // namespace

AnimatedNumber::AnimatedNumber(QWidget *parent) : PlainLabel(parent), m_anim(new QVariantAnimation(this))
{
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::ExtraBold);
    f.setStyleHint(QFont::Monospace);
    setFont(f);
    setStyleSheet(QStringLiteral("color: #F1F5F9;"));
    m_anim->setDuration(kDurationMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { draw(v.toDouble()); });
    draw(0);
}

// Counts from the number now on screen to the new one: if 60 is showing on the way to 100 and 200
// arrives, it runs from 60 to 200.
void AnimatedNumber::setValue(qint64 value)
{
    if (m_blank) {
        m_blank = false;
        m_target = 0;
        m_shown = 0;
        // Zero is drawn directly here. The checks below would see target and shown value both at 0
        // and return, leaving the label blank.
        if (value == 0) {
            draw(0);
            return;
        }
    }
    // The same target again lets the running count finish instead of restarting its easing on each
    // refresh.
    if (value == m_target && m_anim->state() == QAbstractAnimation::Running)
        return;
    if (value == m_target && std::llround(m_shown) == value)
        return;
    m_target = value;
    m_anim->stop();
    m_anim->setStartValue(m_shown);
    m_anim->setEndValue(double(value));
    m_anim->start();
}

// Shows no text at all, as distinct from 0. The animation is stopped first, since its next tick
// would write a number back. The following setValue counts up from zero.
void AnimatedNumber::clear()
{
    m_anim->stop();
    m_blank = true;
    m_target = 0;
    m_shown = 0;
    setText(QString());
}

// Records the exact position as well as the text, so that the next setValue can start from it.
void AnimatedNumber::draw(double v)
{
    m_shown = v;
    setText(dashboard::bigCount(std::llround(v)));
}

StatCell::StatCell(LineIcon icon, const QColor &accent, const QString &label, std::function<void()> action, bool dimWhenZero,
                   QWidget *parent)
    : QWidget(parent)
    , m_accent(accent)
    , m_label(label)
    , m_action(std::move(action))
    , m_dimWhenZero(dimWhenZero)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    m_icon = new LineIconView(icon, accent, 12, this);
    head->addWidget(m_icon);
    head->addWidget(capsLabel(label, this));
    head->addStretch(1);
    col->addLayout(head);
    m_number = new AnimatedNumber(this);
    col->addWidget(m_number);
    // Without an action the cell gets no hand cursor and no hover tint, and click does nothing.
    if (m_action)
        setCursor(Qt::PointingHandCursor);
    // Puts a new cell into its zero state, including the grey look if dimWhenZero is set.
    setValue(0);
}

// The colours follow the new value at once, even while the number is still counting towards it.
void StatCell::setValue(qint64 value)
{
    m_dimmed = m_dimWhenZero && value == 0;
    m_icon->setColor(m_dimmed ? kGrey : m_accent);
    m_number->setStyleSheet(m_dimmed ? QStringLiteral("color: #64748B;") : QStringLiteral("color: #F1F5F9;"));
    m_number->setValue(value);
}

// An absent value is not a zero, so the cell returns to its normal colours even with dimWhenZero
// set.
void StatCell::clearValue()
{
    m_dimmed = false;
    m_icon->setColor(m_accent);
    m_number->setStyleSheet(QStringLiteral("color: #F1F5F9;"));
    m_number->clear();
}

void StatCell::click()
{
    if (m_action)
        m_action();
}

void StatCell::paintEvent(QPaintEvent *) { paintHoverTint(this, m_accent, m_action && m_hovered); }

void StatCell::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void StatCell::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

// The press grabs the mouse, so the release arrives here even when the pointer has left. Checking
// the position lets the user cancel by dragging off the cell.
void StatCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

SyncCell::SyncCell(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new LineIconView(LineIcon::cloudCheck, QColor(0x8B, 0x5C, 0xF6), 12, this));
    head->addWidget(capsLabel(QStringLiteral("SINCRONIZAÇÃO"), this));
    head->addStretch(1);
    col->addLayout(head);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_dot = new QWidget(this);
    m_dot->setFixedSize(7, 7);
    row->addWidget(m_dot);
    m_age = new PlainLabel(this);
    QFont f = m_age->font();
    f.setPixelSize(13);
    f.setBold(true);
    m_age->setFont(f);
    m_age->setStyleSheet(QStringLiteral("color: #F1F5F9;"));
    row->addWidget(m_age);
    row->addStretch(1);
    col->addLayout(row);
    setLastSync(std::nullopt, QDateTime::currentDateTime());
}

// The caller passes the current time, so the dot and the label are judged against the same moment.
// The dot is green when the sync counts as fresh and amber otherwise.
void SyncCell::setLastSync(const std::optional<QDateTime> &t, const QDateTime &now)
{
    m_fresh = dashboard::syncIsFresh(t, now);
    m_age->setText(dashboard::lastSyncLabel(t, now));
    m_dot->setStyleSheet(m_fresh ? QStringLiteral("background: #9FD05A; border-radius: 3px;")
                                 : QStringLiteral("background: #F59E0B; border-radius: 3px;"));
}

// Leaves the amber dot, as for a sync that is not fresh, but with no age beside it.
void SyncCell::clearLastSync()
{
    m_fresh = false;
    m_age->setText(QString());
    m_dot->setStyleSheet(QStringLiteral("background: #F59E0B; border-radius: 3px;"));
}

QString SyncCell::ageText() const { return m_age->text(); }

void SyncCell::click()
{
    if (m_action)
        m_action();
}

void SyncCell::paintEvent(QPaintEvent *) { paintHoverTint(this, QColor(0x8B, 0x5C, 0xF6), m_hovered); }

void SyncCell::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void SyncCell::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void SyncCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

FeatureCard::FeatureCard(LineIcon icon, const QString &label, const QColor &accent, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_label(label)
    , m_accent(accent)
    , m_action(std::move(action))
    , m_hover(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // One animation from 0 to 1 serves both ways; setHovered plays it forwards or backwards.
    m_hover->setDuration(200);
    m_hover->setEasingCurve(QEasingCurve::OutCubic);
    m_hover->setStartValue(0.0);
    m_hover->setEndValue(1.0);
    connect(m_hover, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Moved away from under a still pointer (Ctrl+B folds the sidebar), the card lets go of its
    // hover look.
    m_watch = new QvHoverWatch(this, [this](bool inside) { setHovered(inside); });
}

void FeatureCard::click()
{
    if (m_action)
        m_action();
}

void FeatureCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Between animations the hover flag alone decides the look.
    const double t = m_hover->state() == QAbstractAnimation::Running ? m_hover->currentValue().toDouble()
                                                                     : (m_hovered ? 1.0 : 0.0);
    // The tile is centred across the card and rises with t, its top going from 4 to 1.
    const QRectF tile((width() - 84) / 2.0, 4 - 3 * t, 84, 84);
    // Shadow in the accent colour.
    const double shadow = 0.32 + 0.23 * t;
    // Stacks three rounded shapes, largest and faintest first, to imitate a blur. At rest the
    // opacities are about 0.036, 0.053 and 0.107, and where they overlap the shadow darkens
    // towards the tile.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QvColors::withAlpha(m_accent, shadow / (i * 3.0)));
        p.drawRoundedRect(tile.translated(0, 8).adjusted(-i * 2, -i * 2, i * 2, i * 2), 20 + i * 2, 20 + i * 2);
    }
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, m_accent);
    g.setColorAt(1, QvColors::withAlpha(m_accent, 0.78));
    p.setBrush(g);
    p.drawRoundedRect(tile, 20, 20);
    paintLineIcon(p, m_icon, QRectF(tile.center() - QPointF(18, 18), QSizeF(36, 36)), Qt::white);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    QColor c = m_hovered ? QvColors::text : QvColors::textMuted;
    p.setPen(c);
    // Placed from the tile's resting position, so the label stays still while the tile lifts.
    p.drawText(QRectF(0, 84 + 4 + 10, width(), 22), Qt::AlignHCenter | Qt::AlignTop, m_label);
}

// Shared by the enter and leave events and the watcher, which may report the same state twice; the
// watcher is told each time, but the animation is touched only on a change.
void FeatureCard::setHovered(bool on)
{
    m_watch->setShown(on);
    if (on == m_hovered)
        return;
    m_hovered = on;
    // If the animation is still running, start has no effect and the new direction turns it round
    // where it is. If it had ended, it starts from the matching end.
    m_hover->setDirection(on ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    m_hover->start();
}

void FeatureCard::enterEvent(QEnterEvent *) { setHovered(true); }

void FeatureCard::leaveEvent(QEvent *) { setHovered(false); }

void FeatureCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

} // namespace qv
