// The video tiles and the video player, for real: the sample platform's MP4 fetched over HTTP
// into a file of the viewer's, played by Qt Multimedia's player (the host's plug-in, GStreamer
// on Linux) from that file, with or without a sound card. Plays and toggles with Space; a
// missing video, one that never answers, one that stops half-way, one too large, a local file
// and a broken address fail into the failure view; overlapping loads end with one player; no
// fetched file outlives its viewer.
#include "platform/plugin_registry.h"
#include "plugins/media_video_player.h"
#include "route/navigator.h"
#include "support/sample_platform.h"
#include "support/temp_directories.h"
#include "ui/screens/media/photo_galleries.h"
#include "ui/screens/media/round_icon.h"
#include "ui/screens/media/video_controller.h"
#include "ui/screens/media/video_download.h"
#include "ui/screens/media/video_player_sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

void key(QWidget *w, int k, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(w, &event);
}

// Players that still hold a video (a released one has let go of its source at once).
QList<QMediaPlayer *> livePlayers(QObject *root)
{
    QList<QMediaPlayer *> live;
    for (QMediaPlayer *p : root->findChildren<QMediaPlayer *>())
        if (!p->source().isEmpty())
            live << p;
    return live;
}

// Loads that still hold a video: a player with a source, or a fetch under way.
int liveLoads(QObject *root)
{
    int n = int(livePlayers(root).size());
    for (VideoDownload *d : root->findChildren<VideoDownload *>())
        if (d->isActive())
            ++n;
    return n;
}

QStringList videoFiles() { return QDir(VideoDownload::folder()).entryList(QDir::Files | QDir::Hidden); }

QString errorTitle(VideoPlayerSheet *s)
{
    auto *l = s->findChild<QLabel *>(QStringLiteral("qv_video_error_title"));
    return l && l->isVisible() ? l->text() : QString();
}

QString errorText(VideoPlayerSheet *s)
{
    auto *l = s->findChild<QLabel *>(QStringLiteral("qv_video_error_text"));
    return l && l->isVisible() ? l->text() : QString();
}

const QString kSample = QStringLiteral(QV_SOURCE_DIR "/tests/support/platform/media/sample.mp4");

} // namespace

class TstVideoPlayerSheet : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    QTemporaryDir root; // the application's folders: its fetched videos can be counted
    std::unique_ptr<Navigator> nav;

    QString video(const QString &name) const { return platform.baseUrl() + QStringLiteral("/videos/stk/") + name; }

    VideoPlayerSheet *openSheet(const QStringList &urls, int index)
    {
        VideoPlayerSheet *s = VideoPlayerSheet::open(nav->currentView(), urls, index);
        [&] { QTRY_VERIFY(s->hasFocus()); }();
        return s;
    }

    // Waits until the sheet's current video plays and its position moves on.
    bool waitPlaying(VideoPlayerSheet *s)
    {
        bool ok = false;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(s->controller() && s->controller()->value().playing, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(s->controller()->value().position > 200, 20000);
            ok = true;
        }();
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kSample).size() > 0,
                 "tests/support/platform/media/sample.mp4 is missing: run "
                 "tests/support/platform/make-media (scripts/setup-debian does)");
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        PluginRegistry::instance().add<VideoPlayer>(std::make_unique<MediaVideoPlayer>());
        QVERIFY(root.isValid());
        PluginRegistry::instance().add<AppDirectories>(std::make_unique<test::TempDirectories>(root.path()));
    }
    void init()
    {
        VideoPlayerSheet::setLoadLimitMs(VideoPlayerSheet::defaultLoadLimitMs);
        VideoDownload::setMaxBytesForTests(0);
        platform.clearRules();
        nav = std::make_unique<Navigator>();
        nav->setRoutes({{QStringLiteral("base"), [] { return new QWidget; }}});
        nav->resize(1000, 700);
        nav->toNamed(QStringLiteral("base"));
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
    }
    void cleanup() { nav.reset(); }
    void cleanupTestCase()
    {
        PluginRegistry::instance().remove<VideoPlayer>();
        PluginRegistry::instance().remove<AppDirectories>();
    }

    void fmt_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("five seconds") << qint64(5999) << "00:05";
        QTest::newRow("a minute") << qint64(60000) << "01:00";
        QTest::newRow("75 minutes 3 s") << qint64((75 * 60 + 3) * 1000) << "75:03";
        QTest::newRow("past 100 minutes") << qint64((123 * 60 + 59) * 1000 + 500) << "123:59";
    }
    void fmt()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(VideoControls::fmt(ms), text);
    }

    // Without a known duration the slider still has a range (0 to 1 ms) and sits at 0.
    void controlsWithoutDuration()
    {
        VideoControls controls(nullptr);
        QCOMPARE(controls.slider()->minimum(), 0);
        QCOMPARE(controls.slider()->maximum(), 1);
        QCOMPARE(controls.slider()->value(), 0);
        QCOMPARE(controls.positionText(), QStringLiteral("00:00"));
        QCOMPARE(controls.slider()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(controls.playButton()->focusPolicy(), Qt::NoFocus);
    }

    // Tiles: 160 by 100, "Vídeo N"; a tap opens the player there, which plays the video at
    // its own ratio (4:3) with the controls; Space pauses and starts it again.
    void playsAndSpaceToggles()
    {
        const QStringList urls{video(QStringLiteral("10004_1.mp4")), video(QStringLiteral("10004_2.mp4"))};
        auto *links = new VideoLinks(urls, nav->currentView());
        links->show();
        QCOMPARE(links->tiles().size(), 2);
        QCOMPARE(links->tiles()[1]->size(), QSize(160, 100));
        QCOMPARE(links->tiles()[1]->accessibleName(), QStringLiteral("Vídeo 2"));
        QTest::mouseClick(links->tiles()[0], Qt::LeftButton, {}, QPoint(50, 50));
        auto *s = qobject_cast<VideoPlayerSheet *>(nav->currentView());
        QVERIFY(s);
        QCOMPARE(s->counterText(), QStringLiteral("1 / 2"));
        QVERIFY(!s->leftArrow()->isVisible() && s->rightArrow()->isVisible());
        QVERIFY(waitPlaying(s));
        QCOMPARE(livePlayers(s).size(), 1);
        // The player reads the fetched file, never the network.
        const QUrl source = s->controller()->player()->source();
        QVERIFY2(source.isLocalFile(), qPrintable(source.toString()));
        QCOMPARE(QFileInfo(source.toLocalFile()).absolutePath(), QFileInfo(VideoDownload::folder()).absoluteFilePath());
        QCOMPARE(QFileInfo(source.toLocalFile()).size(), QFileInfo(kSample).size());
        QCOMPARE(s->controller()->value().duration, 8000);
        QTRY_VERIFY(qAbs(s->controller()->value().aspectRatio - 4.0 / 3.0) < 0.01);
        QWidget *surface = s->findChild<QWidget *>(QStringLiteral("qv_video_surface"));
        QTRY_VERIFY(qAbs(qreal(surface->width()) / surface->height() - 4.0 / 3.0) < 0.02);
        VideoControls *controls = s->controls();
        QVERIFY(controls && controls->isVisible());
        QCOMPARE(controls->durationText(), QStringLiteral("00:08"));
        QCOMPARE(controls->slider()->maximum(), 8000);
        QCOMPARE(controls->playButton()->icon(), MediaIcon::pause);
        QCOMPARE(controls->volumeButton()->toolTip(), QStringLiteral("Silenciar"));
        // A frame is on screen: the picture is not all black.
        QTRY_VERIFY(surface->grab().toImage().pixelColor(surface->width() / 4, surface->height() / 4) != QColor(Qt::black));

        key(s, Qt::Key_Space, true); // a repeat does nothing
        QVERIFY(s->controller()->value().playing);
        key(s, Qt::Key_Space);
        QTRY_VERIFY(!s->controller()->value().playing);
        QTRY_COMPARE(controls->playButton()->icon(), MediaIcon::play);
        const qint64 held = s->controller()->value().position;
        QTest::qWait(300);
        QVERIFY(qAbs(s->controller()->value().position - held) < 100);
        key(s, Qt::Key_Space);
        QTRY_VERIFY(s->controller()->value().playing);

        // Volume button: mute, then sound again.
        QTest::mouseClick(controls->volumeButton(), Qt::LeftButton);
        QCOMPARE(s->controller()->value().volume, 0.0);
        QCOMPARE(controls->volumeButton()->toolTip(), QStringLiteral("Activar som"));
        QTest::mouseClick(controls->volumeButton(), Qt::LeftButton);
        QCOMPARE(s->controller()->value().volume, 1.0);

        // Escape closes the sheet and stops the sound at once.
        QPointer<VideoPlayerSheet> alive(s);
        key(s, Qt::Key_Escape);
        QVERIFY(s->isClosed());
        QVERIFY(livePlayers(s).isEmpty());
        QVERIFY(!QFileInfo::exists(source.toLocalFile()));
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(videoFiles(), QStringList());
    }

    // Failures of one video: the failure view with its text; arrows and Escape still work and
    // Space does nothing, with no player left.
    void failsCleanly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fault"); // what the platform does to the first video
        QTest::addColumn<QString>("text");  // part of the failure's text
        QTest::newRow("404") << "VIDEO:10004_gone.mp4"
                             << ""
                             << "404 Not Found";
        QTest::newRow("never answers") << "VIDEO:10014_1.mp4"
                                       << "silent"
                                       << "não carregou";
        QTest::newRow("stops half-way") << "VIDEO:10014_1.mp4"
                                        << "cut"
                                        << "não carregou";
        QTest::newRow("closed half-way") << "VIDEO:10014_1.mp4"
                                         << "cut and close"
                                         << "O vídeo";
        QTest::newRow("too large") << "VIDEO:10014_1.mp4"
                                   << "large"
                                   << "demasiado grande";
        QTest::newRow("file:") << "file://" + kSample << ""
                               << "não suportado (file)";
        QTest::newRow("no address") << "nada de endereço"
                                    << ""
                                    << "Endereço de vídeo";
        QTest::newRow("unparsable") << "http://[::1"
                                    << ""
                                    << "inválido";
        QTest::newRow("empty") << ""
                               << ""
                               << "inválido";
    }
    void failsCleanly()
    {
        QFETCH(QString, address);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        if (address.startsWith(u"VIDEO:"))
            address = video(address.mid(6));
        const QString path = QUrl(address).path();
        const qint64 half = QFileInfo(kSample).size() / 2;
        if (fault == u"silent")
            platform.delayNext(path, -1, QString(), 10);
        else if (fault == u"cut")
            platform.cutNext(path, half);
        else if (fault == u"cut and close")
            platform.cutNext(path, half, true);
        else if (fault == u"large")
            VideoDownload::setMaxBytesForTests(half);
        // A short wait for the answer's bytes, for this video only.
        if (fault == u"silent" || fault == u"cut")
            VideoPlayerSheet::setLoadLimitMs(1500);
        VideoPlayerSheet *s = openSheet({address, video(QStringLiteral("10004_1.mp4"))}, 0);
        QTRY_COMPARE_WITH_TIMEOUT(errorTitle(s), QStringLiteral("Falha ao carregar vídeo"), 20000);
        QVERIFY2(errorText(s).contains(text), qPrintable(errorText(s)));
        QVERIFY(!s->isLoading());
        QVERIFY(!s->controller());
        QCOMPARE(liveLoads(s), 0);
        QCOMPARE(videoFiles(), QStringList());
        key(s, Qt::Key_Space); // nothing to toggle
        QVERIFY(!s->controller());
        VideoPlayerSheet::setLoadLimitMs(VideoPlayerSheet::defaultLoadLimitMs);
        VideoDownload::setMaxBytesForTests(0);
        // The arrows still work: the next video plays.
        QTest::mouseClick(s->rightArrow(), Qt::LeftButton);
        QCOMPARE(s->current(), 1);
        QVERIFY(waitPlaying(s));
        QVERIFY(errorTitle(s).isEmpty());
        QCOMPARE(livePlayers(s).size(), 1);
        // Closing leaves nothing behind.
        QPointer<VideoPlayerSheet> alive(s);
        key(s, Qt::Key_Escape);
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(videoFiles(), QStringList());
    }

    // Switching from a playing video to one that fails: the failure shows, and the previous
    // player is gone (no sound goes on); Space then does nothing.
    void failureAfterPlaying()
    {
        VideoPlayerSheet *s = openSheet({video(QStringLiteral("10004_1.mp4")), video(QStringLiteral("10004_gone.mp4"))}, 0);
        QVERIFY(waitPlaying(s));
        key(s, Qt::Key_Right);
        QCOMPARE(s->current(), 1);
        QVERIFY(s->isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(errorTitle(s), QStringLiteral("Falha ao carregar vídeo"), 20000);
        QVERIFY(!s->controller());
        QVERIFY(livePlayers(s).isEmpty());
        key(s, Qt::Key_Space);
        QVERIFY(!s->controller());
        key(s, Qt::Key_Right); // already at the last: nothing
        QCOMPARE(s->current(), 1);
        key(s, Qt::Key_Escape);
        QCOMPARE(nav->currentRoute(), QStringLiteral("base"));
    }

    // Switches while loading: the first video answers late, the second never; the third is
    // chosen last. Only the third becomes current and exactly one player is left.
    void switchWhileLoading()
    {
        platform.delayNext(QStringLiteral("/videos/stk/10024_1.mp4"), 1500);
        platform.delayNext(QStringLiteral("/videos/stk/10024_2.mp4"), -1);
        const QStringList urls{video(QStringLiteral("10024_1.mp4")), video(QStringLiteral("10024_2.mp4")),
                               video(QStringLiteral("10034_1.mp4"))};
        VideoPlayerSheet *s = openSheet(urls, 0);
        // The first load has its fetch on the way.
        QTRY_VERIFY_WITH_TIMEOUT(!platform.requests(QStringLiteral("/videos/stk/10024_1.mp4")).isEmpty(), 30000);
        QCOMPARE(liveLoads(s), 1);
        key(s, Qt::Key_Right);
        key(s, Qt::Key_Right);
        QCOMPARE(s->current(), 2);
        // The overtaken loads went at once.
        QCOMPARE(liveLoads(s), 1);
        QVERIFY(waitPlaying(s));
        QCOMPARE(s->controller()->url(), QUrl(urls[2]));
        // The late answer to the first address (due 1.5 s after its request) changes nothing.
        QTest::qWait(1600);
        QCOMPARE(s->controller()->url(), QUrl(urls[2]));
        QCOMPARE(liveLoads(s), 1);
        QTRY_COMPARE(s->findChildren<QMediaPlayer *>().size(), 1);
        QTRY_COMPARE(videoFiles().size(), 1);
    }
};

QTEST_MAIN(TstVideoPlayerSheet)
#include "tst_video_player_sheet.moc"
