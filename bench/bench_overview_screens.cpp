// The history, preview and statistics screens under load, on the event-loop thread:
//   B-history  200 entries with previews: building the screen to its first frame, then
//              scrolling to every row (each step painted): the longest stall of the loop.
//   B-preview  opening a stored preview: the longest stall until the dialog is on screen, and
//              the page render time (QtPdf, off the loop) beside pdftoppm on the same file at
//              the same pixel size.
//   B-stats    the figures, bins and breakdowns of 200 entries; the statistics screen built to
//              its first frame; a grid of 200 template cards built to its first frame (medians).
// Goals: no stall over 50 ms; statistics under 16 ms; 200 cards under 50 ms.
#include "platform/plugin_registry.h"
#include "plugins/settings_preferences.h"
#include "rendering/legacy_template_adapter.h"
#include "rendering/template_renderer.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "ui/design/qv_fonts.h"
#include "ui/design/qv_theme.h"
#include "ui/screens/history/history_list.h"
#include "ui/screens/history/history_row.h"
#include "ui/screens/history/history_view.h"
#include "ui/screens/history/pdf_preview_dialog.h"
#include "ui/screens/stats/stats_compute.h"
#include "ui/screens/stats/stats_view.h"
#include "ui/screens/templates/templates_view.h"
#include "ui/widgets/slide_in.h"
#include "utils/clock.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPdfDocument>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qv;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// The longest gap between two turns of the event loop while it runs.
struct StallMonitor
{
    QTimer timer;
    QElapsedTimer clock;
    double last = 0;
    double worst = 0;
    StallMonitor()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double now = msSince(clock);
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        worst = 0;
        timer.start();
    }
    double stop()
    {
        timer.stop();
        return std::max(worst, msSince(clock) - last);
    }
};

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray typicalPdf()
{
    const QByteArray json = R"({"printer_type":"b1","labels":{
        "part_name":"Farol dianteiro esquerdo","part_price":"120,00 €",
        "vehicle_model_name":"Renault Clio IV 1.5 dCi","vehicle_year":"2016",
        "reference_codes":["260605108R","89908845"],"location":"A-12-03","parts_internal_id":"P-000123456"}})";
    TemplatePayload p = *LegacyTemplateAdapter::adapt(QJsonDocument::fromJson(json).object());
    p.templateInfo->heightMm = 100;
    p.templateInfo->layoutJson = LegacyTemplateAdapter::legacyLayoutJson(62, 100);
    QByteArray pdf;
    auto task = [](TemplatePayload p, QByteArray &out) -> QCoro::Task<void> {
        out = co_await TemplateRenderer::renderPdf(p, std::nullopt, std::nullopt, false, 0, 0);
    }(p, pdf);
    while (pdf.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pdf;
}

QList<PrintHistoryEntry> entries(int n, const QString &folder)
{
    QList<PrintHistoryEntry> out;
    const QDateTime now = Clock::instance().now();
    for (int i = 0; i < n; ++i) {
        PrintHistoryEntry e;
        e.id = QString::number(i);
        e.queueId = i;
        e.entityType = i % 4 == 0 ? u"vehicle"_qs : u"part"_qs;
        e.partsInternalId = u"P-%1"_qs.arg(100000 + i);
        e.name = u"Farol dianteiro esquerdo %1"_qs.arg(i);
        e.templateName = u"Template %1"_qs.arg(i % 9);
        e.at = now.addSecs(-i * 3000);
        e.status = i % 7 == 3 ? PrintHistoryStatus::failed : PrintHistoryStatus::ok;
        if (e.status == PrintHistoryStatus::failed)
            e.error = u"Impressora sem papel"_qs;
        e.pdfPath = folder + u"/label_%1.pdf"_qs.arg(i);
        out << e;
    }
    return out;
}

void storeHistory(const QList<PrintHistoryEntry> &all)
{
    bool done = false;
    auto task = [](QList<PrintHistoryEntry> all, bool &done) -> QCoro::Task<void> {
        co_await PrintHistory::clear();
        for (int i = all.size() - 1; i >= 0; --i)
            co_await PrintHistory::append(all[i]);
        co_await PrintHistory::flush();
        done = true;
    }(all, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadEmbeddedFonts();
    applyQvTheme(app); // the application's style sheet, as every screen runs under it
    QTemporaryDir dir;
    PluginRegistry::instance().add<Preferences>(std::make_unique<SettingsPreferences>(dir.path() + u"/prefs.ini"_qs));
    {
        auto ready = SpUtil::getInstance();
        while (!SpUtil::isReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    const QByteArray pdf = typicalPdf();
    const QString folder = dir.path() + u"/print_previews"_qs;
    QDir().mkpath(folder);
    const QList<PrintHistoryEntry> all = entries(200, folder);
    for (const PrintHistoryEntry &e : all) {
        QFile f(*e.pdfPath);
        f.open(QIODevice::WriteOnly);
        f.write(pdf);
    }
    storeHistory(all);

    QWidget host;
    host.resize(1280, 800);
    new QVBoxLayout(&host);
    host.show();
    QCoreApplication::processEvents();

    // ---- B-history
    StallMonitor monitor;
    monitor.start();
    QElapsedTimer build;
    build.start();
    auto *history = new HistoryView;
    host.layout()->addWidget(history);
    host.repaint();
    const double firstFrame = msSince(build);
    spin(300);
    double worstScroll = 0;
    std::vector<double> steps;
    QScrollBar *bar = history->scrollArea()->verticalScrollBar();
    for (int i = 0; i < int(all.size()); ++i) {
        QElapsedTimer step;
        step.start();
        bar->setValue(history->list()->rowTop(i));
        host.repaint();
        worstScroll = std::max(worstScroll, msSince(step));
        steps.push_back(msSince(step));
        QCoreApplication::processEvents();
    }
    spin(200);
    const double historyStall = monitor.stop();
    std::sort(steps.begin(), steps.end());
    std::printf("B-history  200 entries: first frame %.1f ms; scrolling to every row: step median %.1f ms, 95th %.1f ms, "
                "longest %.1f ms; longest event-loop stall %.1f ms (goal <= 50)\n",
                firstFrame, steps[steps.size() / 2], steps[steps.size() * 95 / 100], worstScroll,
                std::max(historyStall, firstFrame));

    // ---- B-preview
    std::vector<double> openStalls, renderMs;
    for (int run = 0; run < 5; ++run) {
        monitor.start();
        auto task = history->openPreview(history->items().first());
        PdfPreviewDialog *dialog = nullptr;
        QElapsedTimer wait;
        wait.start();
        while (!(dialog = PdfPreviewDialog::openDialogs().value(0)) && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        host.repaint();
        const double shownAt = msSince(wait);
        while (dialog && !dialog->allPagesRendered() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        openStalls.push_back(monitor.stop());
        (void)shownAt;
        if (dialog)
            dialog->close();
        QCoreApplication::processEvents();
    }
    // Page render time at the dialog's page size, against pdftoppm on the same file.
    QPdfDocument doc;
    doc.load(*all.first().pdfPath);
    const QSizeF pts = doc.pagePointSize(0);
    const int pageW = PdfPreviewDialog::kWidth - 2 * 16 - 12;
    const QSize px(pageW, int(std::lround(pageW * pts.height() / pts.width())));
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage img = doc.render(0, px);
        renderMs.push_back(msSince(t));
    }
    std::vector<double> popplerMs;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess::execute(u"/usr/bin/pdftoppm"_qs,
                          {u"-png"_qs, u"-f"_qs, u"1"_qs, u"-l"_qs, u"1"_qs, u"-scale-to-x"_qs, QString::number(px.width()),
                           u"-scale-to-y"_qs, QString::number(px.height()), *all.first().pdfPath, dir.path() + u"/poppler"_qs});
        popplerMs.push_back(msSince(t));
    }
    std::printf("B-preview  opening a preview: longest event-loop stall %.1f ms (median of 5; goal <= 50); "
                "page %dx%d px: QtPdf %.2f ms, pdftoppm %.1f ms (whole process), ratio %.2f\n",
                median(openStalls), px.width(), px.height(), median(renderMs), median(popplerMs),
                median(renderMs) / std::max(0.001, median(popplerMs)));
    delete history;

    // ---- B-stats
    std::vector<double> computeMs, statsFrameMs, gridMs;
    const QDateTime now = Clock::instance().now();
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        const stats::Figures f = stats::computeFigures(all, now);
        const auto bins = stats::computeDailySeries(all, now);
        const auto types = stats::byType(all);
        const auto templates = stats::byTemplate(all);
        computeMs.push_back(msSince(t));
        (void)f;
    }
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        auto *view = new StatsView;
        host.layout()->addWidget(view);
        host.repaint();
        statsFrameMs.push_back(msSince(t));
        delete view;
        QCoreApplication::processEvents();
    }
    QList<PrintTemplateListItem> cards;
    for (int i = 0; i < 200; ++i)
        cards << PrintTemplateListItem::fromJson(QJsonObject{{"id", i},
                                                             {"name", u"Template %1"_qs.arg(i)},
                                                             {"description", "Etiqueta de peça com código de barras"},
                                                             {"entity_type", i % 2 ? "vehicle" : "part"},
                                                             {"width_mm", 62},
                                                             {"height_mm", 29 + i % 40},
                                                             {"dpi", 300},
                                                             {"engine", i % 3 ? "pdf" : "zpl"},
                                                             {"element_count", 9},
                                                             {"is_default_part", i == 0}});
    std::vector<double> gridAllMs, gridStalls;
    for (int i = 0; i < 15; ++i) {
        auto *view = new TemplatesView;
        host.layout()->addWidget(view);
        host.repaint();
        QCoreApplication::processEvents();
        monitor.start();
        QElapsedTimer t;
        t.start();
        view->showTemplates(cards);
        host.repaint();
        gridMs.push_back(msSince(t));
        while (!view->allCardsBuilt())
            QCoreApplication::processEvents();
        host.repaint();
        gridAllMs.push_back(msSince(t));
        gridStalls.push_back(monitor.stop());
        delete view;
        QCoreApplication::processEvents();
    }
    std::printf("B-stats    200 entries: figures, bins and breakdowns %.3f ms; statistics screen to first frame "
                "%.1f ms (goal < 16)\n"
                "B-stats    200 template cards: first frame %.1f ms (goal < 50); all 200 built %.1f ms, "
                "longest event-loop stall meanwhile %.1f ms (medians of 15)\n",
                median(computeMs), median(statsFrameMs), median(gridMs), median(gridAllMs), median(gridStalls));
    return 0;
}
