// A part's video fetched from a stand-in video server in the test that misbehaves: a body that
// trickles, one that never ends, one larger than the disk's free space, redirects in a loop and
// a redirect to a local file. Each ends on the player's failure view with its own words, within
// its bound, having written no more than it may; a video that arrives at a bounded rate shows
// how much of it has arrived while it loads.
#include "platform/plugin_registry.h"
#include "plugins/media_video_player.h"
#include "route/navigator.h"
#include "support/temp_directories.h"
#include "ui/screens/media/video_download.h"
#include "ui/screens/media/video_player_sheet.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qv;

namespace {

constexpr qint64 kChunk = 64 * 1024;

// An HTTP/1.1 server on loopback whose answer depends on the path:
//   /trickle      150 KB announced, 1 KB every 2 s
//   /endless      no length, as fast as the client takes it, without end
//   /huge/<n>     n bytes announced (as fast as the client takes them)
//   /paced/<n>    n bytes announced, at 2 MB/s
//   /loop/<i>     a 302 to /loop/<i + 1>, for ever
//   /to-file      a 302 to a local file
// It counts the body's bytes the client took and whether the client went away.
class VideoStandIn : public QObject
{
public:
    VideoStandIn()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRequest(s); });
                connect(s, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    qint64 bodySent = 0; // body bytes written out to the client
    int requests = 0;
    int disconnects = 0;

private:
    void onRequest(QTcpSocket *s)
    {
        QByteArray &head = m_heads[s];
        head += s->readAll();
        if (!head.contains("\r\n\r\n") || head.startsWith("done"))
            return;
        const QByteArray path = head.split(' ').value(1);
        head = "done";
        ++requests;
        if (path == "/trickle") {
            s->write(header(150 * 1024));
            auto *t = new QTimer(s);
            connect(t, &QTimer::timeout, s, [this, s] { send(s, 1024); });
            t->start(2000);
        } else if (path == "/endless") {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n");
            flood(s, -1);
        } else if (path.startsWith("/huge/")) {
            const qint64 n = path.mid(6).toLongLong();
            s->write(header(n));
            flood(s, n);
        } else if (path.startsWith("/paced/")) {
            const qint64 n = path.mid(7).toLongLong();
            s->write(header(n));
            auto *t = new QTimer(s);
            // 2 MB/s: a chunk every 32 ms.
            connect(t, &QTimer::timeout, s, [this, s, t, n] {
                send(s, qMin(kChunk, n - m_sent[s]));
                if (m_sent[s] >= n)
                    t->stop();
            });
            t->start(32);
        } else if (path.startsWith("/loop/")) {
            redirect(s, "/loop/" + QByteArray::number(path.mid(6).toInt() + 1));
        } else if (path == "/to-file") {
            redirect(s, "file:///etc/hostname");
        } else {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    }
    static QByteArray header(qint64 length)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    }
    void redirect(QTcpSocket *s, const QByteArray &to)
    {
        s->write("HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        s->disconnectFromHost();
    }
    void send(QTcpSocket *s, qint64 n)
    {
        if (n <= 0 || s->state() != QAbstractSocket::ConnectedState)
            return;
        s->write(QByteArray(int(n), '\0'));
        m_sent[s] += n;
        bodySent += n;
    }
    // Writes the next chunk whenever the one before has gone out: as fast as the client reads.
    void flood(QTcpSocket *s, qint64 total)
    {
        auto more = [this, s, total] {
            if (s->bytesToWrite() > kChunk)
                return;
            send(s, total < 0 ? kChunk : qMin(kChunk, total - m_sent[s]));
        };
        connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads;
    QHash<QTcpSocket *, qint64> m_sent;
};

void key(QWidget *w, int k)
{
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

QString visibleText(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l && l->isVisible() ? l->text() : QString();
}

QStringList videoFiles() { return QDir(VideoDownload::folder()).entryList(QDir::Files | QDir::Hidden); }

// The largest file of a fetch seen at any of its writes.
struct LargestWrite
{
    qint64 bytes = 0;
    void follow(QObject *root)
    {
        for (VideoDownload *d : root->findChildren<VideoDownload *>()) {
            QObject::connect(d, &VideoDownload::progressed, d,
                             [this, d] { bytes = qMax(bytes, QFileInfo(d->filePath()).size()); });
        }
    }
};

} // namespace

class TstVideoDownload : public QObject
{
    Q_OBJECT

    VideoStandIn server;
    QTemporaryDir root; // the application's folders
    std::unique_ptr<Navigator> nav;

    VideoPlayerSheet *openSheet(const QString &path)
    {
        VideoPlayerSheet *s = VideoPlayerSheet::open(nav->currentView(), {server.url(path)}, 0);
        [&] { QTRY_VERIFY(s->hasFocus()); }();
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.listen());
        PluginRegistry::instance().add<VideoPlayer>(std::make_unique<MediaVideoPlayer>());
        QVERIFY(root.isValid());
        PluginRegistry::instance().add<AppDirectories>(std::make_unique<test::TempDirectories>(root.path()));
    }
    void init()
    {
        nav = std::make_unique<Navigator>();
        nav->setRoutes({{QStringLiteral("base"), [] { return new QWidget; }}});
        nav->resize(1000, 700);
        nav->toNamed(QStringLiteral("base"));
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
    }
    void cleanup()
    {
        nav.reset();
        VideoDownload::setMaxBytesForTests(0);
        VideoDownload::setRateWindowForTests(0, 0);
    }
    void cleanupTestCase()
    {
        PluginRegistry::instance().remove<VideoPlayer>();
        PluginRegistry::instance().remove<AppDirectories>();
    }

    // Each bad answer: the failure view with its own words, the transfer gone, the client's
    // connection closed, no file left, and no more written than the cap allows.
    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");   // part of the failure's text
        QTest::addColumn<qint64>("maxBody"); // at most this many body bytes taken from the server
        const qint64 cap = 2 * 1024 * 1024;
        // Far more than the disk has free, far less than the cap of this test.
        const qint64 huge = QStorageInfo(QDir::tempPath()).bytesAvailable() + qint64(64) * 1024 * 1024 * 1024;
        QTest::newRow("trickle") << "/trickle"
                                 << "demasiado devagar" << qint64(150 * 1024);
        // The cap, and what the socket buffers hold on both sides at most.
        QTest::newRow("endless") << "/endless"
                                 << "demasiado grande" << cap + 8 * 1024 * 1024;
        QTest::newRow("no space") << "/huge/" + QString::number(huge) << "espaço no disco" << qint64(32 * 1024 * 1024);
        QTest::newRow("redirect loop") << "/loop/0"
                                       << "demasiados redireccionamentos" << qint64(0);
        QTest::newRow("redirect to file:") << "/to-file"
                                           << "endereço não permitido" << qint64(0);
    }
    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(qint64, maxBody);
        const qint64 cap = QTest::currentDataTag() == QByteArray("endless") ? 2 * 1024 * 1024 : qint64(1) << 50;
        VideoDownload::setMaxBytesForTests(cap);
        // The trickle brings 1 KB every 2 s: under 8 KB in 3 s.
        VideoDownload::setRateWindowForTests(3000, 8 * 1024);
        server.bodySent = 0;
        const int requestsBefore = server.requests;
        const int disconnectsBefore = server.disconnects;

        VideoPlayerSheet *s = openSheet(path);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests > requestsBefore, true, 10000);
        LargestWrite largest;
        largest.follow(s);
        // Well before the stall limit (20 s) and the player's own opening limit.
        QTRY_COMPARE_WITH_TIMEOUT(visibleText(s, QStringLiteral("qv_video_error_title")),
                                  QStringLiteral("Falha ao carregar vídeo"), 15000);
        const QString shown = visibleText(s, QStringLiteral("qv_video_error_text"));
        QVERIFY2(shown.contains(text), qPrintable(shown));
        // Never the last status line of a refused redirect.
        QVERIFY2(!shown.contains(u"respondeu 302"), qPrintable(shown));
        QVERIFY(s->findChildren<VideoDownload *>().isEmpty() || !s->findChildren<VideoDownload *>().first()->isActive());
        QVERIFY2(largest.bytes <= qMin(cap, maxBody), qPrintable(QString::number(largest.bytes)));
        QCOMPARE(videoFiles(), QStringList());
        // The client hung up: nothing more is read.
        QTRY_VERIFY(server.disconnects > disconnectsBefore);
        QVERIFY2(server.bodySent <= maxBody, qPrintable(QString::number(server.bodySent)));
        if (QTest::currentDataTag() == QByteArray("redirect loop"))
            QCOMPARE(server.requests - requestsBefore, VideoDownload::maxRedirects + 1);
        key(s, Qt::Key_Escape);
        QTRY_COMPARE(nav->currentRoute(), QStringLiteral("base"));
    }

    // A 16 MB video at 2 MB/s: while it loads, the loading state tells how much has arrived,
    // and the figure grows.
    void progressWhileLoading()
    {
        const qint64 size = 16 * 1024 * 1024;
        VideoPlayerSheet *s = openSheet(QStringLiteral("/paced/") + QString::number(size));
        static const QRegularExpression figure(QStringLiteral("^(\\d+) % · [\\d.,]+ de 16[.,]0 MB$"));
        auto percent = [s]() -> int {
            const QRegularExpressionMatch m = figure.match(visibleText(s, QStringLiteral("qv_video_progress")));
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(percent() >= 0, 10000);
        const int first = percent();
        QVERIFY(s->isLoading());
        QVERIFY2(first < 100, qPrintable(visibleText(s, QStringLiteral("qv_video_progress"))));
        QTRY_VERIFY_WITH_TIMEOUT(percent() > first, 10000);
        QVERIFY(s->isLoading());
        key(s, Qt::Key_Escape);
        QTRY_COMPARE(nav->currentRoute(), QStringLiteral("base"));
        QTRY_COMPARE(videoFiles(), QStringList());
    }
};

QTEST_MAIN(TstVideoDownload)
#include "tst_video_download.moc"
