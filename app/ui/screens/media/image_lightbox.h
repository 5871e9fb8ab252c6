#pragma once

#include "ui/screens/media/media_viewer.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QPropertyAnimation;

namespace qv {

// One page of the photo viewer: the photo fitted whole and centred, in a pan-and-zoom area
// (scroll or pinch to zoom, drag to move it while zoomed). A tap beside the photo asks to close.
class ZoomPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal maxScale = 4.0;

    ZoomPage(const QString &src, const QString &kind, qint64 ownerId, int index, QWidget *parent = nullptr);
    QWidget *photo() const { return m_photo; }
    qreal scale() const { return m_scale; }
    void setScale(qreal scale, QPointF focus);
    // Where the photo is drawn, in page coordinates (a centred square while its shape is unknown).
    QRectF photoRect() const;

Q_SIGNALS:
    void tappedOutside();
    void dragged(qreal dx);
    void dragEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private Q_SLOTS:
    // The photo's box: its picture's shape fitted in the page once known (the page until then,
    // so the picture is decoded at the page's size), zoomed and moved.
    void place();

private:
    QSize pictureSize() const;

    QWidget *m_photo;
    qreal m_scale = 1.0;
    QPointF m_pan;
    QPointF m_press, m_last;
    bool m_pressed = false, m_moved = false, m_paging = false;
};

// The horizontal pager of the photo viewer: one page the width of the view; dragging moves it
// and settles on the nearest page; the current page changes as soon as another one fills more
// than half of the view.
class PhotoPager : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal offset READ offset WRITE setOffset)

public:
    explicit PhotoPager(QWidget *parent = nullptr);
    void addPage(ZoomPage *page);
    QList<ZoomPage *> pages() const { return m_pages; }
    int current() const { return m_current; }
    qreal offset() const { return m_offset; }
    void setOffset(qreal offset);
    void jumpTo(int page);
    void animateTo(int page);

Q_SIGNALS:
    void currentChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void dragBy(qreal dx);
    void settle();
    void layoutPages();

    QList<ZoomPage *> m_pages;
    qreal m_offset = 0;
    int m_current = 0;
    QPointer<QPropertyAnimation> m_anim;
};

// The full-window photo viewer over the screen that opened it: pager, close button, counter,
// arrows; Left, Right and Escape on key-down (repeats ignored). A tap beside the photo closes it.
class ImageLightbox : public MediaViewer
{
    Q_OBJECT

public:
    ImageLightbox(QStringList urls, int index, QString kind, qint64 ownerId, QWidget *parent = nullptr);

    // Pushes a viewer on the navigator of from (not opaque, 300 ms fades).
    static ImageLightbox *open(QWidget *from, const QStringList &urls, int index, const QString &kind, qint64 ownerId);

    PhotoPager *pager() const { return m_pc; }

    void next();
    void prev();

protected:
    void step(int delta) override;
    void placeContent() override;

private:
    QString m_kind;
    qint64 m_ownerId;
    PhotoPager *m_pc;
};

} // namespace qv
