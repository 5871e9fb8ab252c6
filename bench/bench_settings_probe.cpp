// B-probe: the settings screen against 20 queues of a private cupsd, from showing the screen
// to the list with every queue's kind and the selected queue's sizes, against the peer: the
// same spooler commands and description-file reads run back to back by a shell script in the
// same run. Also: when the screen first paints (it must before the probe ends) and the longest
// stall of the event loop (a 5 ms timer) while the probe runs.
#include "platform/preferences.h"
#include "rendering/ppd_reader.h"
#include "sp_util.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "ui/screens/settings/settings_view.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace qv;

namespace {

// runScreen also checks the number of kinds against this.
constexpr int kQueues = 20;
// Odd, so the median is a real middle value: index 7 / 2 = 3 of 0 to 6.
constexpr int kRounds = 7;

void quiet(const QString &) {}

// Remembers when the watched widget first painted.
class PaintWatch : public QObject
{
public:
    // Not owned. It has to be set and started before the watched widget gets its first paint
    // event.
    QElapsedTimer *clock = nullptr;
    // Stays -1 until a paint is seen; runScreen polls it for that.
    double firstPaintMs = -1;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A filter sees the event before the widget does, so this is the moment painting begins.
        // The event is then passed on, or the widget would not paint.
        if (e->type() == QEvent::Paint && firstPaintMs < 0)
            firstPaintMs = double(clock->nsecsElapsed()) / 1e6;
        return QObject::eventFilter(o, e);
    }
};

// Needs at least one value. Sorts its own copy, so the caller's list keeps the order of the
// rounds.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

struct Round
{
    // All but stallMs count from the start of the round's clock; stallMs is the longest gap
    // between two ticks.
    double doneMs = 0, probeMs = 0, paintMs = 0, stallMs = 0, buildMs = 0;
};

// Builds a new view each time, so a round includes construction as well as the probe. The flags
// and times are locals that the signal handlers write while the loop below processes events.
Round runScreen()
{
    QElapsedTimer clock;
    double last = 0, stall = 0;
    QTimer tick;
    tick.setInterval(5);
    bool painted = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        // From the first paint on: the screen is up and the probe runs behind it.
        if (painted)
            stall = std::max(stall, now - last);
        last = now;
    });
    PaintWatch watch;
    watch.clock = &clock;
    Round r;
    // Started before the view is constructed, so building it counts in every later time.
    clock.start();
    tick.start();
    auto view = std::make_unique<SettingsView>();
    view->installEventFilter(&watch);
    view->resize(1100, 900);
    view->show();
    r.buildMs = double(clock.nsecsElapsed()) / 1e6;
    bool applied = false, caps = false;
    // Connected before the loop below runs, so signals delivered through it are caught.
    QObject::connect(view.get(), &SettingsView::printersApplied, [&] {
        applied = true;
        r.probeMs = double(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(view.get(), &SettingsView::capsApplied, [&] { caps = true; });
    QElapsedTimer limit;
    limit.start();
    // The two signals may come in either order. After 30 s the round is given up, so a screen that
    // never finishes cannot hang the run.
    while (!(applied && caps) && limit.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!painted && watch.firstPaintMs >= 0) {
            painted = true;
            // Starts the gap afresh at the first paint. With no tick since 0 and a paint at 80 ms,
            // the next tick at 85 ms would otherwise count building the screen as an 85 ms stall.
            last = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    r.doneMs = double(clock.nsecsElapsed()) / 1e6;
    tick.stop();
    r.paintMs = watch.firstPaintMs;
    r.stallMs = stall;
    // An incomplete round is named on stderr, but its times still enter the medians.
    if (view->kinds().size() != kQueues || !view->caps())
        std::fprintf(stderr, "screen did not finish: %lld kinds\n", (long long)view->kinds().size());
    return r;
}

// The time includes starting the shell and each command in the script, up to a limit of 60 s.
double runShell(const QString &script)
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    p.waitForFinished(60000);
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication, which picks its platform plugin when constructed; no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConsoleSink(&quiet);

    test::CaptureListener spool;
    test::TestCupsd cupsd;
    QString error;
    if (!spool.listen() || !cupsd.start(&error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 1;
    }
    QStringList names;
    for (int i = 0; i < kQueues; ++i) {
        // The three models take turns: 7 queues each of the first two and 6 of the third.
        const QString model = i % 3 == 0 ? test::TestCupsd::brotherQl800Model()
            : i % 3 == 1                 ? test::TestCupsd::zebraZplModel()
                                         : test::TestCupsd::genericModel();
        // Padded to two digits, so 7 gives Fila_07. The script below uses the first name unquoted,
        // so names must stay free of spaces and shell characters.
        const QString name = QStringLiteral("Fila_%1").arg(i, 2, 10, QLatin1Char('0'));
        if (!cupsd.addQueue(name, model, spool.uri(), &error)) {
            std::fprintf(stderr, "queue: %s\n", qPrintable(error));
            return 1;
        }
        cupsd.run(QStringLiteral("/usr/sbin/lpadmin"),
                  {QStringLiteral("-p"), name, QStringLiteral("-D"), QStringLiteral("Impressora %1 do armazém").arg(i)});
        names.append(name);
    }
    test::installRealPlugins();
    test::waitFor(SpUtil::getInstance());
    // Selects the queue whose sizes the screen reads; the script asks lpoptions for the same one.
    Preferences::current()->setValue(prefs::printerName.name(), names.first());

    // The peer: the commands the screen runs, and the description files it reads.
    QString script = QStringLiteral("export LC_ALL=C LANG=C\n/usr/bin/lpstat -p >/dev/null\n/usr/bin/lpstat -l -p >/dev/null\n");
    const QString ppdDir = PpdReader::folders().first();
    // Reads at most 64 KiB of each file. With the two lpstat calls and lpoptions, the script runs
    // 2 + 20 + 1 = 23 commands.
    for (const QString &n : names)
        script += QStringLiteral("head -c 65536 '%1%2.ppd' >/dev/null\n").arg(ppdDir, n);
    script += QStringLiteral("/usr/bin/lpoptions -p %1 -l >/dev/null\n").arg(names.first());

    runScreen(); // warm-up, both
    runShell(script);
    QList<double> ours, shell, probe, paint, stall, build;
    // Screen and shell alternate, so a slow spell of the machine tends to fall on both.
    for (int i = 0; i < kRounds; ++i) {
        const Round r = runScreen();
        ours.append(r.doneMs);
        probe.append(r.probeMs);
        paint.append(r.paintMs);
        stall.append(r.stallMs);
        build.append(r.buildMs);
        shell.append(runShell(script));
    }
    // The ratio is taken between the two medians, not per round: 130 ms against 100 ms prints
    // 1.30x.
    const double o = median(ours), s = median(shell);
    std::printf("B-probe (%d queues, median of %d)\n", kQueues, kRounds);
    std::printf("  settings screen to kinds + sizes: %8.1f ms\n", o);
    std::printf("  shell, same commands back to back: %7.1f ms\n", s);
    std::printf("  ratio: %.2fx (goal <= 1.3x)\n", o / s);
    // Also compares medians, so "yes" does not say that each single round painted first.
    std::printf("  first paint at %.1f ms, probe applied at %.1f ms (paints first: %s)\n", median(paint), median(probe),
                median(paint) < median(probe) ? "yes" : "no");
    std::printf("  building and showing the screen (one stall): %.1f ms (worst round %.1f ms)\n", median(build),
                *std::max_element(build.begin(), build.end()));
    std::printf("  longest UI stall after the first paint: %.1f ms (worst round %.1f ms; goal <= 50 ms)\n", median(stall),
                *std::max_element(stall.begin(), stall.end()));
    // The goals are only printed; missing one does not change the exit code.
    return 0;
}
