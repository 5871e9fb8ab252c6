// The print journal as a later session reads it: what printed and waits for its report, what
// may have printed (a send that began and had no outcome) and is printed by hand only, whoever's
// it is, and what a line cut short by a crash still says.
#include "platform/preferences.h"
#include "printing/label_report_outbox.h"
#include "printing/print_journal.h"
#include "support/api_test_stack.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace qv;

namespace {

const PrintAccount kOwn{QStringLiteral("7"), 42};

void writeJournal(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(PrintJournal::path()).path());
    QFile file(PrintJournal::path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    PrintJournal::reload(); // as the next start of the application reads it
}

} // namespace

class TestPrintJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(installTestPreferences()); }
    void init()
    {
        PrintJournal::waitForWrites();
        QFile::remove(PrintJournal::path());
        PrintJournal::reload();
        Preferences::current()->remove(prefs::printReportOutbox.name());
    }

    void readsWhatAnEarlierSessionLeft_data()
    {
        QTest::addColumn<QByteArray>("journal");           // "tNOW": written now
        QTest::addColumn<QList<qint64>>("printed");        // reported, never printed again
        QTest::addColumn<QList<qint64>>("mayHavePrinted"); // printed by hand only
        QTest::addColumn<QList<qint64>>("toldNow");        // held for the signed-in account now
        QTest::addColumn<QString>("name");                 // of the first held label

        using L = QList<qint64>;
        QTest::newRow("an earlier version's lines") << QByteArray("5\n6 c7 42\n") << L{5, 6} << L{} << L{} << QString();
        QTest::newRow("a send without an outcome") << QByteArray("sending 5 c7 42 uAB-1 nFiltro%20de%20%C3%B3leo\n") << L{}
                                                   << L{5} << L{5} << QStringLiteral("Filtro de óleo");
        QTest::newRow("a send and its outcome")
            << QByteArray("sending 5 c7 42 uAB-1 nFiltro\nprinted 5 c7 42\n") << L{5} << L{} << L{} << QString();
        QTest::newRow("a send cut short: the bytes never left") << QByteArray("sending 5 c7 4") << L{} << L{} << L{} << QString();
        QTest::newRow("an outcome cut short: the send stands")
            << QByteArray("sending 5 c7 42 u nPneu\nprinted 5 c7") << L{} << L{5} << L{5} << QStringLiteral("Pneu");
        QTest::newRow("another account's send: told at its sign-in")
            << QByteArray("sending 5 c8 43 u nPneu\n") << L{} << L{5} << L{} << QString();
        QTest::newRow("held and told before") << QByteArray("held 5 c7 42 u nPneu\n") << L{} << L{5} << L{} << QString();
        QTest::newRow("a manual print of a held label")
            << QByteArray("held 5 c7 42 u nPneu\nsending 5 c7 42 u nPneu\nprinted 5 c7 42\n") << L{5} << L{} << L{} << QString();
        QTest::newRow("unknown words and ids")
            << QByteArray("sent 5 c7 42\nsending x c7 42\n-3\n") << L{} << L{} << L{} << QString();
        QTest::newRow("this version's lines")
            << QByteArray("sending 5 tNOW c7 42 uAB nFiltro .\nprinted 5 tNOW c7 42 .\nsending 6 tNOW c7 42 uCD nPneu .\n")
            << L{5} << L{6} << L{6} << QStringLiteral("Pneu");
        QTest::newRow("this version's line cut before its end")
            << QByteArray("sending 5 tNOW c7 42 uAB nFiltro .\nprinted 5 tNOW c7 42\n") << L{} << L{5} << L{5}
            << QStringLiteral("Filtro");
        QTest::newRow("a send cut inside its name, its line ended later")
            << QByteArray("sending 6 tNOW c7 42 uCD nPn\nsending 5 tNOW c7 42 uAB nFiltro .\n") << L{} << L{5} << L{5}
            << QStringLiteral("Filtro");
        QTest::newRow("a torn line run into the next one")
            << QByteArray("printed 6 c7sending 5 c7 42 uAB nFiltro\n") << L{} << L{} << L{} << QString();
        QTest::newRow("a label that left the journal")
            << QByteArray("sending 5 tNOW c7 42 uAB nFiltro .\ndone 5 tNOW c7 42 .\n") << L{} << L{} << L{} << QString();
        QTest::newRow("a NUL tail") << QByteArray("sending 5 tNOW c7 42 uAB nFiltro .\n") + QByteArray(40, '\0') << L{} << L{5}
                                    << L{5} << QStringLiteral("Filtro");
        QTest::newRow("a held line of long ago")
            << QByteArray("held 5 t1 c7 42 uAB nFiltro .\n") << L{} << L{} << L{} << QString();
    }
    void readsWhatAnEarlierSessionLeft()
    {
        QFETCH(QByteArray, journal);
        QFETCH(QList<qint64>, printed);
        QFETCH(QList<qint64>, mayHavePrinted);
        QFETCH(QList<qint64>, toldNow);
        QFETCH(QString, name);
        // "tNOW": a line of this version written now ("t1" is long ago).
        writeJournal(journal.replace("tNOW", "t" + QByteArray::number(QDateTime::currentSecsSinceEpoch())));

        QCOMPARE(PrintJournal::ids(), printed);
        for (qint64 id : {5, 6})
            QCOMPARE(PrintJournal::mayHavePrinted(id), mayHavePrinted.contains(id));
        // A new session: the printed labels go to the outbox, the others stay.
        QCOMPARE(PrintJournal::moveToOutbox(), printed);
        QCOMPARE(LabelReportOutbox::ids(), printed);
        QVERIFY(PrintJournal::ids().isEmpty());
        const QList<PrintJournal::Label> held = PrintJournal::holdInterrupted(kOwn);
        QList<qint64> heldIds;
        for (const PrintJournal::Label &l : held)
            heldIds << l.id;
        QCOMPARE(heldIds, toldNow);
        if (!held.isEmpty())
            QCOMPARE(held.first().name, name);
        // Told once: the next sign-in holds them still and tells nothing.
        QVERIFY(PrintJournal::holdInterrupted(kOwn).isEmpty());
        for (qint64 id : {5, 6})
            QCOMPARE(PrintJournal::mayHavePrinted(id), mayHavePrinted.contains(id));
    }

    // A line cut short (a power cut, a full disk) is ended before the next one is appended:
    // the next label's mark stands whole and the cut line never lends it its fields.
    void aTornTailNeverSwallowsTheNextMark_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("cut last line") << QByteArray("sending 555 c7 42 u");
        QTest::newRow("NUL tail") << QByteArray(40, '\0');
        QTest::newRow("cut inside the account") << QByteArray("printed 556 c7");
        QTest::newRow("this version's line cut") << QByteArray("sending 557 t17 c7 42 uX nFil");
    }
    void aTornTailNeverSwallowsTheNextMark()
    {
        QFETCH(QByteArray, tail);
        writeJournal(tail);
        QVERIFY(test::waitFor(PrintJournal::sending({9, kOwn, QStringLiteral("U-9"), QStringLiteral("Jante 17")})));
        PrintJournal::reload(); // the next start
        const QList<PrintJournal::Label> held = PrintJournal::holdInterrupted(kOwn);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held[0].id, 9);
        QCOMPARE(held[0].account, kOwn);
        QCOMPARE(held[0].uuid, QStringLiteral("U-9"));
        QCOMPARE(held[0].name, QStringLiteral("Jante 17"));
        QVERIFY(PrintJournal::ids().isEmpty());
    }

    // A long journal is read once, in one pass: 100,000 held lines start the print run at
    // once, and each label's question is answered from memory. A reading that went back over
    // the lines read for each line (as a search per line does) takes minutes here.
    void aLongJournalIsReadInOnePass()
    {
        constexpr int kLines = 100000;
        QByteArray text;
        text.reserve(kLines * 48);
        const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        for (int i = 0; i < kLines; ++i)
            text += "held " + QByteArray::number(100000 + i) + " t" + now + " c7 42 u nFiltro%20" + QByteArray::number(i)
                + " .\n";
        writeJournal({});
        QFile file(PrintJournal::path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QElapsedTimer started;
        started.start();
        PrintJournal::reload();
        for (int i = 0; i < kLines; ++i)
            QVERIFY(PrintJournal::mayHavePrinted(100000 + i));
        // Generous for a sanitizer build on two busy cores; the reading is a few tens of
        // milliseconds in an optimised one.
        QVERIFY2(started.elapsed() < 10000, qPrintable(QString::number(started.elapsed())));
        QCOMPARE(PrintJournal::linesRead(), kLines);
        QVERIFY(!PrintJournal::mayHavePrinted(99999));
        QVERIFY(PrintJournal::holdInterrupted(kOwn).isEmpty());
    }

    // Labels come and go; the file does not grow with them: it is written whole again from
    // memory now and then, and goes once nothing is left in it.
    void theFileStaysSmall()
    {
        QVERIFY(test::waitFor(PrintJournal::sending({1, kOwn, QStringLiteral("U"), QStringLiteral("Jante")})));
        for (qint64 id = 2; id < 1002; ++id) {
            QVERIFY(test::waitFor(PrintJournal::sending({id, kOwn, QStringLiteral("U"), QStringLiteral("Jante")})));
            PrintJournal::printed(id, kOwn);
            PrintJournal::remove(id, kOwn);
        }
        PrintJournal::waitForWrites();
        QFile file(PrintJournal::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().count('\n') <= 200, "the journal was never written whole again");
        PrintJournal::reload();
        QVERIFY(PrintJournal::mayHavePrinted(1));
        QVERIFY(PrintJournal::ids().isEmpty());
        PrintJournal::notPrinted(1, kOwn);
        PrintJournal::waitForWrites();
        QVERIFY(!QFile::exists(PrintJournal::path()));
    }

    // The journal names the company's labels: it is the desktop user's only, also one an
    // earlier version left readable by others.
    void theFileIsTheUsersOnly_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("a new journal") << false;
        QTest::newRow("an earlier version's") << true;
    }
    void theFileIsTheUsersOnly()
    {
        QFETCH(bool, earlier);
        const auto mode = [](const QString &path) {
            struct stat st
            {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        const QString folder = QFileInfo(PrintJournal::path()).path();
        QDir(folder).removeRecursively();
        if (earlier) {
            QVERIFY(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            writeJournal("held 5 c7 42 u nPneu\n");
            ::chmod(QFile::encodeName(PrintJournal::path()).constData(), 0644);
            PrintJournal::reload();
        }
        QVERIFY(test::waitFor(PrintJournal::sending({9, kOwn, QStringLiteral("U"), QStringLiteral("Jante")})));
        QCOMPARE(mode(PrintJournal::path()), 0600);
        QCOMPARE(mode(folder), 0700);
    }

    // A send of this session is no earlier session's: it is neither held nor printed by hand
    // only while it travels; its outcome decides.
    void aSendInProgressIsNotInterrupted_data()
    {
        QTest::addColumn<bool>("printed");
        QTest::newRow("printed") << true;
        QTest::newRow("not printed") << false;
    }
    void aSendInProgressIsNotInterrupted()
    {
        QFETCH(bool, printed);
        QVERIFY(test::waitFor(PrintJournal::sending({9, kOwn, QStringLiteral("U"), QStringLiteral("Jante")})));
        QCOMPARE(PrintJournal::sendsInProgress(), 1);
        QVERIFY(PrintJournal::holdInterrupted(kOwn).isEmpty());
        QVERIFY(!PrintJournal::mayHavePrinted(9));
        if (printed)
            PrintJournal::printed(9, kOwn);
        else
            PrintJournal::notPrinted(9, kOwn);
        QTRY_COMPARE(PrintJournal::sendsInProgress(), 0); // once the outcome is on the disk
        QCOMPARE(PrintJournal::ids(), printed ? QList<qint64>{9} : QList<qint64>{});
        QVERIFY(!PrintJournal::mayHavePrinted(9));
        // Reported: nothing of it is left.
        PrintJournal::remove(9, kOwn);
        PrintJournal::waitForWrites();
        QVERIFY(!QFile::exists(PrintJournal::path()));
    }
};

QTEST_GUILESS_MAIN(TestPrintJournal)
#include "tst_print_journal.moc"
