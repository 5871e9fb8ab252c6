#include "ui/design/ai_logo.h"

#include "ui/design/qv_loop_clock.h"
#include "utils/work_pools.h"

#include <QEvent>
#include <QMutex>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>

#include <cmath>
#include <utility>

namespace qv {

namespace {

std::optional<AiLogoVariant> g_session;
int (*g_draw)() = nullptr; // the tests' draw, else the random one
// While a logo takes the picture beneath it: the paints that causes change nothing on screen,
// for it or for another logo watching the same widgets.
bool g_takingBeneath = false;

// The logo image at 70 % of the square, centred, scaled smoothly as it is drawn.
void drawPlate(QPainter &p, const QImage &plate, double size)
{
    const double side = 0.7 * size;
    const QRectF into((size - side) / 2, (size - side) / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(into, plate);
    p.restore();
}

// One frame: the variant's drawing behind the logo image or over it; plate() draws the image.
template<typename DrawPlate>
void drawFrame(QPainter &p, AiLogoVariant variant, double t, double size, DrawPlate plate)
{
    const bool behind = aiLogoDrawsBehind(variant);
    if (behind)
        paintAiLogoVariant(p, variant, t, size);
    plate();
    if (!behind)
        paintAiLogoVariant(p, variant, t, size);
}

// On the interface thread, the painter hands the fills of an antialiased shape of more than
// about a hundred spans to the threads of Qt's pool and waits for them: a drawing past this
// side (device pixels) costs many times more there than on a thread of the pool, where the
// painter fills each shape itself. A smaller one is cheaper painted in place.
constexpr double kRenderApartFromPx = 40;

// Whether frames are rendered on the pool and laid over what lies beneath. Not the shimmer's:
// it adds its light to whatever lies beneath (the plus mode), so it is painted in place.
bool rendersApart(AiLogoVariant variant, double devicePixels)
{
    return variant != AiLogoVariant::shimmer && devicePixels >= kRenderApartFromPx;
}

// The part of widget at part (in its own coordinates) drawn into p, whose origin is part's.
void renderPart(QPainter &p, QWidget *widget, const QRect &part, QWidget::RenderFlags flags)
{
    const QRegion region = QRegion(part) & widget->rect();
    if (!region.isEmpty())
        widget->render(&p, region.boundingRect().topLeft() - part.topLeft(), region, flags);
}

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

void resetSessionHeroLogoVariantForTests(int (*draw)())
{
    g_session.reset();
    g_draw = draw;
}

// Written by the thread of the pool that renders it, read here once it is ready.
struct AiLogo::AheadFrame
{
    QMutex mutex;
    bool ready = false;
    QImage image;
    FrameKey key;
};

AiLogo::AiLogo(double size, std::optional<AiLogoVariant> variant, QWidget *parent, const QString &plateAsset)
    : QWidget(parent)
    , m_size(size)
    , m_variant(variant)
    , m_plateAsset(plateAsset)
    , m_plate(plateAsset)
    , m_clock(new QvLoopClock(
          this, aiLogoPeriodMs(resolvedVariant()), [this](double t) { return frameMs(t); }, [this] { nextFrame(); }))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AiLogo::~AiLogo() = default;

AiLogoVariant AiLogo::resolvedVariant() const { return m_variant.value_or(sessionHeroLogoVariant()); }

void AiLogo::setVariant(std::optional<AiLogoVariant> variant)
{
    const AiLogoVariant before = resolvedVariant();
    m_variant = variant;
    if (resolvedVariant() != before)
        m_clock->restart(aiLogoPeriodMs(resolvedVariant()));
    update();
}

void AiLogo::setLogoSize(double size)
{
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

bool AiLogo::isAnimating() const { return m_clock->isRunning(); }
int AiLogo::periodMs() const { return m_clock->periodMs(); }
double AiLogo::t() const { return m_clock->phase(); }

QSize AiLogo::sizeHint() const { return QSize(qRound(m_size), qRound(m_size)); }

double AiLogo::frameMs(double t) const
{
    const AiLogoVariant variant = resolvedVariant();
    const double pixels = m_size * devicePixelRatioF();
    const double turn = aiLogoNextTurn(variant, t);
    const double speed = aiLogoSpeed(variant, t) * pixels; // device pixels per period
    const double step = speed > 0 ? std::min(turn - t, 1 / speed) : turn - t;
    return step * periodMs();
}

const QImage &AiLogo::scaledPlate(qreal dpr)
{
    if (m_scaledSize != m_size || m_scaledDpr != dpr) {
        const int side = int(std::ceil(m_size * dpr));
        m_scaled = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        m_scaled.setDevicePixelRatio(dpr);
        m_scaled.fill(Qt::transparent);
        QPainter p(&m_scaled);
        p.setRenderHint(QPainter::Antialiasing);
        drawPlate(p, m_plate, m_size);
        m_scaledSize = m_size;
        m_scaledDpr = dpr;
        ++m_plateScalings;
    }
    return m_scaled;
}

bool AiLogo::fits(const FrameKey &key, qreal dpr) const
{
    return key.size == m_size && key.dpr == dpr && key.variant == resolvedVariant();
}

// A frame of a logo rendered apart shows the frame rendered ahead for its time, when it is
// ready and fits (else it is painted in place), and has the next one rendered.
void AiLogo::nextFrame()
{
    const AiLogoVariant variant = resolvedVariant();
    const qreal dpr = devicePixelRatioF();
    // The frame to come repaints the logo alone when it paints what lies beneath it itself.
    const bool beneath = paintsBeneath();
    if (beneath != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, beneath);
        m_beneath = QImage();
    }
    m_ownFrame = true;
    const int kept = loopSlots(dpr);
    if (!kept) {
        m_loop.reset();
    } else if (const AiLogoFrames::Key key{m_size, dpr, variant, m_plateAsset, kept}; !m_loop || !(m_loop->key == key)) {
        // The application's frames of such a loop, as far as any logo has rendered them.
        AiLogoFrames *frames = AiLogoFrames::current();
        m_loop = frames ? frames->loop(key) : std::make_shared<AiLogoFrames::Loop>(key);
    }
    m_shown = QImage();
    if (!rendersApart(variant, m_size * dpr)) {
        // A small logo draws each slot's frame here the first time and shows it from then on;
        // the shimmer, which lights up what lies beneath, is always painted in place.
        if (kept && variant != AiLogoVariant::shimmer) {
            const int slot = slotAt(t());
            m_shownFor = {m_size, dpr, variant, double(slot) / kept};
            QImage &frame = m_loop->frames[slot];
            if (frame.isNull())
                frame = renderFrame(m_shownFor, m_plate.isNull() ? QImage() : scaledPlate(dpr));
            m_shown = frame;
        }
        update();
        return;
    }
    if (kept) {
        // The loop's frames as far as the pool has rendered them; until a slot's frame is
        // there, it is painted in place.
        m_ahead.reset();
        m_loop->takeRendered();
        const int slot = slotAt(t());
        if (!m_loop->frames[slot].isNull()) {
            m_shown = m_loop->frames[slot];
            m_shownFor = {m_size, dpr, variant, double(slot) / kept};
        }
        update();
        if (!m_loop->rendering && m_loop->missing())
            renderLoop(dpr);
        return;
    }
    // A loop too large to keep: each frame is rendered ahead for its own time.
    if (m_ahead) {
        QMutexLocker lock(&m_ahead->mutex);
        if (m_ahead->ready && fits(m_ahead->key, dpr)) {
            // Within a late timer's reach of now, on the loop.
            const double off = std::abs(m_ahead->key.t - t());
            if (std::min(off, 1 - off) * periodMs() <= QvLoopClock::kFrameGridMs / 2) {
                m_shown = m_ahead->image;
                m_shownFor = m_ahead->key;
            }
        }
    }
    update();
    renderAhead(variant, dpr);
}

bool AiLogo::beneathHolds(qreal dpr) const
{
    return !m_beneath.isNull() && m_beneath.devicePixelRatio() == dpr && mapTo(window(), QPoint(0, 0)) == m_beneathAt
        && window()->size() == m_beneathWindow;
}

int AiLogo::loopSlots(qreal dpr) const
{
    constexpr qint64 kKeptBytes = 4 << 20;
    const qint64 side = qint64(std::ceil(m_size * dpr));
    const int kept = (periodMs() + QvLoopClock::kFrameGridMs - 1) / QvLoopClock::kFrameGridMs;
    return kept * side * side * 4 <= kKeptBytes ? kept : 0;
}

int AiLogo::slotAt(double t) const
{
    const int kept = m_loop ? int(m_loop->frames.size()) : 0;
    return kept ? int(std::floor(t * kept + 0.5)) % kept : 0;
}

// One frame at a time: while the pool has not rendered the last one, the next is painted in place.
void AiLogo::renderAhead(AiLogoVariant variant, qreal dpr)
{
    if (m_ahead) {
        QMutexLocker lock(&m_ahead->mutex);
        if (!m_ahead->ready)
            return;
    }
    auto ahead = std::make_shared<AheadFrame>();
    ahead->key = {m_size, dpr, variant, m_clock->nextPhase()};
    ++m_renderedAhead;
    const QImage plate = m_plate.isNull() ? QImage() : scaledPlate(dpr);
    m_ahead = ahead;
    WorkPools::pool(WorkPool::label)->start([ahead, plate] {
        QImage frame = renderFrame(ahead->key, plate);
        QMutexLocker lock(&ahead->mutex);
        ahead->image = std::move(frame);
        ahead->ready = true;
    });
}

// Every frame the loop still lacks, in one task of the pool, from the next one to be shown on:
// one thread woken for the loop rather than one for each frame. Each is rendered for its
// slot's time and handed over as soon as it is done.
void AiLogo::renderLoop(qreal dpr)
{
    const int count = int(m_loop->frames.size());
    const int from = slotAt(m_clock->nextPhase());
    QList<int> todo;
    for (int i = 0; i < count; ++i)
        if (const int slot = (from + i) % count; m_loop->frames[slot].isNull())
            todo << slot;
    m_renderedAhead += int(todo.size());
    auto rendering = std::make_shared<AiLogoFrames::Rendering>();
    m_loop->rendering = rendering;
    const AiLogoFrames::Key &key = m_loop->key;
    FrameKey frame{key.size, key.dpr, key.variant, 0};
    const QImage plate = m_plate.isNull() ? QImage() : scaledPlate(dpr);
    WorkPools::pool(WorkPool::label)->start([rendering, frame, count, todo, plate]() mutable {
        for (int slot : std::as_const(todo)) {
            if (!rendering->wanted)
                break;
            frame.t = double(slot) / count;
            QImage image = renderFrame(frame, plate);
            QMutexLocker lock(&rendering->mutex);
            rendering->done.append({slot, std::move(image)});
        }
        QMutexLocker lock(&rendering->mutex);
        rendering->finished = true;
    });
}

QImage AiLogo::renderFrame(const FrameKey &key, const QImage &plate)
{
    const int side = int(std::ceil(key.size * key.dpr));
    QImage frame(side, side, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(key.dpr);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    drawFrame(p, key.variant, key.t, key.size, [&] {
        if (!plate.isNull())
            p.drawImage(QPointF(0, 0), plate);
    });
    return frame;
}

void AiLogo::hideEvent(QHideEvent *event)
{
    // A frame asked for and not painted: the next paint, when shown again, is not that frame.
    m_ownFrame = false;
    QWidget::hideEvent(event);
}

bool AiLogo::eventFilter(QObject *watched, QEvent *event)
{
    // A widget beneath repainted (unless for the picture itself): the picture is taken again.
    if (event->type() == QEvent::Paint && !g_takingBeneath)
        m_beneath = QImage();
    return QWidget::eventFilter(watched, event);
}

bool AiLogo::paintsBeneath() const
{
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        if (w->graphicsEffect())
            return false;
        if (w->isWindow())
            return true;
    }
    return true;
}

// Each widget from the window down to the logo's parent paints its own part under the logo,
// followed by its children stacked below the next one on the way (those above stay out).
QImage AiLogo::renderBeneath(qreal dpr)
{
    const int side = int(std::ceil(m_size * dpr));
    QImage image(QSize(std::max(side, int(std::ceil(width() * dpr))), std::max(side, int(std::ceil(height() * dpr)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QList<QWidget *> chain;
    for (QWidget *w = this; w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w->isWindow())
            break;
    }
    // Whatever they repaint from now on may have changed the picture: they are watched.
    QList<QPointer<QWidget>> watched;
    QPainter p(&image);
    g_takingBeneath = true;
    for (int i = 0; i + 1 < chain.size(); ++i) {
        QWidget *under = chain[i];
        const QRect mine(mapTo(under, QPoint(0, 0)), size());
        renderPart(p, under, mine, i == 0 ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        watched << under;
        for (QObject *child : under->children()) {
            if (child == chain[i + 1])
                break;
            auto *w = qobject_cast<QWidget *>(child);
            if (w && !w->isWindow() && w->isVisible() && w->geometry().intersects(mine)) {
                renderPart(p, w, mine.translated(-w->pos()), QWidget::DrawChildren);
                watched << w;
            }
        }
    }
    g_takingBeneath = false;
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w && !watched.contains(w))
            w->removeEventFilter(this);
    for (const QPointer<QWidget> &w : std::as_const(watched))
        if (!m_watched.contains(w))
            w->installEventFilter(this);
    m_watched = watched;
    return image;
}

QImage AiLogo::renderAt(double t) const
{
    QImage image(sizeHint(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawFrame(p, resolvedVariant(), t, m_size, [&] {
        if (!m_plate.isNull())
            drawPlate(p, m_plate, m_size);
    });
    return image;
}

void AiLogo::paintEvent(QPaintEvent *)
{
    const bool ownFrame = std::exchange(m_ownFrame, false);
    const qreal dpr = devicePixelRatioF();
    const bool beneath = testAttribute(Qt::WA_OpaquePaintEvent);
    if (beneath) {
        // Kept only from one frame of the logo's to the next while nothing else moved.
        if (!ownFrame || !beneathHolds(dpr)) {
            m_beneath = renderBeneath(dpr);
            m_beneathAt = mapTo(window(), QPoint(0, 0));
            m_beneathWindow = window()->size();
        }
    } else {
        m_beneath = QImage();
    }
    QPainter p(this);
    if (beneath)
        p.drawImage(QPointF(0, 0), m_beneath);
    p.setRenderHint(QPainter::Antialiasing);
    paintFrame(p, dpr, t());
}

void AiLogo::paintFrame(QPainter &p, qreal dpr, double t)
{
    if (!m_shown.isNull() && fits(m_shownFor, dpr)) {
        p.drawImage(QPointF(0, 0), m_shown);
        return;
    }
    const QImage *plate = m_plate.isNull() ? nullptr : &scaledPlate(dpr);
    drawFrame(p, resolvedVariant(), t, m_size, [&] {
        if (plate)
            p.drawImage(QPointF(0, 0), *plate);
    });
}

} // namespace qv
