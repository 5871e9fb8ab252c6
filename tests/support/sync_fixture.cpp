#include "support/sync_fixture.h"

#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/local_schema.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/local/sqlite_connection.h"
#include "data/sync/sync_row_mapping.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QTemporaryDir>
#include <QTest>

namespace qv::test {

namespace {

void sink(const QString &line) { consoleLines() << line; }

QMap<QString, QString> indexesOf(const ResultSet &rows)
{
    QMap<QString, QString> out;
    for (const auto &row : rows)
        out.insert(row.value("name").toString(), row.value("sql").toString());
    return out;
}

const char *const kIndexesQuery = "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                  "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL";

} // namespace

void SyncFixture::startPlatform()
{
    setConsoleSink(&sink);
    QVERIFY(installTestPreferences());
    QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
    m_stack = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
    m_keys = std::make_unique<SyncKeyProvider>(&m_stack->api);
}

void SyncFixture::freshService()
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

void SyncFixture::endService()
{
    if (m_sync)
        waitIdle();
    m_sync.reset();
}

QJsonArray SyncFixture::bodies(const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &r : m_platform.requests(QStringLiteral("/api/v1") + path))
        out.append(r.toObject().value("json"));
    return out;
}

void SyncFixture::waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!m_sync->isSyncRunning(), 60000); }

void SyncFixture::fullCopy()
{
    QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
    waitIdle();
    QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
    m_platform.clearRequests();
}

void largeCopyWithoutPartsIndexes(int rows)
{
    LocalDb &db = LocalDb::instance();
    db.transaction([&db, rows] {
        DeferredIndexes::setAside(db, "qv_l_stk");
        db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                   "INSERT INTO qv_l_stk(sid, tag, nm, refs, mk, md, vr, loc, avail, inv, act, qty, p1, vid, u_at) "
                   "SELECT 1000000 + i, 'QV' || (i * 7919 % 1000003), 'Peça ' || (i * 104729 % 100003), "
                   "'REF-' || (i * 15485863 % 1000003), 'Marca ' || (i % 97), 'Modelo ' || (i % 1013), "
                   "'Versão ' || (i % 37), 'A' || (i % 211), 1 + i % 4, i % 2, i % 3, i % 9, i * 0.37, i % 5000, "
                   "printf('2030-01-%02dT00:00:%02d.%03dZ', 1 + i % 28, i % 60, i % 1000) FROM n",
                   {rows});
    });
}

QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}

qint64 scalar(const QString &sql, const QVariantList &params)
{
    return LocalDb::instance().select(sql, params).first().value(0).toLongLong();
}

QJsonObject page(const QJsonArray &items, const QJsonValue &hasMore, const QJsonValue &total)
{
    QJsonObject data{{"items", items}};
    if (!hasMore.isUndefined())
        data.insert("has_more", hasMore);
    if (!total.isUndefined())
        data.insert("total", total);
    return QJsonObject{{"status", 200}, {"message", "ok"}, {"data", data}};
}

QJsonArray partItems(int from, int count, const QString &uAt)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{"sid", from + i}, {"nm", "Peça"}, {"u_at", uAt}});
    return items;
}

QJsonArray range(int from, int count)
{
    QJsonArray ids;
    for (int i = 0; i < count; ++i)
        ids.append(from + i);
    return ids;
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

QMap<QString, QString> indexesHeld() { return indexesOf(LocalDb::instance().select(kIndexesQuery)); }

QMap<QString, QString> indexesDefined()
{
    QTemporaryDir dir;
    std::unique_ptr<SqliteConnection> db = SqliteConnection::open(dir.filePath("reference.db"));
    db->key("reference");
    LocalSchema::migrate(*db);
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table})
        for (const QString &statement : SearchIndexes::createStatements(table))
            db->execute(statement);
    return indexesOf(db->select(kIndexesQuery));
}

} // namespace qv::test
