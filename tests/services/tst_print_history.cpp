// The print history in the preference store.
#include "platform/plugin_registry.h"
#include "plugins/settings_preferences.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;

namespace {

template<typename T>
void run(QCoro::Task<T> task)
{
    test::waitFor(std::move(task));
}

PrintHistoryEntry entry(const QString &id, PrintHistoryStatus status = PrintHistoryStatus::ok)
{
    PrintHistoryEntry e;
    e.id = id;
    e.queueId = 7;
    e.partsInternalId = u"P-1"_qs;
    e.name = u"Porta"_qs;
    e.at = Clock::instance().now();
    e.status = status;
    return e;
}

void store(const QByteArray &json) { run(SpUtil::putString(PrintHistory::preferenceKey(), QString::fromUtf8(json))); }

} // namespace

class TstPrintHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FixedClock> m_clock;

private Q_SLOTS:
    void initTestCase()
    {
        PluginRegistry::instance().add<Preferences>(std::make_unique<SettingsPreferences>(m_dir.path() + u"/prefs.ini"_qs));
        run(SpUtil::getInstance());
        QVERIFY(SpUtil::isReady());
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
        Clock::setInstance(m_clock.get());
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init() { run(PrintHistory::clear()); }

    void appendKeepsNewest200()
    {
        for (int i = 1; i <= 201; ++i)
            run(PrintHistory::append(entry(QString::number(i))));
        const QList<PrintHistoryEntry> list = PrintHistory::load();
        QCOMPARE(list.size(), 200);
        QCOMPARE(list.first().id, u"201"_qs);
        QCOMPARE(list.last().id, u"2"_qs);
    }

    // The entry of a label that may have printed stays while its label is unresolved, however
    // many newer ones come; once resolved it goes as any other.
    void anUnresolvedLabelsEntryIsNotPushedOut()
    {
        static bool resolved = false;
        resolved = false;
        PrintHistory::setKeptWhile([](qint64 queueId) { return queueId == 5 && !resolved; });
        auto undo = qScopeGuard([] { PrintHistory::setKeptWhile(nullptr); });
        PrintHistoryEntry held = entry(u"held"_qs, PrintHistoryStatus::failed);
        held.queueId = 5;
        run(PrintHistory::append(held));
        for (int i = 1; i <= 250; ++i)
            run(PrintHistory::append(entry(QString::number(i))));
        QList<PrintHistoryEntry> list = PrintHistory::load();
        QCOMPARE(list.size(), 200); // the oldest other ones made room
        QCOMPARE(list.last().id, u"held"_qs);
        QCOMPARE(list.first().id, u"250"_qs);
        QCOMPARE(list.at(198).id, u"52"_qs);
        resolved = true;
        run(PrintHistory::append(entry(u"251"_qs)));
        list = PrintHistory::load();
        QCOMPARE(list.size(), 200);
        QCOMPARE(list.last().id, u"52"_qs);
    }

    void roundTrip()
    {
        PrintHistoryEntry e = entry(u"a"_qs, PrintHistoryStatus::failed);
        e.at = QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7, 250));
        e.templateName = u"Peça 62x29"_qs;
        e.error = u"sendFailed"_qs;
        e.pdfPath = u"/tmp/x.pdf"_qs;
        e.entityType = u"vehicle"_qs;
        run(PrintHistory::append(e));
        run(PrintHistory::flush());
        const QJsonArray stored = QJsonDocument::fromJson(SpUtil::getString(PrintHistory::preferenceKey()).toUtf8()).array();
        const QJsonObject o = stored.first().toObject();
        QCOMPARE(o.value(u"at").toString(), u"2026-03-10T09:05:07.250"_qs);
        QCOMPARE(o.value(u"status").toString(), u"failed"_qs);
        QCOMPARE(o.value(u"queueId").toInteger(), 7);
        QCOMPARE(o.keys().size(), 10);
        const PrintHistoryEntry back = PrintHistory::load().first();
        QCOMPARE(back.at, e.at);
        QCOMPARE(back.templateName, e.templateName);
        QCOMPARE(back.error, e.error);
        QCOMPARE(back.pdfPath, e.pdfPath);
        QCOMPARE(back.entityType, u"vehicle"_qs);
        QCOMPARE(back.status, PrintHistoryStatus::failed);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("not json") << QByteArray("{oops") << QStringList{};
        QTest::newRow("not an array") << QByteArray(R"({"id":"a"})") << QStringList{};
        QTest::newRow("non-objects skipped") << QByteArray(R"([1,"x",{"id":"a"}])") << QStringList{"a"};
        QTest::newRow("unreadable entry skipped")
            << QByteArray(R"([{"id":"a"},{"id":"b","queueId":"12"},{"id":"c"}])") << QStringList{"a", "c"};
        QTest::newRow("lenient keys") << QByteArray(R"([{"id":5,"queueId":3.9,"name":true}])") << QStringList{"5"};
    }
    void reading()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, ids);
        store(stored);
        QStringList got;
        for (const PrintHistoryEntry &e : PrintHistory::load())
            got << e.id;
        QCOMPARE(got, ids);
        // The next append keeps every readable entry.
        run(PrintHistory::append(entry(u"new"_qs)));
        QCOMPARE(PrintHistory::load().size(), ids.size() + 1);
    }

    void fieldRules()
    {
        store(R"([{"id":"a","queueId":3.9,"name":true,"status":"FAILED"},{"id":"b"},{"id":"c","status":"failed"}])");
        const QList<PrintHistoryEntry> list = PrintHistory::load();
        QCOMPARE(list.at(0).queueId, 3);
        QCOMPARE(list.at(0).name, u"true"_qs);
        QCOMPARE(list.at(0).status, PrintHistoryStatus::ok);
        QCOMPARE(list.at(1).status, PrintHistoryStatus::ok);
        QCOMPARE(list.at(1).entityType, u"part"_qs);
        QVERIFY(!list.at(1).templateName);
        QCOMPARE(list.at(2).status, PrintHistoryStatus::failed);
    }

    void countPrintedToday()
    {
        store(R"([
            {"id":"1","at":"2026-03-10T00:00:00.000","status":"ok"},
            {"id":"2","at":"2026-03-09T23:59:59.999","status":"ok"},
            {"id":"3","at":"2026-03-10T10:00:00.000","status":"failed"},
            {"id":"4","at":"2026-03-10T11:30:00.123456"},
            {"id":"5","at":"not a date","status":"ok"},
            {"id":"6","status":"ok"},
            {"id":"7","at":"2026-03-10 08:00:00","status":"ok"}])");
        // 1, 4 (microseconds) and 7 (blank separator); an unreadable or missing date never counts.
        QCOMPARE(PrintHistory::countPrintedToday(), 3);
        // The unreadable date is written back as it was, so it never turns into "today".
        run(PrintHistory::append(entry(u"8"_qs, PrintHistoryStatus::failed)));
        run(PrintHistory::flush());
        const QJsonArray stored = QJsonDocument::fromJson(SpUtil::getString(PrintHistory::preferenceKey()).toUtf8()).array();
        QCOMPARE(stored.at(5).toObject().value(u"at").toString(), u"not a date"_qs);
        QVERIFY(stored.at(6).toObject().value(u"at").isNull());
        QCOMPARE(PrintHistory::countPrintedToday(), 3);
    }

    void zoneOfStoredText()
    {
        // Date parts come from the zone the text names: 23:30 UTC on the 9th is the 9th.
        store(R"([{"id":"z","at":"2026-03-09T23:30:00Z","status":"ok"},{"id":"u","at":"2026-03-10T00:30:00Z","status":"ok"}])");
        QCOMPARE(PrintHistory::countPrintedToday(), 1);
    }

    // Appends in a row share one write: the store has none of them until the wait is over,
    // then all of them, and a clear meanwhile drops them.
    void appendsShareOneWrite()
    {
        for (int i = 1; i <= 3; ++i)
            run(PrintHistory::append(entry(QString::number(i))));
        QCOMPARE(PrintHistory::load().size(), 3);
        QVERIFY(!Preferences::current()->contains(PrintHistory::preferenceKey()));
        QTRY_VERIFY_WITH_TIMEOUT(Preferences::current()->contains(PrintHistory::preferenceKey()), 30000);
        const QJsonArray stored = QJsonDocument::fromJson(SpUtil::getString(PrintHistory::preferenceKey()).toUtf8()).array();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored.first().toObject().value(u"id").toString(), u"3"_qs);

        run(PrintHistory::append(entry(u"4"_qs)));
        run(PrintHistory::clear());
        QTest::qWait(2 * PrintHistory::kWriteDelayMs);
        QVERIFY(PrintHistory::load().isEmpty());
        QVERIFY(!Preferences::current()->contains(PrintHistory::preferenceKey()));
    }

    // A failure kept for a label, whether this session appended it or an earlier one stored
    // it (an earlier version's entry without "pdfPath" included): the same label failing the
    // same way again needs no entry; another label, another error or a print does.
    void holdsFailure_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("appended now") << false;
        QTest::newRow("stored by an earlier session") << true;
    }
    void holdsFailure()
    {
        QFETCH(bool, stored);
        if (stored) {
            const auto kept = [](const char *id, int queueId, const char *status, const QJsonValue &error) {
                return QJsonObject{{"id", id},         {"queueId", queueId}, {"name", "Porta"}, {"at", "2026-03-09T10:00:00.000"},
                                   {"status", status}, {"error", error}};
            };
            store(QJsonDocument(QJsonArray{kept("u-7", 7, "failed", "lp: Destination \"Closed\" is not accepting jobs."),
                                           kept("u-8", 8, "failed", QJsonValue::Null), kept("u-9", 9, "ok", QJsonValue::Null)})
                      .toJson(QJsonDocument::Compact));
        } else {
            PrintHistoryEntry e = entry(u"u-7"_qs, PrintHistoryStatus::failed);
            e.error = u"lp: Destination \"Closed\" is not accepting jobs."_qs;
            run(PrintHistory::append(e));
            e = entry(u"u-8"_qs, PrintHistoryStatus::failed);
            e.queueId = 8;
            run(PrintHistory::append(e));
            e = entry(u"u-9"_qs);
            e.queueId = 9;
            run(PrintHistory::append(e));
        }
        const QString closed = u"lp: Destination \"Closed\" is not accepting jobs."_qs;
        QVERIFY(PrintHistory::holdsFailure(7, u"u-7"_qs, closed));
        QVERIFY(!PrintHistory::holdsFailure(7, u"u-7"_qs, u"lp: The printer or class does not exist."_qs));
        QVERIFY(!PrintHistory::holdsFailure(7, u"u-7"_qs, std::nullopt));
        QVERIFY(!PrintHistory::holdsFailure(17, u"u-17"_qs, closed));
        QVERIFY(PrintHistory::holdsFailure(8, u"u-8"_qs, std::nullopt));
        QVERIFY(!PrintHistory::holdsFailure(9, u"u-9"_qs, std::nullopt)); // printed, not failed
        QCOMPARE(PrintHistory::load().size(), 3);
    }

    void clearRemovesThePreference()
    {
        run(PrintHistory::append(entry(u"x"_qs)));
        run(PrintHistory::clear());
        QVERIFY(PrintHistory::load().isEmpty());
        QVERIFY(!Preferences::current()->contains(PrintHistory::preferenceKey()));
    }

    void outcomeNames()
    {
        QCOMPARE(printOutcomeName(PrintOutcome::sendFailed), u"sendFailed"_qs);
        QCOMPARE(printOutcomeName(PrintOutcome::renderFailed), u"renderFailed"_qs);
        QCOMPARE(printOutcomeName(PrintOutcome::ok), u"ok"_qs);
    }
};

QTEST_GUILESS_MAIN(TstPrintHistory)
#include "tst_print_history.moc"
