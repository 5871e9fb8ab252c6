// The inventory synchronisation against the sample platform, with real SQLCipher files and
// the real secure store: paging, cursors, the row copy, reconcile, failures, joining, the
// company check and when the files may be destroyed.
#include "data/images/image_cache_service.h"
#include "data/local/local_db.h"
#include "data/local/local_schema.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/local/sqlite_connection.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "platform/secure_storage.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/sqlcipher_shell.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}

void sink(const QString &line) { consoleLines() << line; }

qint64 scalar(const QString &sql, const QVariantList &params = {})
{
    return LocalDb::instance().select(sql, params).first().value(0).toLongLong();
}

QJsonObject page(const QJsonArray &items, const QJsonValue &hasMore, const QJsonValue &total = QJsonValue::Undefined)
{
    QJsonObject data{{"items", items}};
    if (!hasMore.isUndefined())
        data.insert("has_more", hasMore);
    if (!total.isUndefined())
        data.insert("total", total);
    return QJsonObject{{"status", 200}, {"message", "ok"}, {"data", data}};
}

QJsonArray partItems(int from, int count, const QString &uAt = QStringLiteral("2030-01-01T00:00:00.000Z"))
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{"sid", from + i}, {"nm", "Peça"}, {"u_at", uAt}});
    return items;
}

void setCompany(const QString &company)
{
    const LoginModel user = LoginModel::fromJson(
        QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", company}}}});
    qv::test::waitFor(setUser(user));
}

QString failureOf(QCoro::Task<void> task)
{
    try {
        qv::test::waitFor(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    return QString();
}

// Every index of the two tables as the copy holds them: name → definition.
QMap<QString, QString> indexesHeld()
{
    QMap<QString, QString> out;
    for (const auto &row : LocalDb::instance().select("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                                      "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL"))
        out.insert(row.value("name").toString(), row.value("sql").toString());
    return out;
}

// The same as the schema and the search indexes define them, from a new file.
QMap<QString, QString> indexesDefined()
{
    QTemporaryDir dir;
    std::unique_ptr<SqliteConnection> db = SqliteConnection::open(dir.filePath("reference.db"));
    db->key("reference");
    LocalSchema::migrate(*db);
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table})
        for (const QString &statement : SearchIndexes::createStatements(table))
            db->execute(statement);
    QMap<QString, QString> out;
    for (const auto &row : db->select("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                      "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL"))
        out.insert(row.value("name").toString(), row.value("sql").toString());
    return out;
}

QJsonArray range(int from, int count)
{
    QJsonArray ids;
    for (int i = 0; i < count; ++i)
        ids.append(from + i);
    return ids;
}

} // namespace

class TestSyncService : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    std::unique_ptr<ApiTestStack> m_stack;
    std::unique_ptr<SyncKeyProvider> m_keys;
    std::unique_ptr<SyncService> m_sync;

    QJsonArray bodies(const QString &path)
    {
        QJsonArray out;
        for (const QJsonValue &r : m_platform.requests(QStringLiteral("/api/v1") + path))
            out.append(r.toObject().value("json"));
        return out;
    }
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!m_sync->isSyncRunning(), 60000); }
    // A ready service with a full copy and no request recorded.
    void fullCopy()
    {
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
        m_platform.clearRequests();
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_stack = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
        m_keys = std::make_unique<SyncKeyProvider>(&m_stack->api);
    }

    void init()
    {
        m_platform.reset();
        setTestToken(m_platform.operatorToken());
        setCompany(QStringLiteral("7"));
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        qv::test::waitFor(m_keys->clear());
        SyncService::autoMinutesSetting.remove();
        m_sync = std::make_unique<SyncService>(&m_stack->api, m_keys.get());
        consoleLines().clear();
    }

    void cleanup()
    {
        if (m_sync)
            waitIdle();
        m_sync.reset();
    }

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
    // next run asks again from there; the run fails with the envelope's text.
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
        QVERIFY(m_sync->status().lastError().has_value());
        if (!error.isEmpty())
            QCOMPARE(*m_sync->status().lastError(), error);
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
        QCOMPARE(*m_sync->status().lastError(), error);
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
        if (!cursorMoves)
            QVERIFY(m_sync->status().lastError()->contains("kept moving while /sync/parts was paging"));
        QVERIFY(!bodies("/sync/vehicles").isEmpty()); // the run goes on either way
    }

    // A full run into an empty copy fills each table without its indexes and builds them after
    // the phase's last page, whatever became of the pages (a run stopped by a sign-out leaves
    // that to the next opening); a full run into a filled copy keeps them up to date as it
    // goes. Either way the copy ends with the rows and the indexes it would have had.
    void indexesOfAFullRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("intoEmpty");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("parts"); // rows of qv_l_stk at the end
        QTest::newRow("first run") << "" << true << "" << 450;
        QTest::newRow("first run, a page fails") << "page 2 fails" << true << "Exception: Forbidden" << 3;
        QTest::newRow("first run, rows keep moving")
            << "rows move" << true << "Exception: The platform's rows kept moving while /sync/parts was paging" << 450;
        QTest::newRow("first run, signed out after a page") << "sign-out" << true << "" << 450;
        QTest::newRow("full run into a filled copy") << "" << false << "" << 450;
    }
    void indexesOfAFullRun()
    {
        QFETCH(QString, fault);
        QFETCH(bool, intoEmpty);
        QFETCH(QString, error);
        QFETCH(int, parts);
        const QMap<QString, QString> defined = indexesDefined();
        QVERIFY(defined.contains("ix_stk_find") && defined.contains("ix_stk_nm") && defined.contains("ix_veh_plate"));
        if (!intoEmpty)
            fullCopy();
        if (fault == u"page 2 fails") {
            m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                                page(partItems(900001, 3, "2099-01-01T00:00:00.000Z"), true, 10));
            m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                                QJsonObject{{"status", 403}, {"message", "Forbidden"}});
        } else if (fault == u"rows move") {
            m_platform.control("POST", "/sync-fault",
                               QJsonObject{{"kind", "parts"},
                                           {"mode", "touch"},
                                           {"page", 1},
                                           {"ids", "first"},
                                           {"times", 3},
                                           {"set", QJsonObject{{"nm", "Depois"}}}});
        } else {
            // The first page waits until it is let go, so the run is seen while it pages; for
            // the sign-out the second page waits too, so the sign-out comes between pages.
            m_platform.holdNext("/api/v1/sync/parts", "POST", fault == u"sign-out" ? 2 : 1);
        }
        std::optional<QCoro::Task<void>> run;
        if (intoEmpty)
            QVERIFY(qv::test::waitFor(m_sync->ensureReady())); // starts the first (full) run
        else
            run.emplace(m_sync->syncParts(true));
        QVERIFY(m_sync->isSyncRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!bodies("/sync/parts").isEmpty(), 30000);
        // (The faulty pages come at once: the phase may be over already.)
        if (fault.isEmpty() || fault == u"sign-out") {
            const QStringList whilePaging = indexesHeld().keys();
            if (intoEmpty) {
                for (const QString &name : whilePaging)
                    QVERIFY2(name.startsWith("ix_veh_"), qPrintable(name + " kept while the parts are written"));
                QVERIFY(whilePaging.contains("ix_veh_find"));
            } else {
                QCOMPARE(whilePaging, defined.keys());
            }
            QCOMPARE(m_platform.release("/api/v1/sync/parts"), 1);
        }
        if (fault == u"sign-out") {
            QTRY_VERIFY_WITH_TIMEOUT(scalar("SELECT COUNT(*) FROM qv_l_stk") >= 200, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(bodies("/sync/parts").size(), 2, 30000);
            qv::test::waitFor(m_sync->closeForSignOut());
            QCOMPARE(m_platform.release("/api/v1/sync/parts"), 1);
            setTestToken(m_platform.operatorToken());
            QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
            // The opening built what the stopped run had set aside; the new run finds rows and
            // keeps the indexes up to date.
            QCOMPARE(indexesHeld(), defined);
        }
        if (run)
            qv::test::waitFor(std::move(*run));
        waitIdle();
        m_platform.clearRules();

        QCOMPARE(m_sync->status().lastError().value_or(QString()).left(error.size()), error);
        QCOMPARE(indexesHeld(), defined);
        LocalDb &db = LocalDb::instance();
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_meta WHERE k LIKE 'deferred%'"), 0);
        QCOMPARE(db.select("PRAGMA integrity_check").first().value(0).toString(), QStringLiteral("ok"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), parts);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_veh"), fault == u"page 2 fails" ? 0 : 60);
        // The indexes answer as the rows do.
        for (const QString &index : {"ix_stk_nm", "ix_stk_find"})
            QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk INDEXED BY " + index + " WHERE nm IS NULL OR nm >= ''"),
                     scalar("SELECT COUNT(*) FROM qv_l_stk NOT INDEXED WHERE nm IS NULL OR nm >= ''"));
    }

    // A failed vehicles phase is published, the run goes on (a full run still reconciles)
    // and the caller's wait completes.
    void vehiclesFailureDoesNotFailTheRun()
    {
        fullCopy();
        m_platform.failNext("/api/v1/sync/vehicles", 200, SamplePlatform::Body::json, QJsonObject{{"status", 401}});
        qv::test::waitFor(m_sync->syncParts(true));
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        QCOMPARE(*m_sync->status().lastError(), QStringLiteral("Exception: Vehicles sync failed"));
        QVERIFY(consoleLines().contains("[sync] vehicles sync failed: Exception: Vehicles sync failed"));
    }

    // 12001 local ids go out in chunks of 5000, 5000 and 2001; what the platform no longer
    // has is deleted; an empty table sends nothing.
    void reconcileInChunks()
    {
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        LocalDb &db = LocalDb::instance();
        db.transaction([&] {
            for (int i = 0; i < 12001 - 450; ++i)
                db.execute("INSERT INTO qv_l_stk(sid, nm) VALUES(?, 'local')", {200000 + i});
        });
        m_platform.control("POST", "/inventory/remove", QJsonObject{{"kind", "parts"}, {"ids", QJsonArray{10001, 10002}}});
        db.execute("DELETE FROM qv_l_veh");
        // Vehicles fail this time, so their table stays empty.
        m_platform.failNext("/api/v1/sync/vehicles", 200, SamplePlatform::Body::json, QJsonObject{{"status", 500}});
        m_platform.clearRequests();
        consoleLines().clear();
        qv::test::waitFor(m_sync->syncParts(true));
        const QJsonArray chunks = bodies("/sync/reconcile");
        QCOMPARE(chunks.size(), 3);
        QList<int> sizes;
        for (const QJsonValue &c : chunks) {
            QCOMPARE(c["kind"].toString(), QStringLiteral("parts"));
            sizes << int(c["ids"].toArray().size());
        }
        QCOMPARE(sizes, (QList<int>{5000, 5000, 2001}));
        QVERIFY(consoleLines().contains("[sync] POST /sync/reconcile kind=parts chunk=5000 (5001-10000 of 12001)"));
        QVERIFY(consoleLines().contains("[sync] POST /sync/reconcile kind=parts chunk=2001 (10001-12001 of 12001)"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 448);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid IN (10001, 10002)"), 0);
        QCOMPARE(*db.meta("reconcile_last_removed"), QString::number(12001 - 448));
    }

    // Overlapping callers share one readiness run: one key fetch, one open.
    void ensureReadyIsSingleFlight()
    {
        auto a = m_sync->ensureReady();
        auto b = m_sync->ensureReady();
        QVERIFY(qv::test::waitFor(std::move(a)));
        QVERIFY(qv::test::waitFor(std::move(b)));
        QCOMPARE(m_platform.requests("/api/v1/sync/key").size(), 1);
        QCOMPARE(consoleLines().count("[sync] ensureReady: requesting key from server"), 1);
        QCOMPARE(consoleLines().count("[sync] ensureReady: DB open OK"), 1);
        waitIdle();
        // Ready and open: true at once, without request, line or status change.
        consoleLines().clear();
        m_platform.clearRequests();
        QSignalSpy changes(m_sync.get(), &SyncService::statusChanged);
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QCOMPARE(changes.size(), 0);
        QVERIFY(consoleLines().isEmpty());
        QCOMPARE(m_platform.requests().size(), 0);
    }

    // A full run asked for during an incremental one waits for it, then runs in full;
    // "pending_full_sync" goes only after a full run whose reconcile succeeded.
    void fullAfterIncremental()
    {
        fullCopy();
        LocalDb::instance().setMeta("pending_full_sync", QStringLiteral("1"));
        auto incremental = m_sync->syncParts(false);
        QVERIFY(m_sync->isSyncRunning());
        auto full = m_sync->syncParts(true);
        qv::test::waitFor(std::move(incremental));
        qv::test::waitFor(std::move(full));
        const QJsonArray parts = bodies("/sync/parts");
        QVERIFY(parts.size() >= 2);
        QVERIFY(parts.first().toObject().contains("since"));
        QVERIFY(!parts.last().toObject().contains("since"));
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        QVERIFY(!LocalDb::instance().meta("pending_full_sync").has_value());

        // A full run whose reconcile fails keeps the flag.
        LocalDb::instance().setMeta("pending_full_sync", QStringLiteral("1"));
        m_platform.failNext("/api/v1/sync/reconcile", 200, SamplePlatform::Body::json, QJsonObject{{"status", 500}});
        qv::test::waitFor(m_sync->syncParts(true));
        QCOMPARE(*m_sync->status().lastError(), QStringLiteral("Exception: Reconcile failed"));
        QCOMPARE(LocalDb::instance().meta("pending_full_sync"), std::optional<QString>("1"));

        // An incremental call during a full run joins it: no second run.
        m_platform.clearRequests();
        auto f = m_sync->syncParts(true);
        auto i = m_sync->syncParts(false);
        qv::test::waitFor(std::move(f));
        qv::test::waitFor(std::move(i));
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        QCOMPARE(bodies("/sync/parts").size(), 3);
    }

    // A user of another company never sees this copy: it is destroyed and rebuilt, the
    // photo-source table with it.
    void otherCompanyRebuildsTheCopy()
    {
        fullCopy();
        LocalDb &db = LocalDb::instance();
        QCOMPARE(db.meta(SyncService::companyMetaKey), std::optional<QString>("7"));
        db.execute("INSERT INTO qv_l_stk(sid, nm) VALUES(999999, 'só desta empresa')");
        db.execute("INSERT INTO qv_l_wasabi(src_url, kind, owner_id) VALUES('http://x/1.png', 'stk', 1)");

        setCompany(QStringLiteral("7"));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid = 999999"), 1); // same company: kept

        // Signing out closes the copy: the next user's screens cannot read it before their
        // readiness check (a read fails instead of counting the other company's parts).
        qv::test::waitFor(m_sync->closeForSignOut());
        setCompany(QStringLiteral("8"));
        QVERIFY_THROWS_EXCEPTION(StateError, qv::test::waitFor(PartsRepo::count()));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid = 999999"), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_wasabi"), 0);
        waitIdle(); // the rebuild of the new company's copy
        QCOMPARE(LocalDb::instance().meta(SyncService::companyMetaKey), std::optional<QString>("8"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
    }

    // After a full run the photo cleanup comes only when both phases and the reconcile
    // succeeded (a half-filled copy would make good photos look orphaned); rebuilding the copy
    // for another company removes the cached photos too.
    void photoCleanupOnlyAfterCompleteFullRun()
    {
        QTemporaryDir dir;
        ImageCacheService::setEnabled(true);
        ImageCacheService::setAutoSyncEnabled(false); // no downloads here
        ImageCacheService::setFolder(dir.path());
        auto &images = getIt().registerSingleton<ImageCacheService>(std::make_unique<ImageCacheService>());
        auto writeFile = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        };
        fullCopy();
        QTRY_VERIFY(!images.isRunning());
        const QString orphan = dir.path() + "/stock/999999-001.png";
        writeFile(orphan);
        m_platform.failNext("/api/v1/sync/vehicles", 200, SamplePlatform::Body::json, QJsonObject{{"status", 500}});
        qv::test::waitFor(m_sync->syncParts(true));
        QVERIFY(!images.isRunning());
        QVERIFY(QFile::exists(orphan));
        qv::test::waitFor(m_sync->syncParts(true));
        QTRY_VERIFY(!QFile::exists(orphan));
        QTRY_VERIFY(!images.isRunning());

        const QString cached = dir.path() + "/stock/1-001.png";
        writeFile(cached);
        qv::test::waitFor(m_sync->closeForSignOut());
        setCompany(QStringLiteral("8"));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QVERIFY(!QFile::exists(cached));
        waitIdle();
        QTRY_VERIFY(!images.isRunning());
        getIt().unregister<ImageCacheService>();
        ImageCacheService::enabledSetting.remove();
        ImageCacheService::autoSyncSetting.remove();
        ImageCacheService::folderSetting.remove();
    }

    // A sign-out while pages are still coming in closes the copy under the run: the run stops
    // with an error instead of writing into a closed handle, and the next readiness check
    // opens the copy again.
    void signOutDuringARunStopsIt()
    {
        fullCopy();
        m_platform.holdNext(QStringLiteral("/api/v1/sync/parts"), QStringLiteral("POST"));
        QCoro::Task<void> run = m_sync->syncParts(true);
        QTRY_VERIFY_WITH_TIMEOUT(!bodies("/sync/parts").isEmpty(), 30000);
        qv::test::waitFor(m_sync->closeForSignOut());
        QCOMPARE(m_platform.release(QStringLiteral("/api/v1/sync/parts")), 1); // its answer comes after the sign-out
        QVERIFY(!LocalDb::isOpen());
        QVERIFY(!m_sync->isSyncRunning());
        QVERIFY(!m_sync->status().running());
        QCOMPARE(failureOf(std::move(run)), QStringLiteral("Exception: Local cache not ready"));
        QCOMPARE(bodies("/sync/parts").size(), 1); // nothing asked after the sign-out
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
    }

    // The service goes (the application shuts down, a test's teardown) while a readiness
    // check or a run of it waits for the platform: the wait ends without touching it, and
    // neither opens the copy nor asks the platform again.
    void serviceGoneWhileItWaits_data()
    {
        QTest::addColumn<QString>("waitingFor");
        QTest::newRow("a readiness check, the passphrase") << "/sync/key";
        QTest::newRow("a run, a parts page") << "/sync/parts";
    }
    void serviceGoneWhileItWaits()
    {
        QFETCH(QString, waitingFor);
        const bool run = waitingFor == u"/sync/parts";
        if (run)
            fullCopy();
        m_platform.holdNext("/api/v1" + waitingFor);
        std::optional<QCoro::Task<bool>> check;
        std::optional<QCoro::Task<void>> syncing;
        if (run)
            syncing.emplace(m_sync->syncParts(true));
        else
            check.emplace(m_sync->ensureReady());
        QTRY_VERIFY_WITH_TIMEOUT(!m_platform.requests("/api/v1" + waitingFor).isEmpty(), 30000);
        m_sync.reset();
        const qsizetype asked = m_platform.requests().size();
        QCOMPARE(m_platform.release("/api/v1" + waitingFor), 1);
        if (run)
            QCOMPARE(failureOf(std::move(*syncing)), QStringLiteral("Exception: Local cache not ready"));
        else
            QVERIFY(!qv::test::waitFor(std::move(*check)));
        QCOMPARE(LocalDb::isOpen(), run);
        QCOMPARE(m_platform.requests().size(), asked);
    }

    // Operator A signs out while A's run waits for the platform and B (another company)
    // signs in at once: A's run stops at that wait, touching neither B's copy nor the
    // platform again; B's copy holds only B's rows and B's requests carry only B's ids.
    void runStaysInItsSession_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("a parts page") << "/sync/parts";
        QTest::newRow("the reconcile") << "/sync/reconcile";
    }
    void runStaysInItsSession()
    {
        QFETCH(QString, during);
        fullCopy();
        QString tokenB;
        for (const QJsonValue &a : m_platform.accounts())
            if (a["email"].toString() == u"norte@pecas-norte.pt")
                tokenB = a["access_token"].toString();
        QVERIFY(!tokenB.isEmpty());
        const bool full = during == u"/sync/reconcile";
        if (!full) // two pages of changes for A's incremental run
            m_platform.control("POST", "/inventory/touch", QJsonObject{{"kind", "parts"}, {"ids", range(10001, 250)}});
        // A's answer comes once B's run is done (B's copy is small), when it could do the most
        // harm: write A's page into B's copy, or reconcile B's copy with B's token.
        m_platform.holdNext("/api/v1" + during);
        QCoro::Task<void> runA = m_sync->syncParts(full);
        QTRY_VERIFY_WITH_TIMEOUT(!bodies(during).isEmpty(), 30000);

        qv::test::waitFor(m_sync->closeForSignOut());
        m_platform.clearRequests();
        setTestToken(tokenB);
        setCompany(QStringLiteral("8"));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady())); // B's copy is rebuilt from B's company
        waitIdle();
        QCOMPARE(m_platform.release("/api/v1" + during), 1);
        QCOMPARE(failureOf(std::move(runA)), QStringLiteral("Exception: Local cache not ready"));

        QCOMPARE(LocalDb::instance().meta(SyncService::companyMetaKey), std::optional<QString>("8"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 120);
        QCOMPARE(scalar("SELECT MIN(sid) FROM qv_l_stk"), 60001);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_veh"), 15);
        QCOMPARE(scalar("SELECT MIN(vid) FROM qv_l_veh"), 9001);
        for (const QJsonValue &b : bodies("/sync/parts"))
            QVERIFY2(!b.toObject().contains("since"), "a page of A's incremental run was asked after the sign-out");
        const QJsonArray reconciles = bodies("/sync/reconcile");
        QCOMPARE(reconciles.size(), 2); // B's own, one per table
        for (const QJsonValue &b : reconciles) {
            const bool parts = b["kind"].toString() == u"parts";
            const int first = parts ? 60001 : 9001;
            const QJsonArray ids = b["ids"].toArray();
            QCOMPARE(ids.size(), parts ? 120 : 15);
            for (const QJsonValue &id : ids)
                QVERIFY2(id.toInt() >= first, qPrintable("A's id in B's reconcile: " + QString::number(id.toInt())));
        }
        for (const QJsonValue &r : m_platform.requests())
            QCOMPARE(r["headers"]["auth"].toString(), tokenB);
        QVERIFY(!m_sync->status().lastError().has_value());
        QVERIFY(consoleLines().contains("[sync] run of an ended session stopped: Exception: Local cache not ready"));
    }

    // Only a passphrase that does not fit the file destroys it; other open failures keep
    // the files and are reported.
    void destroyOnlyOnWrongKey()
    {
        // A file keyed with another passphrase than the stored one.
        QVERIFY(test::runSqlcipher(LocalDb::databasePath(), "another key", "CREATE TABLE t(x); INSERT INTO t VALUES(1);").ok());
        QVERIFY(qv::test::waitFor(SecureStorage::current()->write(SyncKeyProvider::keyEntry, "stored key")).ok);
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QVERIFY(consoleLines().filter("[sync] LocalDb.open failed once (").size() == 1);
        QCOMPARE(m_platform.requests("/api/v1/sync/key").size(), 1); // a fresh passphrase
        waitIdle();
        QCOMPARE(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 't'"), 0);

        // A database path that cannot be opened as a file: reported, nothing deleted.
        m_sync.reset();
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        QVERIFY(QDir().mkpath(LocalDb::databasePath()));
        QFile keep(LocalDb::databasePath() + "/keep");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        m_sync = std::make_unique<SyncService>(&m_stack->api, m_keys.get());
        consoleLines().clear();
        QVERIFY(!qv::test::waitFor(m_sync->ensureReady()));
        QVERIFY(m_sync->status().lastError().has_value());
        QVERIFY(!m_sync->status().running());
        QVERIFY(consoleLines().filter("[sync] ensureReady FAILED: ").size() == 1);
        QVERIFY(consoleLines().filter("wiping").isEmpty());
        QVERIFY(QFile::exists(LocalDb::databasePath() + "/keep"));
        QDir(LocalDb::databasePath()).removeRecursively();
    }

    // The parts phase fails with "Local cache not ready" when readiness fails.
    void unreachablePlatform()
    {
        m_platform.failNext("/api/v1/sync/key", 200, SamplePlatform::Body::json,
                            QJsonObject{{"status", 403}, {"message", "Forbidden"}});
        QVERIFY(!qv::test::waitFor(m_sync->ensureReady()));
        QCOMPARE(*m_sync->status().lastError(), QStringLiteral("Exception: Forbidden"));
        m_platform.failNext("/api/v1/sync/key", 200, SamplePlatform::Body::json,
                            QJsonObject{{"status", 403}, {"message", "Forbidden"}});
        QVERIFY_THROWS_EXCEPTION(std::exception, qv::test::waitFor(m_sync->syncParts()));
        QCOMPARE(*m_sync->status().lastError(), QStringLiteral("Exception: Local cache not ready"));
        QCOMPARE(m_sync->status().phase(), QStringLiteral("idle"));
    }

    void autoSyncTimer()
    {
        QCOMPARE(qv::test::waitFor(m_sync->getAutoSyncMinutes()), 15);
        qv::test::waitFor(m_sync->startAutoSync());
        QVERIFY(m_sync->isAutoSyncArmed());
        QCOMPARE(m_sync->autoSyncIntervalMs(), 15 * 60 * 1000);
        QSignalSpy minutes(m_sync.get(), &SyncService::autoMinutesChanged);
        qv::test::waitFor(m_sync->setAutoSyncMinutes(30));
        QCOMPARE(minutes.size(), 1);
        QCOMPARE(m_sync->autoSyncIntervalMs(), 30 * 60 * 1000);
        QCOMPARE(SyncService::autoMinutesSetting.get(), 30);
        qv::test::waitFor(m_sync->setAutoSyncMinutes(0));
        QVERIFY(!m_sync->isAutoSyncArmed());
        QCOMPARE(qv::test::waitFor(m_sync->getAutoSyncMinutes()), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_sync_service.moc"
