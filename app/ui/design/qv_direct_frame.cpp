#include "ui/design/qv_direct_frame.h"

#include <QGuiApplication>
#include <QSysInfo>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace qv {

namespace {

// The application's connection, looked up once for each application object (the look-up
// compares interface names, many times a second otherwise).
xcb_connection_t *connection()
{
    static const QGuiApplication *s_app = nullptr;
    static xcb_connection_t *s_connection = nullptr;
    if (qGuiApp != s_app) {
        s_app = qGuiApp;
        auto *x11 = s_app ? s_app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        s_connection = x11 ? x11->connection() : nullptr;
    }
    return s_connection;
}

// Batches open, and the outermost, which holds the pictures to send.
int g_batches = 0;
QvDirectFrame::Batch *g_outermost = nullptr;

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// The visual's layout: true colour, 8 bits a channel at the places a 32-bit image keeps them.
bool visualFits(const xcb_setup_t *setup, xcb_visualid_t visual, std::uint8_t depth)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            if (depths.data->depth != depth)
                continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == visual)
                    return visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visuals.data->red_mask == 0xff0000
                           && visuals.data->green_mask == 0xff00 && visuals.data->blue_mask == 0xff;
        }
    return false;
}

// The server lays pixels of this depth out at 32 bits each, lines on 32-bit boundaries, in
// the byte order of this machine.
bool pixmapFits(const xcb_setup_t *setup, std::uint8_t depth)
{
    const auto order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != order)
        return false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    return false;
}

} // namespace

QvDirectFrame::Batch::Batch()
{
    if (g_batches++ == 0)
        g_outermost = this;
}

QvDirectFrame::Batch::~Batch()
{
    if (--g_batches > 0)
        return;
    g_outermost = nullptr;
    if (m_pending.isEmpty())
        return;
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending &a, const Pending &b) { return a.image.sizeInBytes() < b.image.sizeInBytes(); });
    for (const Pending &p : std::as_const(m_pending))
        p.frame->send(p.image, p.at);
    if (xcb_connection_t *c = connection())
        xcb_flush(c);
}

QvDirectFrame::QvDirectFrame(QWidget *widget) : m_widget(widget) {}

QvDirectFrame::~QvDirectFrame() { release(); }

bool QvDirectFrame::available() { return connection() != nullptr; }

void QvDirectFrame::release()
{
    // Nothing of ours is sent with a context that is gone.
    if (g_outermost)
        g_outermost->m_pending.removeIf([this](const Pending &p) { return p.frame == this; });
    if (m_gc)
        if (xcb_connection_t *c = connection())
            xcb_free_gc(c, m_gc);
    m_gc = 0;
    m_window = 0;
    m_fits = false;
}

QWidget *QvDirectFrame::host() const
{
    if (!m_widget)
        return nullptr;
    return m_widget->internalWinId() ? m_widget.data() : m_widget->nativeParentWidget();
}

bool QvDirectFrame::canPut() const
{
    QWidget *widget = m_widget;
    QWidget *native = host();
    if (!widget || !native || !native->internalWinId() || !connection() || !widget->isVisible())
        return false;
    const QWindow *window = widget->window()->windowHandle();
    if (!window || !window->isExposed() || widget->window()->isMinimized())
        return false;
    if (widget->graphicsEffect() || !widget->mask().isEmpty())
        return false;
    for (const QObject *child : widget->children())
        if (child->isWidgetType())
            if (auto *w = static_cast<const QWidget *>(child); !w->isWindow() && w->isVisible())
                return false;
    // Up to the native window: wholly inside each parent, under none of the widgets stacked
    // above the way down.
    QRect mine = widget->rect();
    for (QWidget *child = widget; child != native; child = child->parentWidget()) {
        QWidget *parent = child->parentWidget();
        if (!parent || parent->graphicsEffect() || !parent->mask().isEmpty())
            return false;
        mine.translate(child->pos());
        if (!parent->rect().contains(mine))
            return false;
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(child) + 1; i < siblings.size(); ++i)
            if (siblings[i]->isWidgetType())
                if (auto *w = static_cast<const QWidget *>(siblings[i]);
                    !w->isWindow() && w->isVisible() && w->geometry().intersects(mine))
                    return false;
    }
    const QPointF at = QPointF(mine.topLeft()) * widget->devicePixelRatioF();
    if (!whole(at.x()) || !whole(at.y()))
        return false;
    m_at = at.toPoint();
    return true;
}

bool QvDirectFrame::target(std::uint32_t window)
{
    if (window == m_window)
        return m_fits;
    release();
    xcb_connection_t *c = connection();
    m_window = window;
    // Two round trips, once for each window.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (geometry && attributes) {
        const xcb_setup_t *setup = xcb_get_setup(c);
        m_depth = geometry->depth;
        m_fits = (m_depth == 24 || m_depth == 32) && pixmapFits(setup, m_depth) && visualFits(setup, attributes->visual, m_depth);
    }
    std::free(geometry);
    std::free(attributes);
    if (m_fits) {
        m_gc = xcb_generate_id(c);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    return m_fits;
}

bool QvDirectFrame::put(const QImage &image)
{
    QWidget *widget = m_widget;
    QWidget *native = host();
    if (!widget || !native || !native->internalWinId() || !connection())
        return false;
    const qreal dpr = widget->devicePixelRatioF();
    const QSize device(int(std::ceil(widget->width() * dpr)), int(std::ceil(widget->height() * dpr)));
    if (image.isNull() || image.width() > device.width() || image.height() > device.height()
        || (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        || image.bytesPerLine() != image.width() * 4)
        return false;
    xcb_connection_t *c = connection();
    if (!target(std::uint32_t(native->internalWinId())))
        return false;
    const std::uint32_t bytes = std::uint32_t(image.sizeInBytes());
    // The request's header is 24 bytes; one too long for the server is not sent at all.
    if (std::uint64_t(bytes) + 24 > std::uint64_t(xcb_get_maximum_request_length(c)) * 4)
        return false;
    ++m_puts;
    if (g_outermost) {
        g_outermost->m_pending.append({this, image, m_at});
        return true;
    }
    send(image, m_at);
    xcb_flush(c);
    return true;
}

void QvDirectFrame::send(const QImage &image, QPoint at)
{
    xcb_put_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, std::uint16_t(image.width()),
                  std::uint16_t(image.height()), std::int16_t(at.x()), std::int16_t(at.y()), 0, m_depth,
                  std::uint32_t(image.sizeInBytes()), image.constBits());
}

} // namespace qv
