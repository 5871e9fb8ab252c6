// Per-label render time for a typical part label (the legacy 62 × 100 mm layout with all its
// fields and a Code 128 barcode): PDF, bitmap at 300 dpi and ZPL, median of 200 renders each.
// The peer is the goal for this machine kind: PDF 15 ms, bitmap 10 ms, ZPL 0.5 ms.
//
//   bench_label_render [--write DIR]   also writes label.pdf, label.png and label.zpl to DIR
#include "rendering/legacy_template_adapter.h"
#include "rendering/template_canvas_renderer.h"
#include "rendering/template_renderer.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qv;

namespace {

// Takes the whole path a stored label would: JSON through the legacy adapter to a payload. The
// adapter's result is dereferenced without a test, so the JSON must stay one it accepts.
TemplatePayload typicalLabel()
{
    const QByteArray json = R"({"printer_type":"b1","labels":{
        "part_name":"Farol dianteiro esquerdo","part_price":"120,00 €",
        "vehicle_model_name":"Renault Clio IV 1.5 dCi","vehicle_year":"2016",
        "vehicle_variants_name":"Dynamique S","vehicle_engine":"K9K 608",
        "state":"Usado","condition":"Bom estado",
        "reference_codes":["260605108R","89908845","7701061020"],
        "part_description":"Farol completo com motor de regulação, sem lâmpadas.",
        "location":"A-12-03","quantity":"1","parts_internal_id":"P-000123456"}})";
    TemplatePayload p = *LegacyTemplateAdapter::adapt(QJsonDocument::fromJson(json).object());
    // Height and layout are replaced together and must agree on 100 mm; the printed heading
    // repeats the size as fixed text.
    p.templateInfo->heightMm = 100;
    p.templateInfo->layoutJson = LegacyTemplateAdapter::legacyLayoutJson(62, 100);
    return p;
}

// Sorts its own copy, so the caller's samples keep their order. For an even count it takes the
// upper of the two middle values: 200 samples give index 100, the 101st smallest. It needs at
// least one sample.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times a plain call only. The PDF and bitmap renders are awaited, which has to happen in the
// coroutine's own body, so run() times those in loops of its own and only ZPL comes through here.
template<typename F>
double timeMs(int runs, F &&f)
{
    std::vector<double> ms;
    ms.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

// The directory is taken by value so that the coroutine keeps its own copy across every
// suspension.
QCoro::Task<void> run(QString writeDir)
{
    const TemplatePayload label = typicalLabel();
    constexpr int kRuns = 200;

    // Declared outside the loops because each render overwrites the last, and the final ones are
    // what --write saves.
    QByteArray pdf;
    CanvasRasterResult bitmap;
    QString zpl;
    // Warm-up: fonts registered, caches filled.
    pdf = co_await TemplateRenderer::renderPdf(label, std::nullopt, std::nullopt, false, 0, 0);
    bitmap = co_await TemplateCanvasRenderer::render(label, 300, std::nullopt, false, 0, 1.5, 1.5, 0, 62);

    std::vector<double> pdfMs, bmpMs;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        // The clock runs across the await, so any time spent suspended counts towards the sample.
        pdf = co_await TemplateRenderer::renderPdf(label, std::nullopt, std::nullopt, false, 0, 0);
        pdfMs.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        bitmap = co_await TemplateCanvasRenderer::render(label, 300, std::nullopt, false, 0, 1.5, 1.5, 0, 62);
        bmpMs.push_back(t.nsecsElapsed() / 1e6);
    }
    const double zplMs = timeMs(kRuns, [&] { zpl = TemplateRenderer::renderZpl(label); });

    // A ratio below 1 beats the goal: 12 ms against 15 ms prints 0.80.
    auto line = [](const char *what, double ours, double goal) {
        std::printf("%-22s median %8.3f ms   goal %6.2f ms   ratio %.2f\n", what, ours, goal, ours / goal);
    };
    std::printf("typical part label, 62 x 100 mm, %d renders each\n", kRuns);
    line("PDF", median(pdfMs), 15);
    line("bitmap 300 dpi", median(bmpMs), 10);
    line("ZPL", zplMs, 0.5);

    // Comes after the figures are printed, so disk work is in none of them.
    if (!writeDir.isEmpty()) {
        QDir().mkpath(writeDir);
        QFile f(writeDir + u"/label.pdf"_qs);
        if (f.open(QIODevice::WriteOnly))
            f.write(pdf);
        // QImage only wraps these bytes, so the raster must outlive it. Four bytes a pixel with no
        // row padding: 700 px make a stride of 2800.
        QImage view(reinterpret_cast<const uchar *>(bitmap.rgba.constData()), bitmap.widthPx, bitmap.heightPx, bitmap.widthPx * 4,
                    QImage::Format_RGBA8888);
        view.save(writeDir + u"/label.png"_qs);
        // The same label turned for a 62 mm roll with 3 mm pads, as the Brother output asks.
        const CanvasRasterResult turned = co_await TemplateCanvasRenderer::render(label, 300, std::nullopt, true, 3, 1.5, 1.5, 3,
                                                                                  62);
        QImage(reinterpret_cast<const uchar *>(turned.rgba.constData()), turned.widthPx, turned.heightPx, turned.widthPx * 4,
               QImage::Format_RGBA8888)
            .save(writeDir + u"/label-rotated.png"_qs);
        QFile z(writeDir + u"/label.zpl"_qs);
        if (z.open(QIODevice::WriteOnly))
            z.write(zpl.toUtf8());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede the application object, which picks its platform plug-in when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString writeDir;
    const QStringList args = app.arguments();
    // A missing flag gives -1, and a flag with nothing after it is ignored; either way the
    // directory stays empty and no files are written.
    const qsizetype at = args.indexOf(u"--write"_qs);
    if (at >= 0 && at + 1 < args.size())
        writeDir = args.at(at + 1);
    int rc = 0;
    // Starts the work from inside the event loop, since a quit() issued before exec() would be
    // lost and the program would never end.
    QTimer::singleShot(0, &app, [&] {
        [&]() -> QCoro::Task<void> {
            try {
                co_await run(writeDir);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "render failed: %s\n", e.what());
                rc = 1;
            }
            // Reached after a caught exception too, so a failed render still ends the loop and
            // returns 1.
            app.quit();
        }();
    });
    app.exec();
    return rc;
}
