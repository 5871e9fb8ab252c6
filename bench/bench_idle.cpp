// B-idle: what an idle, signed-in main window costs. The real shell against the sample platform,
// each screen shown in turn and left alone for a window of time: the process's CPU time (all
// threads) as a share of one core and its context switches per second (the wake-ups), beside
// the repaint passes, paints and timer events the event loop delivered (a pass: one repaint of a
// window, however many widgets it paints; each costs a wake-up, a flush and a round trip to the
// X server, whatever it draws). Then a compressed working day (many
// floating notices and snack bars shown and gone, notifications arriving in real time,
// synchronisations, tab changes) and every screen measured again: what is left over shows as a
// higher idle cost afterwards. Under X11 the window is also measured unmapped by another client
// (xdotool), as when it is on another desktop; on every platform hidden and minimised.
//
// The peer: a plain Qt program (idle_floor, beside this one) that turns one 72 px and one 26 px
// image at 25 frames a second with update() of their two rectangles, on the same display. It
// runs only in windows of its own, one before each screen and one after the last (stopped
// otherwise), and each screen's cost is printed as a ratio to the mean of the two floor windows
// around it: every screen should cost at most 1.5 times the floor, and the window out of sight
// at most 0.3 % of a core, before the working day and after it. The load average is printed
// with each table: the figures are only as good as the machine is quiet.
//
//   bench_idle [seconds per screen]      (or QV_IDLE_SECONDS; default 60)
//   QV_IDLE_DAY=0                        skip the working day
//   QV_IDLE_SCREENS=history,stats        only these screens (home, queue, backups, parts, vehicles,
//                                        templates, history, stats, settings)
//   QV_IDLE_HERO=0..3                    the logos' variant for the run (laserScan, tachometer,
//                                        gearMesh, alloyWheel; else the run's own draw)
//   QV_IDLE_TRACE=1                      per screen, the busiest paint and timer receivers
//                                        and the animations still running
//
// Runs with the test plug-ins (real preference store and keychain): start it under
// tests/support/harness, with QT_QPA_PLATFORM=offscreen or a DISPLAY (e.g. Xvfb). The
// offscreen platform never unmaps a window.
#include "data/network/login_model.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "ui/design/ai_logo.h"
#include "ui/design/ai_logo_frames.h"
#include "ui/design/qv_loop_clock.h"
#include "ui/frame_fixture.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_content_area.h"
#include "utils/app_constants.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace qv;

namespace {

void quiet(const QString &) {}

int g_hero = 0; // QV_IDLE_HERO's variant, drawn for the run

struct Usage
{
    double cpuSecs = 0;
    long switches = 0;
};

Usage usage()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6,
            r.ru_nvcsw + r.ru_nivcsw};
}

// Paint and timer events as the event loop delivers them, by the receiver's class.
class EventCounter : public QObject
{
public:
    int passes = 0;
    int paints = 0;
    int timers = 0;
    bool byReceiver = false; // the busiest receivers too (costs a little per event)
    QHash<QString, int> paintsBy, timersBy;

    void clear()
    {
        passes = paints = timers = 0;
        paintsBy.clear();
        timersBy.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType()) {
            ++passes;
        } else if (event->type() == QEvent::Paint) {
            ++paints;
            if (byReceiver)
                ++paintsBy[QString::fromLatin1(watched->metaObject()->className()) + u'#' + watched->objectName()];
        } else if (event->type() == QEvent::Timer) {
            ++timers;
            if (byReceiver)
                ++timersBy[QString::fromLatin1(watched->metaObject()->className())
                           + (watched->parent() ? u" of "_qs + QString::fromLatin1(watched->parent()->metaObject()->className())
                                                : QString())];
        }
        return false;
    }
};

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lets the loop run undisturbed: one wait of its own, no polling of ours.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList runningAnimations()
{
    QStringList out;
    QObjectList roots;
    for (QWidget *w : QApplication::topLevelWidgets())
        roots << w;
    roots << qApp;
    for (QObject *root : std::as_const(roots))
        for (QAbstractAnimation *a : root->findChildren<QAbstractAnimation *>())
            if (a->state() == QAbstractAnimation::Running)
                out << QStringLiteral("%1 of %2")
                           .arg(QString::fromLatin1(a->metaObject()->className()),
                                a->parent() ? QString::fromLatin1(a->parent()->metaObject()->className()) : QStringLiteral("-"));
    return out;
}

// The loop clocks running, by the widget they drive (and whether any of it is on screen).
QStringList runningClocks()
{
    QStringList out;
    for (QWidget *w : QApplication::topLevelWidgets())
        for (QvLoopClock *c : w->findChildren<QvLoopClock *>())
            if (c->isRunning())
                if (auto *widget = qobject_cast<QWidget *>(c->parent()))
                    out << QStringLiteral("%1 (%2 ms%3)")
                               .arg(QString::fromLatin1(widget->metaObject()->className()))
                               .arg(c->periodMs())
                               .arg(widget->visibleRegion().isEmpty() ? u", out of view"_qs : QString());
    return out;
}

QString top(const QHash<QString, int> &by, double secs)
{
    QList<QPair<int, QString>> v;
    for (auto it = by.begin(); it != by.end(); ++it)
        v.append({it.value(), it.key()});
    std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList parts;
    for (int i = 0; i < std::min<int>(4, v.size()); ++i)
        parts << QStringLiteral("%1 %2/s").arg(v[i].second).arg(v[i].first / secs, 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

struct Row
{
    QString name;
    double cpuPct = 0, switchesPerSec = 0, passesPerSec = 0, paintsPerSec = 0, timersPerSec = 0;
    double floorPct = 0; // the floor program's cost around this window (0: not measured)
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 2);
}

// The plain Qt program every screen is measured against, stopped but for its own windows.
class FloorProgram
{
public:
    ~FloorProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGCONT);
        m_process.closeWriteChannel(); // the end of its input ends it
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    bool start(const QString &program)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {});
        if (!m_process.waitForStarted(10000) || readLine() != "ready")
            return false;
        spin(1000); // its first paints
        ::kill(pid_t(m_process.processId()), SIGSTOP);
        return true;
    }

    // Its CPU time as a share of one core over a window of seconds.
    double measure(int seconds)
    {
        ::kill(pid_t(m_process.processId()), SIGCONT);
        spin(1000); // the frames it owes from its stop, then its own pace
        const double a = cpuSecs();
        QElapsedTimer wall;
        wall.start();
        idle(seconds * 1000);
        const double b = cpuSecs();
        const double secs = wall.nsecsElapsed() / 1e9;
        ::kill(pid_t(m_process.processId()), SIGSTOP);
        return 100 * (b - a) / secs;
    }

private:
    QByteArray readLine()
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 30000)
            m_process.waitForReadyRead(1000);
        return m_process.readLine().trimmed();
    }
    double cpuSecs()
    {
        m_process.write("usage\n");
        const QList<QByteArray> words = readLine().split(' ');
        return words.size() >= 2 && words[0] == "usage" ? words[1].toDouble() : 0.0;
    }

    QProcess m_process;
};

Row measure(const QString &name, int seconds, EventCounter &events, bool trace)
{
    events.clear();
    const Usage a = usage();
    QElapsedTimer wall;
    wall.start();
    idle(seconds * 1000);
    const Usage b = usage();
    const double secs = wall.nsecsElapsed() / 1e9;
    Row row{name,
            100 * (b.cpuSecs - a.cpuSecs) / secs,
            (b.switches - a.switches) / secs,
            events.passes / secs,
            events.paints / secs,
            events.timers / secs};
    if (trace) {
        std::printf("  [%s] paints: %s\n", qPrintable(name), qPrintable(top(events.paintsBy, secs)));
        std::printf("  [%s] timers: %s\n", qPrintable(name), qPrintable(top(events.timersBy, secs)));
        std::printf("  [%s] running animations: %s\n", qPrintable(name), qPrintable(runningAnimations().join(u", "_qs)));
        std::printf("  [%s] running loop clocks: %s\n", qPrintable(name), qPrintable(runningClocks().join(u", "_qs)));
    }
    return row;
}

void printTable(const char *title, const QList<Row> &rows)
{
    std::printf("\n%s (load %s)\n", title, qPrintable(loadAverage()));
    std::printf("  %-22s %10s %10s %9s %14s %10s %10s %10s\n", "screen", "CPU %", "floor %", "x floor", "switches/s", "passes/s",
                "paints/s", "timers/s");
    for (const Row &r : rows) {
        const QByteArray floor = r.floorPct > 0 ? QByteArray::number(r.floorPct, 'f', 2) : QByteArrayLiteral("-");
        const QByteArray ratio = r.floorPct > 0 ? QByteArray::number(r.cpuPct / r.floorPct, 'f', 2) : QByteArrayLiteral("-");
        std::printf("  %-22s %10.2f %10s %9s %14.1f %10.1f %10.1f %10.1f\n", qPrintable(r.name), r.cpuPct, floor.constData(),
                    ratio.constData(), r.switchesPerSec, r.passesPerSec, r.paintsPerSec, r.timersPerSec);
    }
    std::fflush(stdout);
}

const char *const kTabWords[] = {"home", "queue", "backups", "parts", "vehicles", "templates", "history", "stats", "settings"};

QString tabName(QvTab tab) { return trKey(tabTitleKey(tab)); }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConsoleSink(&quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("qv.*=false"));
    int seconds = argc > 1 ? atoi(argv[1]) : qEnvironmentVariableIntValue("QV_IDLE_SECONDS");
    if (seconds <= 0)
        seconds = 60;
    const bool day = qgetenv("QV_IDLE_DAY") != "0";
    const bool trace = qEnvironmentVariableIntValue("QV_IDLE_TRACE") > 0;

    if (const QByteArray hero = qgetenv("QV_IDLE_HERO"); !hero.isEmpty()) {
        g_hero = hero.toInt();
        resetSessionHeroLogoVariantForTests([] { return g_hero; });
    }
    const char *const heroNames[] = {"laserScan", "tachometer", "gearMesh", "alloyWheel"};

    SamplePlatform platform;
    if (!platform.start()) {
        std::fprintf(stderr, "sample platform: %s\n", qPrintable(platform.errorString()));
        return 1;
    }
    platform.exportEnvironment();

    test::Frame frame;
    frame.boot(true);
    frame.mount(QSize(1280, 800));
    setTestToken(platform.operatorToken());
    test::waitFor(setUser(LoginModel::fromJson(
        QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}, {"print_ping_time", 0}}}})));
    AppShell::install();
    frame.nav()->offAllNamed(QStringLiteral("/HomeScreen"));
    auto *shell = qobject_cast<AppShell *>(frame.nav()->currentView());
    auto *ctrl = Controllers::instance().find<AppShellController>();
    if (!shell || !ctrl) {
        std::fprintf(stderr, "the shell did not open\n");
        return 1;
    }
    // A first synchronisation fills the local copy; the idle window starts after it.
    spin(1000);
    if (auto *sync = getIt().find<SyncService>())
        test::waitFor(sync->syncParts());

    FloorProgram floor;
#ifdef QV_IDLE_FLOOR
    const QString floorProgram = QStringLiteral(QV_IDLE_FLOOR);
#else
    const QString floorProgram;
#endif
    const bool withFloor = !floorProgram.isEmpty() && floor.start(floorProgram);
    if (!withFloor)
        std::fprintf(stderr, "the floor program did not start: no ratios\n");

    EventCounter events;
    events.byReceiver = trace;
    app.installEventFilter(&events);
    const QString platformName = QGuiApplication::platformName();
    std::printf("B-idle: %d s per screen, platform %s, window %dx%d, logo %s, %d cores, load %s\n", seconds,
                qPrintable(platformName), frame.host->width(), frame.host->height(),
                heroNames[sessionHeroCandidates().indexOf(sessionHeroLogoVariant())], QThread::idealThreadCount(),
                qPrintable(loadAverage()));

    auto everyScreen = [&](const char *title) {
        QList<Row> rows;
        const QStringList only = qEnvironmentVariable("QV_IDLE_SCREENS").split(u',', Qt::SkipEmptyParts);
        // Floor, screen, floor, screen, ..., floor: each screen between two floor windows.
        QList<double> floors;
        if (withFloor)
            floors << floor.measure(seconds);
        for (QvTab tab : kAllTabs) {
            if (!only.isEmpty() && !only.contains(QString::fromLatin1(kTabWords[int(tab)])))
                continue;
            ctrl->select(tab);
            spin(3000); // the fade, the screen's own loading
            rows << measure(tabName(tab), seconds, events, trace);
            if (withFloor) {
                floors << floor.measure(seconds);
                rows.last().floorPct = (floors[floors.size() - 2] + floors.last()) / 2;
            }
        }
        printTable(title, rows);
        if (withFloor && !rows.isEmpty()) {
            const auto worst = std::max_element(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
                return a.cpuPct / a.floorPct < b.cpuPct / b.floorPct;
            });
            std::printf("  every screen at most 1.5 x the floor: %s (the most: %s, %.2f x)\n",
                        worst->cpuPct / worst->floorPct <= 1.5 ? "yes" : "NO", qPrintable(worst->name),
                        worst->cpuPct / worst->floorPct);
        }
        // The logos' loop frames the application keeps from one screen to the next.
        if (const AiLogoFrames *frames = AiLogoFrames::current()) {
            QStringList loops;
            for (const AiLogoFrames::Key &key : frames->keys())
                loops << QStringLiteral("%1 px x%2 (%3 frames, %4 MB)")
                             .arg(key.size)
                             .arg(key.dpr)
                             .arg(key.count)
                             .arg(key.bytes() / 1e6, 0, 'f', 2);
            std::printf("  logo frames kept: %d loops, %.2f MB rendered of %.2f MB at most: %s\n", frames->loops(),
                        frames->renderedBytes() / 1e6, frames->boundBytes() / 1e6, qPrintable(loops.join(u", "_qs)));
        }
        std::fflush(stdout);
    };
    auto hiddenWindow = [&](const char *title) {
        QList<Row> rows;
        ctrl->select(QvTab::history); // the animated logo of the empty history
        spin(3000);
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (platformName == u"xcb"_qs && !xdotool.isEmpty()) {
            const QString id = QString::number(frame.host->winId());
            QProcess::execute(xdotool, {QStringLiteral("windowunmap"), id});
            spin(1000);
            rows << measure(QStringLiteral("history, unmapped"), seconds, events, trace);
            QProcess::execute(xdotool, {QStringLiteral("windowmap"), id});
            spin(1000);
        }
        frame.host->hide();
        spin(1000);
        rows << measure(QStringLiteral("history, hidden"), seconds, events, trace);
        frame.host->show();
        spin(1000);
        frame.host->showMinimized();
        spin(1000);
        rows << measure(QStringLiteral("history, minimised"), seconds, events, trace);
        frame.host->showNormal();
        spin(1000);
        rows << measure(QStringLiteral("history, shown again"), seconds, events, trace);
        printTable(title, rows);
        double most = 0;
        for (const Row &r : std::as_const(rows))
            if (!r.name.endsWith(u"shown again"_qs))
                most = std::max(most, r.cpuPct);
        std::printf("  out of sight at most 0.3 %% of a core: %s (the most: %.2f %%)\n", most <= 0.3 ? "yes" : "NO", most);
        std::fflush(stdout);
    };

    everyScreen("idle, signed in");
    hiddenWindow("idle, window out of sight");

    if (day) {
        // The day: notices, snack bars, notifications, syncs and tab changes, compressed.
        QElapsedTimer t;
        t.start();
        UiNotices *ui = UiNotices::current();
        for (int round = 0; round < 60; ++round) {
            if (ui) {
                FloatingNotice notice;
                notice.title = QStringLiteral("Etiqueta impressa");
                notice.message = QStringLiteral("Farol dianteiro esquerdo %1").arg(round);
                notice.durationMs = 400 + 37 * (round % 9);
                notice.atBottom = round % 2 == 0;
                ui->showFloatingNotice(notice);
                SnackBarNotice bar;
                bar.message = QStringLiteral("A impressora não respondeu (%1)").arg(round);
                bar.durationMs = 300 + 53 * (round % 7);
                ui->showSnackBar(shell, bar);
            }
            if (round % 3 == 0)
                AppConstants::showSnackBar(QStringLiteral("Falhou; tentar de novo?"), shell, [] {});
            if (round % 4 == 0)
                platform.sendNotification(QJsonObject{{"title", QStringLiteral("Aviso %1").arg(round)},
                                                      {"message", QStringLiteral("Nova peça em stock")}});
            if (round % 10 == 0)
                if (auto *sync = getIt().find<SyncService>())
                    (void)sync->syncParts();
            ctrl->select(kAllTabs[round % kAllTabs.size()]);
            spin(250);
        }
        if (auto *sync = getIt().find<SyncService>())
            while (sync->status().running())
                spin(100);
        spin(8000); // every notice's time runs out
        std::printf("\nthe day: 60 rounds in %.1f s\n", t.elapsed() / 1000.0);
        everyScreen("idle, signed in, after the day");
        hiddenWindow("idle, window out of sight, after the day");
    }

    app.removeEventFilter(&events);
    frame.teardown();
    return 0;
}
