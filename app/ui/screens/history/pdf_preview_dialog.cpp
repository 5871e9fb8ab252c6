/*
 * Displays a PDF held in memory as a card over the navigator. The constructor loads the document
 * and creates one blank page widget per page; the first resize that gives the card a width
 * requests the images, which arrive by signal and go to the page with the same index. open()
 * inserts the dialog as an overlay and close() takes it out, with a shared list recording which
 * dialogs are open. Callers check the bytes with opens() before constructing.
 */
#include "ui/screens/history/pdf_preview_dialog.h"

#include "route/navigator.h"
#include "ui/design/elided_label.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_theme.h"
#include "ui/shell/line_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfPageRenderer>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

// Created on first use. The guarded pointers turn null if a dialog is destroyed, and openDialogs()
// skips those.
QList<QPointer<PdfPreviewDialog>> &openList()
{
    static QList<QPointer<PdfPreviewDialog>> list;
    return list;
}

constexpr int kPagePadding = 16;

class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QvColors::hairline, 1));
        p.setBrush(QColor(0x16, 0x24, 0x32));
        // The half-pixel inset centres the 1 px outline on whole pixels, so it stays sharp and
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
    // Accepting the press stops it from propagating to the dialog behind the card.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

class CloseButton : public QWidget
{
public:
    CloseButton(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action))
    {
        setObjectName(u"qv_preview_close"_qs);
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
    }
    void click() { m_action(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintLineIcon(p, LineIcon::close, QRectF(4, 4, 24, 24), QvColors::textMuted);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release inside the button, so dragging off before letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
    }

private:
    std::function<void()> m_action;
};

// One page: white with 6 px corners, the rendered image once it arrives.
class PageView : public QWidget
{
public:
    PageView(QSizeF pointSize, QWidget *parent) : QWidget(parent), m_points(pointSize)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Keeps the page's proportions: a 288 x 432 point page given 400 px of width asks for 600
        // px of height. A page without a width falls back to a square, avoiding a division by
        // zero.
        return m_points.width() > 0 ? int(std::lround(w * m_points.height() / m_points.width())) : w;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, Qt::white);
        if (!m_image.isNull()) {
            // Clips the image to the rounded shape; its square corners would otherwise cover the
            // rounding.
            p.setClipPath(shape);
            p.drawImage(QRectF(rect()), m_image);
        }
    }

private:
    QSizeF m_points;
    QImage m_image;
};

} // namespace

PdfPreviewDialog::PdfPreviewDialog(const QString &title, const QByteArray &pdf)
    : m_bytes(pdf)
    , m_doc(new QPdfDocument(this))
    , m_renderer(new QPdfPageRenderer(this))
    , m_card(new Card(this))
{
    setObjectName(u"qv_preview_dialog"_qs);
    setFocusPolicy(Qt::StrongFocus);
    // The document goes on reading from the buffer while pages render, so the buffer is a member
    // and not a local. Loading from it is complete when load() returns, which lets the page count
    // be used below.
    m_buffer.setData(m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
    m_doc->load(&m_buffer);
    m_renderer->setRenderMode(QPdfPageRenderer::RenderMode::MultiThreaded);
    m_renderer->setDocument(m_doc);

    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 12, 14);
    m_title = new ElidedLabel(title.isEmpty() ? u"Pré-visualização"_qs : title);
    m_title->setObjectName(u"qv_preview_title"_qs);
    QvTextStyle{16, 700, 0, std::nullopt, QvColors::text}.applyTo(m_title);
    header->addWidget(m_title, 1);
    header->addWidget(new CloseButton([this] { close(); }, m_card));
    col->addLayout(header);
    auto *divider = new QWidget(m_card);
    divider->setObjectName(u"qv_preview_divider"_qs);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: rgba(255,255,255,26);"_qs);
    col->addWidget(divider);

    auto *scroll = new QScrollArea(m_card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *pages = new QWidget;
    m_pages = new QVBoxLayout(pages);
    m_pages->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    m_pages->setSpacing(12);
    // A view's position in m_pageViews is its page number; requestPages() and the pageRendered
    // handler both rely on that.
    for (int i = 0; i < m_doc->pageCount(); ++i) {
        auto *view = new PageView(m_doc->pagePointSize(i), pages);
        m_pages->addWidget(view);
        m_pageViews << view;
    }
    // Takes up spare height, so a short document stays at the top.
    m_pages->addStretch(1);
    scroll->setWidget(pages);
    pages->setAutoFillBackground(false);
    col->addWidget(scroll, 1);

    connect(m_renderer, &QPdfPageRenderer::pageRendered, this,
            [this](int page, QSize, const QImage &image, QPdfDocumentRenderOptions, quint64) {
                // The index comes from the renderer, so it is checked before it selects a view.
                if (page < 0 || page >= m_pageViews.size())
                    return;
                static_cast<PageView *>(m_pageViews[page])->setImage(image);
                // Emitted when the last missing image arrives. A page that comes back with a null
                // image holds the signal back.
                if (allPagesRendered())
                    Q_EMIT pagesRendered();
            });
}

PdfPreviewDialog::~PdfPreviewDialog()
{
    // Covers a dialog destroyed without close().
    openList().removeAll(this);
    // Back to one thread first: QtPdf ends and deletes its render thread only on that switch,
    // not when the renderer is destroyed.
    m_renderer->setRenderMode(QPdfPageRenderer::RenderMode::SingleThreaded);
}

// Loads the bytes into a temporary document and looks at the outcome. The buffer is declared
// before the document so that it is destroyed after it.
bool PdfPreviewDialog::opens(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    return doc.status() == QPdfDocument::Status::Ready && doc.pageCount() > 0;
}

QString PdfPreviewDialog::titleText() const { return m_title->fullText(); }
int PdfPreviewDialog::pageCount() const { return int(m_pageViews.size()); }

QList<QImage> PdfPreviewDialog::pageImages() const
{
    QList<QImage> out;
    // The cast holds because the constructor puts nothing but PageView objects in this list.
    for (QWidget *w : m_pageViews)
        out << static_cast<PageView *>(w)->image();
    return out;
}

bool PdfPreviewDialog::allPagesRendered() const
{
    for (QWidget *w : m_pageViews)
        if (static_cast<PageView *>(w)->image().isNull())
            return false;
    return true;
}

// Uses the anchor's navigator, or the root one when there is no anchor or it has none. With no
// navigator at all the dialog deletes itself, so the caller must not keep the pointer without
// checking.
void PdfPreviewDialog::open(QWidget *anchor)
{
    Navigator *nav = anchor ? Navigator::of(anchor) : nullptr;
    if (!nav)
        nav = Navigator::root();
    if (!nav) {
        deleteLater();
        return;
    }
    m_open = true;
    openList().append(this);
    nav->insertOverlay(this);
    // Escape is handled in keyPressEvent(), which needs the keyboard focus.
    setFocus(Qt::OtherFocusReason);
}

void PdfPreviewDialog::close()
{
    // Makes a repeated close harmless, for instance a press outside the card after the close
    // button; closed() is emitted once per opening.
    if (!m_open)
        return;
    m_open = false;
    openList().removeAll(this);
    if (Navigator *nav = Navigator::of(this))
        nav->removeOverlay(this);
    else
        deleteLater();
    Q_EMIT closed();
}

QList<PdfPreviewDialog *> PdfPreviewDialog::openDialogs()
{
    QList<PdfPreviewDialog *> out;
    for (const auto &d : openList())
        if (d && d->isOpen())
            out << d;
    return out;
}

void PdfPreviewDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Leaves 24 px on each side when space is short and centres the card otherwise. In a 500 x 900
    // window the card is 452 x 640, placed at x 24 and y 130.
    const int w = std::min(kWidth, std::max(0, width() - 48));
    const int h = std::min(kHeight, std::max(0, height() - 48));
    m_card->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    requestPages();
}

// Requests the images once. Later resizes keep them, and PageView scales them to its new size.
void PdfPreviewDialog::requestPages()
{
    // Pages are drawn at the width they get, at the screen's pixel density.
    const int pageWidth = std::max(1, m_card->width() - 2 * kPagePadding - 12);
    // Without a width yet, m_requested stays false and the next resize tries again.
    if (m_requested || m_card->width() <= 0)
        return;
    m_requested = true;
    const double dpr = devicePixelRatioF();
    for (int i = 0; i < m_pageViews.size(); ++i) {
        const QSizeF pts = m_doc->pagePointSize(i);
        // Converts points to device pixels. A 520 px card gives a page width of 476; at a pixel
        // ratio of 2, a 288 x 432 point page is rendered at 952 x 1428.
        const double scale = pts.width() > 0 ? pageWidth * dpr / pts.width() : 1.0;
        const QSize px(std::max(1, int(std::lround(pts.width() * scale))), std::max(1, int(std::lround(pts.height() * scale))));
        m_renderer->requestPage(i, px);
    }
}

void PdfPreviewDialog::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 138)); }

void PdfPreviewDialog::mousePressEvent(QMouseEvent *event)
{
    // Accepted even outside the card, so the press does not propagate to the parent widget.
    event->accept();
    if (!m_card->geometry().contains(event->position().toPoint()))
        close();
}

void PdfPreviewDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys are swallowed whether or not they close the dialog, so the parent widget does not
    // receive them.
    event->accept();
    if (event->key() == Qt::Key_Escape)
        close();
}

} // namespace qv
