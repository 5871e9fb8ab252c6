#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QWidget>

class QPdfDocument;
class QPdfPageRenderer;
class QVBoxLayout;

namespace qv {

class ElidedLabel;

// A stored label preview drawn inside the window: a barrier over the navigator and a dark
// card (content 520 x 640, 24 px from the window's edges, corner radius 16) with the title and
// a close button, a divider and the PDF's pages, each on white with 6 px corners. Pages are
// rendered off the event loop; nothing but the pages is offered (no printing or sharing).
class PdfPreviewDialog : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 640;

    // pdf must be a document QtPdf opens (see opens()).
    PdfPreviewDialog(const QString &title, const QByteArray &pdf);
    ~PdfPreviewDialog() override;

    // Whether bytes open as a PDF with at least one page.
    static bool opens(const QByteArray &pdf);

    QString titleText() const;
    int pageCount() const;
    // The pages rendered so far (null images for those still being rendered).
    QList<QImage> pageImages() const;
    bool allPagesRendered() const;
    QWidget *card() const { return m_card; }

    void open(QWidget *anchor = nullptr);
    void close();
    bool isOpen() const { return m_open; }

    static QList<PdfPreviewDialog *> openDialogs();

Q_SIGNALS:
    void closed();
    void pagesRendered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void requestPages();

    QByteArray m_bytes;
    QBuffer m_buffer;
    QPdfDocument *m_doc;
    QPdfPageRenderer *m_renderer;
    QWidget *m_card;
    ElidedLabel *m_title;
    QVBoxLayout *m_pages;
    QList<QWidget *> m_pageViews;
    bool m_open = false;
    bool m_requested = false;
};

} // namespace qv
