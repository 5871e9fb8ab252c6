#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace qv {

// Sends a finished, opaque picture of a widget's own rectangle straight to its window on the X
// server: one request, no round trip and no repaint pass of the toolkit's. A repaint pass costs
// the same whatever it draws: a wake-up of the event loop for the request, the walk of the
// widget tree, the copy into the shared backing store and a round trip to the server before the
// next one; for a looping drawing that changes many times a second, that is nearly all it costs.
//
// The toolkit's own picture of the window is left as it was. Whenever the widget is painted
// the ordinary way again (its window exposed, something over or under it repainted), that paint
// shows the drawing as it stands then, so nothing stale outlives the next frame.
//
// Only where the picture is the whole truth of those pixels: the X11 platform, a true-colour
// window of 24 or 32 bits at 32 bits a pixel, the widget shown in full within its window
// (nothing of the window over it, no part of it clipped away, no mask or graphics effect on
// the way up, no children of its own) and at a whole device pixel. Elsewhere put() says no and
// the caller repaints as usual.
class QvDirectFrame
{
public:
    explicit QvDirectFrame(QWidget *widget);
    ~QvDirectFrame();
    QvDirectFrame(const QvDirectFrame &) = delete;
    QvDirectFrame &operator=(const QvDirectFrame &) = delete;

    // Whether this platform takes pictures this way at all.
    static bool available();
    // Whether the widget stands where a picture of it can go straight to the screen now.
    bool canPut() const;
    // Sends image: the widget's rectangle in device pixels, opaque, in one of the 32-bit
    // formats (RGB32 or premultiplied ARGB32), once canPut() said yes in the same pass (it is
    // not asked again: it walks the widget's parents). False, and nothing sent, when the
    // image or the window does not fit.
    bool put(const QImage &image);
    // How many pictures went this way.
    int puts() const { return m_puts; }

private:
    struct Pending
    {
        QvDirectFrame *frame;
        QImage image;
        QPoint at;
    };

public:
    // While one lives, the pictures put are sent together when the outermost one ends: the
    // smallest first, so that they wait in the connection's buffer and leave with the largest
    // in one write to the server (one wake-up of the server for all the frames of a tick).
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        friend class QvDirectFrame;
        QList<Pending> m_pending;
    };

private:
    void send(const QImage &image, QPoint at);

    // The native window the widget lies in (itself when it has one).
    QWidget *host() const;
    // Learns the window's depth and visual (once for each window) and makes a graphics
    // context for it; false when its pixels are not laid out as the image's.
    bool target(std::uint32_t window);
    void release();

    QPointer<QWidget> m_widget;
    std::uint32_t m_window = 0; // the window the context was made for
    std::uint32_t m_gc = 0;
    std::uint8_t m_depth = 0;
    bool m_fits = false; // the window takes our images as they are
    int m_puts = 0;
    mutable QPoint m_at; // where canPut() last found the widget in its native window, in device pixels
};

} // namespace qv
