// The inventory synchronisation against the sample platform, with real SQLCipher files: the
// copy and its cursors, the pages and their forms, a failure in the middle of a phase, and a
// platform whose pages never end or whose rows move while a run pages.
#include "data/images/image_cache_service.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "platform/secure_storage.h"
#include "support/sample_platform.h"
#include "support/sqlcipher_shell.h"
#include "support/sync_fixture.h"
#include "support/wait_for.h"
#include "utils/off_thread.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace qv;
using namespace qv::test;

// Every worker thread that offThread hands work to, held busy until release() (or the end):
// work handed over meanwhile waits.
class BusyWorkers
{
public:
    BusyWorkers()
    {
        for (int i = 0; i < 4 * QThread::idealThreadCount() + 8; ++i)
            m_tasks.push_back(offThread(std::function<bool()>([gate = m_gate] {
                gate->acquire();
                return true;
            })));
    }
    ~BusyWorkers() { release(); }
    BusyWorkers(const BusyWorkers &) = delete;
    BusyWorkers &operator=(const BusyWorkers &) = delete;
    void release()
    {
        m_gate->release(int(m_tasks.size()));
        for (QCoro::Task<bool> &task : m_tasks)
            qv::test::waitFor(std::move(task));
        m_tasks.clear();
    }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    std::vector<QCoro::Task<bool>> m_tasks;
};

class TestSyncPaging : public QObject, SyncFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startPlatform(); }
    void init() { freshService(); }
    void cleanup() { endService(); }

    // A new database starts a full run; the copy then equals the platform's data column by
    // column; an incremental run asks with the largest "u_at" seen, the same on every page.
    void fullThenIncrementalCopyEqualsPlatform()
    {
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QVERIFY(m_sync->isSyncRunning()); // vehicles never synchronised: a rebuild started
        waitIdle();
        QVERIFY(consoleLines().contains("[sync] auto-rebuild trigger (flag=false vehiclesNever=true)"));

        const QJsonArray first = bodies("/sync/parts");
        QCOMPARE(first.size(), 3); // 450 parts, 200 a page
        for (int i = 0; i < first.size(); ++i) {
            QCOMPARE(first.at(i)["page"].toInt(), i + 1);
            QCOMPARE(first.at(i)["limit"].toInt(), 200);
            QVERIFY(!first.at(i).toObject().contains("since"));
        }
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        QCOMPARE(m_sync->status().phase(), QStringLiteral("idle"));
        QVERIFY(m_sync->status().lastSyncAt().has_value());
        QVERIFY(!m_sync->status().lastError().has_value());

        // Every column of every row as the platform sends it.
        LocalDb &db = LocalDb::instance();
        for (const SyncTable *table : {&SyncTable::parts(), &SyncTable::vehicles()}) {
            const QString path = table == &SyncTable::parts() ? "/sync/parts" : "/sync/vehicles";
            const QJsonObject reply =
                QJsonDocument::fromJson(
                    qv::test::waitFor(m_stack->api.loadPostData(path, QJsonObject{{"page", 1}, {"limit", 1000}})).toUtf8())
                    .object();
            const QJsonArray items = reply["data"]["items"].toArray();
            QCOMPARE(scalar("SELECT COUNT(*) FROM " + table->table), qint64(items.size()));
            QHash<QString, QString> declared;
            for (const auto &row : db.select("PRAGMA table_info(" + table->table + ")"))
                declared.insert(row.value("name").toString(), row.value("type").toString());
            for (const QJsonValue &v : items) {
                const QJsonObject item = v.toObject();
                const ResultSet rows = db.select("SELECT * FROM " + table->table + " WHERE " + table->key + " = ?",
                                                 {item[table->key].toInteger()});
                QCOMPARE(rows.size(), 1);
                for (const QString &c : table->columns) {
                    const QVariant stored = rows.first().value(c);
                    const QVariant sent = boundValue(item.value(c));
                    const QString where = table->table + "." + c + " of " + QString::number(item[table->key].toInteger());
                    if (!sent.isValid()) {
                        QVERIFY2(!stored.isValid(), qPrintable(where));
                    } else if (declared[c] == u"TEXT") {
                        QVERIFY2(stored.typeId() == QMetaType::QString, qPrintable(where));
                        QCOMPARE(stored.toString(), sent.toString());
                    } else if (declared[c].startsWith(u"INTEGER")) {
                        QVERIFY2(stored.typeId() == QMetaType::LongLong, qPrintable(where));
                        QCOMPARE(stored.toLongLong(), sent.toLongLong());
                    } else {
                        QCOMPARE(stored.toDouble(), sent.toDouble());
                    }
                }
            }
        }
        const QString cursor = *db.meta("parts_cursor");
        QVERIFY(!cursor.isEmpty());

        // 250 parts change on the platform: two pages, both asking from the same cursor.
        QJsonArray ids;
        for (int i = 0; i < 250; ++i)
            ids.append(10001 + i);
        m_platform.control("POST", "/inventory/touch",
                           QJsonObject{{"kind", "parts"}, {"ids", ids}, {"set", QJsonObject{{"nm", "Mudado"}}}});
        m_platform.clearRequests();
        qv::test::waitFor(m_sync->syncParts());
        const QJsonArray second = bodies("/sync/parts");
        QCOMPARE(second.size(), 2);
        for (const QJsonValue &b : second)
            QCOMPARE(b["since"].toString(), cursor);
        QCOMPARE(bodies("/sync/reconcile").size(), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE nm = 'Mudado'"), 250);
        QVERIFY(*db.meta("parts_cursor") > cursor);
        QCOMPARE(m_sync->status().total(), 0); // the vehicles phase had nothing new
    }

    // Replies of one page: has_more in its forms, an empty page, a missing total.
    void paging_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("fetched");
        QTest::addColumn<int>("total");
        QTest::newRow("has_more true") << page(partItems(1, 2), true, 9) << 2 << 3 << 9;
        QTest::newRow("has_more text") << page(partItems(1, 2), "true", 9) << 1 << 2 << 9;
        QTest::newRow("has_more 1") << page(partItems(1, 2), 1, 9) << 1 << 2 << 9;
        QTest::newRow("has_more absent") << page(partItems(1, 2), QJsonValue::Undefined, 9) << 1 << 2 << 9;
        QTest::newRow("no total") << page(partItems(1, 2), false) << 1 << 2 << 2;
        QTest::newRow("total truncated") << page(partItems(1, 2), false, 7.9) << 1 << 2 << 7;
    }
    void paging()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, requests);
        QFETCH(int, fetched);
        QFETCH(int, total);
        fullCopy();
        m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json, reply);
        // The page after a has_more page: one more item, the last.
        m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json, page(partItems(50, 1), false, 9));
        m_platform.failNext("/api/v1/sync/vehicles", 200, SamplePlatform::Body::json, page({}, false));
        QList<SyncStatus> seen;
        connect(m_sync.get(), &SyncService::statusChanged, this, [&](const SyncStatus &s) { seen << s; });
        qv::test::waitFor(m_sync->syncParts());
        m_platform.clearRules();
        QCOMPARE(bodies("/sync/parts").size(), requests);
        // The last status of the parts phase while running.
        SyncStatus last;
        for (const SyncStatus &s : seen) {
            if (s.running() && s.phase() == u"parts")
                last = s;
        }
        QCOMPARE(last.fetched(), fetched);
        QCOMPARE(last.total(), total);
        QCOMPARE(m_sync->status().phase(), QStringLiteral("idle"));
        QVERIFY(!m_sync->status().running());
    }

    // A failure in the middle of a phase keeps the pages written and the old cursor, so the
    // next run asks again from there; the run fails, its own text in the console and the
    // application's words in the status.
    void failureMidPhaseKeepsCursorAndPages_data()
    {
        QTest::addColumn<QJsonObject>("failure");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("written"); // rows of the failing page kept
        QTest::newRow("refused with message")
            << QJsonObject{{"status", 403}, {"message", "Forbidden"}} << "Exception: Forbidden" << 0;
        QTest::newRow("refused without message") << QJsonObject{{"status", "500"}} << "Exception: Sync failed" << 0;
        // The page is written, then its cursor value fails the phase.
        QTest::newRow("u_at not a text") << page(QJsonArray{QJsonObject{{"sid", 77}, {"u_at", 5}}}, false)
                                         << "Exception: \"u_at\" is not a text" << 1;
        QTest::newRow("a list value") << page(
            QJsonArray{QJsonObject{{"sid", 77}}, QJsonObject{{"sid", 78}, {"imgs", QJsonArray{"x"}}}}, false)
                                      << "" << 0;
        QTest::newRow("items not objects") << page(QJsonArray{1, 2}, false)
                                           << "Exception: \"items\" holds a value that is not an object" << 0;
        QTest::newRow("not JSON") << QJsonObject() << "" << 0;
        // A page that announces more but brings nothing would be asked after for ever.
        QTest::newRow("empty page announcing more")
            << page({}, true, 10) << "Exception: The platform announced more rows on an empty page (page 2)" << 0;
    }
    void failureMidPhaseKeepsCursorAndPages()
    {
        QFETCH(QJsonObject, failure);
        QFETCH(QString, error);
        QFETCH(int, written);
        fullCopy();
        consoleLines().clear();
        LocalDb &db = LocalDb::instance();
        const QString cursor = *db.meta("parts_cursor");
        m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                            page(partItems(900001, 3, "2099-01-01T00:00:00.000Z"), true, 10));
        if (failure.isEmpty())
            m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::text, "<html>proxy</html>");
        else
            m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json, failure);
        bool failed = false;
        try {
            qv::test::waitFor(m_sync->syncParts());
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(bodies("/sync/parts").size(), 2);
        QCOMPARE(bodies("/sync/vehicles").size(), 0); // nothing runs after a failed parts phase
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid >= 900001"), 3);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid IN (77, 78)"), written);
        QCOMPARE(*db.meta("parts_cursor"), cursor);
        QVERIFY(!m_sync->status().running());
        QCOMPARE(m_sync->status().phase(), QStringLiteral("idle"));
        QCOMPARE(m_sync->status().lastError().value_or(QString()),
                 QStringLiteral("A plataforma não aceitou o pedido de sincronização ou a resposta veio incompleta. "
                                "Sincronize de novo; o que já foi guardado fica guardado."));
        if (!error.isEmpty())
            QVERIFY2(consoleLines().contains("[sync] syncParts FAILED: " + error), qPrintable(consoleLines().join('\n')));
        // The next run asks from the old cursor again.
        m_platform.clearRequests();
        qv::test::waitFor(m_sync->syncParts());
        QCOMPARE(bodies("/sync/parts").first()["since"].toString(), cursor);
        QVERIFY(!m_sync->status().lastError().has_value());
    }

    // A page whose rows fail while they are written, when the next page was already asked for
    // (the pages are read ahead of the writes): the phase ends with that failure, nothing of
    // that page or of the one after is written, and the pages before and the cursor stay.
    void aPageFailingWhileTheNextIsReadEndsThePhase()
    {
        fullCopy();
        LocalDb &db = LocalDb::instance();
        const QString cursor = *db.meta("parts_cursor");
        m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                            page(partItems(900001, 3, "2099-01-01T00:00:00.000Z"), true, 9));
        m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                            page(QJsonArray{QJsonObject{{"sid", 77}}, QJsonObject{{"sid", 78}, {"imgs", QJsonArray{"x"}}},
                                            QJsonObject{{"sid", 79}}},
                                 true, 9));
        m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                            page(partItems(900101, 3, "2099-01-03T00:00:00.000Z"), false, 9));
        bool failed = false;
        try {
            qv::test::waitFor(m_sync->syncParts());
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid BETWEEN 900001 AND 900003"), 3);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid IN (77, 78, 79)"), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid >= 900101"), 0);
        QCOMPARE(*db.meta("parts_cursor"), cursor);
        QVERIFY(m_sync->status().lastError().has_value());
        QVERIFY(!m_sync->status().running());
    }

    // Past the first page the total tells that another page follows: it is asked for as soon
    // as a page's reply is in, while the workers that read and write pages are all busy. A
    // page asked for that way and refused, or answered after a sign-out, ends the phase as
    // any page would: the pages before it whole, nothing of it.
    void theNextPageIsAskedWhileOneIsRead_data()
    {
        QTest::addColumn<QString>("third"); // what becomes of the last page (450 parts: 200, 200, 50)
        QTest::newRow("answered") << "answered";
        QTest::newRow("refused") << "refused";
        QTest::newRow("answered after a sign-out") << "signed out";
    }
    void theNextPageIsAskedWhileOneIsRead()
    {
        QFETCH(QString, third);
        const QString parts = QStringLiteral("/api/v1/sync/parts");
        // Pages 1 and 2 are held in turn; so is page 3 when a sign-out comes first.
        m_platform.holdNext(parts, QStringLiteral("POST"), third == u"signed out" ? 3 : 2);
        if (third == u"refused")
            m_platform.failNext(parts, 200, SamplePlatform::Body::json, QJsonObject{{"status", 403}, {"message", "Forbidden"}});
        QVERIFY(qv::test::waitFor(m_sync->ensureReady())); // the first synchronisation starts
        QCoro::Task<void> run = m_sync->syncParts(true);
        QTRY_COMPARE_WITH_TIMEOUT(bodies("/sync/parts").size(), 1, 30000);
        QCOMPARE(m_platform.release(parts), 1);
        QTRY_COMPARE_WITH_TIMEOUT(bodies("/sync/parts").size(), 2, 30000);

        // Every worker busy, then page 2's reply.
        BusyWorkers busy;
        QCOMPARE(m_platform.release(parts), 1);
        QTRY_COMPARE_WITH_TIMEOUT(bodies("/sync/parts").size(), 3, 30000);
        std::optional<QCoro::Task<void>> signingOut;
        if (third == u"signed out")
            signingOut.emplace(m_sync->closeForSignOut());
        busy.release();

        if (signingOut) {
            qv::test::waitFor(std::move(*signingOut));
            QCOMPARE(m_platform.release(parts), 1);
            QCOMPARE(failureOf(std::move(run)), QStringLiteral("Exception: Local cache not ready"));
            QVERIFY(!m_sync->status().running());
            QCOMPARE(bodies("/sync/parts").size(), 3); // nothing asked after the sign-out
            QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
            waitIdle();
            QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
            return;
        }
        const QString failure = failureOf(std::move(run));
        QCOMPARE(bodies("/sync/parts").size(), 3);
        LocalDb &db = LocalDb::instance();
        if (third == u"refused") {
            QCOMPARE(failure, QStringLiteral("Exception: Forbidden"));
            // The operator reads the application's words; the platform's own goes to the console.
            QCOMPARE(m_sync->status().lastError().value_or(QString()),
                     QStringLiteral("A plataforma não aceitou o pedido de sincronização ou a resposta veio incompleta. "
                                    "Sincronize de novo; o que já foi guardado fica guardado."));
            QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 400);
            QVERIFY(!db.meta("parts_cursor"));
            QVERIFY(bodies("/sync/vehicles").isEmpty());
        } else {
            QCOMPARE(failure, QString());
            QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
            QVERIFY(db.meta("parts_cursor"));
            QVERIFY(!m_sync->status().lastError());
        }
        QVERIFY(!m_sync->status().running());
    }

    // A platform that announces more pages for ever (a bug, or a proxy replaying one page):
    // the phase ends with an error instead of asking without end; the pages written stay and
    // the cursor does not move.
    void pagingThatNeverEnds_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("runFails");
        QTest::addColumn<int>("changedWritten"); // of the 250 changed parts
        QTest::newRow("has_more on every page")
            << "endless" << 3 << "Exception: The platform announced more rows on an empty page (page 3)" << true << 250;
        // Every page repeats the first: its rows come twice, and asking again cannot help.
        QTest::newRow("a proxy replaying page 1") << "replay" << 6
                                                  << "Exception: The platform's rows kept moving while /sync/parts was paging "
                                                     "(sid 10001 sent twice); the next run asks again"
                                                  << false << 200;
        // New rows on every page: more pages than the first page's total allows.
        QTest::newRow("more pages than the total allows")
            << "pages" << 3 << "Exception: The platform kept announcing more rows: 3 pages asked for a total of 3" << true << 0;
    }
    void pagingThatNeverEnds()
    {
        QFETCH(QString, fault);
        QFETCH(int, requests);
        QFETCH(QString, error);
        QFETCH(bool, runFails);
        QFETCH(int, changedWritten);
        fullCopy();
        LocalDb &db = LocalDb::instance();
        const QString cursor = *db.meta("parts_cursor");
        m_platform.control("POST", "/inventory/touch",
                           QJsonObject{{"kind", "parts"}, {"ids", range(10001, 250)}, {"set", QJsonObject{{"nm", "Mudado"}}}});
        m_platform.clearRequests();
        if (fault == u"pages") {
            for (int i = 0; i < 4; ++i)
                m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                                    page(partItems(900001 + 3 * i, 3, "2099-01-01T00:00:00.000Z"), true, 3));
        } else {
            m_platform.control("POST", "/sync-fault", QJsonObject{{"kind", "parts"}, {"mode", fault}});
        }
        consoleLines().clear();
        const QString failure = failureOf(m_sync->syncParts());
        m_platform.clearRules();
        QCOMPARE(failure, runFails ? error : QString());
        QCOMPARE(bodies("/sync/parts").size(), requests);
        // A failed phase is told in the application's words; its own text went to the console.
        QCOMPARE(*m_sync->status().lastError(),
                 runFails ? QStringLiteral("A plataforma não aceitou o pedido de sincronização ou a resposta veio incompleta. "
                                           "Sincronize de novo; o que já foi guardado fica guardado.")
                          : QStringLiteral("Os dados da plataforma mudaram enquanto eram descarregados. "
                                           "Sincronize de novo; o que já foi guardado fica guardado."));
        QVERIFY2(!consoleLines().filter(error).isEmpty(), qPrintable(consoleLines().join(u'\n')));
        QVERIFY(!m_sync->status().running());
        QCOMPARE(m_sync->status().phase(), QStringLiteral("idle"));
        QCOMPARE(bodies("/sync/vehicles").isEmpty(), runFails); // a failed parts phase ends the run
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE nm = 'Mudado'"), changedWritten);
        if (fault == u"pages")
            QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid >= 900001"), 9);
        QCOMPARE(*db.meta("parts_cursor"), cursor);
        QCOMPARE(consoleLines().filter("[sync] POST /sync/parts").size(), requests);

        // Once the platform behaves, the next run asks from the same cursor and gets it all.
        m_platform.clearRequests();
        qv::test::waitFor(m_sync->syncParts());
        QCOMPARE(bodies("/sync/parts").first()["since"].toString(), cursor);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE nm = 'Mudado'"), 250);
        QVERIFY(!m_sync->status().lastError().has_value());
    }

    // A row that changes on the platform while a run pages moves to the end, and the row at
    // the next page's boundary would never be fetched. The run sees it (an id twice, or a
    // total that changed) and asks the phase again from the same "since", at most twice.
    void rowsMovingWhilePaging_data()
    {
        QTest::addColumn<QJsonValue>("touched"); // the row(s) changed right after page 1
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<bool>("cursorMoves");
        // 10001 was on page 1; afterwards 10201 sits where page 1 ended.
        QTest::newRow("a row already sent changes") << QJsonValue(QJsonArray{10001}) << 1 << 4 << 1 << true;
        QTest::newRow("a row joins the changed rows") << QJsonValue(QJsonArray{10300}) << 1 << 4 << 1 << true;
        // Every pass a row of its first page changes: after two repeats the phase ends with
        // an error, keeping the rows and the old cursor.
        QTest::newRow("rows keep moving") << QJsonValue("first") << 3 << 6 << 2 << false;
    }
    void rowsMovingWhilePaging()
    {
        QFETCH(QJsonValue, touched);
        QFETCH(int, times);
        QFETCH(int, requests);
        QFETCH(int, repeats);
        QFETCH(bool, cursorMoves);
        fullCopy();
        LocalDb &db = LocalDb::instance();
        const QString cursor = *db.meta("parts_cursor");
        m_platform.control("POST", "/inventory/touch",
                           QJsonObject{{"kind", "parts"}, {"ids", range(10001, 250)}, {"set", QJsonObject{{"nm", "Mudado"}}}});
        m_platform.control("POST", "/sync-fault",
                           QJsonObject{{"kind", "parts"},
                                       {"mode", "touch"},
                                       {"page", 1},
                                       {"ids", touched},
                                       {"times", times},
                                       {"set", QJsonObject{{"nm", "Depois"}}}});
        m_platform.clearRequests();
        consoleLines().clear();
        qv::test::waitFor(m_sync->syncParts());
        const QJsonArray asked = bodies("/sync/parts");
        QCOMPARE(asked.size(), requests);
        for (const QJsonValue &b : asked)
            QCOMPARE(b["since"].toString(), cursor);
        QCOMPARE(consoleLines().filter("[sync] rows moved on the platform while paging /sync/parts").size(), repeats);
        // Every changed row holds its platform values: none was skipped at a page boundary.
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid = 10201 AND nm = 'Mudado'"), 1);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE nm IN ('Mudado', 'Depois')"),
                 touched.isArray() && touched[0].toInt() == 10300 ? 251 : 250);
        if (touched.isArray())
            QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid = ? AND nm = 'Depois'", {touched[0].toInt()}), 1);
        QCOMPARE(*db.meta("parts_cursor") != cursor, cursorMoves);
        QCOMPARE(m_sync->status().lastError().has_value(), !cursorMoves);
        if (!cursorMoves) {
            QVERIFY(m_sync->status().lastError()->startsWith("Os dados da plataforma mudaram enquanto eram descarregados."));
            QCOMPARE(consoleLines().filter("kept moving while /sync/parts was paging").size(), 1);
        }
        QVERIFY(!bodies("/sync/vehicles").isEmpty()); // the run goes on either way
    }
};

QTEST_GUILESS_MAIN(TestSyncPaging)
#include "tst_sync_paging.moc"
