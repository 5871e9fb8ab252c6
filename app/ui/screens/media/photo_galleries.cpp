/*
 * Builds galleries of fixed-size photo and video tiles and opens the matching viewer at the tapped
 * one. Each gallery makes one tile per url, in order, so a tile's position is also its index in
 * m_urls. A tap passes that index through the tile's callback to the gallery, which hands the
 * viewer the whole list and the index. The photo or face inside a tile lets the mouse through, so
 * MediaTile alone decides what counts as a tap.
 */
#include "ui/screens/media/photo_galleries.h"

#include "ui/screens/media/image_lightbox.h"
#include "ui/screens/media/round_icon.h"
#include "ui/screens/media/video_player_sheet.h"
#include "ui/shell/flow_layout.h"
#include "ui/widgets/photo_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qv {

namespace {

constexpr int kRadius = 8;
const QColor kViolet(0x8B, 0x5C, 0xF6);

// The face of a video tile: dark, violet border, a large violet play icon, "Vídeo N".
class VideoFace : public QWidget
{
public:
    VideoFace(int number, QWidget *parent) : QWidget(parent), m_text(QStringLiteral("Vídeo %1").arg(number))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1.5 wide pen is centred on the outline, so insetting by half of it keeps the border
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(kViolet, 1.5));
        p.setBrush(QColor(0x0E, 0x17, 0x26));
        p.drawRoundedRect(box, kRadius, kRadius);
        // The icon's centre sits 4 px above the middle to leave room for the text: in a tile 100
        // high it spans y 24 to 68, and the text starts at 76.
        paintMediaIcon(p, MediaIcon::playCircle, QRectF(width() / 2.0 - 22, height() / 2.0 - 26, 44, 44), kViolet);
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.drawText(QRectF(10, height() - 24, width() - 20, 18), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

FlowLayout *flowOf(QWidget *owner)
{
    auto *flow = new FlowLayout(owner, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    return flow;
}

} // namespace

MediaTile::MediaTile(int position, QSize size, std::function<void(int)> tap, QWidget *parent)
    : QWidget(parent)
    , m_position(position)
    , m_tap(std::move(tap))
{
    setObjectName(QStringLiteral("qv_media_tile"));
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
}

// Public, so a tap can also be triggered without the mouse; an empty callback is ignored.
void MediaTile::tap()
{
    if (m_tap)
        m_tap(m_position);
}

void MediaTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rounded corners for whatever the tile shows.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The mask is cut in whole pixels. It clips the children too, so what the tile shows needs no
    // rounding of its own.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    // Direct child widgets are all stretched over the full tile, so a smaller badge added as a
    // child would not keep its size.
    for (QObject *child : children())
        if (auto *w = qobject_cast<QWidget *>(child))
            w->setGeometry(rect());
}

void MediaTile::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button clears the flag, so only a left press can start a tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void MediaTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // sliding off the tile before letting go cancels the tap.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // Runs last, with the flag reset and the event accepted, so nothing of the tile is touched
    // after the callback.
    if (tapped)
        tap();
}

ImageGallery::ImageGallery(QStringList urls, QString kind, qint64 ownerId, QWidget *parent)
    : QWidget(parent)
    , m_urls(std::move(urls))
    , m_kind(std::move(kind))
    , m_ownerId(ownerId)
{
    setObjectName(QStringLiteral("qv_image_gallery"));
    FlowLayout *flow = flowOf(this);
    for (int p = 0; p < m_urls.size(); ++p) {
        auto *tile = new MediaTile(
            p, QSize(120, 120), [this](int at) { openLightbox(at); }, this);
        // The photo view gets a number counted from 1 while the tile keeps its index from 0: the
        // first photo is number 1 at position 0.
        QWidget *photo = buildPhotoView(m_urls[p], m_kind, m_ownerId, p + 1, PhotoFit::cover, tile);
        photo->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The tile fits its children only when a resize event arrives, so the photo gets its full
        // size here straight away.
        photo->setGeometry(tile->rect());
        flow->addWidget(tile);
        m_tiles << tile;
    }
}

void ImageGallery::openLightbox(int position) { ImageLightbox::open(this, m_urls, position, m_kind, m_ownerId); }

VehicleImages::VehicleImages(QStringList urls, qint64 vid, QWidget *parent) : QWidget(parent), m_urls(std::move(urls)), m_vid(vid)
{
    setObjectName(QStringLiteral("qv_vehicle_images"));
    FlowLayout *flow = flowOf(this);
    for (int p = 0; p < m_urls.size(); ++p) {
        auto *tile = new MediaTile(
            p, QSize(140, 100), [this](int at) { open(at); }, this);
        // The kind and owner must match those in open(), so that the thumbnail and the viewer ask
        // for the same photo.
        QWidget *photo = buildPhotoView(m_urls[p], QStringLiteral("vehicle"), m_vid, p + 1, PhotoFit::cover, tile);
        photo->setAttribute(Qt::WA_TransparentForMouseEvents);
        photo->setGeometry(tile->rect());
        flow->addWidget(tile);
        m_tiles << tile;
    }
}

void VehicleImages::open(int position) { ImageLightbox::open(this, m_urls, position, QStringLiteral("vehicle"), m_vid); }

VideoLinks::VideoLinks(QStringList urls, QWidget *parent) : QWidget(parent), m_urls(std::move(urls))
{
    setObjectName(QStringLiteral("qv_video_links"));
    FlowLayout *flow = flowOf(this);
    for (int p = 0; p < m_urls.size(); ++p) {
        auto *tile = new MediaTile(
            p, QSize(160, 100), [this](int at) { open(at); }, this);
        auto *face = new VideoFace(p + 1, tile);
        face->setGeometry(tile->rect());
        // The face paints its text instead of using a label, so assistive tools need the name set
        // on the tile.
        tile->setAccessibleName(face->text());
        flow->addWidget(tile);
        m_tiles << tile;
    }
}

void VideoLinks::open(int position) { VideoPlayerSheet::open(this, m_urls, position); }

} // namespace qv
