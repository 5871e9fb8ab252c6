#include "ui/screens/backups/backups_parts.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_loop_clock.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace qv::backups {

namespace {

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255));
}

class Badge : public QWidget
{
public:
    Badge(LineIcon icon, QColor from, QColor to, QWidget *parent) : QWidget(parent), m_icon(icon), m_from(from), m_to(to)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, m_from);
        g.setColorAt(1, m_to);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(rect());
        paintLineIcon(p, m_icon, QRectF(10, 10, 20, 20), Qt::white);
    }

private:
    LineIcon m_icon;
    QColor m_from, m_to;
};

} // namespace

Panel::Panel(LineIcon icon, const QColor &from, const QColor &to, const QString &title, const QString &subtitle, QWidget *parent)
    : GlassPanel(parent, 22, 18)
{
    setObjectName(QStringLiteral("qv_backups_panel"));
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new Badge(icon, from, to, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new PlainLabel(title, this);
    m_title->setStyleSheet(QStringLiteral("color:%1; font-size:18px; font-weight:700;").arg(QvColors::text.name()));
    m_subtitle = new PlainLabel(subtitle, this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setStyleSheet(QStringLiteral("color:%1; font-size:12.5px;").arg(QvColors::textMuted.name()));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    header->addLayout(texts, 1);
    contentLayout()->addLayout(header);
    contentLayout()->addSpacing(16);
    m_body = new QVBoxLayout;
    m_body->setSpacing(16);
    contentLayout()->addLayout(m_body);
}

QString Panel::title() const { return m_title->text(); }
QString Panel::subtitle() const { return m_subtitle->text(); }

MiniStat::MiniStat(const QString &label, LineIcon icon, const QColor &accent, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("qv_mini_stat"));
    setStyleSheet(QStringLiteral("#qv_mini_stat { background:%1; border:1px solid %2; border-radius:12px; }")
                      .arg(rgba(accent, 0.10), rgba(accent, 0.30)));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new LineIconView(icon, accent, 14, this));
    m_label = new PlainLabel(label, this);
    m_label->setStyleSheet(QStringLiteral("color:%1; font-size:11.5px; font-weight:600;").arg(accent.name()));
    row->addWidget(m_label, 1);
    col->addLayout(row);
    m_value = new PlainLabel(this);
    m_value->setStyleSheet(QStringLiteral("color:%1; font-size:18px; font-weight:700;").arg(QvColors::text.name()));
    col->addWidget(m_value);
}

void MiniStat::setValue(const QString &value) { m_value->setText(value); }
QString MiniStat::label() const { return m_label->text(); }
QString MiniStat::value() const { return m_value->text(); }

ErrorBanner::ErrorBanner(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("qv_error_banner"));
    setStyleSheet(QStringLiteral("#qv_error_banner { background:%1; border:1px solid %2; border-radius:10px; }")
                      .arg(rgba(QvColors::danger, 0.12), rgba(QvColors::danger, 0.40)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(new LineIconView(LineIcon::minusCircle, QvColors::danger, 16, this), 0, Qt::AlignTop);
    m_message = new PlainLabel(this);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color:#FCA5A5; font-size:12.5px;"));
    row->addWidget(m_message, 1);
}

void ErrorBanner::setMessage(const QString &message)
{
    // Redrawn on every status change: the console hears of a cut text once.
    if (message == m_full)
        return;
    m_full = message;
    m_message->setText(shownTextNoted(message, u"ui"_qs));
}
QString ErrorBanner::message() const { return m_message->text(); }

SmallButton::SmallButton(LineIcon icon, const QString &label, QWidget *parent) : QPushButton(label, parent)
{
    setIcon(lineIcon(icon, QvColors::text, 14));
    setIconSize(QSize(14, 14));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { color:%1; font-size:12px; font-weight:600; background:transparent;"
                                 " border:1px solid rgba(255,255,255,40); border-radius:8px; padding:6px 10px; }"
                                 " QPushButton:hover { border-color:%2; background:rgba(255,255,255,15); }"
                                 " QPushButton:disabled { color:rgba(255,255,255,70); border-color:rgba(255,255,255,20); }")
                      .arg(QvColors::text.name(), QvColors::purpleLight.name()));
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    setEnabled(false);
}

void SmallButton::setAction(Action action)
{
    m_action = std::move(action);
    setEnabled(bool(m_action));
}

FreqChip::FreqChip(const QString &label, QWidget *parent) : QPushButton(label, parent), m_anim(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim->setObjectName(QStringLiteral("qv_chip_look"));
    m_anim->setDuration(lookMs);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_anim, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_anim, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    m_from = m_to = settledLook();
}

void FreqChip::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    restyle();
}

void FreqChip::setAction(Action action)
{
    const bool had = bool(m_action);
    m_action = std::move(action);
    setEnabled(bool(m_action));
    if (had != bool(m_action))
        restyle();
}

FreqChip::Look FreqChip::settledLook() const
{
    static const QColor dim(0x47, 0x55, 0x69);
    if (m_selected) {
        QColor fill = QvColors::purple;
        fill.setAlpha(56);
        return {fill, QvColors::purple, m_action ? QvColors::text : dim, 700};
    }
    return {QColor(255, 255, 255, 10), QColor(255, 255, 255, 30), m_action ? QvColors::textMuted : dim, 500};
}

FreqChip::Look FreqChip::shownLook() const
{
    if (m_anim->state() != QAbstractAnimation::Running)
        return m_to;
    const double t = m_anim->currentValue().toDouble();
    const auto mix = [t](const QColor &a, const QColor &b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
    };
    return {mix(m_from.fill, m_to.fill), mix(m_from.border, m_to.border), mix(m_from.label, m_to.label),
            int(std::lround(m_from.weight + (m_to.weight - m_from.weight) * t))};
}

void FreqChip::restyle()
{
    const Look next = settledLook();
    if (next == m_to)
        return;
    // From what is on screen now, also when a change comes in the middle of another.
    m_from = shownLook();
    m_to = next;
    m_anim->stop();
    if (isVisible())
        m_anim->start();
    update();
}

QSize FreqChip::sizeHint() const
{
    // Measured in the bold face, so that selecting a chip does not move its neighbours.
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    const QFontMetrics fm(f);
    return QSize(fm.horizontalAdvance(text()) + 2 * 12 + 2, std::max(14, fm.height()) + 2 * 4 + 2);
}

void FreqChip::paintEvent(QPaintEvent *)
{
    const Look look = shownLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(11.0, r.height() / 2);
    p.setPen(QPen(look.border, 1));
    p.setBrush(look.fill);
    p.drawRoundedRect(r, radius, radius);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Weight(look.weight));
    p.setFont(f);
    p.setPen(look.label);
    p.drawText(rect(), Qt::AlignCenter, text());
}

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor track = isChecked() ? QvColors::purple : QColor(255, 255, 255, 40);
    if (!isEnabled())
        track.setAlphaF(track.alphaF() * 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const double d = r.height() - 4;
    const double x = isChecked() ? r.right() - d - 2 : r.left() + 2;
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(160, 160, 160));
    p.drawEllipse(QRectF(x, r.top() + 2, d, d));
}

FilledButton::FilledButton(LineIcon icon, const QString &label, const QColor &accent, QWidget *parent)
    : QPushButton(label, parent)
{
    setIcon(lineIcon(icon, Qt::white, 16));
    setIconSize(QSize(16, 16));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { color:white; font-size:13px; font-weight:700; background:%1; border:none;"
                                 " border-radius:10px; padding:9px 16px; }"
                                 " QPushButton:hover { background:%2; }"
                                 " QPushButton:disabled { color:rgba(255,255,255,90); background:rgba(255,255,255,26); }")
                      .arg(accent.name(), accent.lighter(115).name()));
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    setEnabled(false);
}

void FilledButton::setAction(Action action)
{
    m_action = std::move(action);
    setEnabled(bool(m_action));
}

RunBar::RunBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(6);
    setObjectName(QStringLiteral("qv_run_bar"));
}

namespace {
// The band crosses the bar (and its own width beyond) in 1.87 s, a frame each pixel it moves.
constexpr int kRunMs = 1867;
} // namespace

void RunBar::setFraction(std::optional<double> fraction)
{
    m_fraction = fraction;
    if (!fraction && !m_run) {
        m_run = new QvLoopClock(this, kRunMs, [this](double) {
            const double travel = 1.3 * width() * devicePixelRatioF();
            return kRunMs / std::max(travel, 1.0);
        });
    } else if (fraction && m_run) {
        delete m_run;
        m_run = nullptr;
    }
    update();
}

bool RunBar::isRunning() const { return m_run && m_run->isRunning(); }

void RunBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(rect(), 3, 3);
    p.setBrush(QvColors::purpleLight);
    if (m_fraction) {
        p.drawRoundedRect(QRectF(0, 0, width() * *m_fraction, height()), 3, 3);
    } else {
        const double w = width() * 0.3;
        const double x = (width() + w) * (m_run ? m_run->phase() : 0.0) - w;
        p.drawRoundedRect(QRectF(x, 0, w, height()), 3, 3);
    }
}

} // namespace qv::backups
