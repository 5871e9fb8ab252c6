#include "ui/screens/media/image_lightbox.h"

#include "ui/widgets/photo_view.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace qv {

namespace {

constexpr int kPageAnimMs = 300;
constexpr qreal kTapSlop = 6;
constexpr int kUnknownBox = 240;

} // namespace

// ---- ZoomPage ----

ZoomPage::ZoomPage(const QString &src, const QString &kind, qint64 ownerId, int index, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qv_zoom_page"));
    m_photo = buildPhotoView(src, kind, ownerId, index, PhotoFit::contain, this);
    // The photo's own taps do nothing: they reach this page, which tells them from the backdrop.
    m_photo->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A photo view that reports its picture's shape (the photo cache's does) is fitted to it.
    if (m_photo->metaObject()->indexOfSignal("lookChanged()") >= 0)
        connect(m_photo, SIGNAL(lookChanged()), this, SLOT(place()));
    place();
}

QSize ZoomPage::pictureSize() const
{
    const QVariant v = m_photo->property("pictureSize");
    return v.isValid() ? v.toSize() : QSize();
}

QRectF ZoomPage::photoRect() const
{
    const QRectF shown = m_photo->geometry();
    const QSize picture = pictureSize();
    QSizeF fitted;
    if (picture.isEmpty()) {
        const qreal box = qMin<qreal>(kUnknownBox * m_scale, qMin(shown.width(), shown.height()));
        fitted = QSizeF(box, box);
    } else {
        fitted = QSizeF(picture).scaled(shown.size(), Qt::KeepAspectRatio);
    }
    QRectF r(QPointF(0, 0), fitted);
    r.moveCenter(shown.center());
    return r;
}

void ZoomPage::place()
{
    const QSizeF page = size();
    const QSize picture = pictureSize();
    const QSizeF base = picture.isEmpty() ? page : QSizeF(picture).scaled(page, Qt::KeepAspectRatio);
    const QSizeF scaled = base * m_scale;
    // Keep the zoomed photo over the page: it may move at most by the part that overflows.
    const qreal mx = qMax<qreal>(0, (scaled.width() - page.width()) / 2);
    const qreal my = qMax<qreal>(0, (scaled.height() - page.height()) / 2);
    m_pan.setX(qBound(-mx, m_pan.x(), mx));
    m_pan.setY(qBound(-my, m_pan.y(), my));
    QRectF r(QPointF(0, 0), scaled);
    r.moveCenter(QPointF(page.width() / 2, page.height() / 2) + m_pan);
    m_photo->setGeometry(r.toAlignedRect());
}

void ZoomPage::setScale(qreal scale, QPointF focus)
{
    const qreal next = qBound<qreal>(1.0, scale, maxScale);
    if (qFuzzyCompare(next, m_scale))
        return;
    // Zoom about focus: the point under it stays put.
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    m_pan += (centre - focus) * (next / m_scale - 1);
    m_scale = next;
    place();
}

void ZoomPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ZoomPage::wheelEvent(QWheelEvent *event)
{
    const qreal steps = event->angleDelta().y() / 120.0;
    setScale(m_scale * std::pow(1.2, steps), event->position());
    event->accept();
}

bool ZoomPage::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            setScale(m_scale * (1 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomPage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_moved = m_paging = false;
    m_press = m_last = event->position();
    event->accept();
}

void ZoomPage::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF at = event->position();
    if (!m_moved && (at - m_press).manhattanLength() < kTapSlop)
        return;
    m_moved = true;
    const QPointF delta = at - m_last;
    m_last = at;
    if (m_scale > 1.0) {
        m_pan += delta;
        place();
    } else {
        m_paging = true;
        Q_EMIT dragged(delta.x());
    }
}

void ZoomPage::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (m_paging)
        Q_EMIT dragEnded();
    else if (!m_moved && !photoRect().contains(event->position()))
        Q_EMIT tappedOutside();
    event->accept();
}

// ---- PhotoPager ----

PhotoPager::PhotoPager(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("qv_photo_pager")); }

void PhotoPager::addPage(ZoomPage *page)
{
    page->setParent(this);
    m_pages << page;
    connect(page, &ZoomPage::dragged, this, &PhotoPager::dragBy);
    connect(page, &ZoomPage::dragEnded, this, &PhotoPager::settle);
    layoutPages();
}

void PhotoPager::setOffset(qreal offset)
{
    m_offset = offset;
    layoutPages();
    const int w = qMax(1, width());
    const int page = qBound(0, int(std::floor(m_offset / w + 0.5)), qMax(0, int(m_pages.size()) - 1));
    if (page != m_current) {
        m_current = page;
        Q_EMIT currentChanged(page);
    }
}

void PhotoPager::jumpTo(int page)
{
    if (m_anim)
        m_anim->stop();
    m_current = qBound(0, page, qMax(0, int(m_pages.size()) - 1));
    m_offset = m_current * qreal(width());
    layoutPages();
}

void PhotoPager::animateTo(int page)
{
    const int target = qBound(0, page, qMax(0, int(m_pages.size()) - 1));
    if (m_anim)
        m_anim->stop();
    auto *anim = new QPropertyAnimation(this, "offset", this);
    m_anim = anim;
    anim->setDuration(kPageAnimMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(m_offset);
    anim->setEndValue(target * qreal(width()));
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void PhotoPager::dragBy(qreal dx)
{
    if (m_anim)
        m_anim->stop();
    const qreal last = qMax(0, int(m_pages.size()) - 1) * qreal(width());
    setOffset(qBound<qreal>(0, m_offset - dx, last));
}

void PhotoPager::settle() { animateTo(m_current); }

void PhotoPager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_anim)
        m_anim->stop();
    m_offset = m_current * qreal(width());
    layoutPages();
}

void PhotoPager::layoutPages()
{
    const int w = width(), h = height();
    for (int i = 0; i < m_pages.size(); ++i) {
        const int x = int(std::lround(i * qreal(w) - m_offset));
        m_pages[i]->setGeometry(x, 0, w, h);
        // Only pages that reach into the view are shown (and so only they fetch their photos).
        m_pages[i]->setVisible(x + w > 0 && x < w);
    }
}

// ---- ImageLightbox ----

ImageLightbox::ImageLightbox(QStringList urls, int index, QString kind, qint64 ownerId, QWidget *parent)
    : MediaViewer(QStringLiteral("qv_image_lightbox"), std::move(urls), index, parent)
    , m_kind(std::move(kind))
    , m_ownerId(ownerId)
{
    m_pc = new PhotoPager(this);
    for (int p = 0; p < m_urls.size(); ++p) {
        auto *page = new ZoomPage(m_urls[p], m_kind, m_ownerId, p + 1, m_pc);
        connect(page, &ZoomPage::tappedOutside, this, &ImageLightbox::dismiss);
        m_pc->addPage(page);
    }
    m_pc->jumpTo(m_i);
    connect(m_pc, &PhotoPager::currentChanged, this, [this](int page) {
        m_i = page;
        redraw();
    });
    redraw();
}

ImageLightbox *ImageLightbox::open(QWidget *from, const QStringList &urls, int index, const QString &kind, qint64 ownerId)
{
    return push<ImageLightbox>(from, urls, index, kind, ownerId);
}

void ImageLightbox::placeContent() { m_pc->setGeometry(rect()); }

void ImageLightbox::step(int delta)
{
    if (delta > 0)
        next();
    else
        prev();
}

void ImageLightbox::next()
{
    if (m_i < m_urls.size() - 1)
        m_pc->animateTo(m_i + 1);
}

void ImageLightbox::prev()
{
    if (m_i > 0)
        m_pc->animateTo(m_i - 1);
}

} // namespace qv
