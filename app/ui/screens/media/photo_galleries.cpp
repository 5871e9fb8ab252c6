#include "ui/screens/media/photo_galleries.h"

namespace qv {

ImageGallery::ImageGallery(QStringList urls, QString kind, qint64 ownerId, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(urls)
    Q_UNUSED(kind)
    Q_UNUSED(ownerId)
}

VehicleImages::VehicleImages(QStringList urls, qint64 vid, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(urls)
    Q_UNUSED(vid)
}

VideoLinks::VideoLinks(QStringList urls, QWidget *parent) : QWidget(parent) { Q_UNUSED(urls) }

} // namespace qv
