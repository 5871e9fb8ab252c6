#pragma once

#include <QStringList>
#include <QWidget>

namespace qv {

// The thumbnails of a part (kind "stock", owner its sid); a tap opens the image viewer there.
class ImageGallery : public QWidget
{
    Q_OBJECT

public:
    ImageGallery(QStringList urls, QString kind, qint64 ownerId, QWidget *parent = nullptr);
};

// The thumbnails of a vehicle (kind "vehicle", owner its vid).
class VehicleImages : public QWidget
{
    Q_OBJECT

public:
    VehicleImages(QStringList urls, qint64 vid, QWidget *parent = nullptr);
};

// The video tiles of a part; a tap opens the video player there.
class VideoLinks : public QWidget
{
    Q_OBJECT

public:
    explicit VideoLinks(QStringList urls, QWidget *parent = nullptr);
};

} // namespace qv
