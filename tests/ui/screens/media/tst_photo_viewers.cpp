// The photo galleries and the image viewer inside a real navigator: what reaches the photo
// hook, the arrows and the counter, keys (repeats ignored), closing by backdrop, button and
// Escape, and the navigator's pages (barrier, fades, back()).
#include "route/navigator.h"
#include "ui/screens/media/image_lightbox.h"
#include "ui/screens/media/photo_galleries.h"
#include "ui/screens/media/round_icon.h"
#include "ui/widgets/photo_view.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

struct Built
{
    QString src, kind;
    qint64 owner;
    int index;
    PhotoFit fit;
};

// What the photo cache's view offers the viewer: a picture of a known shape, drawn grey.
class ShapedPhoto : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY lookChanged)

public:
    using QWidget::QWidget;
    QSize pictureSize() const { return {400, 200}; }

Q_SIGNALS:
    void lookChanged();

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QRect r(QPoint(0, 0), QSize(400, 200).scaled(size(), Qt::KeepAspectRatio));
        r.moveCenter(rect().center());
        p.fillRect(r, Qt::gray);
    }
};

// A solid route, so the barrier can be measured over it.
class Solid : public QWidget
{
public:
    explicit Solid(QColor c) : m_c(c) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_c); }

private:
    QColor m_c;
};

QStringList photos(int n)
{
    QStringList urls;
    for (int i = 1; i <= n; ++i)
        urls << QStringLiteral("http://127.0.0.1:9/photos/stk/77_%1.png").arg(i);
    return urls;
}

void key(QWidget *w, int k, bool autoRepeat = false, QEvent::Type type = QEvent::KeyPress)
{
    QKeyEvent event(type, k, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

class TstPhotoViewers : public QObject
{
    Q_OBJECT

    std::unique_ptr<Navigator> nav;
    QList<Built> built;

    ImageLightbox *viewer() const { return qobject_cast<ImageLightbox *>(nav->currentView()); }

    ImageLightbox *openViewer(int count, int index)
    {
        ImageLightbox *v = ImageLightbox::open(nav->currentView(), photos(count), index, QStringLiteral("stock"), 77);
        [&] { QTRY_VERIFY(v->hasFocus()); }();
        return v;
    }

    // The photo page shown now.
    ZoomPage *shownPage(ImageLightbox *v) const { return v->pager()->pages().value(v->current()); }

private Q_SLOTS:
    void init()
    {
        built.clear();
        setPhotoViewBuilder(
            [this](const QString &src, const QString &kind, qint64 owner, int index, PhotoFit fit, QWidget *parent) -> QWidget * {
                built << Built{src, kind, owner, index, fit};
                return new ShapedPhoto(parent);
            });
        nav = std::make_unique<Navigator>();
        nav->setRoutes({{QStringLiteral("base"), [] { return new Solid(QColor(0xFF, 0xFF, 0xFF)); }}});
        nav->resize(1000, 700);
        nav->toNamed(QStringLiteral("base"));
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
    }
    void cleanup()
    {
        nav.reset();
        setPhotoViewBuilder({});
    }

    // Thumbnails ask the hook for index p + 1 with the gallery's kind and owner (cover); a tap
    // on thumbnail p opens the viewer there, whose page asks for the same photo (contain).
    void galleriesReachTheHook_data()
    {
        QTest::addColumn<bool>("vehicle");
        QTest::addColumn<QString>("kind");
        QTest::newRow("part") << false << QStringLiteral("stock");
        QTest::newRow("vehicle") << true << QStringLiteral("vehicle");
    }
    void galleriesReachTheHook()
    {
        QFETCH(bool, vehicle);
        QFETCH(QString, kind);
        const QStringList urls = photos(3);
        QWidget *gallery = nullptr;
        QList<MediaTile *> tiles;
        if (vehicle) {
            auto *g = new VehicleImages(urls, 5003, nav->currentView());
            tiles = g->tiles();
            gallery = g;
        } else {
            auto *g = new ImageGallery(urls, kind, 10004, nav->currentView());
            tiles = g->tiles();
            gallery = g;
        }
        gallery->show();
        const qint64 owner = vehicle ? 5003 : 10004;
        QCOMPARE(built.size(), 3);
        for (int p = 0; p < 3; ++p) {
            QCOMPARE(built[p].src, urls[p]);
            QCOMPARE(built[p].kind, kind);
            QCOMPARE(built[p].owner, owner);
            QCOMPARE(built[p].index, p + 1);
            QCOMPARE(built[p].fit, PhotoFit::cover);
            QCOMPARE(tiles[p]->size(), vehicle ? QSize(140, 100) : QSize(120, 120));
        }
        built.clear();
        QTest::mouseClick(tiles[2], Qt::LeftButton, {}, QPoint(30, 30));
        ImageLightbox *v = viewer();
        QVERIFY(v);
        QCOMPARE(v->current(), 2);
        QCOMPARE(v->counterText(), QStringLiteral("3 / 3"));
        QCOMPARE(built.size(), 3); // one page per photo
        for (int p = 0; p < 3; ++p) {
            QCOMPARE(built[p].index, p + 1);
            QCOMPARE(built[p].kind, kind);
            QCOMPARE(built[p].owner, owner);
            QCOMPARE(built[p].fit, PhotoFit::contain);
        }
        // Only the page in view (the third) is shown, so only it would fetch.
        QList<ZoomPage *> pages = v->pager()->pages();
        QTRY_VERIFY(pages[2]->isVisible());
        QVERIFY(!pages[0]->isVisible());
    }

    // Without a photo hook: dark no-image tiles, nothing asked for.
    void withoutHookNoImageTiles()
    {
        setPhotoViewBuilder({});
        ImageGallery g(photos(2), QStringLiteral("stock"), 1, nullptr);
        QCOMPARE(g.findChildren<QWidget *>(QStringLiteral("qv_no_photo")).size(), 2);
    }

    // Arrows and counter, and what the arrow keys do, from where the viewer opened.
    void arrowsAndCounter_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<int>("afterRight");
        QTest::addColumn<int>("afterLeft"); // Left pressed from where Right left it
        QTest::newRow("one photo") << 1 << 0 << false << false << "1 / 1" << 0 << 0;
        QTest::newRow("at the last") << 3 << 2 << true << false << "3 / 3" << 2 << 1;
        QTest::newRow("at the first") << 3 << 0 << false << true << "1 / 3" << 1 << 0;
        QTest::newRow("in the middle") << 4 << 1 << true << true << "2 / 4" << 2 << 1;
    }
    void arrowsAndCounter()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        ImageLightbox *v = openViewer(count, index);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(QString, counter);
        QCOMPARE(v->leftArrow()->isVisible(), left);
        QCOMPARE(v->rightArrow()->isVisible(), right);
        QCOMPARE(v->counterText(), counter);
        QCOMPARE(v->findChild<QLabel *>(QStringLiteral("qv_viewer_counter"))->text(), v->counterText());
        QCOMPARE(v->leftArrow()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(v->closeButton()->focusPolicy(), Qt::NoFocus);
        QFETCH(int, afterRight);
        QFETCH(int, afterLeft);
        key(v, Qt::Key_Right);
        QTRY_COMPARE(v->current(), afterRight);
        QTRY_COMPARE(v->pager()->offset(), afterRight * qreal(v->pager()->width()));
        QCOMPARE(v->counterText(), QStringLiteral("%1 / %2").arg(afterRight + 1).arg(count));
        QCOMPARE(v->leftArrow()->isVisible(), afterRight > 0);
        QCOMPARE(v->rightArrow()->isVisible(), afterRight < count - 1);
        key(v, Qt::Key_Left);
        QTRY_COMPARE(v->current(), afterLeft);
        QTRY_COMPARE(v->pager()->offset(), afterLeft * qreal(v->pager()->width()));
        // The arrow buttons page too.
        if (v->rightArrow()->isVisible()) {
            QTest::mouseClick(v->rightArrow(), Qt::LeftButton);
            QTRY_COMPARE(v->current(), afterLeft + 1);
        }
    }

    // Key repeats and key releases do nothing; other keys do nothing.
    void repeatsAndReleasesIgnored()
    {
        ImageLightbox *v = openViewer(3, 0);
        key(v, Qt::Key_Right, true);
        key(v, Qt::Key_Right, false, QEvent::KeyRelease);
        key(v, Qt::Key_Escape, true);
        key(v, Qt::Key_A);
        QTest::qWait(50);
        QCOMPARE(v->current(), 0);
        QCOMPARE(viewer(), v);
        key(v, Qt::Key_Right);
        QTRY_COMPARE(v->current(), 1);
    }

    // A drag past half a page moves the pager on; a short one settles back.
    void dragPages()
    {
        ImageLightbox *v = openViewer(3, 0);
        ZoomPage *page = shownPage(v);
        const QPoint start(700, 350);
        QTest::mousePress(page, Qt::LeftButton, {}, start);
        for (int dx = 20; dx <= 600; dx += 20)
            QTest::mouseMove(page, start - QPoint(dx, 0));
        QCOMPARE(v->current(), 1); // more than half of the next page shows
        QTest::mouseRelease(page, Qt::LeftButton, {}, start - QPoint(600, 0));
        QTRY_COMPARE(v->pager()->offset(), qreal(v->pager()->width()));
        QCOMPARE(v->counterText(), QStringLiteral("2 / 3"));
    }

    // Closing: a tap beside the photo, the close button, Escape; a tap on the photo does not.
    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        QTest::newRow("tap on the photo") << "photo" << false;
        QTest::newRow("tap on the backdrop") << "backdrop" << true;
        QTest::newRow("close button") << "button" << true;
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("back") << "back" << true;
    }
    void closing()
    {
        QFETCH(QString, how);
        QFETCH(bool, closes);
        ImageLightbox *v = openViewer(2, 0);
        QPointer<ImageLightbox> alive(v);
        ZoomPage *page = shownPage(v);
        const QRectF photo = page->photoRect();
        QVERIFY(photo.width() > 100 && photo.height() < page->height()); // a 2:1 picture
        if (how == u"photo")
            QTest::mouseClick(page, Qt::LeftButton, {}, photo.center().toPoint());
        else if (how == u"backdrop")
            QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(int(photo.center().x()), int(photo.bottom()) + 40));
        else if (how == u"button")
            QTest::mouseClick(v->closeButton(), Qt::LeftButton);
        else if (how == u"escape")
            key(v, Qt::Key_Escape);
        else
            nav->back();
        if (!closes) {
            QTest::qWait(50);
            QCOMPARE(viewer(), v);
            return;
        }
        QVERIFY(v->isClosed());
        QCOMPARE(nav->currentRoute(), QStringLiteral("base"));
        QCOMPARE(nav->stack().size(), 1);
        QTRY_VERIFY(alive.isNull()); // gone after its fade-out
    }

    // Scrolling zooms (within 1 to 4) and a drag then moves the photo instead of paging.
    void zoom()
    {
        ImageLightbox *v = openViewer(2, 0);
        ZoomPage *page = shownPage(v);
        QWheelEvent wheel(QPointF(500, 350), page->mapToGlobal(QPointF(500, 350)), {}, QPoint(0, 120 * 20), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page, &wheel);
        QCOMPARE(page->scale(), ZoomPage::maxScale);
        const QRect before = page->photo()->geometry();
        QTest::mousePress(page, Qt::LeftButton, {}, QPoint(500, 350));
        for (int dx = 20; dx <= 200; dx += 20)
            QTest::mouseMove(page, QPoint(500 - dx, 350));
        QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(300, 350));
        QCOMPARE(v->current(), 0);
        QCOMPARE(page->photo()->geometry().x(), before.x() - 200);
    }

    // The navigator's pages: a viewer leaves the route drawn under the #DD000000 barrier; an
    // opaque page hides it once faded in; back() sends the close event and drops the page.
    void navigatorPages()
    {
        QSignalSpy routes(nav.get(), &Navigator::routeChanged);
        auto *page = new QWidget;
        nav->pushPage(page, false, 300);
        QCOMPARE(nav->currentView(), page);
        QVERIFY(nav->stack().size() == 2);
        QWidget *base = nullptr;
        for (QWidget *w : nav->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (dynamic_cast<Solid *>(w))
                base = w;
        QVERIFY(base && base->isVisible());
        // Once faded in: white under black at 221/255 reads 34.
        QTRY_VERIFY(qAbs(nav->grab().toImage().pixelColor(500, 350).red() - 34) <= 2);

        auto *opaque = new QWidget;
        nav->pushPage(opaque, true, 50);
        QTRY_VERIFY(!base->isVisible());
        QTRY_VERIFY(!page->isVisible());
        QCOMPARE(routes.size(), 2); // one per push, none when a fade ends
        QVERIFY(nav->back());
        QVERIFY(base->isVisible() && page->isVisible());
        QPointer<QWidget> gone(opaque);
        QTRY_VERIFY(gone.isNull());
        QVERIFY(nav->back());
        QCOMPARE(nav->currentRoute(), QStringLiteral("base"));
        QVERIFY(!nav->back());
    }
};

QTEST_MAIN(TstPhotoViewers)
#include "tst_photo_viewers.moc"
