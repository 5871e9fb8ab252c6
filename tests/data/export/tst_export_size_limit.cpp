// An export under a file-size limit (ulimit -f) smaller than its parts file, in a child
// process started as the application starts (this program with --size-limit-child): the
// write past the limit fails as on a full disk, so the process lives on, the export fails
// with its message and leaves neither an export nor its staging folder behind.
#include "data/export/export_service.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "main.h"
#include "platform/preferences.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "ui/screens/splash/splash_controller.h"
#include "utils/app_constants.h"
#include "utils/preference_keys.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/resource.h>

using namespace qv;

namespace {

constexpr const char *childFlag = "--size-limit-child";
const QString kKey = QStringLiteral("size-limit-key");

// The child: the application's start, a local copy whose parts file outgrows the limit, and
// one export into the folder named by the parent. Its last line says how the export ended.
int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::installRealPlugins();
    Preferences::current()->setValue(prefs::isFirstTime.name(), false);
    SplashController::setDelayMs(600000);
    auto host = std::make_unique<QWidget>();
    test::waitFor(qv::main(host.get()));

    LocalDb &db = *test::waitFor(LocalDb::open(kKey));
    ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
    db.transaction([&] {
        for (int i = 1; i <= 400; ++i)
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, tag, dsc) VALUES(?, ?, ?)"),
                       {i, QStringLiteral("T%1").arg(i), QString(400, QLatin1Char('d'))});
    });

    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    QString outcome;
    try {
        const ExportSummary s = test::waitFor(getIt().get<ExportService>().run(qEnvironmentVariable("QV_CHILD_FOLDER")));
        outcome = QStringLiteral("exported ") + s.path;
    } catch (const AppError &e) {
        outcome = QStringLiteral("failed ") + e.text();
    }
    std::printf("\n%s\n", outcome.toUtf8().constData());
    std::fflush(stdout);

    host.reset();
    Controllers::instance().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppConstants::navigatorKey().root = nullptr;
    ReadWorker::reset();
    test::waitFor(LocalDb::close());
    getIt().reset();
    test::resetApp();
    return 0;
}

} // namespace

class TstExportSizeLimit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportFailsAndTheProcessLivesOn()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("exports"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_CHILD_FOLDER"), folder);
        // No peer is needed: the start's update check and platform address lead nowhere.
        env.insert(QStringLiteral("QV_UPDATE_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("QV_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childFlag)});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(4000).constData());
        const QList<QByteArray> lines = output.trimmed().split('\n');
        QVERIFY2(lines.last().startsWith("failed FileSystemException: Cannot write file, path = '"), lines.last().constData());
        QVERIFY2(lines.last().contains("/pecas.csv' (File too large)"), lines.last().constData());
        // Nothing of the run is left: no export, no staging folder.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], childFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TstExportSizeLimit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_export_size_limit.moc"
