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
#include <QFile>
#include <QFileInfo>
#include <QtTest>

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
        QTest::addColumn<QByteArray>("journal");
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
    }
    void readsWhatAnEarlierSessionLeft()
    {
        QFETCH(QByteArray, journal);
        QFETCH(QList<qint64>, printed);
        QFETCH(QList<qint64>, mayHavePrinted);
        QFETCH(QList<qint64>, toldNow);
        QFETCH(QString, name);
        writeJournal(journal);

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
