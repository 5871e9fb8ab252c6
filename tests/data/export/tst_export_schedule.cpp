// The export schedule on a fixed clock in Lisbon (slots, next runs, daylight-saving weeks),
// the export preferences with their defaults and limits, and the current folder's fallback.
#include "data/export/export_files.h"
#include "data/export/export_service.h"
#include "platform/app_directories.h"
#include "platform/preferences.h"
#include "sp_util.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "utils/preference_keys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace qv;

// Checks when a scheduled export is due and when it runs next, then how its settings are read,
// limited and written, and which folder is used. The schedule tests build an ExportSchedule by
// hand and compare local times, so they depend on the time zone that initTestCase sets before any
// other slot runs. The later tests go through ExportService to the shared Preferences and remove
// the keys they set, since a leftover value would change the defaults seen by the next row. The
// metatype declaration lets a frequency travel through the test-data columns.
Q_DECLARE_METATYPE(qv::ExportFrequency)

namespace {

// Without a time zone argument QDateTime means the system's local time, so the instant behind
// these values depends on TZ. Call it after initTestCase, as the data slots do, and not from a
// static initialiser.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

} // namespace

// Two things are shared by the whole process here: the Clock instance, replaced while due() runs,
// and the preferences, used from storedValues on.
class TstExportSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the data and test slots. The zone is set first, so that no
    // local time is worked out under the machine's own zone; tzset makes the C library read the
    // changed variable.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Lisbon");
        tzset();
        test::installRealPlugins();
        test::waitFor(SpUtil::getInstance());
    }

    // The rows use the default time of 21:00. A run is due when the slot that counts has been
    // reached and the last run is older than it. Weekdays count from 1 for Monday to 7 for Sunday,
    // so 5 is Friday; a column that the frequency does not use holds a filler.
    void due_data()
    {
        QTest::addColumn<ExportFrequency>("freq");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("dom");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("last"); // invalid: never ran
        QTest::addColumn<bool>("due");
        const auto D = ExportFrequency::daily, W = ExportFrequency::weekly, M = ExportFrequency::monthly;
        // 2026-03-09 is a Monday, 2026-03-13 a Friday.
        QTest::newRow("daily 20:59, ran yesterday")
            << D << 5 << 1 << local(2026, 3, 10, 20, 59) << local(2026, 3, 9, 21, 0) << false;
        // The slot itself counts as reached: 21:00 sharp is due, while 20:59 in the row before is
        // not.
        QTest::newRow("daily 21:00, ran yesterday")
            << D << 5 << 1 << local(2026, 3, 10, 21, 0) << local(2026, 3, 9, 21, 0) << true;
        QTest::newRow("daily after the run") << D << 5 << 1 << local(2026, 3, 10, 23, 0) << local(2026, 3, 10, 21, 0, 5) << false;
        QTest::newRow("daily next day before slot")
            << D << 5 << 1 << local(2026, 3, 11, 20, 59) << local(2026, 3, 10, 21, 0, 5) << false;
        QTest::newRow("daily next day at slot")
            << D << 5 << 1 << local(2026, 3, 11, 21, 0) << local(2026, 3, 10, 21, 0, 5) << true;
        // With no last run, a slot that has passed today is enough.
        QTest::newRow("daily never ran, 22:00") << D << 5 << 1 << local(2026, 3, 10, 22, 0) << QDateTime() << true;
        // On Monday the 9th the slot that counts is Friday the 6th at 21:00. The last run, on 27
        // February, is older, so the missed export is caught up on the first chance after it.
        QTest::newRow("weekly Monday, older run") << W << 5 << 1 << local(2026, 3, 9, 10, 0) << local(2026, 2, 27, 21, 0) << true;
        QTest::newRow("weekly Monday, ran Friday")
            << W << 5 << 1 << local(2026, 3, 9, 10, 0) << local(2026, 3, 6, 21, 0, 30) << false;
        // On the slot's own weekday today's slot is the one that counts, and at 20:00 it is still
        // ahead. The export missed on the 6th is therefore not caught up now but waits one more
        // hour.
        QTest::newRow("weekly Friday before slot, missed")
            << W << 5 << 1 << local(2026, 3, 13, 20, 0) << local(2026, 2, 27, 21, 0) << false;
        // The 28th of March is still to come, so the slot steps back to 28 February at 21:00. A
        // run in January is older than that.
        QTest::newRow("monthly 28th seen 3 March")
            << M << 5 << 28 << local(2026, 3, 3, 9, 0) << local(2026, 1, 28, 21, 0) << true;
        QTest::newRow("monthly 28th, ran in February")
            << M << 5 << 28 << local(2026, 3, 3, 9, 0) << local(2026, 2, 28, 22, 0) << false;
        // Stepping back from January must change the year as well: the slot is 20 December 2025,
        // one day after the last run.
        QTest::newRow("monthly January before the 20th")
            << M << 5 << 20 << local(2026, 1, 15, 9, 0) << local(2025, 12, 19, 21, 0) << true;
        QTest::newRow("monthly January, ran 21 December")
            << M << 5 << 20 << local(2026, 1, 15, 9, 0) << local(2025, 12, 21, 8, 0) << false;
        // Summer time starts on Sunday 29 March 2026: the Friday slot is still at 21:00.
        QTest::newRow("weekly across spring change")
            << W << 5 << 1 << local(2026, 3, 30, 21, 30) << local(2026, 3, 27, 20, 30) << true;
        // Together with the row before, this brackets the slot between 20:30 and 21:00:10.
        // Counting 72 hours back from Monday 21:00 summer time would land on Friday 20:00 and take
        // the 20:30 run as recent enough, so the slot must be built from the date and the
        // wall-clock time.
        QTest::newRow("weekly across spring change, ran")
            << W << 5 << 1 << local(2026, 3, 30, 21, 30) << local(2026, 3, 27, 21, 0, 10) << false;
        // Summer time ends on Sunday 25 October 2026.
        QTest::newRow("weekly across autumn change")
            << W << 5 << 1 << local(2026, 10, 26, 9, 0) << local(2026, 10, 23, 21, 30) << false;
        // The autumn pair brackets the slot between 20:30 and 21:30. Here 72 hours back from
        // Monday 21:00 would land on Friday 22:00, and the 21:30 run of the row before would
        // wrongly count as too old.
        QTest::newRow("weekly across autumn change, missed")
            << W << 5 << 1 << local(2026, 10, 26, 9, 0) << local(2026, 10, 23, 20, 30) << true;
    }
    void due()
    {
        QFETCH(ExportFrequency, freq);
        QFETCH(int, weekday);
        QFETCH(int, dom);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, last);
        QFETCH(bool, due);
        ExportSchedule s;
        s.enabled = true;
        s.frequency = freq;
        s.weekday = weekday;
        s.dayOfMonth = dom;
        // An invalid date in the row leaves lastRunAt empty, which is how a schedule that has not
        // run yet looks.
        if (last.isValid())
            s.lastRunAt = last;
        // dueNow takes no argument and asks Clock for the time, so the row's time has to be
        // installed there before the call.
        FixedClock clock(now);
        Clock::setInstance(&clock);
        QCOMPARE(s.dueNow(), due);
        Clock::setInstance(nullptr);
    }

    // The next run lies strictly after the given time. It is found by calendar steps, so month
    // ends, year ends and clock changes need rows of their own.
    void nextRun_data()
    {
        QTest::addColumn<ExportFrequency>("freq");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("dom");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("next");
        const auto D = ExportFrequency::daily, W = ExportFrequency::weekly, M = ExportFrequency::monthly;
        QTest::newRow("daily ahead today") << D << 5 << 1 << local(2026, 3, 10, 20, 59, 30) << local(2026, 3, 10, 21, 0);
        // At 21:00 sharp the answer is tomorrow, while dueNow already reports today's slot as due.
        // The two agree on the boundary: the slot passes from "next" to "due" at that moment.
        QTest::newRow("daily at the slot") << D << 5 << 1 << local(2026, 3, 10, 21, 0) << local(2026, 3, 11, 21, 0);
        QTest::newRow("weekly later this week") << W << 5 << 1 << local(2026, 3, 9, 10, 0) << local(2026, 3, 13, 21, 0);
        // Weekday 2 is Tuesday, and 10 March is one. As its slot has passed, the result is a full
        // week on, the 17th.
        QTest::newRow("weekly today, past") << W << 2 << 1 << local(2026, 3, 10, 22, 0) << local(2026, 3, 17, 21, 0);
        QTest::newRow("monthly this month") << M << 5 << 10 << local(2026, 12, 1, 8, 0) << local(2026, 12, 10, 21, 0);
        // The month after December is January of the next year.
        QTest::newRow("monthly December, past") << M << 5 << 10 << local(2026, 12, 10, 22, 0) << local(2027, 1, 10, 21, 0);
        // From 22:00 to 21:00 the next day is 22 real hours here, as the night loses one. Adding
        // 24 hours to the slot of the 28th would give 22:00 on the 29th.
        QTest::newRow("daily into summer time") << D << 5 << 1 << local(2026, 3, 28, 22, 0) << local(2026, 3, 29, 21, 0);
        // The target is the very Sunday on which the clocks go back. Adding 48 hours to Friday
        // 21:00 would end at 20:00.
        QTest::newRow("weekly across autumn change") << W << 7 << 1 << local(2026, 10, 23, 10, 0) << local(2026, 10, 25, 21, 0);
        QTest::newRow("weekly a week on across spring") << W << 6 << 1 << local(2026, 3, 28, 22, 0) << local(2026, 4, 4, 21, 0);
    }
    void nextRun()
    {
        QFETCH(ExportFrequency, freq);
        QFETCH(int, weekday);
        QFETCH(int, dom);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, next);
        ExportSchedule s;
        s.frequency = freq;
        s.weekday = weekday;
        s.dayOfMonth = dom;
        // The time is passed in, so this test needs no fixed clock, unlike due().
        const QDateTime got = s.nextRun(now);
        QCOMPARE(got, next);
        QCOMPARE(got.time(), QTime(21, 0)); // wall-clock time whatever the season
    }

    // Numbers out of range move to the nearest limit and not to the default: hour 30 reads as 23,
    // although the default is 21. The day of the month stops at 28, which exists in every month.
    // An unknown frequency has no nearest value and reads as daily.
    void storedValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("read");
        QTest::newRow("hour default") << prefs::exportScheduleHour.key << QVariant() << "hour" << QVariant(21);
        QTest::newRow("hour 30") << prefs::exportScheduleHour.key << QVariant(30) << "hour" << QVariant(23);
        QTest::newRow("minute -5") << prefs::exportScheduleMinute.key << QVariant(-5) << "minute" << QVariant(0);
        QTest::newRow("weekday default") << prefs::exportScheduleWeekday.key << QVariant() << "weekday" << QVariant(5);
        QTest::newRow("weekday 0") << prefs::exportScheduleWeekday.key << QVariant(0) << "weekday" << QVariant(1);
        QTest::newRow("day 31") << prefs::exportScheduleDom.key << QVariant(31) << "dom" << QVariant(28);
        QTest::newRow("day default") << prefs::exportScheduleDom.key << QVariant() << "dom" << QVariant(1);
        QTest::newRow("freq yearly") << prefs::exportScheduleFreq.key << QVariant("yearly") << "freq" << QVariant("daily");
        QTest::newRow("freq monthly") << prefs::exportScheduleFreq.key << QVariant("monthly") << "freq" << QVariant("monthly");
        QTest::newRow("enabled default") << prefs::exportScheduleEnabled.key << QVariant() << "enabled" << QVariant(false);
        QTest::newRow("keep default") << prefs::exportKeep.key << QVariant() << "keep" << QVariant(10);
        QTest::newRow("keep 50") << prefs::exportKeep.key << QVariant(50) << "keep" << QVariant(30);
        QTest::newRow("keep 0") << prefs::exportKeep.key << QVariant(0) << "keep" << QVariant(1);
        QTest::newRow("export on by default") << prefs::exportEnabled.key << QVariant() << "exportEnabled" << QVariant(true);
        // A last run that cannot be parsed counts as absent, shown here as an empty text.
        QTest::newRow("last run unreadable")
            << prefs::exportLastRun.key << QVariant("gestern") << "lastRun" << QVariant(QString());
        QTest::newRow("last run, micros") << prefs::exportLastRun.key << QVariant("2026-03-10T21:00:05.123456Z") << "lastRun"
                                          << QVariant(QString("2026-03-10T21:00:05.123Z"));
    }
    void storedValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, read);
        Preferences *prefs = Preferences::current();
        // An absent value is tested by removing the key, so that the default comes from the reader
        // and not from a stored invalid value.
        if (stored.isValid())
            prefs->setValue(key, stored);
        else
            prefs->remove(key);
        const ExportSchedule s = ExportService::getSchedule();
        // Stays invalid when a row names a field that the chain below does not know, so a typing
        // error in a row fails the comparison.
        QVariant got;
        if (field == u"hour")
            got = s.hour;
        else if (field == u"minute")
            got = s.minute;
        else if (field == u"weekday")
            got = s.weekday;
        else if (field == u"dom")
            got = s.dayOfMonth;
        else if (field == u"freq")
            got = frequencyName(s.frequency);
        else if (field == u"enabled")
            got = s.enabled;
        else if (field == u"keep")
            got = ExportService::getKeepCount();
        else if (field == u"exportEnabled")
            got = ExportService::isExportEnabled();
        else if (field == u"lastRun")
            got = s.lastRunAt ? exportfiles::isoUtc(*s.lastRunAt) : QString();
        // Must come before the comparison: QCOMPARE leaves the function on failure, and the stored
        // value would then spill into the rows that follow.
        prefs->remove(key);
        QCOMPARE(got, read);
    }

    // Looks at the stored values themselves. Reading through getKeepCount would apply the limits
    // again and hide a setter that stores 99 as it is.
    void writes()
    {
        Preferences *prefs = Preferences::current();
        ExportService::setKeepCount(99);
        QCOMPARE(prefs->value(prefs::exportKeep.name()).toInt(), 30);
        ExportService::setKeepCount(-3);
        QCOMPARE(prefs->value(prefs::exportKeep.name()).toInt(), 1);
        prefs->remove(prefs::exportKeep.name());

        // Gives the schedule a last run, so that the checks below can tell "kept" from "was empty
        // all along".
        prefs->setValue(prefs::exportLastRun.name(), QStringLiteral("2026-03-10T21:00:05.000Z"));
        const ExportSchedule before = ExportService::getSchedule();
        ExportSchedule s = before.copyWith(
            {.enabled = true, .frequency = ExportFrequency::weekly, .hour = 7, .minute = 45, .weekday = 2, .dayOfMonth = 12});
        QCOMPARE(s.lastRunAt, before.lastRunAt); // copyWith cannot clear it
        // A date far from the stored one: if setSchedule wrote it, the schedule read back would
        // show 2030 and not 10 March 2026.
        s.lastRunAt = local(2030, 1, 1, 0, 0);
        ExportService::setSchedule(s);
        const ExportSchedule back = ExportService::getSchedule();
        QCOMPARE(back.enabled, true);
        QCOMPARE(back.frequency, ExportFrequency::weekly);
        QCOMPARE(back.hour, 7);
        QCOMPARE(back.minute, 45);
        QCOMPARE(back.weekday, 2);
        QCOMPARE(back.dayOfMonth, 12);
        // The frequency is stored by name, not by its enum number, so the order of the enum values
        // can change without altering saved settings.
        QCOMPARE(prefs->value(prefs::exportScheduleFreq.name()).toString(), QStringLiteral("weekly"));
        QCOMPARE(back.lastRunAt, before.lastRunAt); // not stored by setSchedule
        for (const char *k : {prefs::exportLastRun.key, prefs::exportScheduleEnabled.key, prefs::exportScheduleFreq.key,
                              prefs::exportScheduleHour.key, prefs::exportScheduleMinute.key, prefs::exportScheduleWeekday.key,
                              prefs::exportScheduleDom.key})
            prefs->remove(QString::fromLatin1(k));
    }

    void currentFolder()
    {
        const QString def = ExportService::defaultExportFolder();
        QCOMPARE(def, AppDirectories::current().documents() + QStringLiteral("/DA Vezuvedi/Exports"));
        // Removed first, so that the folder's existence afterwards shows that getCurrentFolder
        // made it.
        QDir(def).removeRecursively();
        QCOMPARE(ExportService::getCurrentFolder(), def); // absent: the default, created
        QVERIFY(QFileInfo(def).isDir());

        QTemporaryDir tmp;
        // Neither "a" nor "b" exists yet, so the missing parent has to be created as well.
        const QString chosen = tmp.filePath(QStringLiteral("a/b"));
        ExportService::setCurrentFolder(chosen);
        QCOMPARE(ExportService::getCurrentFolder(), chosen);
        QVERIFY(QFileInfo(chosen).isDir());

        // A folder that cannot be made (a file stands in the way) falls back to the default.
        QFile blocker(tmp.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ExportService::setCurrentFolder(tmp.filePath(QStringLiteral("file/sub")));
        // The earlier steps left the default folder in place. Removing it again proves that the
        // fallback also creates the folder it returns.
        QDir(def).removeRecursively();
        QCOMPARE(ExportService::getCurrentFolder(), def);
        QVERIFY(QFileInfo(def).isDir());

        // An empty path removes the stored key instead of saving an empty text, so the default
        // applies again.
        ExportService::setCurrentFolder(QString());
        QVERIFY(!Preferences::current()->contains(prefs::exportFolder.name()));
        // Stores a usable folder first. Otherwise the key would already be gone and the nullopt
        // call would have nothing to clear.
        ExportService::setCurrentFolder(chosen);
        ExportService::setCurrentFolder(std::nullopt);
        QCOMPARE(ExportService::getCurrentFolder(), def);
    }
};

QTEST_GUILESS_MAIN(TstExportSchedule)
#include "tst_export_schedule.moc"
