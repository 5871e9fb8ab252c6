// The print-history screen inside the main window: the time text, the rows, clearing with its
// confirmation (and the previews it deletes), and real stored previews (PDFs rendered from the
// sample platform's templates) opened through QtPdf, missing or damaged.
#include "data/network/login_model.h"
#include "platform/app_directories.h"
#include "rendering/template_payload.h"
#include "rendering/template_renderer.h"
#include "services/print_history.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "ui/design/qv_buttons.h"
#include "ui/frame_fixture.h"
#include "ui/screens/history/history_format.h"
#include "ui/screens/history/history_list.h"
#include "ui/screens/history/history_row.h"
#include "ui/screens/history/history_view.h"
#include "ui/screens/history/pdf_preview_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_screens.h"
#include "ui/widgets/slide_in.h"
#include "utils/clock.h"
#include "utils/shared_pref_utils.h"
#include "utils/work_pools.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPdfDocument>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace qv;

namespace {

// Each call gets the next number from a counter that lives as long as the process, so ids stay
// distinct across tests: the seventh entry has id "7", queueId 7 and "P-7". The time comes from
// the installed Clock, so a test that needs a fixed time installs its clock first or overwrites
// `at`. Template name, error and PDF path are left for the caller to set.
PrintHistoryEntry entry(const QString &name, const QString &entity = u"part"_qs,
                        PrintHistoryStatus status = PrintHistoryStatus::ok)
{
    static int n = 0;
    PrintHistoryEntry e;
    e.id = QString::number(++n);
    e.queueId = n;
    e.entityType = entity;
    e.partsInternalId = u"P-%1"_qs.arg(n);
    e.name = name;
    e.at = Clock::instance().now();
    e.status = status;
    return e;
}

// Creates the missing parent folders first, because init() removes the whole previews folder.
// Returns the path so that it can go straight into pdfPath, or a null string when the file can't
// be opened.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

// Share of pixels that are not white.
double inkShare(const QImage &image)
{
    // RGB32 stores every pixel as one 32-bit QRgb, which the cast of the scan line below depends
    // on.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    qint64 ink = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        // A pixel counts as ink when its grey value is below 200: 199 counts, 200 does not, so
        // faint greys are left out as well as pure white.
        for (int x = 0; x < img.width(); ++x)
            ink += qGray(line[x]) < 200 ? 1 : 0;
    }
    // The 64-bit product can't overflow on large pages, and the lower bound of 1 turns a null
    // image into 0 / 1 = 0 instead of a division by zero.
    return double(ink) / std::max<qint64>(1, qint64(img.width()) * img.height());
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each starts
// with a new shell and an empty history. A test normally fills the history with add() and only
// then calls open(), since a screen that is already open does not follow later appends until it is
// refreshed.
class TstHistoryView : public QObject
{
    Q_OBJECT

    test::Frame frame;
    // Started once in initTestCase() and shared by all tests.
    SamplePlatform platform;
    // Rendered by the first init() and kept for the rest of the run, so that not every test pays
    // for rendering.
    QByteArray m_partPdf, m_vehiclePdf;
    std::unique_ptr<FixedClock> m_clock;

    // Looked up on each call and not stored, because init() installs the shell again for every
    // test.
    AppShellController *shell() const { return Controllers::instance().find<AppShellController>(); }
    // Null unless the shell is the current view and the history is its current screen. The pointer
    // should be fetched again after a change of tab.
    HistoryView *view() const
    {
        auto *s = qobject_cast<AppShell *>(frame.nav()->currentView());
        return s ? qobject_cast<HistoryView *>(s->content()->currentScreen()) : nullptr;
    }
    // Goes through the home tab first, so that the history is selected from another tab even when
    // it was already the current one.
    void open()
    {
        shell()->select(QvTab::home);
        shell()->select(QvTab::history);
        QVERIFY(view());
    }
    // Waits for the append to finish, so entries are stored in the order of the calls. The screen
    // lists them newest first: the last one added is row 0.
    void add(const PrintHistoryEntry &e) { test::waitFor(PrintHistory::append(e)); }
    // Only files below this folder are deleted along with their history entries, so tests that
    // expect a deletion must build their paths here.
    QString previewPath(const QString &name) const { return PrintHistory::previewFolder() + u"/"_qs + name; }
    // Renders the platform's sample label of the given queue kind to PDF bytes. The queue kind for
    // a part label is "pdf", while the history calls the same thing "part", so the two strings
    // can't be swapped.
    QByteArray render(const QString &kind)
    {
        const QJsonObject label = platform.queueLabel(kind, QJsonObject{{"emit", false}}).value(u"label").toObject();
        // printer_json is JSON text held in a string inside the label object, so it has to be
        // parsed a second time.
        const QJsonObject printerJson = QJsonDocument::fromJson(label.value(u"printer_json").toString().toUtf8()).object();
        // A payload that can't be parsed yields empty bytes, which then fail the "%PDF" check in
        // init().
        const std::optional<TemplatePayload> payload = TemplatePayload::tryParse(printerJson);
        if (!payload)
            return {};
        return test::waitFor(TemplateRenderer::renderPdf(*payload, std::nullopt, std::nullopt, false, 0, 0));
    }
    // Null when no dialog is open and also when there are several, so a check on the result
    // catches a doubled dialog too. It can be polled with QTRY_VERIFY while a dialog is still on
    // its way.
    QvDialog *onlyDialog() const
    {
        const QList<QvDialog *> d = frame.dialogs();
        return d.size() == 1 ? d.first() : nullptr;
    }
    // Finds the label by its object name. Without such a label the result is an empty string, so a
    // comparison fails with a readable message instead of a crash.
    static QString messageOf(QvDialog *d)
    {
        auto *l = d->findChild<QLabel *>(u"qv_dialog_message"_qs);
        return l ? l->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        // The parts and vehicles tabs get screens with just a title, so the shell can run here
        // without their real content. The builders are set before init() installs the first shell.
        ShellScreens::setBuilder(QvTab::parts, [] { return buildTitleOnlyScreen(QvTab::parts); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return buildTitleOnlyScreen(QvTab::vehicles); }); // likewise
    }

    void init()
    {
        frame.boot(true);
        frame.mount(QSize(1280, 800));
        setTestToken(platform.operatorToken());
        // Still empty only in the first init(), or after a failed rendering, which is then tried
        // again.
        if (m_partPdf.isEmpty()) {
            // The previews as a print run stores them: the seeded templates rendered.
            m_partPdf = render(u"pdf"_qs);
            m_vehiclePdf = render(u"vehicle"_qs);
        }
        // Checked before every test, since an empty PDF would make the preview tests fail further
        // on for a misleading reason.
        QVERIFY(m_partPdf.startsWith("%PDF"));
        QVERIFY(m_vehiclePdf.startsWith("%PDF"));
        test::waitFor(setUser(LoginModel::fromJson(
            QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}, {"print_ping_time", 0}}}})));
        // Entries left by the previous test would upset the exact row counts. The folder goes as
        // well, because it may hold files that no entry refers to, such as the directory made by
        // the "folder" case of unavailablePreviews().
        test::waitFor(PrintHistory::clear());
        QDir(PrintHistory::previewFolder()).removeRecursively();
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
    }

    void cleanup()
    {
        // Comes first: a test's FixedClock is a local that is already destroyed by now, so the
        // pointer to it must be dropped before the teardown asks for the time.
        Clock::setInstance(nullptr);
        // A clearing of the stored sign-in that is still running could otherwise overlap the next
        // init(), which stores a user again.
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    // The cases sit at the edges of the calendar day, seen from 10 March 2026, 12:00. Midnight of
    // that day is still "Hoje", while 23:59 the evening before, only 12 hours and 1 minute
    // earlier, already shows its date.
    void formatTime_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("text");
        const QDate today(2026, 3, 10);
        QTest::newRow("today 09:05") << QDateTime(today, QTime(9, 5)) << "Hoje, 09:05";
        QTest::newRow("today midnight") << QDateTime(today, QTime(0, 0)) << "Hoje, 00:00";
        QTest::newRow("yesterday 23:59") << QDateTime(today.addDays(-1), QTime(23, 59)) << "09/03/2026  ·  23:59";
        QTest::newRow("3 March 2024") << QDateTime(QDate(2024, 3, 3), QTime(14, 7)) << "03/03/2024  ·  14:07";
        // Day and month match but the year does not, so a comparison that left out the year would
        // wrongly give "Hoje".
        QTest::newRow("same day a year ago") << QDateTime(QDate(2025, 3, 10), QTime(9, 5)) << "10/03/2025  ·  09:05";
        // Only 20 hours ahead of the reference time, yet it gets a date: the day decides, not the
        // distance.
        QTest::newRow("tomorrow") << QDateTime(today.addDays(1), QTime(8, 0)) << "11/03/2026  ·  08:00";
    }
    void formatTime()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, text);
        // The present is passed in as an argument, so this test needs no FixedClock.
        QCOMPARE(history::formatTime(at, QDateTime(QDate(2026, 3, 10), QTime(12, 0))), text);
    }

    // The pills are expected in a fixed order: type, template name if there is one, then status.
    void rows_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("templateName"); // "" none
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("error"); // "" none
        QTest::addColumn<QString>("pdf");   // "", "present"
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QStringList>("pills");
        QTest::addColumn<QString>("shownError");
        QTest::newRow("part") << "part"
                              << "Farol"
                              << "Peça - Template" << false << ""
                              << "present"
                              << "Farol" << QStringList{"Peça", "Peça - Template", "Impressa"} << "";
        QTest::newRow("vehicle") << "vehicle"
                                 << "AA-00-BB"
                                 << "" << false << ""
                                 << ""
                                 << "AA-00-BB" << QStringList{"Viatura", "Impressa"} << "";
        QTest::newRow("other type is a part") << "box"
                                              << "Caixa"
                                              << "" << false << ""
                                              << ""
                                              << "Caixa" << QStringList{"Peça", "Impressa"} << "";
        QTest::newRow("empty name") << "part"
                                    << ""
                                    << "" << false << ""
                                    << ""
                                    << "—" << QStringList{"Peça", "Impressa"} << "";
        QTest::newRow("failed with error") << "part"
                                           << "Porta"
                                           << "" << true << "Printer offline"
                                           << ""
                                           << "Porta" << QStringList{"Peça", "Falhou"} << "Printer offline";
        QTest::newRow("failed without error") << "part"
                                              << "Porta"
                                              << "" << true << ""
                                              << ""
                                              << "Porta" << QStringList{"Peça", "Falhou"} << "";
        // An error text stored with a successful print must stay hidden: the status decides, not
        // the presence of a text.
        QTest::newRow("ok never shows an error") << "part"
                                                 << "Porta"
                                                 << "" << false << "stale"
                                                 << ""
                                                 << "Porta" << QStringList{"Peça", "Impressa"} << "";
        // Both strings must come back with their tags intact. A QLabel left at its default format
        // would detect the tags and render them.
        QTest::newRow("markup as plain text") << "part"
                                              << "<b>x</b>"
                                              << "" << true << "<i>e</i>"
                                              << ""
                                              << "<b>x</b>" << QStringList{"Peça", "Falhou"} << "<i>e</i>";
    }
    void rows()
    {
        QFETCH(QString, entity);
        QFETCH(QString, name);
        QFETCH(QString, templateName);
        QFETCH(bool, failed);
        QFETCH(QString, error);
        QFETCH(QString, pdf);
        QFETCH(QString, shownName);
        QFETCH(QStringList, pills);
        QFETCH(QString, shownError);
        FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
        // Installed before the screen opens, because the rows are formatted against this clock:
        // 09:05 on the same day becomes "Hoje, 09:05".
        Clock::setInstance(&clock);
        PrintHistoryEntry e = entry(name, entity, failed ? PrintHistoryStatus::failed : PrintHistoryStatus::ok);
        e.at = QDateTime(QDate(2026, 3, 10), QTime(9, 5));
        if (!templateName.isEmpty())
            e.templateName = templateName;
        if (!error.isEmpty())
            e.error = error;
        // No test data is written to this path. The preview button depends on the stored path
        // alone, and whether the file exists matters only once it is pressed.
        if (!pdf.isEmpty())
            e.pdfPath = previewPath(u"x.pdf"_qs);
        add(e);
        open();
        QCOMPARE(view()->rows().size(), 1);
        HistoryRow *row = view()->rows().first();
        QCOMPARE(row->nameText(), shownName);
        QCOMPARE(row->pillTexts(), pills);
        QCOMPARE(row->errorText(), shownError);
        // For an entry with the internal id "P-7" the line reads "#P-7 · Hoje, 09:05".
        QCOMPARE(row->secondLine(), u"#"_qs + e.partsInternalId + u" · Hoje, 09:05"_qs);
        QCOMPARE(bool(row->previewButton()), !pdf.isEmpty());
        if (row->previewButton())
            QCOMPARE(row->previewButton()->toolTip(), u"Ver pré-visualização"_qs);
        for (QLabel *l : row->findChildren<QLabel *>())
            QCOMPARE(l->textFormat(), Qt::PlainText);
        QCOMPARE(view()->subtitleLabel()->text(), u"1 impressões"_qs);
    }

    // A failed Zebra print's error has two lines: the row shows them one after the other on its
    // one line, no letter of either cut at top or bottom.
    void errorOfTwoLinesOnOneLine()
    {
        const QString error = u"Falha a imprimir Zebra.\nConfigura uma impressora Zebra em Configurações."_qs;
        PrintHistoryEntry e = entry(u"Porta"_qs, u"part"_qs, PrintHistoryStatus::failed);
        e.error = error;
        add(e);
        open();
        QCOMPARE(view()->rows().size(), 1);
        HistoryRow *row = view()->rows().first();
        // errorText() keeps the line break of the stored error; only the text given to the label
        // has it replaced by a space.
        QCOMPARE(row->errorText(), error);
        auto *label = row->findChild<QLabel *>(u"qv_history_error"_qs);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), u"Falha a imprimir Zebra. Configura uma impressora Zebra em Configurações."_qs);
        const QRect room = label->contentsRect();
        // Lays the text out in the label's own rectangle with its own alignment, so text that is
        // too tall sticks out. If centred, 20 px of text in 16 px of room would pass the top and
        // the bottom by 2 px each.
        const QRect drawn = QFontMetrics(label->font()).boundingRect(room, int(label->alignment()), label->text());
        QVERIFY2(drawn.top() >= room.top() && drawn.bottom() <= room.bottom(),
                 qPrintable(u"text %1 px high in %2 px"_qs.arg(drawn.height()).arg(room.height())));
    }

    void unknownTimeShowsReadingTime()
    {
        FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 30)));
        Clock::setInstance(&clock);
        // Written straight to the preference, because entry() and add() would supply a time. This
        // record has no "at", so its row shows the clock's 10:30.
        test::waitFor(SpUtil::putString(PrintHistory::preferenceKey(), uR"([{"id":"1","name":"A","status":"ok"}])"_qs));
        open();
        QCOMPARE(view()->rows().size(), 1);
        QVERIFY(view()->rows().first()->secondLine().endsWith(u"Hoje, 10:30"_qs));
    }

    void emptyState()
    {
        open();
        QVERIFY(view()->showsEmptyState());
        QCOMPARE(view()->subtitleLabel()->text(), u"Ainda sem impressões registadas."_qs);
        QVERIFY(!view()->clearButton()->isVisible());
        QStringList texts;
        for (QLabel *l : view()->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(u"Ainda sem impressões"_qs));
        QVERIFY(texts.contains(u"Sempre que imprimires uma etiqueta a partir da fila, vai aparecer aqui o registo."_qs));
        // Refresh follows attempts made meanwhile.
        add(entry(u"Novo"_qs));
        // The append alone leaves the open screen as it was. The refresh rebuilds the rows before
        // trigger() returns, so the checks after it need no waiting.
        QVERIFY(view()->showsEmptyState());
        view()->refreshButton()->trigger();
        QCOMPARE(view()->rows().size(), 1);
        QVERIFY(view()->clearButton()->isVisible());
    }

    void clearAsksAndDeletesPreviews()
    {
        const QString a = writeFile(previewPath(u"a.pdf"_qs), m_partPdf);
        const QString b = writeFile(previewPath(u"b.pdf"_qs), m_partPdf);
        // A stored path outside the previews folder is never deleted.
        QTemporaryDir elsewhere;
        const QString outside = writeFile(elsewhere.filePath(u"outside.pdf"_qs), m_partPdf);
        for (const QString &path : {a, b, outside}) {
            PrintHistoryEntry e = entry(u"E"_qs);
            e.pdfPath = path;
            add(e);
        }
        open();
        QCOMPARE(view()->rows().size(), 3);

        // Cancelled: nothing changes.
        view()->clearButton()->trigger();
        QvDialog *dialog = onlyDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleText(), u"Limpar histórico?"_qs);
        QCOMPARE(messageOf(dialog),
                 u"Esta acção apaga todos os registos locais. Os trabalhos já impressos na impressora não são afectados."_qs);
        QCOMPARE(dialog->actionLabels(), (QStringList{u"Cancelar"_qs, u"Limpar"_qs}));
        // done() takes the index of the chosen button in actionLabels(): 0 is "Cancelar", 1 is
        // "Limpar", and -1 stands for no button at all.
        dialog->done(0);
        QCOMPARE(view()->rows().size(), 3);
        // Reads the stored history too, since the rows on screen could stay while the records were
        // already gone.
        QCOMPARE(PrintHistory::load().size(), 3);
        // Dismissed by the barrier: no too.
        view()->clearButton()->trigger();
        onlyDialog()->done(-1);
        QCOMPARE(PrintHistory::load().size(), 3);
        QVERIFY(QFile::exists(a));

        view()->clearButton()->trigger();
        onlyDialog()->done(1);
        // Clearing finishes after the dialog has closed, so this is polled. The file checks below
        // do not wait: the previews must be gone by the time the empty state shows.
        QTRY_VERIFY(view()->showsEmptyState());
        QCOMPARE(view()->subtitleLabel()->text(), u"Ainda sem impressões registadas."_qs);
        QVERIFY(!view()->clearButton()->isVisible());
        QVERIFY(PrintHistory::load().isEmpty());
        QVERIFY(!QFile::exists(a));
        QVERIFY(!QFile::exists(b));
        QVERIFY(QFile::exists(outside));
    }

    // The first two entries and kMaxEntries - 2 fillers fill the history exactly. With a limit of
    // 5 that would be "oldest", "shared old" and 3 fillers; the sixth entry, "shared new", pushes
    // out "oldest", and the seventh pushes out "shared old".
    void previewsLeavingTheHistoryAreDeleted()
    {
        const QString shared = writeFile(previewPath(u"shared.pdf"_qs), m_partPdf);
        const QString oldest = writeFile(previewPath(u"oldest.pdf"_qs), m_partPdf);
        PrintHistoryEntry first = entry(u"oldest"_qs);
        first.pdfPath = oldest;
        add(first);
        PrintHistoryEntry second = entry(u"shared old"_qs);
        second.pdfPath = shared;
        add(second);
        for (int i = 0; i < PrintHistory::kMaxEntries - 2; ++i)
            add(entry(u"filler"_qs));
        PrintHistoryEntry keeper = entry(u"shared new"_qs);
        keeper.pdfPath = shared;
        add(keeper); // "oldest" leaves
        QCOMPARE(PrintHistory::load().size(), PrintHistory::kMaxEntries);
        // The file is deleted some time after the append has finished, hence the polling.
        QTRY_VERIFY(!QFile::exists(oldest));
        add(entry(u"filler"_qs)); // "shared old" leaves; "shared new" still refers to its file
        // That something does not happen can't be polled for, so a mistaken deletion gets 50 ms to
        // show itself.
        QTest::qWait(50);
        QVERIFY(QFile::exists(shared));
    }

    void previews_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // Compared as a ratio with a tolerance of 0.02. The two labels have 62 / 45 = 1.378 and
        // 100 / 70 = 1.429, which differ by 0.051, so a preview of the wrong label would fail.
        QTest::addColumn<QSizeF>("labelMm");
        QTest::newRow("part label") << "part"
                                    << "Farol dianteiro"
                                    << "Farol dianteiro" << QSizeF(62, 45);
        QTest::newRow("vehicle label, empty name") << "vehicle"
                                                   << ""
                                                   << "Pré-visualização" << QSizeF(100, 70);
    }
    void previews()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QSizeF, labelMm);
        PrintHistoryEntry e = entry(name, kind);
        e.pdfPath = writeFile(previewPath(kind + u".pdf"_qs), kind == u"part" ? m_partPdf : m_vehiclePdf);
        add(e);
        open();
        view()->rows().first()->previewButton()->trigger();
        // The file is read on a worker thread, so the dialog may appear only after the tap has
        // returned.
        QTRY_COMPARE(PdfPreviewDialog::openDialogs().size(), 1);
        PdfPreviewDialog *dialog = PdfPreviewDialog::openDialogs().first();
        QCOMPARE(dialog->titleText(), title);
        QCOMPARE(dialog->card()->size(), QSize(PdfPreviewDialog::kWidth, PdfPreviewDialog::kHeight));
        QCOMPARE(dialog->pageCount(), 1);
        // Pages are rendered after the dialog opens; their images are looked at only once all are
        // done.
        QTRY_VERIFY(dialog->allPagesRendered());
        const QImage page = dialog->pageImages().first();
        // The label's proportions, something drawn on it.
        QVERIFY(qAbs(double(page.width()) / page.height() - labelMm.width() / labelMm.height()) < 0.02);
        // An empty white page has a share of 0. A page of 1000 x 700 pixels needs more than 3500
        // dark ones to pass.
        QVERIFY2(inkShare(page) > 0.005, qPrintable(QString::number(inkShare(page))));
        // Nothing but the pages: no buttons besides the close cross.
        QVERIFY(dialog->findChildren<QAbstractButton *>().isEmpty());
        QVERIFY(!frame.host->grab().isNull());
        // Closed, the dialog goes with its document (what QtPdf keeps after that is its own).
        QPointer<PdfPreviewDialog> gone(dialog);
        // A QPointer turns null when its object is destroyed, so both are taken while the dialog
        // is still alive.
        QPointer<QPdfDocument> document(dialog->findChild<QPdfDocument *>());
        // Without this check a document that was never found would pass for a destroyed one below.
        QVERIFY(document);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The dialog leaves the list of open ones at once, but it and its document are destroyed
        // later from the event loop, so that part is polled.
        QVERIFY(PdfPreviewDialog::openDialogs().isEmpty());
        QTRY_VERIFY(!gone && !document);
    }

    // Two outcomes are told apart: no regular file at the path, which includes a folder there, and
    // a file that exists but can't be opened as a PDF. An empty file belongs to the second.
    void unavailablePreviews_data()
    {
        QTest::addColumn<QString>("fixture"); // deleted, folder, truncated, not a pdf
        QTest::addColumn<QString>("message");
        const QString gone = u"O ficheiro PDF já não existe em disco."_qs;
        const QString broken = u"O ficheiro PDF não pôde ser aberto: está danificado ou incompleto."_qs;
        QTest::newRow("deleted") << "deleted" << gone;
        QTest::newRow("a folder at the path") << "folder" << gone;
        QTest::newRow("truncated PDF") << "truncated" << broken;
        QTest::newRow("not a PDF") << "text" << broken;
        QTest::newRow("empty file") << "empty" << broken;
    }
    void unavailablePreviews()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        const QString path = previewPath(fixture + u".pdf"_qs);
        // The "deleted" case matches none of these branches: nothing is written, so the entry
        // points to a file that isn't there.
        if (fixture == u"folder")
            QDir().mkpath(path);
        else if (fixture == u"truncated")
            writeFile(path, m_partPdf.left(m_partPdf.size() / 3));
        else if (fixture == u"text")
            writeFile(path, "not a pdf at all");
        else if (fixture == u"empty")
            writeFile(path, QByteArray());
        PrintHistoryEntry e = entry(u"Porta"_qs);
        e.pdfPath = path;
        add(e);
        open();
        view()->rows().first()->previewButton()->trigger();
        QTRY_VERIFY(onlyDialog());
        QCOMPARE(onlyDialog()->titleText(), u"Pré-visualização indisponível"_qs);
        QCOMPARE(messageOf(onlyDialog()), message);
        QCOMPARE(onlyDialog()->actionLabels().size(), 1);
        QVERIFY(PdfPreviewDialog::openDialogs().isEmpty());
        onlyDialog()->done(0);
    }

    void leftScreenOpensNothing()
    {
        PrintHistoryEntry e = entry(u"Porta"_qs);
        e.pdfPath = writeFile(previewPath(u"left.pdf"_qs), m_partPdf);
        PrintHistoryEntry gone = entry(u"Gone"_qs);
        // This file is never written. Of the two taps below, one would lead to a preview and the
        // other to the message about a missing file, and neither may appear.
        gone.pdfPath = previewPath(u"gone.pdf"_qs);
        add(e);
        add(gone);
        open();
        // The reads must still be under way when the screen is left: the worker pool is held
        // (one thread, busy) until then, or a quick read would answer inside the tap.
        QThreadPool *pool = WorkPools::pool(WorkPool::data);
        // The pool is shared with the rest of the program, so its limit is put back once the
        // worker is released.
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore gate, held;
        pool->start([&] {
            held.release();
            gate.acquire();
        });
        // Waits until the blocking task really occupies the only thread; from then on the reads
        // queue up behind it. Nothing from here to gate.release() may return early, as a QVERIFY
        // can: the worker would be left waiting on a semaphore that is destroyed with this
        // function.
        held.acquire();
        view()->rows()[0]->previewButton()->trigger();
        view()->rows()[1]->previewButton()->trigger();
        shell()->select(QvTab::home);
        gate.release();
        pool->setMaxThreadCount(threads);
        // Gives the released reads time to finish and deliver their answers to the event loop
        // before the absence of dialogs is checked.
        QTest::qWait(200);
        QVERIFY(frame.dialogs().isEmpty());
        QVERIFY(PdfPreviewDialog::openDialogs().isEmpty());
    }

    void onlyRowsOnScreenFadeIn()
    {
        // The remainders mix the kinds of row. Entry 5, for example, is a failed part with an
        // error, a template name and a preview path, while entry 6 is a successful vehicle with
        // none of these.
        for (int i = 0; i < 60; ++i) {
            PrintHistoryEntry e = entry(u"Linha %1"_qs.arg(i), i % 3 ? u"part"_qs : u"vehicle"_qs,
                                        i % 4 == 1 ? PrintHistoryStatus::failed : PrintHistoryStatus::ok);
            if (i % 4 == 1)
                e.error = u"Impressora sem papel"_qs;
            if (i % 2)
                e.templateName = u"Peça - Template"_qs;
            if (i % 5 == 0)
                e.pdfPath = u"/x.pdf"_qs;
            add(e);
        }
        open();
        // Only the rows on screen (and one beyond) exist, and they fade in.
        const QList<SlideHolder *> holders = view()->rowHolders();
        QVERIFY(holders.size() >= 5 && holders.size() < 20);
        QCOMPARE(view()->rows().first()->nameText(), u"Linha 59"_qs);
        // The fade is a graphics effect on the holder. It must be there right after opening and be
        // removed once the entrance is done.
        QVERIFY(holders.first()->graphicsEffect());
        QTRY_VERIFY(holders.first()->entranceDone() && !holders.first()->graphicsEffect());
        // The list reserves the height of all 60 rows although few exist, so the scroll bar has
        // its full range. There are 8 px between rows, none after the last, and 16 px more in
        // total: rows of 60 px would give 60 * 68 - 8 + 16 = 4088.
        QCOMPARE(view()->list()->minimumHeight(), 60 * (view()->list()->rowHeight() + 8) - 8 + 16);
        // Scrolled to the end: the last rows are made as they come into view, without a fade.
        QScrollBar *bar = view()->scrollArea()->verticalScrollBar();
        // The rows at the end are made while the value is being set, so they are read right
        // afterwards without waiting.
        bar->setValue(bar->maximum());
        const QList<HistoryRow *> rows = view()->rows();
        // Still under 20 after the jump, so the rows passed over were not all created and kept.
        QVERIFY(rows.size() < 20);
        QCOMPARE(rows.last()->nameText(), u"Linha 0"_qs);
        // load() returns the newest entry first as well, so its last element belongs to the bottom
        // row.
        QCOMPARE(rows.last()->entry().id, PrintHistory::load().last().id);
        for (SlideHolder *h : view()->rowHolders())
            QVERIFY(!h->graphicsEffect());
        // Rows keep their order and spacing.
        QList<SlideHolder *> live = view()->rowHolders();
        // Neighbouring tops lie one row height and the 8 px gap apart, for instance 68 px with
        // rows of 60 px. This relies on rowHolders() listing them from top to bottom.
        for (int i = 1; i < live.size(); ++i)
            QCOMPARE(live[i]->y() - live[i - 1]->y(), view()->list()->rowHeight() + 8);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included after it.
QTEST_MAIN(TstHistoryView)
#include "tst_history_view.moc"
