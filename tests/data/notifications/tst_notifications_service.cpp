#include "data/local/local_db.h"
#include "data/notifications/notif_store.h"
#include "data/notifications/notifications_service.h"
#include "platform/audio_player.h"
#include "platform/desktop_notifier.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "utils/clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

int g_sounds = 0;
QList<DesktopNotification> g_desktop;

// The sound device and the notification server are the edges here; the D-Bus notifier has
// its own test against a notification server.
class CountingPlayer final : public SoundPlayer
{
public:
    QCoro::Task<bool> play(QUrl source) override
    {
        if (source == QUrl(u"qrc:/sounds/notify.wav"_qs))
            ++g_sounds;
        co_return true;
    }
};
class CountingAudio final : public AudioPlayer
{
public:
    std::unique_ptr<SoundPlayer> createPlayer() override { return std::make_unique<CountingPlayer>(); }
};
class RecordingNotifier final : public DesktopNotifier
{
public:
    QCoro::Task<bool> initialize(QString) override { co_return true; }
    QCoro::Task<bool> show(DesktopNotification n) override
    {
        g_desktop.append(n);
        co_return true;
    }
};

QJsonObject payload(const QJsonValue &id, const QString &title = u"T"_qs)
{
    QJsonObject o{{u"title"_qs, title}, {u"message"_qs, u"M"_qs}};
    if (!id.isUndefined())
        o.insert(u"id"_qs, id);
    return o;
}

int rows(const QString &where = QString(), const QVariantList &args = {})
{
    return int(LocalDb::instance()
                   .select(u"SELECT COUNT(*) FROM qv_l_notif"_qs + (where.isEmpty() ? QString() : u" WHERE "_qs + where), args)
                   .value(0, 0)
                   .toLongLong());
}

} // namespace

class TestNotificationsService : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;
    std::unique_ptr<ApiTestStack> m_api;
    FixedClock m_clock{QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)};

    std::unique_ptr<NotificationsService> service() { return std::make_unique<NotificationsService>(&m_api->api); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        QVERIFY(installTestPreferences());
        m_api = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
        setTestToken(m_platform.operatorToken());
        PluginRegistry::instance().add<AudioPlayer>(std::make_unique<CountingAudio>());
        PluginRegistry::instance().add<DesktopNotifier>(std::make_unique<RecordingNotifier>());
        Clock::setInstance(&m_clock);
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void init()
    {
        m_platform.reset();
        QCoro::waitFor(LocalDb::open(u"test-passphrase"_qs));
        LocalDb::instance().execute(u"DELETE FROM qv_l_notif"_qs);
        g_sounds = 0;
        g_desktop.clear();
    }
    void cleanup() { QCoro::waitFor(LocalDb::close()); }

    void soundAssetIsBundled()
    {
        QFile wav(u":/sounds/notify.wav"_qs);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QCOMPARE(wav.read(4), QByteArray("RIFF"));
    }

    void readsPayloads_data()
    {
        QTest::addColumn<QJsonObject>("in");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("type");
        const auto o = [](const char *text) { return QJsonDocument::fromJson(text).object(); };
        QTest::newRow("plain") << o(R"({"id":5,"title":"A","body":"B","type":"sync"})") << "5"
                               << "A"
                               << "B"
                               << "sync";
        QTest::newRow("message") << o(R"({"id":"x1","title":"A","message":"M"})") << "x1"
                                 << "A"
                                 << "M"
                                 << "general";
        QTest::newRow("notification_id") << o(R"({"id":null,"notification_id":7})") << "7"
                                         << "Notificação"
                                         << ""
                                         << "general";
        QTest::newRow("uuid") << o(R"({"uuid":"u-9"})") << "u-9"
                              << "Notificação"
                              << ""
                              << "general";
        QTest::newRow("from data") << o(R"({"id":1,"data":{"title":"DT","body":"DB","type":"order"},"type":"x"})") << "1"
                                   << "DT"
                                   << "DB"
                                   << "order";
        QTest::newRow("body before message") << o(R"({"id":1,"body":"B","message":"M"})") << "1"
                                             << "Notificação"
                                             << "B"
                                             << "general";
        QTest::newRow("number title") << o(R"({"id":1,"title":12})") << "1"
                                      << "12"
                                      << ""
                                      << "general";
    }
    void readsPayloads()
    {
        QFETCH(QJsonObject, in);
        const QvNotification n = NotificationsService::fromPayload(in);
        QTEST(n.id, "id");
        QTEST(n.title, "title");
        QTEST(n.body, "body");
        QTEST(n.type, "type");
        QVERIFY(n.platformId);
        QVERIFY(!n.read);
        QCOMPARE(n.ts, m_clock.now());
    }

    void ingestStoresAndSignalsOnce()
    {
        auto s = service();
        QSignalSpy changed(s.get(), &NotificationsService::itemsChanged);
        QCoro::waitFor(s->ingest(payload(31)));
        QCOMPARE(s->items().size(), 1);
        QCOMPARE(s->unreadCount(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rows(u"sid = ? AND rd = 0 AND ts = ?"_qs, {u"31"_qs, u"2026-03-01T10:00:00.000Z"_qs}), 1);
        QCOMPARE(g_sounds, 1);
        QCOMPARE(g_desktop.size(), 1);
        QCOMPARE(g_desktop.at(0).title, u"T"_qs);
        QCOMPARE(g_desktop.at(0).body, u"M"_qs);

        // The same id again: nothing stored, nothing signalled.
        QCoro::waitFor(s->ingest(payload(31, u"changed"_qs)));
        QCOMPARE(s->items().size(), 1);
        QCOMPARE(rows(), 1);
        QCOMPARE(g_sounds, 1);
        QCOMPARE(g_desktop.size(), 1);

        // The switches hold back sound and desktop notification.
        s->setSoundEnabled(false);
        s->setOsEnabled(false);
        QCoro::waitFor(s->ingest(payload(32)));
        QCOMPARE(rows(), 2);
        QCOMPARE(g_sounds, 1);
        QCOMPARE(g_desktop.size(), 1);
    }

    void withoutIdStoredTwiceAndKeptLocal()
    {
        auto s = service();
        const QJsonObject noId{{u"title"_qs, u"x"_qs}};
        QCoro::waitFor(s->ingest(noId));
        QCoro::waitFor(s->ingest(noId));
        QCOMPARE(s->items().size(), 2);
        QVERIFY(s->items().at(0).id != s->items().at(1).id);
        QVERIFY(!s->items().at(0).platformId);
        QCOMPARE(rows(), 2);
        // Deleting it never reaches the platform.
        m_platform.clearRequests();
        s->deleteOne(s->items().at(0).id);
        s->deleteOne(u"904"_qs); // a platform id that is not in the list
        QCOMPARE(s->items().size(), 1);
        QTRY_COMPARE(m_platform.requests().size(), 1);
        QTest::qWait(100);
        const QJsonArray requests = m_platform.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0)["method"].toString(), u"DELETE"_qs);
        QCOMPARE(requests.at(0)["path"].toString(), u"/api/v1/user/notifications/904"_qs);
        // After a restart the stored substitute is still known as local.
        auto again = service();
        QCoro::waitFor(again->hydrateFromCache());
        QCOMPARE(again->items().size(), 1);
        QVERIFY(!again->items().at(0).platformId);
    }

    void the201stPushesOutTheOldest()
    {
        auto s = service();
        for (int i = 1; i <= 201; ++i) {
            m_clock.advanceSecs(1);
            QCoro::waitFor(s->ingest(payload(i)));
        }
        QCOMPARE(s->items().size(), 200);
        QCOMPARE(s->items().first().id, u"201"_qs);
        QCOMPARE(s->items().last().id, u"2"_qs);
        QCOMPARE(QCoro::waitFor(s->historyCount()), 201);
        // It stays in the table; ingesting it again is no new notification.
        QCoro::waitFor(s->ingest(payload(1)));
        QCOMPARE(QCoro::waitFor(s->historyCount()), 201);
        QCOMPARE(g_sounds, 201);
    }

    void historyWalkOver120Rows()
    {
        auto s = service();
        for (int i = 1; i <= 120; ++i) {
            m_clock.advanceSecs(1);
            QCoro::waitFor(s->ingest(payload(i)));
        }
        QStringList seen;
        std::optional<QDateTime> before;
        QList<int> sizes;
        for (;;) {
            const QList<QvNotification> page = QCoro::waitFor(s->historyPage(before));
            sizes.append(int(page.size()));
            for (const QvNotification &n : page)
                seen.append(n.id);
            if (page.size() < NotificationsService::kHistoryPage)
                break;
            before = page.last().ts;
        }
        QCOMPARE(sizes, (QList<int>{50, 50, 20}));
        QStringList expected;
        for (int i = 120; i >= 1; --i)
            expected.append(QString::number(i));
        QCOMPARE(seen, expected);
    }

    // The history dialog's pages after a row: newest first by time, then by row number, every
    // row once, however many rows share a time (within a page, across a page's end, more than
    // a page).
    void historyPagesAfterAcrossTies_data()
    {
        QTest::addColumn<QList<int>>("groups"); // rows sharing a time, newest time first
        QTest::newRow("one per time") << QList<int>(120, 1);
        QTest::newRow("ten per time") << QList<int>(12, 10);
        QTest::newRow("a tie across a page's end") << QList<int>{45, 10, 50, 3};
        QTest::newRow("a tie longer than two pages") << QList<int>{7, 130, 1, 2};
    }
    void historyPagesAfterAcrossTies()
    {
        QFETCH(QList<int>, groups);
        const QDateTime newest(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        // Inserted oldest time first; expected: time descending, then row number descending.
        QList<QPair<QString, qint64>> expected; // id, nid
        LocalDb &db = LocalDb::instance();
        int id = 0;
        for (qsizetype g = groups.size() - 1; g >= 0; --g) {
            QList<QPair<QString, qint64>> group;
            for (int i = 0; i < groups[g]; ++i) {
                QvNotification n;
                n.id = QString::number(++id);
                n.ts = newest.addMSecs(-qint64(g) * 1500);
                n.title = u"T"_qs;
                notif_store::insert(n);
                group.prepend({n.id, db.lastInsertRowId()});
            }
            expected = group + expected;
        }
        auto s = service();
        QList<QPair<QString, qint64>> seen;
        std::optional<QvNotification> last;
        for (int pages = 0; pages < 100; ++pages) {
            const QList<QvNotification> page = QCoro::waitFor(s->historyPageAfter(last));
            for (const QvNotification &n : page)
                seen.append({n.id, n.rowId});
            if (page.size() < NotificationsService::kHistoryPage)
                break;
            last = page.last();
        }
        QCOMPARE(seen.size(), expected.size());
        QCOMPARE(seen, expected);
    }

    void hydrateKeepsEarlyArrivals()
    {
        {
            auto first = service();
            m_clock.advanceSecs(1);
            QCoro::waitFor(first->ingest(payload(1)));
            m_clock.advanceSecs(1);
            QCoro::waitFor(first->ingest(payload(2)));
        }
        QCoro::waitFor(LocalDb::close());

        // Next start: two notifications arrive before the database is open.
        auto s = service();
        m_clock.advanceSecs(1);
        QCoro::waitFor(s->ingest(payload(3)));
        m_clock.advanceSecs(1);
        QCoro::waitFor(s->ingest(payload(4)));
        QCOMPARE(QCoro::waitFor(s->historyCount()), 0);
        QVERIFY(QCoro::waitFor(s->historyPage()).isEmpty());
        QCoro::waitFor(s->hydrateFromCache()); // closed: tried again later
        QVERIFY(!s->hydrated());

        QCoro::waitFor(LocalDb::open(u"test-passphrase"_qs));
        QCoro::waitFor(s->hydrateFromCache());
        QVERIFY(s->hydrated());
        QStringList ids;
        for (const QvNotification &n : s->items())
            ids.append(n.id);
        QCOMPARE(ids, (QStringList{u"4"_qs, u"3"_qs, u"2"_qs, u"1"_qs}));
        QCOMPARE(rows(), 4);
        // A second hydration does nothing.
        s->removeOneLocal(u"4"_qs);
        QCoro::waitFor(s->hydrateFromCache());
        QCOMPARE(s->items().size(), 3);
    }

    void pullRecent()
    {
        auto s = service();
        QCoro::waitFor(s->pullRecentFromServer());
        // The sample platform holds 900..907; those with read_at (900, 903, 906) arrive read.
        QCOMPARE(s->items().size(), 8);
        QCOMPARE(rows(), 8);
        for (const QvNotification &n : s->items()) {
            const bool read = n.id == u"900" || n.id == u"903" || n.id == u"906";
            QCOMPARE(n.read, read);
            QCOMPARE(rows(u"sid = ? AND rd = ?"_qs, {n.id, read ? 1 : 0}), 1);
            QVERIFY(n.data.contains(u"link"_qs));
        }
        QCOMPARE(s->unreadCount(), 5);
        QCOMPARE(g_sounds, 8);

        // Pulled again: nothing new.
        QCoro::waitFor(s->pullRecentFromServer());
        QCOMPARE(rows(), 8);
        QCOMPARE(g_sounds, 8);

        // A later start that has not hydrated: the stored ones are not stored or signalled again.
        auto fresh = service();
        QCoro::waitFor(fresh->pullRecentFromServer());
        QCOMPARE(rows(), 8);
        QCOMPARE(g_sounds, 8);
        QCOMPARE(g_desktop.size(), 8);

        // A failing platform changes nothing.
        m_platform.failNext(u"/api/v1/user/notifications/recent"_qs, 500);
        QCoro::waitFor(fresh->pullRecentFromServer());
        QCOMPARE(rows(), 8);
    }

    void deleteByIdsMatchesSidAndNid()
    {
        auto s = service();
        QCoro::waitFor(s->ingest(payload(10)));
        QCoro::waitFor(s->ingest(payload(11)));
        LocalDb::instance().execute(
            u"INSERT INTO qv_l_notif(sid, ts, typ, ttl, bdy, data) VALUES (NULL, ?, NULL, NULL, NULL, 'not json')"_qs,
            {u"2026-03-02T00:00:00.000Z"_qs});
        const QString nid = QString::number(LocalDb::instance().lastInsertRowId());
        auto reader = service();
        QCoro::waitFor(reader->hydrateFromCache());
        QCOMPARE(reader->items().size(), 3);
        const QvNotification bare = reader->items().first();
        QCOMPARE(bare.id, nid);
        QCOMPARE(bare.title, QString());
        QCOMPARE(bare.type, u"general"_qs);
        QVERIFY(bare.data.isEmpty());
        QVERIFY(!bare.read);
        QVERIFY(!bare.platformId);

        QCoro::waitFor(reader->deleteByIds({nid, u"10"_qs, u"x"_qs}));
        QCOMPARE(reader->items().size(), 1);
        QCOMPARE(rows(), 1);
        QCOMPARE(rows(u"sid = '11'"_qs), 1);
        QCoro::waitFor(reader->deleteByIds({}));
        QCOMPARE(rows(), 1);
    }

    void readMarksAndClear()
    {
        auto s = service();
        QCoro::waitFor(s->ingest(payload(1)));
        QCoro::waitFor(s->ingest(payload(2)));
        s->markAsRead(u"1"_qs);
        QCOMPARE(s->unreadCount(), 1);
        QCOMPARE(rows(u"rd = 1"_qs), 1);
        s->markAllAsRead();
        QCOMPARE(s->unreadCount(), 0);
        QCOMPARE(rows(u"rd = 1"_qs), 2);
        s->removeOneLocal(u"2"_qs);
        QCOMPARE(s->items().size(), 1);
        QCOMPARE(rows(), 1);
        s->clear();
        QVERIFY(s->items().isEmpty());
        QCOMPARE(rows(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNotificationsService)
#include "tst_notifications_service.moc"
