// The optional print log.
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/print_log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace qv;

namespace {

// Shared by the whole program: captureConsole() appends to it and init() empties it, so a test
// sees only the lines written since its own start.
QStringList g_console;
void captureConsole(const QString &line) { g_console << line; }

QByteArray readLog()
{
    QFile f(PrintLog::filePath());
    // A file that cannot be opened also gives empty bytes, so an empty result does not by itself
    // show that the log exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstPrintLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setConsoleSink(&captureConsole); }
    void init()
    {
        g_console.clear();
        PrintLog::resetForTests();
        // Removing a link deletes the link and not its target, so a name left by the link or hard
        // link tests cannot reach the next one.
        QFile::remove(PrintLog::filePath());
        PrintLog::setEnabled(false);
    }

    void offWritesNothing()
    {
        QVERIFY(!PrintLog::isEnabled());
        PrintLog::write(u"tpm"_qs, u"hello"_qs);
        QVERIFY(g_console.isEmpty());
        QVERIFY(!QFile::exists(PrintLog::filePath()));
    }

    void onAppendsLines()
    {
        PrintLog::setEnabled(true);
        PrintLog::write(u"tpm"_qs, u"route: zebra"_qs);
        PrintLog::write(u"brother-usb"_qs, u"sent 1234 bytes — ok"_qs);
        QCOMPARE(g_console, (QStringList{u"[tpm] route: zebra"_qs, u"[brother-usb] sent 1234 bytes — ok"_qs}));
        // Two records that each end in a newline split into three parts, the last one empty. A
        // missing final newline would give two.
        const QStringList lines = QString::fromUtf8(readLog()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(2).isEmpty());
        // The file record starts with a time stamp that the console line lacks. The lazy first
        // group stops at the first "] ", so brackets later in the message stay in the second
        // group.
        const QRegularExpression record(u"^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[(.+?)\\] (.*)$"_qs);
        const auto first = record.match(lines.at(0));
        const auto second = record.match(lines.at(1));
        QVERIFY(first.hasMatch() && second.hasMatch());
        QCOMPARE(first.captured(1), u"tpm"_qs);
        QCOMPARE(second.captured(1), u"brother-usb"_qs);
        QCOMPARE(second.captured(2), u"sent 1234 bytes — ok"_qs);
        struct stat st
        {};
        QCOMPARE(::stat(QFile::encodeName(PrintLog::filePath()).constData(), &st), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the
        // owner, nothing for others.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // A link planted at the log's name is not followed: the target stays untouched.
    void plantedLinkRefused()
    {
        const QString target = QDir::tempPath() + u"/victim.txt"_qs;
        QFile::remove(target);
        {
            // The inner scope closes the file, which flushes "keep" to disk before the log is
            // written.
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep\n");
        }
        // Creating the link fails if the name is taken, so this relies on init() having removed
        // the log.
        QVERIFY(QFile::link(target, PrintLog::filePath()));
        PrintLog::setEnabled(true);
        PrintLog::write(u"tpm"_qs, u"hello"_qs);
        QCOMPARE(g_console, QStringList{u"[tpm] hello"_qs}); // the console still gets it
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep\n"));
        QFile::remove(PrintLog::filePath());
    }

    // A second name for the file (a hard link someone made) is refused as well.
    void hardLinkedFileRefused()
    {
        {
            QFile f(PrintLog::filePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString other = QDir::tempPath() + u"/other-name.log"_qs;
        QFile::remove(other);
        // The file now has two names. The call fails on an existing name, hence the removal just
        // before.
        QCOMPARE(::link(QFile::encodeName(PrintLog::filePath()).constData(), QFile::encodeName(other).constData()), 0);
        PrintLog::setEnabled(true);
        PrintLog::write(u"tpm"_qs, u"hello"_qs);
        QCOMPARE(readLog(), QByteArray());
        QFile::remove(other);
    }
};

QTEST_GUILESS_MAIN(TstPrintLog)
#include "tst_print_log.moc"
