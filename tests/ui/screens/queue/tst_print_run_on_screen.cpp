// What the operator sees of a print run in the main window, against the sample platform and a
// private cupsd: each failure leaves one dialog on screen (updated by the next failure while it
// is open), a printed label leaves a readable notice, every notice kind reads on its bar, and
// notices shown together stand apart.
#include "data/network/login_model.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/print_journal.h"
#include "services/print_history.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/long_texts.h"
#include "support/sample_platform.h"
#include "support/test_cupsd.h"
#include "ui/design/qv_buttons.h"
#include "ui/root/frame_notices.h"
#include "ui/screens/history/history_row.h"
#include "ui/screens/history/history_view.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/queue/label_card.h"
#include "ui/screens/stats/stats_view.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell_frame_fixture.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

double luminance(QColor c)
{
    auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far the drawn text of label stands out from the bar of card, on a grab of the window:
// the bar's colour is read inside its left padding; the best contrast of any pixel of the
// label's box against it (1 when the text is drawn in the bar's own colour, or not at all).
double textContrast(QWidget *window, QWidget *card, QLabel *label)
{
    const QImage shot = window->grab().toImage();
    const QPoint barPoint = card->mapTo(window, QPoint(6, card->height() / 2));
    const QColor bar = shot.pixelColor(barPoint);
    const QRect box(label->mapTo(window, QPoint(0, 0)), label->size());
    double best = 1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), bar));
    return best;
}

// The label holding message inside notice.
QLabel *messageLabel(QWidget *notice, const QString &message)
{
    for (QLabel *l : notice->findChildren<QLabel *>())
        if (l->text() == message)
            return l;
    return nullptr;
}

QJsonObject label(int id, const QString &printerJson)
{
    return QJsonObject{{"id", id}, {"part_name", QStringLiteral("Peça %1").arg(id)}, {"printer_json", printerJson}};
}

// A template without a layout: nothing can be drawn from it, so printing fails.
QString noLayoutPayload()
{
    const QJsonObject t{
        {"template", QJsonObject{{"name", "Sem layout"}, {"width_mm", 50}, {"height_mm", 30}, {"engine", "pdf"}}}};
    return QString::fromUtf8(QJsonDocument(t).toJson(QJsonDocument::Compact));
}

// Keeps a grab of the window beside the test program, for a look by eye.
void saveShot(QWidget *window, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TstPrintRunOnScreen : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    test::TestCupsd cupsd;
    test::CaptureListener spool;

    AppShellController *shell() const { return Controllers::instance().find<AppShellController>(); }
    HomeController *home() const { return Controllers::instance().find<HomeController>(); }
    HomeQueueView *view() const
    {
        auto *s = qobject_cast<AppShell *>(frame.nav()->currentView());
        return s ? qobject_cast<HomeQueueView *>(s->content()->currentScreen()) : nullptr;
    }
    void enqueue(const QJsonArray &labels)
    {
        home()->handleEvent(QStringLiteral("print_label_queue_added"), QJsonArray{QJsonObject{{"data", labels}}});
    }
    static void setPref(const char *key, const std::optional<QString> &value)
    {
        if (value)
            Preferences::current()->setValue(QString::fromLatin1(key), *value);
        else
            Preferences::current()->remove(QString::fromLatin1(key));
    }
    // Selects every queued label on its card and presses "Imprimir".
    void pressPrint()
    {
        for (LabelCard *card : view()->cards())
            if (!card->isSelected())
                card->tap();
        QVERIFY(view()->printButton()->isActive());
        view()->printButton()->trigger();
    }
    // The same run, awaited.
    void printAll()
    {
        home()->selectAllItems();
        test::waitFor(home()->processSelectedLabels(view()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QString error;
        QVERIFY(spool.listen());
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("Office", "raw", spool.uri(), &error), qPrintable(error));
        QVERIFY2(test::startPlatformForShell(platform), qPrintable(platform.errorString()));
    }

    void init()
    {
        test::bootSignedIn(frame, platform, QSize(1280, 800));
        setPref(prefs::zebraHost.key, std::nullopt);
        setPref(prefs::printerName.key, std::nullopt);
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        shell()->select(QvTab::queue);
        QVERIFY(view());
        QTRY_VERIFY(home()->loginUser().has_value());
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 1);
        QTRY_VERIFY(!home()->loading());
        test::waitFor(home()->clearAllPending());
        QTRY_VERIFY(home()->queue().isEmpty());
        FrameNotices::instance().cancelAllFloatingNotices();
        FrameNotices::instance().clearSnackBars(nullptr);
    }

    void cleanup()
    {
        for (QvDialog *d : frame.dialogs())
            d->done(-1);
        FrameNotices::instance().cancelAllFloatingNotices();
        FrameNotices::instance().clearSnackBars(nullptr);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    void eachFailureLeavesOneDialog_data()
    {
        QTest::addColumn<QString>("printer"); // "printer_name"
        QTest::addColumn<QString>("printerJson");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message"); // a part of it
        QTest::newRow("no printer") << "" << noLayoutPayload() << "Nenhuma impressora configurada"
                                    << "Abre Configurações → Impressora e escolhe a impressora a usar por defeito.";
        QTest::newRow("empty payload")
            << "Office"
            << ""
            << "Etiqueta sem payload"
            << "A etiqueta #7 não tem conteúdo para imprimir (printer_json vazio). Remove-a e tenta imprimir uma nova.";
        QTest::newRow("corrupt payload") << "Office"
                                         << "{not json"
                                         << "Erro ao imprimir"
                                         << "not JSON";
        QTest::newRow("print failure") << "Office" << noLayoutPayload() << "Falha ao imprimir"
                                       << "";
    }
    void eachFailureLeavesOneDialog()
    {
        QFETCH(QString, printer);
        QFETCH(QString, printerJson);
        QFETCH(QString, title);
        QFETCH(QString, message);
        setPref(prefs::printerName.key, printer);
        enqueue(QJsonArray{label(7, printerJson)});
        pressPrint();
        QTRY_COMPARE(frame.dialogs().size(), 1);
        QTRY_VERIFY(!home()->isPrinting());
        QCOMPARE(frame.dialogs().size(), 1);
        QvDialog *dialog = frame.dialogs().first();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->geometry(), frame.nav()->rect()); // its barrier over the whole window
        auto *titleLabel = dialog->findChild<QLabel *>(QStringLiteral("qv_dialog_title"));
        QVERIFY(titleLabel && titleLabel->isVisible());
        QCOMPARE(titleLabel->text(), title);
        auto *shown = dialog->findChild<QLabel *>(QStringLiteral("qv_dialog_message"));
        QVERIFY(shown && shown->isVisible());
        QVERIFY2(shown->text().contains(message), qPrintable(shown->text()));
        QVERIFY(!shown->text().isEmpty());
        QCOMPARE(dialog->actionLabels(), QStringList{QStringLiteral("OK")});
        if (title == u"Nenhuma impressora configurada")
            saveShot(frame.host.get(), QStringLiteral("print_dialog_no_printer"));
        // The label stays queued; "OK" closes the dialog.
        QCOMPARE(home()->queue().size(), 1);
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("qv_dialog_action_0"));
        QVERIFY(ok && ok->isVisible());
        ok->click();
        QTRY_VERIFY(frame.dialogs().isEmpty());
    }

    void aSecondFailureUpdatesTheOpenDialog()
    {
        setPref(prefs::printerName.key, QStringLiteral("Office"));
        enqueue(QJsonArray{label(8, QString()), label(9, QStringLiteral("{not json"))});
        printAll();
        QCOMPARE(frame.dialogs().size(), 1);
        QvDialog *dialog = frame.dialogs().first();
        // The last label of the run was the last one to fail.
        const qint64 last = *home()->queue().constLast().id;
        const QString expected = last == 9 ? QStringLiteral("Erro ao imprimir") : QStringLiteral("Etiqueta sem payload");
        QCOMPARE(dialog->titleText(), expected);
        QVERIFY(!dialog->messageText().isEmpty());

        // The next run's failure while it is still open: the same dialog, new text.
        const QList<LabelListData> failed = home()->queue();
        home()->removePrinted(failed);
        enqueue(QJsonArray{label(10, QString())});
        printAll();
        QCOMPARE(frame.dialogs().size(), 1);
        QCOMPARE(frame.dialogs().first(), dialog);
        QCOMPARE(dialog->titleText(), QStringLiteral("Etiqueta sem payload"));
        QVERIFY(dialog->messageText().contains(QStringLiteral("#10 ")));

        // Once closed, a failure opens a new one.
        dialog->done(0);
        printAll();
        QTRY_COMPARE(frame.dialogs().size(), 1);
        QVERIFY(frame.dialogs().first() != dialog);
    }

    // Automatic runs over labels that cannot print: no dialog over the window, whatever has
    // the focus keeps it, and one notice on screen says how many labels fail and why; the
    // runs after it, failing the same way, add none.
    void backgroundFailuresLeaveOneNotice()
    {
        setPref(prefs::printerName.key, QStringLiteral("Office"));
        enqueue(QJsonArray{label(11, QStringLiteral("{not json")), label(12, noLayoutPayload())});
        QTRY_COMPARE(home()->queue().size(), 2);
        QWidget *focused = QApplication::focusWidget();
        const auto automaticRun = [this] {
            home()->selectAllItems();
            test::waitFor(home()->processSelectedLabels(view(), QueueWork::background));
        };
        automaticRun();
        QVERIFY(frame.dialogs().isEmpty());
        QCOMPARE(QApplication::focusWidget(), focused);
        QWidget *notice = FrameNotices::instance().snackBar();
        QVERIFY(notice && notice->isVisible());
        QStringList texts;
        for (QLabel *l : notice->findChildren<QLabel *>())
            texts << l->text();
        const QString text = texts.join(u'|');
        QVERIFY2(text.startsWith(u"2 etiqueta(s) por imprimir"_qs), qPrintable(text));
        QVERIFY2(text.contains(u"\n1 × Erro ao imprimir: printer_json is not JSON"_qs), qPrintable(text));
        QVERIFY2(text.contains(u"\n1 × Falha ao imprimir: "_qs), qPrintable(text));
        FrameNotices::instance().clearSnackBars(nullptr);
        automaticRun();
        automaticRun();
        QVERIFY(frame.dialogs().isEmpty());
        QVERIFY(!FrameNotices::instance().snackBar());
        QCOMPARE(home()->queue().size(), 2);
    }

    void aPrintedLabelLeavesAReadableNotice()
    {
        setPref(prefs::printerName.key, QStringLiteral("Office"));
        platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}});
        view()->refreshButton()->trigger();
        QTRY_COMPARE(home()->queue().size(), 1);
        QTRY_VERIFY(!home()->loading());
        const int jobs = int(spool.jobs().size());
        pressPrint();
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 1, 20000);
        QTRY_VERIFY(!home()->isPrinting());
        QTRY_VERIFY(FrameNotices::instance().snackBar());
        QVERIFY(frame.dialogs().isEmpty());
        QWidget *notice = FrameNotices::instance().snackBar();
        QVERIFY(notice && notice->isVisible());
        QLabel *text = messageLabel(notice, QStringLiteral("1 etiqueta(s) impressa(s)."));
        QVERIFY(text && text->isVisible());
        const double c = textContrast(frame.host.get(), notice, text);
        QVERIFY2(c >= 3.0, qPrintable(QString::number(c)));
    }

    // A queued label whose part name is megabytes long, or a thousand emoji: Fila showing it,
    // printing it, then Histórico and Estatísticas each leave the event loop served; the card
    // and the history show the name's beginning cut with "…", and the stored history stays
    // small.
    void aLabelWithALongNameIsCut_data() { test::addLongTextRows(); }
    void aLabelWithALongNameIsCut()
    {
        QFETCH(QString, kind);
        const auto cut = [](const QString &text) {
            return text.startsWith(u"Farol"_qs) && text.endsWith(QChar(0x2026)) && text.size() < 1000;
        };
        setPref(prefs::printerName.key, QStringLiteral("Office"));
        platform.queueLabel(
            QStringLiteral("pdf"),
            QJsonObject{{"overrides", QJsonObject{{"part_name", test::longText(kind, u"Farol "_qs)}}}, {"emit", false}});
        {
            test::LoopWatch watch;
            view()->refreshButton()->trigger();
            QTRY_COMPARE(view()->cards().size(), 1);
            QTRY_VERIFY(!home()->loading());
            frame.host->grab();
            QVERIFY2(test::servedWithin(watch, "Fila shown"), "the event loop was held");
        }
        QVERIFY2(cut(view()->cards().first()->nameText()), qPrintable(view()->cards().first()->nameText().left(80)));
        {
            test::LoopWatch watch;
            const int jobs = int(spool.jobs().size());
            pressPrint();
            QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 1, 20000);
            QTRY_VERIFY(!home()->isPrinting());
            frame.host->grab();
            QVERIFY2(test::servedWithin(watch, "printed"), "the event loop was held");
        }
        test::waitFor(PrintHistory::flush());
        QVERIFY(Preferences::current()->sync());
        const qint64 stored = QFileInfo(frame.plugins.iniPath).size();
        QVERIFY2(stored < 1024 * 1024, qPrintable(QStringLiteral("the settings file holds %1 bytes").arg(stored)));
        {
            test::LoopWatch watch;
            shell()->select(QvTab::history);
            auto *s = qobject_cast<AppShell *>(frame.nav()->currentView());
            HistoryView *history = nullptr;
            QTRY_VERIFY((history = qobject_cast<HistoryView *>(s->content()->currentScreen())) && !history->rows().isEmpty());
            frame.host->grab();
            QVERIFY2(test::servedWithin(watch, "Histórico"), "the event loop was held");
            QVERIFY2(cut(history->rows().first()->nameText()), qPrintable(history->rows().first()->nameText().left(80)));
        }
        {
            test::LoopWatch watch;
            shell()->select(QvTab::stats);
            auto *s = qobject_cast<AppShell *>(frame.nav()->currentView());
            StatsView *stats = nullptr;
            QTRY_VERIFY((stats = qobject_cast<StatsView *>(s->content()->currentScreen())) && !stats->entries().isEmpty());
            frame.host->grab();
            QVERIFY2(test::servedWithin(watch, "Estatísticas"), "the event loop was held");
        }
    }

    // A label whose send began in an earlier session without an outcome may have printed: its
    // card says so, "Imprimir seleccionadas" and the queued count leave it out, and its own
    // "Imprimir" asks first, printing it once the operator confirms.
    void aLabelThatMayHavePrintedStaysApart()
    {
        setPref(prefs::printerName.key, QStringLiteral("Office"));
        const auto idOf = [](const QJsonObject &reply) { return qint64(reply["label"].toObject()["id"].toDouble()); };
        const qint64 held = idOf(platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}}));
        const qint64 other = idOf(platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}}));
        const PrintAccount account = home()->account();
        PrintJournal::waitForWrites();
        QFile journal(PrintJournal::path());
        QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        journal.write("sending " + QByteArray::number(held) + " t" + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + " c"
                      + account.companyId.toUtf8() + ' ' + QByteArray::number(account.userId) + " uU nFiltro .\n");
        journal.close();
        PrintJournal::reload(); // as the next start reads it
        auto undo = qScopeGuard([] {
            PrintJournal::waitForWrites();
            QFile::remove(PrintJournal::path());
            PrintJournal::reload();
        });
        view()->refreshButton()->trigger();
        QTRY_COMPARE(home()->queue().size(), 2);
        QTRY_VERIFY(!home()->loading());
        const auto cardOf = [this](qint64 id) -> LabelCard * {
            for (int i = 0; i < home()->queue().size() && i < view()->cards().size(); ++i)
                if (home()->queue()[i].id == id)
                    return view()->cards()[i];
            return nullptr;
        };
        QTRY_VERIFY(cardOf(held) && cardOf(other));
        QCOMPARE(cardOf(held)->mayHavePrintedText(), QStringLiteral("pode já ter sido impressa"));
        QVERIFY(cardOf(other)->mayHavePrintedText().isEmpty());
        QCOMPARE(home()->waitingCount(), 1);

        const int jobs = int(spool.jobs().size());
        pressPrint();
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 1, 20000);
        QTRY_VERIFY(!home()->isPrinting());
        QTRY_COMPARE(home()->queue().size(), 1);
        QCOMPARE(*home()->queue()[0].id, held);
        QVERIFY(frame.dialogs().isEmpty());

        // Its own print: asked once; "Cancelar" prints nothing, the confirmation prints it.
        for (const int answer : {0, 1}) {
            QTRY_VERIFY(cardOf(held));
            cardOf(held)->printButton()->trigger();
            QTRY_COMPARE(frame.dialogs().size(), 1);
            QvDialog *asked = frame.dialogs().first();
            QCOMPARE(asked->titleText(), QStringLiteral("Imprimir de novo?"));
            QVERIFY2(asked->messageText().contains(QStringLiteral("#%1").arg(held)), qPrintable(asked->messageText()));
            QCOMPARE(asked->actionLabels(), (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Imprimir")}));
            asked->done(answer);
            QTRY_VERIFY(frame.dialogs().isEmpty());
            QTRY_VERIFY(!home()->isPrinting());
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 2, 20000);
        QTRY_VERIFY(home()->queue().isEmpty());
        QVERIFY(!PrintJournal::mayHavePrinted(held));
        QCOMPARE(int(spool.jobs().size()), jobs + 2);
    }

    // A label queued on the platform without its real-time event (X), then one with it (Y),
    // which prints at once: the next refresh, by the timer or by "Actualizar", still fetches X
    // and it prints; nothing prints twice.
    void aLabelWithoutItsEventPrintsAtTheNextRefresh_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("refresh tick") << false;
        QTest::newRow("Actualizar") << true;
    }
    void aLabelWithoutItsEventPrintsAtTheNextRefresh()
    {
        QFETCH(bool, button);
        setPref(prefs::printerName.key, QStringLiteral("Office"));
        const int jobs = int(spool.jobs().size());
        const QJsonObject x = platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}});
        const QJsonObject y = platform.queueLabel(QStringLiteral("pdf"));
        const qint64 xId = x["label"]["id"].toInteger();
        const qint64 yId = y["label"]["id"].toInteger();
        QTRY_COMPARE(home()->queue().size(), 1);
        QCOMPARE(home()->queue().first().id, yId);
        printAll();
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 1, 20000);

        if (button) {
            QCOMPARE(view()->refreshButton()->label(), QStringLiteral("Actualizar"));
            view()->refreshButton()->trigger();
        } else {
            home()->onPollTick();
        }
        QTRY_COMPARE(home()->queue().size(), 1);
        QTRY_VERIFY(!home()->loading());
        QCOMPARE(home()->queue().first().id, xId);
        printAll();
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 2, 20000);
        QVERIFY(home()->queue().isEmpty());
        QCOMPARE(platform.control("GET", QStringLiteral("/queue")).toObject()["printed"].toArray(),
                 (QJsonArray{double(yId), double(xId)}));
        QStringList reported;
        for (const QJsonValue &r : platform.requests(QStringLiteral("/api/v1/label/update-status")))
            reported << QString::number(r["json"]["id"].toInteger());
        QCOMPARE(reported, (QStringList{QString::number(yId), QString::number(xId)}));
        QVERIFY(frame.dialogs().isEmpty());
    }

    void everyNoticeKindReads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("success bar, no colours given") << "success";
        QTest::newRow("error (red)") << "error";
        QTest::newRow("retry bar") << "retry";
        QTest::newRow("info notice") << "info";
        QTest::newRow("notification (white, top)") << "notification";
        QTest::newRow("dark text asked on a dark bar") << "dark-on-dark";
    }
    void everyNoticeKindReads()
    {
        QFETCH(QString, kind);
        const QString message = QStringLiteral("Relatório falhou para a etiqueta 12");
        UiNotices *ui = UiNotices::current();
        QVERIFY(ui == &FrameNotices::instance());
        QWidget *notice = nullptr;
        if (kind == u"success") {
            SnackBarNotice n; // as the print run sends it
            n.message = message;
            ui->showSnackBar(view(), n);
            notice = FrameNotices::instance().snackBar();
        } else if (kind == u"retry") {
            AppConstants::showSnackBar(message, view(), [] {});
            notice = FrameNotices::instance().snackBar();
        } else if (kind == u"error") {
            QVERIFY(AppConstants::showGetSnackBar(message) != 0);
            notice = FrameNotices::instance().floatingNotice();
        } else {
            FloatingNotice n;
            n.message = message;
            if (kind == u"info") {
                n.messageStyle = styleMedium1().copyWith(14, QColor(Qt::white));
                n.background = QColor(0x16, 0x24, 0x32);
            } else if (kind == u"notification") {
                n.title = QStringLiteral("DA Vezuvedi");
                n.titleStyle = styleMedium1();
                n.messageStyle = styleMedium1().copyWith(14, std::nullopt);
                n.background = QColor(Qt::white);
                n.atBottom = false;
            } else {
                n.messageStyle = styleMedium1().copyWith(14, QColor(0x20, 0x20, 0x20));
                n.background = QColor(Qt::black);
            }
            QVERIFY(ui->showFloatingNotice(n) != 0);
            notice = FrameNotices::instance().floatingNotice();
        }
        QVERIFY(notice && notice->isVisible());
        QVERIFY(frame.nav()->rect().contains(notice->geometry()));
        QLabel *text = messageLabel(notice, message);
        QVERIFY(text && text->isVisible());
        const double c = textContrast(frame.host.get(), notice, text);
        QVERIFY2(c >= 3.0, qPrintable(QString::number(c)));
    }

    void noticesShownTogetherStandApart()
    {
        AppConstants::showSnackBar(QStringLiteral("No Internet"), view(), [] {});
        SnackBarNotice done;
        done.message = QStringLiteral("1 etiqueta(s) impressa(s).");
        UiNotices::current()->showSnackBar(view(), done);
        QVERIFY(AppConstants::showGetSnackBar(QStringLiteral("Relatório falhou")) != 0);
        QWidget *bar = FrameNotices::instance().snackBar();
        QWidget *red = FrameNotices::instance().floatingNotice();
        QVERIFY(bar && red && bar->isVisible() && red->isVisible());
        const QRect window = frame.nav()->rect();
        QVERIFY(window.contains(bar->geometry()));
        QVERIFY(window.contains(red->geometry()));
        QVERIFY(!bar->geometry().intersects(red->geometry()));
        // Both texts read on the grab.
        QLabel *barText = messageLabel(bar, done.message);
        QLabel *redText = messageLabel(red, QStringLiteral("Relatório falhou"));
        QVERIFY(barText && redText);
        QVERIFY(textContrast(frame.host.get(), bar, barText) >= 3.0);
        QVERIFY(textContrast(frame.host.get(), red, redText) >= 3.0);
        saveShot(frame.host.get(), QStringLiteral("notices_stacked"));

        // A narrower window keeps them apart; when the bar goes, the notice sits at the bottom.
        frame.host->resize(760, 600);
        QTRY_COMPARE(frame.nav()->width(), 760);
        QVERIFY(!bar->geometry().intersects(red->geometry()));
        QVERIFY(frame.nav()->rect().contains(red->geometry()));
        FrameNotices::instance().clearSnackBars(nullptr);
        QCOMPARE(red->geometry().bottom(), frame.nav()->height() - 24 - 1);
    }
};

QTEST_MAIN(TstPrintRunOnScreen)
#include "tst_print_run_on_screen.moc"
