#include "ui/design/ai_logo.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QVariantAnimation>

namespace qv {

namespace {
std::optional<AiLogoVariant> g_session;
std::function<int()> g_draw;
} // namespace

QList<AiLogoVariant> sessionHeroCandidates()
{
    return {AiLogoVariant::laserScan, AiLogoVariant::tachometer, AiLogoVariant::gearMesh, AiLogoVariant::alloyWheel};
}

AiLogoVariant sessionHeroFromDraw(int index) { return sessionHeroCandidates().at(std::clamp(index, 0, 3)); }

AiLogoVariant sessionHeroLogoVariant()
{
    if (!g_session) {
        const int index = g_draw ? g_draw() : int(QRandomGenerator::global()->bounded(4));
        g_session = sessionHeroFromDraw(index);
    }
    return *g_session;
}

void resetSessionHeroLogoVariantForTests(std::function<int()> draw)
{
    g_session.reset();
    g_draw = std::move(draw);
}

AiLogo::AiLogo(double size, std::optional<AiLogoVariant> variant, QWidget *parent, const QString &plateAsset)
    : QWidget(parent)
    , m_size(size)
    , m_variant(variant)
    , m_plate(plateAsset)
    , m_t(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_t->setStartValue(0.0);
    m_t->setEndValue(1.0);
    m_t->setLoopCount(-1);
    m_t->setDuration(aiLogoPeriodMs(resolvedVariant()));
    connect(m_t, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Repaint only when t moved since the last painting.
        if (value.toDouble() != m_lastPainted)
            update();
    });
}

AiLogoVariant AiLogo::resolvedVariant() const { return m_variant.value_or(sessionHeroLogoVariant()); }

void AiLogo::setVariant(std::optional<AiLogoVariant> variant)
{
    const AiLogoVariant before = resolvedVariant();
    m_variant = variant;
    if (resolvedVariant() != before) {
        m_t->stop();
        m_t->setDuration(aiLogoPeriodMs(resolvedVariant()));
        m_t->start();
    } else if (m_t->state() != QAbstractAnimation::Running && isVisible()) {
        m_t->start();
    }
    update();
}

void AiLogo::setLogoSize(double size)
{
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

bool AiLogo::isAnimating() const { return m_t->state() == QAbstractAnimation::Running; }
int AiLogo::periodMs() const { return m_t->duration(); }
double AiLogo::t() const { return isAnimating() ? m_t->currentValue().toDouble() : 0.0; }

QSize AiLogo::sizeHint() const { return QSize(qRound(m_size), qRound(m_size)); }

void AiLogo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_t->state() != QAbstractAnimation::Running)
        m_t->start();
}

void AiLogo::paintLogo(QPainter &p, double t) const
{
    const AiLogoVariant variant = resolvedVariant();
    const bool behind = aiLogoDrawsBehind(variant);
    if (behind)
        paintAiLogoVariant(p, variant, t, m_size);
    if (!m_plate.isNull()) {
        const double side = 0.7 * m_size;
        const QRectF plate((m_size - side) / 2, (m_size - side) / 2, side, side);
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(plate, m_plate);
        p.restore();
    }
    if (!behind)
        paintAiLogoVariant(p, variant, t, m_size);
}

QImage AiLogo::renderAt(double t) const
{
    QImage image(sizeHint(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintLogo(p, t);
    return image;
}

void AiLogo::paintEvent(QPaintEvent *)
{
    const double now = t();
    m_lastPainted = now;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintLogo(p, now);
}

} // namespace qv
