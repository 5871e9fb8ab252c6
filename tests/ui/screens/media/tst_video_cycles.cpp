// A part's videos opened, switched (">") and closed over and over, at different moments of their
// loads: while the video is being fetched, just after the fetch (the player opening the file)
// and while it plays. The process lives through every cycle, no player ever reads the network,
// and each closed viewer leaves no player and no fetched file behind; a file an ended run left
// behind goes once it is old.
#include "platform/plugin_registry.h"
#include "plugins/media_video_player.h"
#include "route/navigator.h"
#include "support/sample_platform.h"
#include "support/temp_directories.h"
#include "ui/screens/media/round_icon.h"
#include "ui/screens/media/video_controller.h"
#include "ui/screens/media/video_download.h"
#include "ui/screens/media/video_player_sheet.h"
#include "utils/detach.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

const QString kSample = QStringLiteral(QV_SOURCE_DIR "/tests/support/platform/media/sample.mp4");
// Cycles of each moment and action.
constexpr int kRounds = 6;

void key(QWidget *w, int k)
{
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

QStringList videoFiles() { return QDir(VideoDownload::folder()).entryList(QDir::Files | QDir::Hidden); }

// The sources players were given that are not files of the fetched videos' folder.
QStringList foreignSources(QObject *root)
{
    QStringList foreign;
    for (QMediaPlayer *p : root->findChildren<QMediaPlayer *>()) {
        const QUrl source = p->source();
        if (!source.isEmpty()
            && (!source.isLocalFile()
                || QFileInfo(source.toLocalFile()).absolutePath() != QFileInfo(VideoDownload::folder()).absoluteFilePath()))
            foreign << source.toString();
    }
    return foreign;
}

} // namespace

class TstVideoCycles : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    QTemporaryDir root; // the application's folders: the fetched videos can be counted
    std::unique_ptr<Navigator> nav;

    QString video(const QString &name) const { return platform.baseUrl() + QStringLiteral("/videos/stk/") + name; }

    // Waits until the sheet's load of the video shown reaches the moment.
    bool reach(VideoPlayerSheet *s, const QString &moment)
    {
        bool ok = false;
        [&] {
            if (moment == u"fetching") {
                QTRY_VERIFY_WITH_TIMEOUT(
                    [s] {
                        for (VideoDownload *d : s->findChildren<VideoDownload *>())
                            if (d->isActive() && d->bytesWritten() > 0)
                                return true;
                        return false;
                    }(),
                    20000);
                QVERIFY(s->isLoading());
            } else if (moment == u"fetched") {
                QTRY_VERIFY_WITH_TIMEOUT(
                    [s] {
                        for (QMediaPlayer *p : s->findChildren<QMediaPlayer *>())
                            if (!p->source().isEmpty())
                                return true;
                        return false;
                    }(),
                    20000);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(s->controller() && s->controller()->value().playing, 20000);
                QTRY_VERIFY_WITH_TIMEOUT(s->controller()->value().position > 200, 20000);
            }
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
        QVERIFY(root.isValid());
        PluginRegistry::instance().add<VideoPlayer>(std::make_unique<MediaVideoPlayer>());
        PluginRegistry::instance().add<AppDirectories>(std::make_unique<test::TempDirectories>(root.path()));
    }
    void init()
    {
        platform.clearRules();
        nav = std::make_unique<Navigator>();
        nav->setRoutes({{QStringLiteral("base"), [] { return new QWidget; }}});
        nav->resize(800, 600);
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

    // A file left by a viewer of an earlier run that ended without removing it (the process was
    // killed) goes with the first fetch once it is a day old; a younger one may still be read.
    void leftoversOfAnEndedRun()
    {
        const QDir folder(VideoDownload::folder());
        for (const char *name : {"video-old1.mp4", "video-young1.mp4"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left");
        }
        {
            QFile old(folder.filePath(QStringLiteral("video-old1.mp4")));
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
        }
        VideoPlayerSheet *s = VideoPlayerSheet::open(nav->currentView(), {video(QStringLiteral("10004_1.mp4"))}, 0);
        QPointer<VideoPlayerSheet> alive(s);
        QVERIFY(reach(s, QStringLiteral("playing")));
        QCOMPARE(videoFiles().size(), 2); // the young leftover and the file being played
        QVERIFY(videoFiles().contains(QStringLiteral("video-young1.mp4")));
        s->dismiss();
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(videoFiles(), QStringList{QStringLiteral("video-young1.mp4")});
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("video-young1.mp4"))));
    }

    void cycles_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("action");
        for (const char *moment : {"fetching", "fetched", "playing"})
            for (const char *action : {"close", "escape", "next, close at once", "next, close once it plays"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(moment), QLatin1String(action))))
                    << QString::fromLatin1(moment) << QString::fromLatin1(action);
    }
    void cycles()
    {
        QFETCH(QString, moment);
        QFETCH(QString, action);
        const qint64 total = QFileInfo(kSample).size();
        for (int round = 0; round < kRounds; ++round) {
            const QString sid = QString::number(10004 + 10 * round);
            const QStringList urls{video(sid + QStringLiteral("_1.mp4")), video(sid + QStringLiteral("_2.mp4")),
                                   video(sid + QStringLiteral("_3.mp4"))};
            // While fetching: the first video's answer stops after a part of its body, a
            // different part each round, and stays open.
            if (moment == u"fetching")
                platform.cutNext(QUrl(urls[0]).path(), 1 + (total - 2) * round / kRounds);
            VideoPlayerSheet *s = VideoPlayerSheet::open(nav->currentView(), urls, 0);
            QPointer<VideoPlayerSheet> alive(s);
            QTRY_VERIFY(s->hasFocus());
            QVERIFY2(reach(s, moment), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(foreignSources(s), QStringList());
            if (action == u"close") {
                QTest::mouseClick(s->closeButton(), Qt::LeftButton);
            } else if (action == u"escape") {
                key(s, Qt::Key_Escape);
            } else {
                key(s, Qt::Key_Right);
                QCOMPARE(s->current(), 1);
                if (action == u"next, close once it plays") {
                    // The player of the first video is released as the second one takes over.
                    QTRY_VERIFY_WITH_TIMEOUT(
                        s->controller() && s->controller()->url() == QUrl(urls[1]) && s->controller()->value().playing, 20000);
                    QCOMPARE(foreignSources(s), QStringList());
                }
                QTest::mouseClick(s->closeButton(), Qt::LeftButton);
            }
            QVERIFY(alive.isNull() || alive->isClosed());
            QTRY_VERIFY(alive.isNull());
            QTRY_COMPARE(nav->findChildren<QMediaPlayer *>().size(), 0);
            // Every load the viewer started has ended with it.
            QTRY_COMPARE(detachedRunning(), 0);
            QCOMPARE(videoFiles(), QStringList());
            QCOMPARE(nav->currentRoute(), QStringLiteral("base"));
            platform.clearRules();
        }
    }
};

QTEST_MAIN(TstVideoCycles)
#include "tst_video_cycles.moc"
