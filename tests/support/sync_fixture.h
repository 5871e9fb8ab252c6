#pragma once

#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <memory>

namespace qv::test {

// What the synchronisation tests share: a sample platform for the whole program, the platform
// client and the key provider, and before every case a new SyncService on no local copy, the
// operator of company 7 signed in and the console lines collected.
//
//   class TestSyncThing : public QObject, qv::test::SyncFixture
//   {
//       Q_OBJECT
//   private Q_SLOTS:
//       void initTestCase() { startPlatform(); }
//       void init() { freshService(); }
//       void cleanup() { endService(); }
//       ...
//   };
class SyncFixture
{
protected:
    SamplePlatform m_platform;
    std::unique_ptr<ApiTestStack> m_stack;
    std::unique_ptr<SyncKeyProvider> m_keys;
    std::unique_ptr<SyncService> m_sync;

    // Once per program (initTestCase): the preferences, the platform and its client.
    void startPlatform();
    // Before every case (init): the platform's data afresh, company 7, no copy, no key.
    void freshService();
    // After every case (cleanup): the service's run ends, then the service.
    void endService();

    // The JSON bodies of the requests of path (under /api/v1), oldest first.
    QJsonArray bodies(const QString &path);
    // Waits until no run is in progress.
    void waitIdle();
    // A ready service with a full copy (450 parts) and no request recorded.
    void fullCopy();
};

// Adds rows parts to the open copy with the parts' indexes set aside, as a first
// synchronisation of a large yard that did not finish leaves it.
void largeCopyWithoutPartsIndexes(int rows = 60000);

// The console lines since the last freshService().
QStringList &consoleLines();
// The first column of the first row of a query of the local copy.
qint64 scalar(const QString &sql, const QVariantList &params = {});
// A page of a /sync/ answer: its items, has_more and total (left out when undefined).
QJsonObject page(const QJsonArray &items, const QJsonValue &hasMore, const QJsonValue &total = QJsonValue::Undefined);
// count parts from sid from on, all with the change time uAt.
QJsonArray partItems(int from, int count, const QString &uAt = QStringLiteral("2030-01-01T00:00:00.000Z"));
// The ids from, from + 1, … (count of them).
QJsonArray range(int from, int count);
// Signs in user 42 of company.
void setCompany(const QString &company);
// The failure text of the task, empty when it succeeds.
QString failureOf(QCoro::Task<void> task);
// Every index of the two tables as the copy holds them: name → definition.
QMap<QString, QString> indexesHeld();
// The same as the schema and the search indexes define them, from a new file.
QMap<QString, QString> indexesDefined();

} // namespace qv::test
