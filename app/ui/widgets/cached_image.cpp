/*
 * Resolves, fetches, decodes and paints one photo. The first show starts resolvePhoto, which
 * settles on a local file, the network or failure; unless it failed, loadPicture then decodes the
 * picture, and paintEvent draws whatever look() derives from the flags. Each photo change raises
 * m_generation, and a coroutine compares its own number before it touches the view again after a
 * wait, so late answers for an earlier photo are dropped. All views share one gate that limits
 * requests: a slot is acquired before each fetch and given back by a guard object.
 */
#include "ui/widgets/cached_image.h"

#include "data/images/image_cache_service.h"
#include "data/images/photo_fetch.h"
#include "data/images/photo_layout.h"
#include "data/images/wasabi_resolver.h"
#include "ui/design/qv_colors.h"
#include "utils/completion.h"
#include "utils/detach.h"
#include "utils/off_thread.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <deque>
#include <memory>

namespace qv {

namespace {

const QColor kCard(0x0E, 0x17, 0x26);
const QColor kSlate(0x64, 0x74, 0x8B);

// At most maxFetchesInFlight view fetches at once; a released slot passes to the next waiter.
struct FetchGate
{
    int inFlight = 0;
    std::deque<std::shared_ptr<Completion>> waiters;

    QCoro::Task<void> acquire()
    {
        if (inFlight < CachedImage::maxFetchesInFlight) {
            ++inFlight;
            co_return;
        }
        auto turn = std::make_shared<Completion>();
        waiters.push_back(turn);
        co_await turn->wait();
    }
    // With 6 running and 2 waiting, a release leaves inFlight at 6 and wakes the oldest waiter,
    // which does not count itself; with none waiting it drops to 5.
    void release()
    {
        if (!waiters.empty()) {
            std::shared_ptr<Completion> next = waiters.front();
            waiters.pop_front();
            next->complete();
        } else {
            --inFlight;
        }
    }
};

FetchGate &gate()
{
    static FetchGate g;
    return g;
}

// Gives the slot back on every way out of a scope, exceptions included. Create it only after
// acquire has returned, since its destructor releases unconditionally.
struct Slot
{
    ~Slot() { gate().release(); }
};

// Decodes at the size the view shows (cover fills the box, contain fits inside it).
QImage decode(QIODevice *device, QSize box, bool cover)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty() && !box.isEmpty()) {
        // A 4000 × 2000 picture in a 200 × 200 box is read at 400 × 200 for cover and 200 × 100
        // for contain.
        QSize scaled = full.scaled(box, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        // Only shrinks: a smaller picture keeps its own size here and is enlarged when painted.
        if (scaled.width() < full.width())
            reader.setScaledSize(scaled);
    }
    return reader.read();
}

} // namespace

CachedImage::CachedImage(QString src, QString kind, qint64 ownerId, int index, Fit fit, QWidget *parent)
    : QWidget(parent)
    , m_src(std::move(src))
    , m_kind(std::move(kind))
    , m_ownerId(ownerId)
    , m_index(index)
    , m_fit(fit)
{
    setObjectName(QStringLiteral("qv_cached_image"));
    setMinimumSize(24, 24);
}

CachedImage::~CachedImage() = default;

CachedImage::Look CachedImage::look() const
{
    if (m_failed)
        return Look::error;
    if (!m_loading && (!m_path.isEmpty() || m_useNetwork))
        return m_pictureReady ? (m_picture.isNull() ? Look::error : Look::picture) : Look::placeholder;
    return Look::placeholder;
}

bool CachedImage::current(quint64 generation) const { return generation == m_generation; }

void CachedImage::setPhoto(const QString &src, const QString &kind, qint64 ownerId, int index)
{
    if (src == m_src && kind == m_kind && ownerId == m_ownerId && index == m_index)
        return;
    m_src = src;
    m_kind = kind;
    m_ownerId = ownerId;
    m_index = index;
    restart();
}

void CachedImage::setFit(Fit fit)
{
    m_fit = fit;
    update();
}

void CachedImage::restart()
{
    ++m_generation;
    m_path.clear();
    m_useNetwork = false;
    m_failed = false;
    m_loading = true;
    m_pictureReady = false;
    m_picture = QImage();
    update();
    Q_EMIT lookChanged();
    // A view never shown has nothing running; showEvent will start with the values set here.
    if (m_started)
        detach(resolvePhoto(m_generation));
}

void CachedImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        detach(resolvePhoto(m_generation));
    }
}

QCoro::Task<void> CachedImage::resolvePhoto(quint64 generation)
{
    // Members are copied before the first wait, because afterwards the view may be gone or hold
    // another photo.
    QPointer<CachedImage> self(this);
    const QString src = m_src, kind = m_kind;
    const qint64 ownerId = m_ownerId;
    const int index = m_index;
    // Writes to the view, so after each wait it may be called only once self and the generation
    // have been checked.
    auto finish = [&](const QString &path, bool network, bool failed) {
        m_path = path;
        m_useNetwork = network;
        m_failed = failed;
        m_loading = false;
        update();
        Q_EMIT lookChanged();
        if (!failed)
            detach(loadPicture(generation));
    };
    if (src.isEmpty()) {
        finish(QString(), false, true);
        co_return;
    }
    if (!ImageCacheService::isEnabled()) {
        finish(QString(), true, false);
        co_return;
    }
    std::optional<QString> local;
    try {
        local = ImageCacheService::localPathFor(ownerId, kind, index, src);
    } catch (...) {}
    if (local) {
        finish(*local, false, false);
        co_return;
    }
    // Stays the photo's own address when the resolver throws; an answer of failed ends in the
    // error look instead.
    QString url = src;
    try {
        const ImgResolved answer = co_await WasabiResolver::instance().resolve(kind, ownerId, src);
        if (!self || !current(generation))
            co_return;
        if (answer.state == ImgResolveState::failed) {
            finish(QString(), false, true);
            co_return;
        }
        url = answer.url;
    } catch (...) {
        if (!self || !current(generation))
            co_return;
    }
    co_await gate().acquire();
    // Made before the check below, so that a view gone while waiting still passes its slot on.
    auto slot = std::make_unique<Slot>();
    if (!self || !current(generation))
        co_return; // gone before its turn: no request
    QString file;
    try {
        file = ImageCacheService::getFolder() + u'/' + PhotoLayout::relativeName(kind, ownerId, index, src);
    } catch (...) {
        file.clear();
    }
    bool saved = false;
    // No usable file name means no fetch here: the view then falls back to the network picture.
    if (!file.isEmpty()) {
        const PhotoFetch::Outcome outcome = co_await PhotoFetch::fetchTo(url, file);
        saved = outcome.result == PhotoFetch::Result::ok;
    }
    // Given back before finish, whose loadPicture may ask the gate for a slot of its own.
    slot.reset();
    if (!self || !current(generation))
        co_return; // removed meanwhile: the saved file stays in the cache
    if (saved)
        finish(file, false, false);
    else
        finish(QString(), true, false);
}

QCoro::Task<void> CachedImage::loadPicture(quint64 generation)
{
    QPointer<CachedImage> self(this);
    // Device pixels, read once: a 120 × 90 view at ratio 2 decodes for 240 × 180. A later resize
    // only rescales the result in paintEvent.
    const QSize box = size() * devicePixelRatioF();
    const bool cover = m_fit == Fit::cover;
    QImage image;
    if (!m_path.isEmpty()) {
        const QString path = m_path;
        // Runs off the event loop and holds copies only, so the widget may be destroyed meanwhile.
        std::function<QImage()> work = [path, box, cover] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return QImage();
            return decode(&file, box, cover);
        };
        image = co_await offThread<QImage>(std::move(work));
    } else {
        // The network picture of the row's own address, not stored.
        const QString src = m_src;
        if (PhotoLayout::isFetchable(src)) {
            co_await gate().acquire();
            Slot slot;
            if (!self || !current(generation))
                co_return;
            const std::optional<QByteArray> body = co_await PhotoFetch::fetchBytes(src);
            if (body) {
                // Shared so that copies of the std::function hold one byte array, which has to
                // outlive the QBuffer reading it.
                auto bytes = std::make_shared<QByteArray>(*body);
                std::function<QImage()> work = [bytes, box, cover] {
                    QBuffer buffer(bytes.get());
                    buffer.open(QIODevice::ReadOnly);
                    return decode(&buffer, box, cover);
                };
                image = co_await offThread<QImage>(std::move(work));
            }
        }
    }
    if (!self || !current(generation))
        co_return;
    // A null image, from a failed fetch or decode, is stored as well and makes look() report an
    // error.
    m_picture = image;
    m_pictureReady = true;
    update();
    Q_EMIT lookChanged();
}

void CachedImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kCard);
    const QPointF centre = rect().center();
    switch (look()) {
    case Look::picture: {
        QSize target = m_picture.size().scaled(size(),
                                               m_fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        QRectF box(QPointF(0, 0), target);
        box.moveCenter(centre);
        p.setClipRect(rect());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(box, m_picture);
        break;
    }
    case Look::error: {
        // An outlined broken picture, 24 px, in slate grey.
        QPen pen(kSlate, 1.8);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF b(centre.x() - 10, centre.y() - 10, 20, 20);
        // The upper piece ends in a jagged edge; the lower one starts 4 px beneath it at the left
        // and 5 at the right, which leaves the crack.
        QPainterPath frame;
        frame.moveTo(b.left(), b.top() + 11);
        frame.lineTo(b.left(), b.top());
        frame.lineTo(b.right(), b.top());
        frame.lineTo(b.right(), b.top() + 8);
        frame.lineTo(b.right() - 5, b.top() + 12);
        frame.lineTo(b.right() - 10, b.top() + 8);
        frame.lineTo(b.left() + 5, b.top() + 13);
        frame.lineTo(b.left(), b.top() + 11);
        p.drawPath(frame);
        QPainterPath lower;
        lower.moveTo(b.left(), b.top() + 15);
        lower.lineTo(b.left(), b.bottom());
        lower.lineTo(b.right(), b.bottom());
        lower.lineTo(b.right(), b.top() + 13);
        p.drawPath(lower);
        p.drawEllipse(QPointF(b.left() + 6, b.top() + 5), 1.8, 1.8);
        break;
    }
    case Look::placeholder: {
        // A small circular progress indicator, 18 × 18, stroke 2, in the accent green.
        QPen pen(QvColors::primary, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Angles count in sixteenths of a degree: from the top, 270° clockwise, leaving the upper
        // left quarter open.
        p.drawArc(QRectF(centre.x() - 8, centre.y() - 8, 16, 16), 90 * 16, -270 * 16);
        break;
    }
    }
}

} // namespace qv
