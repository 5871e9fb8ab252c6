#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace qv {

// One thumbnail or video tile: a tap hands its position on.
class MediaTile : public QWidget
{
    Q_OBJECT

public:
    MediaTile(int position, QSize size, std::function<void(int)> tap, QWidget *parent = nullptr);
    int position() const { return m_position; }
    void tap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_position;
    std::function<void(int)> m_tap;
    bool m_pressed = false;
};

// The thumbnails of a part (kind "stock", owner its sid), 120 by 120; a tap opens the image
// viewer there.
class ImageGallery : public QWidget
{
    Q_OBJECT

public:
    ImageGallery(QStringList urls, QString kind, qint64 ownerId, QWidget *parent = nullptr);
    QList<MediaTile *> tiles() const { return m_tiles; }
    void openLightbox(int position);

private:
    QStringList m_urls;
    QString m_kind;
    qint64 m_ownerId;
    QList<MediaTile *> m_tiles;
};

// The thumbnails of a vehicle (kind "vehicle", owner its vid), 140 by 100.
class VehicleImages : public QWidget
{
    Q_OBJECT

public:
    VehicleImages(QStringList urls, qint64 vid, QWidget *parent = nullptr);
    QList<MediaTile *> tiles() const { return m_tiles; }
    void open(int position);

private:
    QStringList m_urls;
    qint64 m_vid;
    QList<MediaTile *> m_tiles;
};

// The video tiles of a part, 160 by 100 with "Vídeo N"; a tap opens the video player there.
class VideoLinks : public QWidget
{
    Q_OBJECT

public:
    explicit VideoLinks(QStringList urls, QWidget *parent = nullptr);
    QList<MediaTile *> tiles() const { return m_tiles; }
    void open(int position);

private:
    QStringList m_urls;
    QList<MediaTile *> m_tiles;
};

} // namespace qv
