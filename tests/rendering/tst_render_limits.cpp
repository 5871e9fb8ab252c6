// The heaviest labels the application accepts (2,000 elements, 20,000 characters a text) on
// each print path's render, under the paths' time limit: every render ends by itself or at
// the limit, with the event loop free all along; the drawing ends once the wait is over; a
// label past an output limit fails at once on the next try, without being drawn again, while
// a time-out is not held against the label.
#include "rendering/canvas_render_limit.h"
#include "rendering/render_failures.h"
#include "rendering/render_scope.h"
#include "rendering/render_within.h"
#include "rendering/template_renderer.h"
#include "support/loop_watch.h"
#include "support/time_limit.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/work_pools.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThreadPool>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

QStringList g_lines;
QMutex g_linesMutex;
void sink(const QString &line)
{
    QMutexLocker lock(&g_linesMutex);
    g_lines << line;
}
bool console(const QString &part)
{
    QMutexLocker lock(&g_linesMutex);
    return !g_lines.filter(part).isEmpty();
}

constexpr double kLabelW = 62;
constexpr double kLabelH = 29;

TemplatePayload payloadOf(const QJsonArray &elements, const QJsonObject &fields)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = kLabelW;
    t.heightMm = kLabelH;
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", elements}};
    p.templateInfo = t;
    p.fields = fields;
    return p;
}

QJsonArray repeated(const QJsonObject &element, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(element);
    return out;
}

// The event loop's budget; the sanitizer build runs the same code several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxGapMs = 200;
#else
constexpr qint64 kMaxGapMs = 50;
#endif

// The render limit here (the print paths' 20 s would make the table take minutes);
// QV_RENDER_LIMIT_MS sets another one, for the figures at the real limit.
std::chrono::milliseconds limit()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QV_RENDER_LIMIT_MS", &ok);
    return std::chrono::milliseconds(ok && ms > 0 ? ms : 2000);
}

// The render of one path; empty on success, else its failure.
QString attempt(const QString &path, const TemplatePayload &payload, qint64 *bytes)
{
    try {
        if (path == u"pdf") {
            *bytes = qv::test::waitFor(
                         renderPdfWithin(limit(), payload, std::nullopt, std::nullopt, false, 0, 0, std::nullopt, std::nullopt))
                         .size();
        } else if (path == u"bitmap") {
            *bytes = qv::test::waitFor(renderCanvasWithin(limit(), payload, 300, std::nullopt, false, 0, 1.5, 1.5, 0, kLabelW))
                         .rgba.size();
        } else {
            *bytes = qv::test::waitFor(renderZplWithin(limit(), payload)).size();
        }
        return QString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

class TstRenderLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        // Fonts once, so the first row measures only itself.
        const TemplatePayload warm = payloadOf({QJsonObject{{"type", "text"}, {"w", 10}, {"h", 5}, {"field", "a"}}},
                                               {{"a", "x"}});
        qv::test::waitFor(TemplateRenderer::renderPdf(warm, std::nullopt, std::nullopt, false, 0, 0));
    }
    void cleanupTestCase() { setConsoleSink(nullptr); }

    void heavyLabels_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonArray>("elements");
        QTest::addColumn<QJsonObject>("fields");

        const QJsonObject text{{"type", "text"}, {"x", 0},       {"y", 0},        {"w", kLabelW},
                               {"h", kLabelH},   {"field", "a"}, {"font_size", 9}};
        const QJsonObject qr{{"type", "barcode"}, {"x", 0}, {"y", 0}, {"w", 29}, {"h", 29}, {"field", "a"}, {"symbology", "QR"}};
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xB5\xF0\x9F\x87\xB9"); // two regional indicators
        const QString digits = QStringLiteral("1234567890").repeated(700);
        const struct
        {
            const char *name;
            QJsonArray elements;
            QJsonObject fields;
        } rows[] = {
            {"10,000 emoji in one text", {text}, {{"a", emoji.repeated(10000)}}},
            {"5,000 flags in one text", {text}, {{"a", flag.repeated(5000)}}},
            {"2,000 texts of 20,000 characters", repeated(text, 2000), {{"a", QStringLiteral("palavra ").repeated(2500)}}},
            {"300 QR codes of 7,000 digits", repeated(qr, 300), {{"a", digits}}},
            {"2,000 QR codes of 7,000 digits", repeated(qr, 2000), {{"a", digits}}},
        };
        for (const auto &row : rows)
            for (const char *path : {"pdf", "bitmap", "zpl"})
                QTest::addRow("%s, %s", row.name, path) << QString::fromLatin1(path) << row.elements << row.fields;
    }

    void heavyLabels()
    {
        QFETCH(QString, path);
        QFETCH(QJsonArray, elements);
        QFETCH(QJsonObject, fields);
        const TemplatePayload payload = payloadOf(elements, fields);
        RenderFailures failures; // this row's own memory
        QElapsedTimer clock;
        qint64 bytes = 0;
        LoopWatch watch;
        clock.start();
        const QString error = attempt(path, payload, &bytes);
        const qint64 tookMs = clock.elapsed();
        const qint64 gap = watch.worstGapMs();
        qInfo().noquote() << QStringLiteral("%1: %2 ms, %3")
                                 .arg(QString::fromUtf8(QTest::currentDataTag()))
                                 .arg(tookMs)
                                 .arg(error.isEmpty() ? QString::number(bytes) + u" bytes"_qs : error);
        QVERIFY2(gap <= kMaxGapMs, qPrintable(QStringLiteral("event loop held %1 ms").arg(gap)));
        // Drawn, or stopped by a limit with a message that says which.
        const bool timedOut = error.contains(u"não ficou pronta em"_qs) || error.contains(u"timed out after"_qs);
        QVERIFY2(error.isEmpty() || timedOut || error.contains(u"; it was not"_qs), qPrintable(error));
        // The drawing ends once the wait is over (at its next check, however busy the machine).
        QThreadPool *labels = WorkPools::pool(WorkPool::label);
        QTRY_VERIFY2_WITH_TIMEOUT(labels->activeThreadCount() == 0, "a render went on drawing after its limit",
                                  int(timeLeftMs()));
        if (error.isEmpty() || timedOut) {
            // A time-out says nothing of the label: nothing is remembered of it.
            QCOMPARE(failures.size(), 0);
            return;
        }
        // The next try fails the same way at once: nothing is drawn again.
        QCOMPARE(failures.size(), 1);
        {
            QMutexLocker lock(&g_linesMutex);
            g_lines.clear();
        }
        LoopWatch again;
        QCOMPARE(attempt(path, payload, &bytes), error);
        QVERIFY(console(u"not rendered again, it failed before: "_qs) || console(u"not drawn again, it failed before: "_qs));
        QCOMPARE(labels->activeThreadCount(), 0);
        QVERIFY(again.worstGapMs() <= kMaxGapMs);
    }

    // The newest memory kept is the current one, whichever goes first (a controller of the next
    // sign-in may be made before the last one goes).
    void newestMemoryIsCurrent()
    {
        auto first = std::make_unique<RenderFailures>();
        auto second = std::make_unique<RenderFailures>();
        QCOMPARE(RenderFailures::current(), second.get());
        first.reset();
        QCOMPARE(RenderFailures::current(), second.get());
        second.reset();
        QCOMPARE(RenderFailures::current(), nullptr);
    }

    // Identical symbols of one label are encoded once a render.
    void identicalSymbolsEncodedOnce()
    {
        RenderScope scope(std::make_shared<RenderStop>(std::chrono::seconds(60)));
        const QString digits = QStringLiteral("1234567890").repeated(700);
        const auto first = RenderScope::barcode(BarcodeKind::QrCode, digits);
        QCOMPARE(RenderScope::barcode(BarcodeKind::QrCode, digits).get(), first.get());
        QVERIFY(RenderScope::barcode(BarcodeKind::Code128, u"A1"_qs).get() != first.get());
        // A value the symbology refuses is refused again, the same way.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RenderScope::barcode(BarcodeKind::Ean13, u"12a"_qs));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RenderScope::barcode(BarcodeKind::Ean13, u"12a"_qs));
    }
};

QTEST_MAIN(TstRenderLimits)
#include "tst_render_limits.moc"
