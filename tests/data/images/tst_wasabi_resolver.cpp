// The image-source resolver against the sample platform with a real SQLCipher file: answers
// by row state, the back-off of misses, the fallback, type errors and the retry sweeps.
#include "data/data_errors.h"
#include "data/images/wasabi_resolver.h"
#include "data/local/local_db.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace qv;

namespace {

const QDateTime kNow(QDate(2030, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);

ResultSet row(const QString &src)
{
    return LocalDb::instance().select(
        QStringLiteral("SELECT state, attempts, next_retry_at, wasabi_url, thumbnail, kind, owner_id "
                       "FROM qv_l_wasabi WHERE src_url = ?"),
        {src});
}

} // namespace

class TestWasabiResolver : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    FixedClock m_clock{kNow};

    QString photo(int sid, int n) const { return m_platform.baseUrl() + QStringLiteral("/photos/stk/%1_%2.png").arg(sid).arg(n); }
    void override(const QString &src, const QJsonObject &data)
    {
        m_platform.control("POST", "/image-source", {{"photo_url", src}, {"data", data}});
    }
    int asked() { return int(m_platform.requests("/api/v2/sync/image-source").size()); }
    void insertPending(const QString &src, const QString &next)
    {
        LocalDb::instance().execute(QStringLiteral("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, attempts, "
                                                   "next_retry_at, state) VALUES (?, 'stock', 1, 0, ?, 'pending')"),
                                    {src, next});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
        Clock::setInstance(&m_clock);
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void init()
    {
        m_platform.reset();
        m_clock.set(kNow);
        setTestToken(m_platform.operatorToken());
        qv::test::waitFor(LocalDb::destroy());
        qv::test::waitFor(LocalDb::open(QStringLiteral("resolver-key")));
    }

    void addresses()
    {
        QCOMPARE(WasabiResolver::imageSourceUrl("http://h:1/api/v1"), QString("http://h:1/api/v2/sync/image-source"));
        QCOMPARE(WasabiResolver::imageSourceUrl("http://h:1/base"), QString("http://h:1/base/api/v2/sync/image-source"));
        QCOMPARE(WasabiResolver::timeText(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC)),
                 QString("2030-01-02T03:04:05.000Z"));
    }

    // Empty src, closed database, no token: neutral answers, nothing asked or written.
    void neutralAnswers()
    {
        ImgResolved a = qv::test::waitFor(WasabiResolver::instance().resolve("stock", 1, QString()));
        QCOMPARE(a.state, ImgResolveState::failed);
        QCOMPARE(a.url, QString());

        setTestToken(QString());
        a = qv::test::waitFor(WasabiResolver::instance().resolve("stock", 1, photo(1, 1)));
        QCOMPARE(a.state, ImgResolveState::pending);
        QCOMPARE(a.url, photo(1, 1));

        qv::test::waitFor(LocalDb::close());
        setTestToken(m_platform.operatorToken());
        a = qv::test::waitFor(WasabiResolver::instance().resolve("stock", 1, photo(1, 1)));
        QCOMPARE(a.state, ImgResolveState::pending);
        int progressCalls = 0;
        auto progress = [&](int, int) { ++progressCalls; };
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().processPendingRetries(200, true, progress)), 0);
        QCOMPARE(progressCalls, 0);
        const WasabiStats s = qv::test::waitFor(WasabiResolver::instance().stats());
        QCOMPARE(s.total, 0);
        qv::test::waitFor(WasabiResolver::instance().markSrcFailed(photo(1, 1)));
        QCOMPARE(asked(), 0);

        qv::test::waitFor(LocalDb::open(QStringLiteral("resolver-key")));
        QVERIFY(row(photo(1, 1)).isEmpty());
    }

    // The request's form, a resolution and its row; a resolved row is never asked again.
    void resolution()
    {
        const QString src = photo(7, 1);
        const ImgResolved a = qv::test::waitFor(WasabiResolver::instance().resolve("vehicle", 7, src));
        QCOMPARE(a.state, ImgResolveState::resolved);
        QCOMPARE(a.url, m_platform.baseUrl() + "/storage/stk/7_1.png");
        QCOMPARE(a.thumbnail.value_or(QString()), m_platform.baseUrl() + "/storage/thumbs/stk/7_1.png");
        const QJsonObject req = m_platform.requests("/api/v2/sync/image-source").at(0).toObject();
        const QString token = m_platform.operatorToken();
        QCOMPARE(req.value("headers").toObject().value("auth").toString(), token);
        QCOMPARE(req.value("headers").toObject().value("authorization").toString(), "Bearer " + token);
        QCOMPARE(req.value("json").toObject(), (QJsonObject{{"id", 7}, {"photo_url", src}, {"type", 2}}));
        const ResultSet r = row(src);
        QCOMPARE(r.first().value(0).toString(), QString("resolved"));
        QVERIFY(!r.first().value(2).isValid());
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().resolve("stock", 7, src)).url, a.url);
        QCOMPARE(asked(), 1);
    }

    // Six reports of no copy: the back-off table, then the fallback; a pending row not yet due
    // is not asked; a resolution afterwards resets the count.
    void missesToFallback()
    {
        const QString src = photo(8, 2); // even: no copy
        const qint64 delays[] = {900, 3600, 10800, 21600, 43200};
        for (int i = 0; i < 5; ++i) {
            const ImgResolved a = qv::test::waitFor(WasabiResolver::instance().resolve("stock", 8, src));
            QCOMPARE(a.state, ImgResolveState::pending);
            const ResultSet r = row(src);
            QCOMPARE(r.first().value(1).toInt(), i + 1);
            QCOMPARE(r.first().value(2).toString(), WasabiResolver::timeText(m_clock.nowUtc().addSecs(delays[i])));
            // not due yet: no request
            const int before = asked();
            qv::test::waitFor(WasabiResolver::instance().resolve("stock", 8, src));
            QCOMPARE(asked(), before);
            m_clock.advanceSecs(delays[i]);
        }
        const ImgResolved last = qv::test::waitFor(WasabiResolver::instance().resolve("stock", 8, src));
        QCOMPARE(last.state, ImgResolveState::fallback);
        QCOMPARE(last.url, src);
        const ResultSet r = row(src);
        QCOMPARE(r.first().value(0).toString(), QString("fallback_src"));
        QCOMPARE(r.first().value(1).toInt(), 6);
        QVERIFY(!r.first().value(2).isValid());
        QCOMPARE(asked(), 6);

        // After misses, a resolution resets attempts and the retry time.
        const QString other = photo(9, 2);
        qv::test::waitFor(WasabiResolver::instance().resolve("stock", 9, other));
        m_clock.advanceSecs(900);
        override(other, {{"found", true}, {"wasabi_url", " http://x/y.png "}});
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().resolve("stock", 9, other)).url, QString("http://x/y.png"));
        QCOMPARE(row(other).first().value(1).toInt(), 0);
        QVERIFY(!row(other).first().value(2).isValid());
    }

    // Failed askings are uncounted misses; odd replies count as reports of no copy; fields of
    // the wrong type reach the caller.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<int>("attempts"); // after the call; -1: type error
        QTest::addColumn<QString>("thumbnail");
        QTest::newRow("500") << 500 << QJsonObject() << 0 << "";
        QTest::newRow("201") << 201 << QJsonObject() << 0 << "";
        QTest::newRow("found, blank url") << 0 << QJsonObject{{"found", true}, {"wasabi_url", "  "}} << 1 << "";
        QTest::newRow("null url") << 0 << QJsonObject{{"found", true}, {"wasabi_url", QJsonValue::Null}} << 1 << "";
        QTest::newRow("number url") << 0 << QJsonObject{{"found", true}, {"wasabi_url", 5}} << -1 << "";
        QTest::newRow("null thumbnail") << 0
                                        << QJsonObject{{"found", true},
                                                       {"wasabi_url", "http://x/a.png"},
                                                       {"thumbnail", QJsonValue::Null}}
                                        << 0 << "";
        QTest::newRow("number thumbnail") << 0 << QJsonObject{{"found", true}, {"wasabi_url", "http://x/a.png"}, {"thumbnail", 3}}
                                          << -1 << "";
        QTest::newRow("text thumbnail") << 0
                                        << QJsonObject{{"found", true},
                                                       {"wasabi_url", "http://x/a.png"},
                                                       {"thumbnail", " http://t "}}
                                        << 0 << "http://t";
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, data);
        QFETCH(int, attempts);
        QFETCH(QString, thumbnail);
        const QString src = photo(3, 2);
        if (status)
            m_platform.failNext("/api/v2/sync/image-source", status, SamplePlatform::Body::json,
                                QJsonObject{{"success", true}, {"data", QJsonObject{{"found", true}, {"wasabi_url", "u"}}}});
        else
            override(src, data);
        if (attempts < 0) {
            QVERIFY_THROWS_EXCEPTION(DataException, qv::test::waitFor(WasabiResolver::instance().resolve("stock", 3, src)));
            QVERIFY(row(src).isEmpty());
            return;
        }
        const ImgResolved a = qv::test::waitFor(WasabiResolver::instance().resolve("stock", 3, src));
        const ResultSet r = row(src);
        QCOMPARE(r.first().value(1).toInt(), attempts);
        if (r.first().value(0).toString() == u"resolved") {
            QCOMPARE(a.state, ImgResolveState::resolved);
            QCOMPARE(r.first().value(4).toString(), thumbnail);
        } else {
            QCOMPARE(a.state, ImgResolveState::pending);
            QCOMPARE(r.first().value(2).toString(), WasabiResolver::timeText(kNow.addSecs(900)));
        }
    }

    // markSrcFailed creates an "unknown" row or turns an existing one to 'failed'.
    void markFailed()
    {
        qv::test::waitFor(WasabiResolver::instance().markSrcFailed("http://nowhere/a.png"));
        ResultSet r = row("http://nowhere/a.png");
        QCOMPARE(r.first().value(0).toString(), QString("failed"));
        QCOMPARE(r.first().value(5).toString(), QString("unknown"));
        QCOMPARE(r.first().value(6).toLongLong(), 0);
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().resolve("stock", 1, "http://nowhere/a.png")).state,
                 ImgResolveState::failed);
        QCOMPARE(asked(), 0);
        const WasabiStats s = qv::test::waitFor(WasabiResolver::instance().stats());
        QCOMPARE(s.failed, 1);
        QCOMPARE(s.total, 1);
    }

    // A plain sweep asks due rows only, a forced one every pending row; 17 rows go in chunks
    // of 8, 8 and 1; a cancel stops before the next chunk.
    void sweeps()
    {
        const QString past = WasabiResolver::timeText(kNow.addSecs(-60));
        const QString future = WasabiResolver::timeText(kNow.addSecs(600));
        for (int i = 0; i < 17; ++i)
            insertPending(photo(100 + i, 1), past); // odd: resolves
        insertPending(photo(200, 1), WasabiResolver::timeText(kNow.addSecs(300)));
        QList<QPair<int, int>> progress;
        auto onProgress = [&](int d, int t) { progress.append({d, t}); };
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().processPendingRetries(200, false, onProgress)), 17);
        QCOMPARE(progress, (QList<QPair<int, int>>{{0, 17}, {8, 17}, {16, 17}, {17, 17}}));
        QCOMPARE(row(photo(200, 1)).first().value(0).toString(), QString("pending"));

        progress.clear();
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().processPendingRetries(200, false, onProgress)), 0);
        QCOMPARE(progress, (QList<QPair<int, int>>{{0, 0}}));

        for (int i = 0; i < 12; ++i)
            insertPending(photo(300 + i, 2), future);
        int chunks = 0;
        auto cancelAfterOne = [&]() { return chunks++ >= 1; };
        m_platform.clearRequests();
        // Forced: the row not yet due (the earliest) goes in the first chunk and resolves.
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().processPendingRetries(1000, true, {}, cancelAfterOne)), 1);
        QCOMPARE(asked(), 8);
        QCOMPARE(row(photo(200, 1)).first().value(0).toString(), QString("resolved"));
        m_platform.clearRequests();
        QCOMPARE(qv::test::waitFor(WasabiResolver::instance().processPendingRetries(3, true)), 0);
        QCOMPARE(asked(), 3);
    }
};

QTEST_GUILESS_MAIN(TestWasabiResolver)
#include "tst_wasabi_resolver.moc"
