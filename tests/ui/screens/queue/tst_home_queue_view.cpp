// The print-queue screen inside the main window, against the sample platform: texts of the
// cards, when the buttons act, selection, printing one label, the clear flow and its notices,
// and the single activation of the queue machinery.
#include "data/network/login_model.h"
#include "printing/home_controller.h"
#include "support/api_test_stack.h"
#include "support/recording_notices.h"
#include "support/sample_platform.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_page_frame.h"
#include "ui/design/qv_theme.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/queue/label_card.h"
#include "ui/screens/queue/queue_format.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell_frame_fixture.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

QJsonObject label(int id, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("id"), id);
    if (!extra.contains(QStringLiteral("part_name")))
        extra.insert(QStringLiteral("part_name"), QStringLiteral("Peça %1").arg(id));
    if (!extra.contains(QStringLiteral("parts_internal_id")))
        extra.insert(QStringLiteral("parts_internal_id"), QString::number(1000 + id));
    return extra;
}

} // namespace

class TstHomeQueueView : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    RecordingNotices notices;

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

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY2(test::startPlatformForShell(platform), qPrintable(platform.errorString()));
    }

    void init()
    {
        test::bootSignedIn(frame, platform, QSize(1280, 800));
        UiNotices::setCurrent(&notices);
        notices.clear();
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        shell()->select(QvTab::queue);
        QVERIFY(view());
        // The first showing fetches the queue; the tests then start from an empty one.
        QTRY_VERIFY(home()->loginUser().has_value());
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 1);
        QTRY_VERIFY(!home()->loading());
        test::waitFor(home()->clearAllPending());
        QTRY_VERIFY(home()->queue().isEmpty());
        platform.clearRequests();
    }

    void cleanup()
    {
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        UiNotices::setCurrent(nullptr);
        frame.teardown();
    }

    void relTime_data()
    {
        QTest::addColumn<QString>("createdAt"); // "<none>": absent
        QTest::addColumn<QString>("text");
        const QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(12, 0));
        auto ago = [now](qint64 s) { return now.addSecs(-s).toString(Qt::ISODate); };
        QTest::newRow("absent") << "<none>"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("not a date") << "ontem"
                                    << "ontem";
        QTest::newRow("59 s") << ago(59) << "agora";
        QTest::newRow("60 s") << ago(60) << "1m";
        QTest::newRow("59 min") << ago(59 * 60) << "59m";
        QTest::newRow("23 h 59") << ago(23 * 3600 + 59 * 60) << "23h";
        QTest::newRow("24 h") << ago(24 * 3600) << "1d";
        QTest::newRow("50 h") << ago(50 * 3600) << "2d";
        QTest::newRow("future") << now.addSecs(600).toString(Qt::ISODate) << "agora";
        QTest::newRow("with zone, ms") << now.toUTC().addSecs(-7200).toString(Qt::ISODateWithMs) << "2h";
    }
    void relTime()
    {
        QFETCH(QString, createdAt);
        QFETCH(QString, text);
        const QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(12, 0));
        std::optional<QString> value;
        if (createdAt != u"<none>")
            value = createdAt;
        QCOMPARE(queue::relTime(value, now), text);
    }

    void subtitleAndNotices()
    {
        QCOMPARE(queue::builtAtSubtitle(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), QStringLiteral("05/03/2026  ·  09:07"));
        QCOMPARE(queue::clearedNotice(0), QStringLiteral("Fila já estava vazia."));
        QCOMPARE(queue::clearedNotice(1), QStringLiteral("1 etiquetas removidas da fila."));
        QCOMPARE(queue::clearedNotice(12), QStringLiteral("12 etiquetas removidas da fila."));
        QCOMPARE(view()->frame()->titleLabel()->text(), QStringLiteral("Fila de impressão"));
    }

    void emptyQueueAndCardTexts()
    {
        QVERIFY(view()->showsEmptyState());
        QVERIFY(!view()->clearButton()->isActive());
        QVERIFY(!view()->printButton()->isActive());
        enqueue(QJsonArray{
            label(1, {{"part_name", QJsonValue::Null}, {"parts_internal_id", QJsonValue::Null}}),
            label(2, {{"entity_type", "vehicle"}, {"plate", "   "}}),
            label(3, {{"entity_type", "vehicle"}, {"plate", " AA-00-BB"}}),
            label(4, {{"plate", "11-22-CC"}}),
        });
        const QList<LabelCard *> cards = view()->cards();
        QCOMPARE(cards.size(), 4);
        QVERIFY(!view()->showsEmptyState());
        QCOMPARE(cards[0]->nameText(), QStringLiteral("—"));
        QCOMPARE(cards[0]->idText(), QStringLiteral("#"));
        QCOMPARE(cards[0]->kindText(), QStringLiteral("Peça"));
        QCOMPARE(cards[1]->plateText(), QString());
        QCOMPARE(cards[1]->kindText(), QStringLiteral("Viatura"));
        QCOMPARE(cards[2]->plateText(), QStringLiteral(" AA-00-BB"));
        QCOMPARE(cards[3]->plateText(), QString());
        QCOMPARE(cards[3]->idText(), QStringLiteral("#1004"));
    }

    void buttonEnablement_data()
    {
        QTest::addColumn<bool>("items");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("printing");
        QTest::addColumn<bool>("clearActive");
        QTest::addColumn<bool>("printActive");
        QTest::newRow("empty") << false << false << false << false << false;
        QTest::newRow("items, none selected") << true << false << false << true << false;
        QTest::newRow("one selected") << true << true << false << true << true;
        QTest::newRow("printing") << true << true << true << false << false;
        QTest::newRow("printing, none selected") << true << false << true << false << false;
    }
    void buttonEnablement()
    {
        QFETCH(bool, items);
        QFETCH(bool, selected);
        QFETCH(bool, printing);
        QFETCH(bool, clearActive);
        QFETCH(bool, printActive);
        if (items)
            enqueue(QJsonArray{label(1), label(2)});
        if (selected)
            view()->cards().first()->tap();
        home()->setIsPrinting(printing);
        QCOMPARE(view()->clearButton()->isActive(), clearActive);
        QCOMPARE(view()->printButton()->isActive(), printActive);
        QCOMPARE(view()->printButton()->isLoading(), printing);
        QVERIFY(view()->refreshButton()->isActive());
        home()->setIsPrinting(false);
    }

    void selectionTogglesThePrintButton()
    {
        enqueue(QJsonArray{label(1), label(2)});
        LabelCard *first = view()->cards().first();
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(30, first->height() / 2));
        QVERIFY(home()->queue()[0].isSelected());
        QVERIFY(first->isSelected());
        QVERIFY(view()->printButton()->isActive());
        // The same card widget follows the flag; nothing is rebuilt.
        QCOMPARE(view()->cards().first(), first);
        first->tap();
        QVERIFY(!home()->queue()[0].isSelected());
        QVERIFY(!view()->printButton()->isActive());
    }

    void printSingleRestoresTheOtherSelections()
    {
        QList<QStringList> runs;
        home()->setPrintRun([&runs](HomeController &c, QObject *, QueueWork) -> QCoro::Task<void> {
            runs.append(c.getSelectedIds());
            co_return;
        });
        enqueue(QJsonArray{label(1), label(2), label(3)});
        view()->cards()[0]->tap();
        view()->cards()[2]->tap();
        view()->cards()[1]->printButton()->trigger();
        QTRY_COMPARE(runs.size(), 1);
        QCOMPARE(runs[0], QStringList{QStringLiteral("2")});
        QTRY_VERIFY(home()->queue()[0].isSelected());
        QVERIFY(!home()->queue()[1].isSelected());
        QVERIFY(home()->queue()[2].isSelected());
        QVERIFY(view()->cards()[0]->isSelected() && view()->cards()[2]->isSelected());

        // The print button prints the selection.
        view()->printButton()->trigger();
        QTRY_COMPARE(runs.size(), 2);
        QCOMPARE(runs[1], (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    }

    void clearFlowAndItsNotices()
    {
        for (int i = 0; i < 3; ++i)
            platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}});
        view()->refreshButton()->trigger();
        QTRY_COMPARE(home()->queue().size(), 3);
        QTRY_VERIFY(!home()->loading());

        // No: nothing is asked of the platform.
        view()->clearButton()->trigger();
        QvDialog *dialog = view()->clearDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleText(), QStringLiteral("Limpar pendentes?"));
        QCOMPARE(dialog->actionLabels(), (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Limpar")}));
        dialog->done(0);
        QTest::qWait(50);
        QCOMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-clear")).size(), 0);
        QVERIFY(notices.floatingMessages().isEmpty());
        view()->clearButton()->trigger();
        view()->clearDialog()->done(-1);
        QTest::qWait(50);
        QCOMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-clear")).size(), 0);

        // Yes: the platform clears, the notice counts.
        view()->clearButton()->trigger();
        view()->clearDialog()->done(1);
        QTRY_COMPARE(notices.floatingMessages().size(), 1);
        QCOMPARE(notices.floatingMessages()[0], QStringLiteral("3 etiquetas removidas da fila."));
        QCOMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-clear")).size(), 1);

        // Nothing left on the platform: the empty notice.
        enqueue(QJsonArray{label(77)});
        view()->clearButton()->trigger();
        view()->clearDialog()->done(1);
        QTRY_COMPARE(notices.floatingMessages().size(), 2);
        QCOMPARE(notices.floatingMessages()[1], QStringLiteral("Fila já estava vazia."));
    }

    void clearAnswerAfterLeavingIsDropped()
    {
        enqueue(QJsonArray{label(1)});
        platform.holdNext(QStringLiteral("/api/v1/label/queue-clear"));
        view()->clearButton()->trigger();
        view()->clearDialog()->done(1);
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-clear")).size(), 1);
        QPointer<HomeQueueView> left = view();
        shell()->select(QvTab::home);
        QTRY_VERIFY(!left);
        QCOMPARE(platform.release(QStringLiteral("/api/v1/label/queue-clear")), 1);
        QTest::qWait(300);
        QVERIFY2(notices.floatingMessages().isEmpty(), qPrintable(notices.floatingMessages().join(u'|')));
    }

    void screenshot()
    {
        applyQvTheme(*qApp);
        enqueue(QJsonArray{
            label(101,
                  {{"part_name", "Farol esquerdo"},
                   {"created_at", QDateTime::currentDateTime().addSecs(-30).toString(Qt::ISODate)}}),
            label(102,
                  {{"entity_type", "vehicle"},
                   {"part_name", "Renault Clio"},
                   {"plate", "AA-00-BB"},
                   {"created_at", QDateTime::currentDateTime().addSecs(-900).toString(Qt::ISODate)}}),
            label(103,
                  {{"part_name", "Motor de arranque"},
                   {"created_at", QDateTime::currentDateTime().addSecs(-3 * 3600).toString(Qt::ISODate)}}),
            label(104,
                  {{"part_name", "Pinça de travão frente direita"},
                   {"created_at", QDateTime::currentDateTime().addDays(-2).toString(Qt::ISODate)}}),
        });
        view()->cards()[0]->tap();
        view()->cards()[1]->tap();
        QTest::qWait(600);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(frame.host->grab().save(dir + QStringLiteral("/queue_with_labels.png")));
        shell()->select(QvTab::home);
        QTest::qWait(1200);
        QVERIFY(frame.host->grab().save(dir + QStringLiteral("/shell_dashboard.png")));
    }

    void showingTheTabAgainFetchesNothing()
    {
        shell()->select(QvTab::home);
        shell()->select(QvTab::queue);
        QVERIFY(view());
        QTest::qWait(100);
        QCOMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 0);
    }
};

QTEST_MAIN(TstHomeQueueView)
#include "tst_home_queue_view.moc"
