// B-photos: a photo download run of resolved sources from the sample platform over loopback
// (first run with the platform generating each picture, then a second run of the same
// photos), beside `curl --parallel --parallel-max 8` fetching the same URLs in the same run.
// Prints photos per second, the ratio, and the longest stall of the event loop during our run.
//
//   bench_photos [photos=20000]
// QV_BENCH_MEMSEC_OFF turns memory security off for ours (on as the application has it).
#include "bench_support.h"
#include "data/images/image_cache_service.h"
#include "data/local/local_db.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace qv;

namespace {

void quiet(const QString &) {}

struct Figure
{
    double seconds = 0;
    qint64 maxStallMs = 0;
    int done = 0;
};

Figure ourRun(ImageCacheService &cache)
{
    QElapsedTimer clock, gap;
    qint64 maxStall = 0;
    QTimer probe;
    probe.setInterval(5);
    gap.start();
    QObject::connect(&probe, &QTimer::timeout, [&] { maxStall = std::max(maxStall, gap.restart()); });
    probe.start();
    clock.start();
    test::waitFor(cache.runDownload());
    Figure f;
    f.seconds = clock.elapsed() / 1000.0;
    f.maxStallMs = maxStall;
    f.done = cache.progress().done;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toUtf8());
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 20000;
    setConsoleSink(&quiet);

    SamplePlatform platform(SamplePlatform::Options{1, 10, 2});
    if (!platform.start()) {
        std::fprintf(stderr, "sample platform: %s\n", qPrintable(platform.errorString()));
        return 1;
    }
    platform.exportEnvironment();
    bench::useMemorySecurity();
    LocalDb *db = test::waitFor(LocalDb::open(QStringLiteral("bench-photos")));
    QStringList urls;
    db->transaction([&] {
        for (int i = 1; i <= n; ++i) {
            const QString src = platform.baseUrl() + QStringLiteral("/photos/stk/%1_1.png").arg(i);
            const QString copy = platform.baseUrl() + QStringLiteral("/storage/stk/%1_1.png").arg(i);
            urls << copy;
            db->execute(QStringLiteral("INSERT INTO qv_l_stk (sid, img, imgs) VALUES (?, ?, NULL)"), {i, src});
            db->execute(QStringLiteral("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, wasabi_url, thumbnail, "
                                       "attempts, state) VALUES (?, 'stock', ?, ?, '', 0, 'resolved')"),
                        {src, i, copy});
        }
    });

    ImageCacheService cache;
    const Figure first = ourRun(cache);
    if (first.done != n)
        std::fprintf(stderr, "first run fetched %d of %d\n", first.done, n);
    test::waitFor(cache.deleteAll());
    const Figure second = ourRun(cache);
    const QString folder = ImageCacheService::getFolder();
    int onDisk = 0;
    for (const QFileInfo &info : QDir(folder + "/stock").entryInfoList(QDir::Files))
        onDisk += info.size() > 0 ? 1 : 0;

    // curl on the same URLs, 8 at a time, into files of its own.
    QTemporaryDir out;
    QFile config(out.filePath("urls.cfg"));
    config.open(QIODevice::WriteOnly);
    for (int i = 0; i < urls.size(); ++i)
        config.write(QStringLiteral("url = \"%1\"\noutput = \"%2/%3.png\"\n").arg(urls[i], out.path()).arg(i).toUtf8());
    config.close();
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("/usr/bin/curl"), {"--parallel", "--parallel-max", "8", "-s", "-K", config.fileName()});
    curl.waitForFinished(-1);
    const double curlSeconds = clock.elapsed() / 1000.0;
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl exited with %d\n", curl.exitCode());

    const double ours = n / second.seconds;
    const double oursFirst = n / first.seconds;
    const double peer = n / curlSeconds;
    std::printf("B-photos: %d photos over loopback (%d on disk after the run)\n", n, onDisk);
    std::printf("  runDownload, first run : %8.0f photos/s (%.2f s), longest event-loop stall %lld ms\n", oursFirst,
                first.seconds, static_cast<long long>(first.maxStallMs));
    std::printf("  runDownload, second run: %8.0f photos/s (%.2f s), longest event-loop stall %lld ms\n", ours, second.seconds,
                static_cast<long long>(second.maxStallMs));
    std::printf("  curl --parallel-max 8  : %8.0f photos/s (%.2f s)\n", peer, curlSeconds);
    std::printf("  ratio (second run / curl): %.2f (goal >= 0.80)\n", ours / peer);
    test::waitFor(LocalDb::close());
    return 0;
}
