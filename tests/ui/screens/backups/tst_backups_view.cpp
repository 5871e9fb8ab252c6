// The backups screen over a local copy synchronised from the sample platform, with exports
// into real folders of a temporary Documents folder: counts that follow a synchronisation,
// the 980 px layout, the formatting tables, the export confirmation and its choices, the
// running form after an export started elsewhere, controls off with the feature, retention
// warnings and the held slider's value, the history after a scheduled export that pruned,
// the schedule fades and chip blends, and the schedule editor keeping its edit across
// redraws. Folder picking goes through a scripted fake, and once through the host's real
// picker; opening and notices go through recording fakes (no desktop here).
#include "data/data_errors.h"
#include "data/export/export_files.h"
#include "data/export/export_service.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/vehicles_repo.h"
#include "data/network/login_model.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "i18n/app_translations.h"
#include "platform/file_picker.h"
#include "platform/url_launcher.h"
#include "plugins/qt_file_picker.h"
#include "support/api_test_stack.h"
#include "support/loop_watch.h"
#include "support/read_worker_hold.h"
#include "support/recording_notices.h"
#include "support/sample_platform.h"
#include "ui/design/qv_colors.h"
#include "ui/frame_fixture.h"
#include "ui/root/frame_notices.h"
#include "ui/screens/backups/backups_format.h"
#include "ui/screens/backups/backups_parts.h"
#include "ui/screens/backups/backups_view.h"
#include "ui/screens/backups/export_card.h"
#include "ui/screens/backups/export_sections.h"
#include "ui/shell/shell_screens.h"
#include "utils/clock.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QVariantAnimation>

#include <ctime>

using namespace qv;
using namespace qv::backups;

namespace {

// Drives a BackupsView through its own buttons and through the services it listens to, and
// compares what it shows with what the services and the disk hold. A click goes to a service and
// the result comes back to the view through signals and later reads, so many checks wait with the
// QTRY macros. Folder picks, URL openings and notices end in recording fakes that the cases read
// afterwards. Other cases build a single section, feed it settings through setInput() and drive
// its animations by hand.
class RecordingLauncher final : public UrlLauncher
{
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl &) override { return true; }
    bool launch(const QUrl &url) override
    {
        // Noted and reported as opened, so the screen takes the success path and a case can
        // compare the exact URL.
        launched << url;
        return true;
    }
};

// Answers each folder request from a queue that the case fills beforehand and notes the folder the
// dialog was asked to start in. With the queue empty it answers nullopt, as a picker the operator
// cancelled, so a case that wants a cancel queues nothing.
class ScriptedPicker final : public FilePicker
{
public:
    QList<std::optional<QString>> answers;
    QStringList starts;
    QCoro::Task<std::optional<QString>> getDirectoryPath(QString, QString initialDirectory) override
    {
        // Noted before the answer is taken, so a cancelled request is counted too.
        starts << initialDirectory;
        co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
};

// Where the slider draws its handle when it stands at value.
QRect handleAt(QSlider *slider, int value)
{
    // initFrom() copies what any widget has, such as its rectangle and state; the range, steps and
    // position are a slider's own and are filled in by hand, since QSlider's initStyleOption() is
    // protected. Taking the position from the argument gives the handle's place for a value the
    // slider does not have yet.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
}

// Looks through the widgets for a visible file dialog. The visibility check passes over a dialog
// that is closed but not yet deleted, which lets the caller also wait for the dialog to go away.
QFileDialog *openFileDialog()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Finds a dialog's button by its object name, counting the actions from 0 in the order of
// actionLabels(). In the export confirmation 0 is "Cancelar", 1 "Pasta diferente…" and 2 "Usar
// esta pasta". An index with no button gives null, which the callers do not check.
QPushButton *dialogAction(QvDialog *d, int index)
{
    return d->findChild<QPushButton *>(QStringLiteral("qv_dialog_action_%1").arg(index));
}

} // namespace

// Qt Test runs the cases in the order they are declared, and the platform, the local copy, the
// stored settings and the exports on disk carry over from one to the next. A new case has to leave
// the settings that others read as it found them, or have cleanup() restore them.
class TstBackupsView : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform{SamplePlatform::Options{5, 180, 40}};
    // The registry owns both fakes once they are added; these pointers are for reading and
    // scripting them. A case that registers a new ScriptedPicker has to set picker again.
    RecordingLauncher *launcher = nullptr;
    ScriptedPicker *picker = nullptr;
    RecordingNotices notices;
    // Holds the export folders of the cases and is removed from disk with the test object.
    QTemporaryDir tmp;
    // The screen of the running case. cleanup() destroys it, so a pointer from freshView() must
    // not be kept beyond its case.
    std::unique_ptr<BackupsView> view;

    SyncService *sync() const { return getIt().find<SyncService>(); }
    ExportService *exports() const { return getIt().find<ExportService>(); }
    // On a timeout the macro records the failure and returns from this helper; the calling case
    // goes on to its next line.
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000); }

    // Replaces the current screen by a new one and returns once its first reading is over, so the
    // caller can compare counts, folder and history without waiting again. The default width
    // leaves room for the two cards side by side.
    BackupsView *freshView(QSize size = QSize(1400, 900))
    {
        view = std::make_unique<BackupsView>();
        view->resize(size);
        view->show();
        // The macro contains a return without a value, which a function returning a pointer cannot
        // hold; the lambda gives it a void function to return from.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded(), 30000); }();
        return view.get();
    }
    ExportCard *card() const { return view->exportCard(); }
    QList<QvDialog *> dialogs() const { return frame.dialogs(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The time zone is fixed before any time is converted, and tzset() makes the C library
        // take it up. Lisbon is at UTC in January, which lets the manifests written in
        // scheduledExportThatPrunes carry the same hour as their folder names.
        qputenv("TZ", "Europe/Lisbon");
        tzset();
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.boot(true);
        frame.mount(); // the dialogs open over the root navigator
        auto l = std::make_unique<RecordingLauncher>();
        // The plain pointer is taken before the move, which leaves l empty.
        launcher = l.get();
        PluginRegistry::instance().add<UrlLauncher>(std::move(l));
        auto p = std::make_unique<ScriptedPicker>();
        picker = p.get();
        PluginRegistry::instance().add<FilePicker>(std::move(p));
        // The notices go to a member of this object, so cleanupTestCase() has to take it out again
        // before the object dies.
        UiNotices::setCurrent(&notices);
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        // The read worker is tied to one copy, as isConfiguredFor() shows, so it is reset before
        // that copy is destroyed. Starting without a copy keeps the counts independent of what an
        // earlier run left behind.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        ExportService::setCurrentFolder(tmp.filePath(QStringLiteral("exports")));
    }

    // Runs after each case and each data row. The view goes first, so the dialogs are closed and
    // the fakes emptied without a screen that could react; then the export switch is turned back
    // on and running work is waited for, so the next case starts idle. picker->starts is not
    // emptied, which is why exportNowAndItsChoices, expecting one entry, has to come before the
    // other cases that open the picker.
    void cleanup()
    {
        view.reset();
        for (QvDialog *d : dialogs())
            d->done(-1);
        notices.clear();
        launcher->launched.clear();
        picker->answers.clear();
        ExportService::setExportEnabled(true);
        waitSyncIdle();
        QTRY_VERIFY_WITH_TIMEOUT(!exports()->running(), 60000);
    }

    void cleanupTestCase()
    {
        // Back to no notices object before the member it points to is gone.
        UiNotices::setCurrent(nullptr);
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    // A failure names the export folder the operator chose, never the hidden working entry.
    void failureTextNamesTheChosenFolder_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The quotes mark where a path with a space in it ends. They stay, and the path between
        // them loses its hidden last entry.
        QTest::newRow("quoted, with a space")
            << "Cannot create directory, path = '/home/op/DA Vezuvedi/Exports/.qv-staging-export_2026-x-0a1b2c3d'"
            << "Cannot create directory, path = '/home/op/DA Vezuvedi/Exports'";
        // The folder in the message, /home/op/DA, is not the one passed in, so this text can come
        // only from putting the chosen folder in place of the whole path, parts.csv included. What
        // follows the colon stays as it was.
        QTest::newRow("bare") << "write failed: /home/op/DA/.qv-staging-e-1/parts.csv: No space left on device"
                              << "write failed: /home/op/DA Vezuvedi/Exports: No space left on device";
        // Without a hidden entry in it, the message passes through unchanged.
        QTest::newRow("no hidden path") << "Export already in progress"
                                        << "Export already in progress";
    }
    void failureTextNamesTheChosenFolder()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(backups::exportFailureText(message, u"/home/op/DA Vezuvedi/Exports"_qs), shown);
    }

    // What the operator reads when an export fails: what happened, no error class or internal name.
    void failureInTheOperatorsWords_data()
    {
        QTest::addColumn<int>("kind"); // 0 state error, 1 file error, 2 the copy closed under a read
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The sentences start in lower case because the notice puts "Export falhou: " in front of
        // them, as exportCutByTheCopyClosing shows.
        QTest::newRow("another export") << 0 << "Export already in progress"
                                        << "já está uma exportação em curso.";
        QTest::newRow("copy not open") << 0 << "LocalDb not initialised — call LocalDb.open(key) first"
                                       << "a cópia local não está aberta. Sincroniza a cache local e tenta de novo.";
        // This failure is known by its exception type alone, so the row's message stays empty and
        // unused.
        QTest::newRow("copy closed") << 2 << QString() << "a cópia local foi fechada antes de a exportação acabar.";
        QTest::newRow("folder not made")
            << 1 << "Cannot create directory, path = '/home/op/DA Vezuvedi/Exports/.qv-staging-qv-export-2026-x-0a1b2c3d'"
            << "não foi possível criar a pasta '/home/op/DA Vezuvedi/Exports'.";
        // The system's reason in parentheses is kept, since it tells the operator what to put
        // right; the working path with pecas.csv gives way to the chosen folder.
        QTest::newRow("disk full")
            << 1 << "Cannot write file, path = '/home/op/DA/.qv-staging-e-1/pecas.csv' (No space left on device)"
            << "não foi possível escrever o ficheiro '/home/op/DA Vezuvedi/Exports' (No space left on device).";
        // A file error with no known wording is shown as it came, so its reason is not lost.
        QTest::newRow("unknown file error") << 1 << "Something else"
                                            << "Something else";
    }
    void failureInTheOperatorsWords()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The overload that takes an exception chooses the words by type and message, while the
        // one that takes a string only replaces paths: "Export already in progress" stays English
        // in failureTextNamesTheChosenFolder and becomes a Portuguese sentence here.
        std::exception_ptr failure;
        if (kind == 0)
            failure = std::make_exception_ptr(StateError(message));
        else if (kind == 1)
            failure = std::make_exception_ptr(ExportFileError(message));
        else
            failure = std::make_exception_ptr(ReadWorker::Closed());
        QCOMPARE(backups::exportFailureText(failure, u"/home/op/DA Vezuvedi/Exports"_qs), shown);
    }

    // A sign-out closes the copy under a running export: on the login screen nothing is said;
    // on the screen still shown, the notice says what happened.
    void exportCutByTheCopyClosing_data()
    {
        QTest::addColumn<bool>("stillShown");
        QTest::newRow("signed out, screen gone") << false;
        QTest::newRow("screen still shown") << true;
    }
    // Starts an export, keeps its read waiting behind a hold, starts the sign-out and releases the
    // hold once the copy has let go of its reader. The export then fails with the copy closed, and
    // the only difference between the rows is whether the screen is still shown to tell it.
    void exportCutByTheCopyClosing()
    {
        QFETCH(bool, stillShown);
        BackupsView *v = freshView();
        // Opens the copy again for the later cases, also when a check below ends the case early.
        const auto reopen = qScopeGuard([this] {
            ReadWorker::reset();
            QVERIFY(test::waitFor(sync()->ensureReady()));
            waitSyncIdle();
        });
        // Kept as an identity to ask the read worker about; it is compared and not read through
        // after the copy closes.
        const LocalDb *copy = &LocalDb::instance();
        QVERIFY(ReadWorker::isConfiguredFor(copy));
        // The export's read waits in line behind the hold until the sign-out has let go of the
        // copy: it starts on a store already closing, whatever the machine's speed.
        std::optional<test::ReadWorkerHold> hold(std::in_place);
        bool reading = false; // the tables' read is queued once the run announces its first phase
        const QMetaObject::Connection watch = connect(exports(), &ExportService::progressChanged, v,
                                                      [&](const ExportProgress &p) {
                                                          if (p.phase == QStringLiteral("parts"))
                                                              reading = true;
                                                      });
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        card()->exportButton()->click();
        // Action 2 is "Usar esta pasta", so no folder picker comes between the click and the run.
        dialogAction(dialogs().first(), 2)->click();
        QTRY_VERIFY_WITH_TIMEOUT(reading, 30000);
        QVERIFY(exports()->running());
        // The view is hidden and not destroyed: it still hears that the export failed and has to
        // keep quiet by itself.
        if (!stillShown)
            v->hide();
        // Started but not awaited: the reader is let go while the closing runs, and the hold may
        // be released only after that. Awaiting it here would come before the release.
        QCoro::Task<void> closing = sync()->closeForSignOut();
        QTRY_VERIFY_WITH_TIMEOUT(!ReadWorker::isConfiguredFor(copy), 30000);
        hold.reset();
        test::waitFor(std::move(closing));
        QTRY_VERIFY_WITH_TIMEOUT(!exports()->running(), 30000);
        if (stillShown) {
            QTRY_COMPARE_WITH_TIMEOUT(notices.floatingMessages(),
                                      QStringList{"Export falhou: a cópia local foi fechada antes de a exportação acabar."},
                                      30000);
        } else {
            QTest::qWait(50); // nothing said late either
            QCOMPARE(notices.floatingMessages(), QStringList());
        }
        // The sign-out has really closed the copy in both rows, so the scope guard starts from a
        // closed one.
        QVERIFY(!LocalDb::isOpen());
    }

    void humanLastTable_data()
    {
        QTest::addColumn<qint64>("ageSecs"); // -1: no time
        QTest::addColumn<QString>("text");
        // Whole units are counted and the rest is dropped: 90 min reads as 1 h, and 6 d 23 h as 6
        // days. Under 60 s, and for a time ahead of now, the text is "Agora mesmo". From 7 days on
        // the date stands alone: 2026-03-10 less 7 days is 2026-03-03.
        QTest::newRow("never") << qint64(-1) << "Nunca";
        QTest::newRow("59 s") << qint64(59) << "Agora mesmo";
        QTest::newRow("future") << qint64(-30) << "Agora mesmo";
        QTest::newRow("60 s") << qint64(60) << "Há 1 min";
        QTest::newRow("90 min") << qint64(90 * 60) << "Há 1 h";
        QTest::newRow("25 h") << qint64(25 * 3600) << "Há 1 dias";
        QTest::newRow("6 d 23 h") << qint64(6 * 86400 + 23 * 3600) << "Há 6 dias";
        QTest::newRow("7 d") << qint64(7 * 86400) << "2026-03-03";
    }
    void humanLastTable()
    {
        QFETCH(qint64, ageSecs);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
        // -1 stands for no time at all, so a row for one second in the future cannot be written
        // this way; the future row uses -30.
        const std::optional<QDateTime> t = ageSecs == -1 ? std::nullopt : std::optional<QDateTime>(now.addSecs(-ageSecs));
        QCOMPARE(humanLast(t, now), text);
    }

    void humanFutureTable_data()
    {
        QTest::addColumn<qint64>("aheadSecs");
        QTest::addColumn<QString>("text");
        // Less than a minute ahead, or already past, reads as "Agora". From there to 7 days the
        // distance comes with the moment itself: 12:00 plus 59 min gives 12:59, and 2 h 5 min is
        // written 2h05 with the minutes in two digits. At 7 days the distance is dropped and the
        // moment stays.
        QTest::newRow("30 s") << qint64(30) << "Agora";
        QTest::newRow("past") << qint64(-600) << "Agora";
        QTest::newRow("59 min") << qint64(59 * 60) << "Daqui a 59 min  ·  2026-03-10 12:59";
        QTest::newRow("2 h") << qint64(2 * 3600) << "Daqui a 2h  ·  2026-03-10 14:00";
        QTest::newRow("2 h 5 min") << qint64(2 * 3600 + 300) << "Daqui a 2h05  ·  2026-03-10 14:05";
        QTest::newRow("30 h") << qint64(30 * 3600) << "Daqui a 1 dias  ·  2026-03-11 18:00";
        QTest::newRow("7 d") << qint64(7 * 86400) << "2026-03-17 12:00";
    }
    void humanFutureTable()
    {
        QFETCH(qint64, aheadSecs);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
        QCOMPARE(humanFutureDate(now.addSecs(aheadSecs), now), text);
    }

    void humanBytesTable_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
        // megabyte, so it stays in KB, and 1023.999 is rounded to "1024.0 KB". KB and MB have one
        // decimal, GB has two: 1572864 / 1048576 gives 1.5 MB.
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1536 KB") << qint64(1572864) << "1.5 MB";
        QTest::newRow("1 GB") << qint64(1073741824) << "1.00 GB";
    }
    void humanBytesTable()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(humanBytes(n), text);
        // Month, day, hour and minute keep two digits: 7 March at 9:05 becomes 03-07 09:05.
        QCOMPARE(humanDate(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), QStringLiteral("2026-03-07 09:05"));
    }

    // The indeterminate bar runs only while it is on screen, and not once it shows a fraction.
    void runBarRunsOnlyWhileIndeterminateAndShown()
    {
        QWidget window;
        auto *bar = new backups::RunBar(&window);
        bar->setGeometry(10, 10, 200, 6);
        window.resize(220, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A new bar stands still until setFraction(nullopt) makes it indeterminate.
        QVERIFY(!bar->isRunning());
        bar->setFraction(std::nullopt);
        QVERIFY(bar->isRunning());
        // Minimising and restoring go through the window system, so their effect on the bar is
        // waited for. hide() and show() further down act within the call, and the state is checked
        // at once.
        window.showMinimized();
        QTRY_VERIFY(!bar->isRunning());
        window.showNormal();
        QTRY_VERIFY(bar->isRunning());
        bar->hide();
        QVERIFY(!bar->isRunning());
        bar->show();
        QVERIFY(bar->isRunning());
        bar->setFraction(0.4);
        QVERIFY(!bar->isRunning());
        QCOMPARE(bar->fraction(), std::optional<double>(0.4));
    }

    void installedForTheTab()
    {
        // The widget is built without a parent, so it belongs to the caller and the unique_ptr
        // deletes it.
        std::unique_ptr<QWidget> screen(ShellScreens::build(QvTab::backups));
        QVERIFY(qobject_cast<BackupsView *>(screen.get()));
    }

    void startsFromInitialValuesThenLoads()
    {
        // Built directly, because freshView() returns only after loading, and the values of this
        // first part exist before the event loop has run.
        view = std::make_unique<BackupsView>();
        // Counts not read yet draw nothing.
        QCOMPARE(view->partsStat()->value(), QString());
        QCOMPARE(view->vehiclesStat()->value(), QString());
        QCOMPARE(card()->folderText()->text(), QStringLiteral("—"));
        QVERIFY(!card()->viewButton()->isEnabled());
        QVERIFY(card()->changeButton()->isEnabled());
        QVERIFY(card()->exportButton()->isEnabled());
        // The view is not shown in this case, so isVisible() would be false for all its parts;
        // isVisibleTo() tells what would appear if the card were shown.
        QVERIFY(card()->history()->emptyText()->isVisibleTo(card()));
        QCOMPARE(card()->retention()->badge()->text(), QStringLiteral("10 / 30"));
        QVERIFY(!card()->schedule()->enabledSwitch()->isChecked());
        QVERIFY(!card()->schedule()->details()->isVisibleTo(card()));
        // From here the event loop runs and the first reading fills the counts, the folder and the
        // last synchronisation, without the view ever being shown.
        QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded(), 30000);
        QCOMPARE(view->partsStat()->value(), QString::number(test::waitFor(PartsRepo::count())));
        QCOMPARE(view->vehiclesStat()->value(), QString::number(test::waitFor(VehiclesRepo::count())));
        QCOMPARE(card()->folderText()->text(), tmp.filePath(QStringLiteral("exports")));
        QVERIFY(card()->viewButton()->isEnabled());
        // Holds while the last synchronisation is less than 60 s old, the limit in humanLastTable.
        QCOMPARE(view->lastSyncStat()->value(), QStringLiteral("Agora mesmo"));
    }

    void countsFollowASync()
    {
        BackupsView *v = freshView();
        QTRY_VERIFY(v->partsCount().has_value());
        const qint64 parts = *v->partsCount();
        // Thirty rows are taken out of the copy behind the synchronisation's back, so the count
        // can return to its old value only if the run fetches them again.
        LocalDb::instance().execute(QStringLiteral("DELETE FROM qv_l_stk WHERE sid IN (SELECT sid FROM qv_l_stk LIMIT 30)"));
        bool sawRunning = false;
        // The running form is looked for at each status change, because a short run can start and
        // end between two polls of the event loop. One change with the form shown, the buttons
        // hidden and the text in place is enough.
        connect(sync(), &SyncService::statusChanged, v, [&] {
            if (v->syncRunningForm()->isVisibleTo(v) && !v->syncButtons()->isVisibleTo(v)
                && v->syncRunText()->text().startsWith(QStringLiteral("A sincronizar ")))
                sawRunning = true;
        });
        v->fullSyncButton()->click();
        // Either sign will do: the run may be over by the time this is checked, and then only the
        // flag can tell that it took place.
        QTRY_VERIFY_WITH_TIMEOUT(sync()->isSyncRunning() || sawRunning, 30000);
        waitSyncIdle();
        QVERIFY(sawRunning);
        QTRY_COMPARE(v->partsCount(), std::optional<qint64>(parts));
        QCOMPARE(v->partsStat()->value(), QString::number(parts));
        QVERIFY(v->syncButtons()->isVisibleTo(v));
        // A run that went well leaves no banner behind.
        QVERIFY(!v->errorBanner()->isVisibleTo(v));
    }

    // What the operator reads of a failed synchronisation or opening is the application's own
    // words, never the platform's or Qt's text, and counts that could not be read draw nothing.
    void failuresInTheApplicationsWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("noticed"); // the notice's words before the banner's, when the run itself failed
        // The tail that the rows of a failed run share: it tells the operator that a new attempt
        // loses nothing.
        const QString again = QStringLiteral(" Sincronize de novo; o que já foi guardado fica guardado.");
        const QString failed = QStringLiteral("Sincronização falhou: ");
        QTest::newRow("a page refused with a server error")
            << "pt"
            << "page 500" << QStringLiteral("A plataforma está com problemas (erro 500).") + again << failed;
        // The refusal comes with HTTP status 200 and a status of 400 inside the body, so it is
        // seen only once the reply has been read.
        QTest::newRow("a page refused in the reply's envelope")
            << "pt"
            << "page refused"
            << QStringLiteral("A plataforma não aceitou o pedido de sincronização ou a resposta veio incompleta.") + again
            << failed;
        // Only the banner tells this one: the last column is empty, and the case then checks that
        // no notice was given.
        QTest::newRow("the reconcile's connection dropped")
            << "pt"
            << "reconcile dropped"
            << QStringLiteral("Não foi possível comunicar com a plataforma: verifique a ligação à internet.") + again
            << QString();
        QTest::newRow("the copy cannot be opened")
            << "pt"
            << "not opened"
            << QStringLiteral("Não foi possível abrir a cópia local deste computador. Volte a abrir este ecrã ou "
                              "sincronize de novo.")
            << QString();
        // In the operator's language, whatever the platform or Qt said.
        const QString againEn = QStringLiteral(" Synchronise again; what was already stored stays stored.");
        QTest::newRow("en: a page refused with a server error")
            << "en"
            << "page 500" << QStringLiteral("The platform is having problems (error 500).") + againEn
            << QStringLiteral("Synchronisation failed: ");
        QTest::newRow("en: the reconcile's connection dropped")
            << "en"
            << "reconcile dropped" << QStringLiteral("Could not reach the platform: check the internet connection.") + againEn
            << QString();
        QTest::newRow("en: the copy cannot be opened")
            << "en"
            << "not opened"
            << QStringLiteral("Could not open the local copy on this computer. Open this screen again or synchronise again.")
            << QString();
    }
    void failuresInTheApplicationsWords()
    {
        QFETCH(QString, language);
        QFETCH(QString, fault);
        QFETCH(QString, banner);
        QFETCH(QString, noticed);
        // The language is set before the screen is built, and the guard brings Portuguese back
        // even when a check fails, since the other cases compare Portuguese texts.
        AppTranslations::instance().setLanguage(language);
        const auto inPortuguese = qScopeGuard([] { AppTranslations::instance().setLanguage(QStringLiteral("pt")); });
        waitSyncIdle();
        notices.clear();
        BackupsView *v = nullptr;
        if (fault == u"not opened") {
            // No passphrase on this machine and the platform refuses one: nothing can be counted.
            test::waitFor(sync()->closeForSignOut());
            setTestToken(platform.operatorToken());
            // With the stored passphrase gone, opening the copy has to ask the platform for one,
            // and the next reply to that request is a refusal: HTTP 200 with a status of 403 in
            // the body.
            test::waitFor(getIt().get<SyncKeyProvider>().clear());
            platform.failNext(QStringLiteral("/api/v1/sync/key"), 200, SamplePlatform::Body::json,
                              QJsonObject{{"status", 403}, {"message", "Forbidden"}});
            view = std::make_unique<BackupsView>();
            view->resize(1400, 900);
            view->show();
            v = view.get();
            // Loaded means that the first reading has ended, not that it went well: it becomes
            // true here with no copy open.
            QTRY_VERIFY_WITH_TIMEOUT(v->isLoaded(), 30000);
        } else {
            v = freshView();
            if (fault == u"page 500")
                platform.failNext(QStringLiteral("/api/v1/sync/parts"), 500, SamplePlatform::Body::json,
                                  QJsonObject{{"message", "Internal failure in module X"}});
            else if (fault == u"page refused")
                platform.failNext(QStringLiteral("/api/v1/sync/parts"), 200, SamplePlatform::Body::json,
                                  QJsonObject{{"status", 400}, {"message", "Request rejected by the server"}});
            else
                // Twice: Qt sends a request again once when a kept-alive connection closes under it.
                platform.failNext(QStringLiteral("/api/v1/sync/reconcile"), 0, SamplePlatform::Body::drop, {}, QString(), 2);
            // True is passed for the row whose fault sits on the reconcile request; the faults on
            // the parts page show in a run started with false.
            test::waitFor(v->syncNow(fault == u"reconcile dropped"));
            waitSyncIdle();
        }
        QTRY_VERIFY(v->errorBanner()->isVisibleTo(v));
        // The whole sentence is compared, so neither "Internal failure in module X" nor the other
        // messages in the replies can have slipped into it.
        QCOMPARE(v->errorBanner()->message(), banner);
        // When the run itself failed, the notice repeats the banner's sentence after its own
        // opening words.
        if (!noticed.isEmpty())
            QCOMPARE(notices.floatingMessages(), QStringList{noticed + banner});
        else
            QVERIFY(notices.floatingMessages().isEmpty());
        // A count that could not be read is drawn as nothing, because a 0 would tell the operator
        // that the copy is empty.
        if (fault == u"not opened") {
            QCOMPARE(v->partsStat()->value(), QString());
            QCOMPARE(v->vehiclesStat()->value(), QString());
            // Back to a copy for the next cases: a new passphrase, the copy made again.
            view.reset();
            QVERIFY(test::waitFor(sync()->ensureReady()));
            waitSyncIdle();
            QVERIFY(test::waitFor(PartsRepo::count()) > 0);
        } else {
            // The failed run leaves the copy readable, and the screen shows what is really in it.
            QCOMPARE(v->partsStat()->value(), QString::number(test::waitFor(PartsRepo::count())));
        }
        // Drops any reply rule that was not used up, so that it cannot fail a request of the next
        // case.
        platform.clearRules();
    }

    // A refusal megabytes long: the banner and the notice tell it in the application's words,
    // and the window never stalls while it arrives and they are laid out.
    void longSyncRefusal()
    {
#if defined(__SANITIZE_ADDRESS__)
        constexpr qint64 kMaxGapMs = 400; // the same code, several times slower
#else
        constexpr qint64 kMaxGapMs = 100; // the banner and the notice laid out and drawn
#endif
        BackupsView *v = freshView();
        // "recusado " is 9 characters long, so 5242880 / 9 gives 582542 repetitions, or 5242878
        // characters: just under 5 Mi.
        const QString message = QStringLiteral("recusado ").repeated(5 * 1024 * 1024 / 9);
        // Refused in the reply's envelope, which carries the platform's message.
        platform.failNext(QStringLiteral("/api/v1/sync/parts"), 200, SamplePlatform::Body::json,
                          QJsonObject{{"status", 400}, {"message", message}});
        FrameNotices::install(frame.nav()); // the notices as the window draws them
        test::LoopWatch watch;
        test::waitFor(v->syncNow(false));
        // Taken before the second watch starts, so the time spent on reading the refusal stays
        // apart from the time spent on drawing it. This figure is only reported, while the drawing
        // has a limit.
        const qint64 arrival = watch.worstGapMs(); // the refusal read and published
        test::LoopWatch drawing;
        QWidget *notice = FrameNotices::instance().floatingNotice();
        QVERIFY(notice);
        QTRY_VERIFY(notice->isVisible() && v->errorBanner()->isVisible());
        // grab() lays out and paints at once, so the cost of drawing falls inside the second
        // watch.
        v->grab();
        notice->grab();
        const qint64 gap = drawing.worstGapMs();
        // The recording fake goes back in before the comparisons below, so a failure there does
        // not leave the later cases without their recorded notices.
        UiNotices::setCurrent(&notices);
        FrameNotices::instance().cancelAllFloatingNotices();
        QVERIFY2(gap <= kMaxGapMs, qPrintable(QStringLiteral("event loop held %1 ms").arg(gap)));
        qInfo("the refusal's arrival held the event loop at most %lld ms", arrival);
        // The platform's text goes to the console; the operator reads the application's words.
        const QString shown = v->errorBanner()->message();
        // Cut to 80 characters, so that a failure does not print megabytes.
        QVERIFY2(!shown.contains(QStringLiteral("recusado")), qPrintable(shown.left(80)));
        QVERIFY2(shown.startsWith(QStringLiteral("A plataforma não aceitou o pedido de sincronização")), qPrintable(shown));
        QStringList noticeTexts;
        for (QLabel *l : notice->findChildren<QLabel *>())
            noticeTexts << l->text();
        // One label with one sentence: the notice adds nothing of the platform's text beside it.
        QCOMPARE(noticeTexts, QStringList{QStringLiteral("Sincronização falhou: ") + shown});
    }

    void sideBySideAbove980()
    {
        BackupsView *v = freshView(QSize(1200, 900));
        // The part of the view's width that the content does not get. Adding it to the target
        // makes the content, which the limit is measured on, exactly 980 and then 981 wide.
        const int extra = v->width() - v->contentWidth();
        v->resize(980 + extra, 900);
        QTRY_COMPARE(v->contentWidth(), 980);
        // 980 itself still belongs to the stacked layout; the cards move side by side from 981 on.
        QVERIFY(!v->sideBySide());
        QTRY_VERIFY(card()->y() > v->syncCard()->y());
        v->resize(981 + extra, 900);
        QTRY_COMPARE(v->contentWidth(), 981);
        QVERIFY(v->sideBySide());
        QTRY_VERIFY(card()->x() > v->syncCard()->x() && card()->y() == v->syncCard()->y());
    }

    void exportNowAndItsChoices()
    {
        BackupsView *v = freshView();
        // Earlier cases may have left exports in the folder, so the case compares with this count
        // and not with fixed numbers.
        const int before = int(v->exportHistory().size());
        // Cancelling runs nothing.
        card()->exportButton()->click();
        QCOMPARE(dialogs().size(), 1);
        QvDialog *d = dialogs().first();
        QCOMPARE(d->titleText(), QStringLiteral("Confirmar pasta"));
        QCOMPARE(d->actionLabels(), (QStringList{"Cancelar", "Pasta diferente…", "Usar esta pasta"}));
        // The dialog names the folder the export would go to, so the operator confirms a place and
        // not just an action.
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("qv_preflight_folder"))->text(), v->currentFolder());
        dialogAction(d, 0)->click();
        QTRY_VERIFY(dialogs().isEmpty());
        QVERIFY(!exports()->running());

        // "Pasta diferente…": a cancelled picker leaves the dialog open; a chosen folder serves
        // this export only.
        card()->exportButton()->click();
        d = dialogs().first();
        dialogAction(d, 1)->click();
        // No answer is queued, so the fake returns nullopt, as a cancelled picker does, but still
        // notes the folder it was asked to start in.
        QTRY_COMPARE(picker->starts.size(), 1);
        QCOMPARE(picker->starts.last(), v->currentFolder());
        QVERIFY(d->isOpen());
        // The folder does not exist yet and has a space in its name, so the export has to create
        // it and the notice has to carry the name whole.
        const QString archive = tmp.filePath(QStringLiteral("archive disk"));
        picker->answers << archive;
        dialogAction(d, 1)->click();
        QTRY_VERIFY(dialogs().isEmpty());
        // The notice marks the end of the run; the dialog closed long before, when the folder was
        // chosen.
        QTRY_COMPARE_WITH_TIMEOUT(notices.floatingMessages().size(), 1, 60000);
        QVERIFY2(notices.floatingMessages().first().startsWith(QStringLiteral("Export concluído: ")),
                 qPrintable(notices.floatingMessages().first()));
        QVERIFY(notices.floatingMessages().first().contains(QStringLiteral(" peças, ")));
        QVERIFY(notices.floatingMessages().first().contains(QStringLiteral(" viaturas → ") + archive
                                                            + QStringLiteral("/qv-export-")));
        QCOMPARE(notices.floating.first().durationMs, 7000);
        QCOMPARE(test::waitFor(ExportService::listHistory(archive)).size(), 1);
        // The other folder served one export: the stored folder is the same as before, and below
        // the screen's history has not grown.
        QCOMPARE(ExportService::getCurrentFolder(), v->currentFolder());
        QTRY_VERIFY_WITH_TIMEOUT(!card()->runningForm()->isVisibleTo(card()), 30000);
        QCOMPARE(int(v->exportHistory().size()), before);

        // "Usar esta pasta": into the current folder, which the history lists.
        card()->exportButton()->click();
        dialogAction(dialogs().first(), 2)->click();
        QTRY_COMPARE_WITH_TIMEOUT(notices.floatingMessages().size(), 2, 60000);
        // The folder is pruned to the keep count after an export: with 3 before and 10 kept the
        // history grows to 4, with 10 before it stays at 10.
        QTRY_COMPARE_WITH_TIMEOUT(int(v->exportHistory().size()), std::min(before + 1, v->keepCount()), 30000);
        QCOMPARE(card()->history()->rows().size(), v->exportHistory().size());
        ExportHistoryRow *row = card()->history()->rows().first();
        QVERIFY(row->detailText().contains(QStringLiteral(" peças  ·  ")));
        row->openButton()->click();
        // Compared as a file URL, so a path with characters that need encoding would still match
        // the one the screen built.
        QCOMPARE(launcher->launched, QList<QUrl>{QUrl::fromLocalFile(v->exportHistory().first().path)});
        QVERIFY(card()->exportButton()->isVisibleTo(card()));
    }

    void runningFormEndsAfterAnExportStartedElsewhere()
    {
        BackupsView *v = freshView();
        const QString folder = v->currentFolder();
        // Set from within the progress signal, because by the time waitFor() returns the run is
        // over and the form has gone.
        bool sawRunning = false;
        connect(exports(), &ExportService::progressChanged, v, [&](const ExportProgress &p) {
            if (card()->runningForm()->isVisibleTo(card()) && !card()->exportButton()->isVisibleTo(card())
                && card()->runText()->text().startsWith(QStringLiteral("A exportar ") + p.phase))
                sawRunning = true;
        });
        // As the scheduler does: the service runs, the screen only listens.
        ExportSummary summary = test::waitFor(exports()->run(folder));
        QVERIFY(sawRunning);
        // Checked without waiting: the form has to be gone by the time run() delivers its result.
        // The history below is read again afterwards, so that is waited for.
        QVERIFY(!card()->runningForm()->isVisibleTo(card()));
        QVERIFY(card()->exportButton()->isVisibleTo(card()));
        QTRY_COMPARE(v->exportHistory().first().path, summary.path);
    }

    void featureOffDisablesControls()
    {
        BackupsView *v = freshView();
        // The schedule is switched on first, so that its controls are in use when the feature goes
        // off, and so that the check of the stored schedule below has something to find.
        ExportSchedule s = ExportService::getSchedule();
        s.enabled = true;
        test::waitFor(v->saveSchedule(s));
        card()->featureSwitch()->click();
        QVERIFY(!v->exportEnabled());
        QVERIFY(!ExportService::isExportEnabled());
        QCOMPARE(card()->featureText()->text(), QStringLiteral("Funcionalidade desligada"));
        QVERIFY(!card()->changeButton()->isEnabled());
        QVERIFY(!card()->resetButton()->isEnabled());
        QVERIFY(!card()->exportButton()->isEnabled());
        QVERIFY(!card()->retention()->slider()->isEnabled());
        QVERIFY(!card()->schedule()->enabledSwitch()->isEnabled());
        QVERIFY(!card()->schedule()->timeButton()->isEnabled());
        QVERIFY(!card()->schedule()->dayOfMonth()->isEnabled());
        for (FreqChip *chip : card()->schedule()->frequencyChips())
            QVERIFY(!chip->isEnabled());
        // What only looks stays usable: the folder and the listed exports can still be opened, and
        // the switch itself must work to turn the feature on again.
        QVERIFY(card()->viewButton()->isEnabled());
        QVERIFY(card()->featureSwitch()->isEnabled());
        for (ExportHistoryRow *row : card()->history()->rows())
            QVERIFY(row->openButton()->isEnabled());
        // The schedule stays in force.
        QVERIFY(ExportService::getSchedule().enabled);
        // Called directly, past the disabled button: exportNow() has to refuse by itself, which
        // shows in no dialog being opened.
        v->exportNow();
        QVERIFY(dialogs().isEmpty());
        card()->featureSwitch()->click();
        QVERIFY(card()->exportButton()->isEnabled());
        // Switched off again, because the stored schedule outlives the case and cleanup() does not
        // touch it.
        s.enabled = false;
        test::waitFor(v->saveSchedule(s));
    }

    void folderButtons()
    {
        BackupsView *v = freshView();
        const QString configured = v->currentFolder();
        // "Repor pasta original": cancelled, then confirmed.
        card()->resetButton()->click();
        QvDialog *d = dialogs().first();
        QCOMPARE(d->titleText(), QStringLiteral("Repor pasta original"));
        QCOMPARE(d->actionLabels(), (QStringList{"Cancelar", "Repor"}));
        dialogAction(d, 0)->click();
        QTRY_VERIFY(dialogs().isEmpty());
        // Cancelling leaves the stored folder alone; the same dialog confirmed with action 1 goes
        // back to the default one.
        QCOMPARE(ExportService::getCurrentFolder(), configured);
        card()->resetButton()->click();
        dialogAction(dialogs().first(), 1)->click();
        QTRY_COMPARE(v->currentFolder(), ExportService::defaultExportFolder());
        // "Alterar" starts in the current folder and lists the chosen one.
        picker->answers << configured;
        card()->changeButton()->click();
        QTRY_COMPARE(v->currentFolder(), configured);
        // The reset above made the default folder the current one, so the picker has to start
        // there and not in the folder it is about to return.
        QCOMPARE(picker->starts.last(), ExportService::defaultExportFolder());
        // "Ver" of a folder removed meanwhile.
        ExportService::setCurrentFolder(tmp.filePath(QStringLiteral("gone")));
        test::waitFor(v->refreshAll());
        // Removed after the refresh, so the screen still shows the folder as it was and finds it
        // missing only at the click.
        QDir(tmp.filePath(QStringLiteral("gone"))).removeRecursively();
        card()->viewButton()->click();
        QCOMPARE(notices.floatingMessages(), QStringList{"Não foi possível abrir a pasta."});
        QCOMPARE(notices.floating.last().durationMs, 4000);
        // The fake would have accepted the folder, so an empty list shows that the screen looked
        // for it on disk before asking for it to be opened.
        QVERIFY(launcher->launched.isEmpty());
        ExportService::setCurrentFolder(configured);
    }

    void changeFolderWithTheRealPicker()
    {
        // The host's own picker, its dialog answered as an operator would.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // Until a new ScriptedPicker is registered at the end of the case, folder requests open a
        // real dialog, and queued answers have no effect.
        PluginRegistry::instance().add<FilePicker>(std::make_unique<QtFilePicker>());
        BackupsView *v = freshView();
        const QString configured = v->currentFolder();
        const QString chosen = tmp.filePath(QStringLiteral("picked"));
        // The dialog can only choose a folder that exists, unlike the scripted fake, which returns
        // any path.
        QVERIFY(QDir().mkpath(chosen));
        card()->changeButton()->click();
        QFileDialog *dialog = nullptr;
        // The assignment is inside the condition, so each new try looks for the dialog again and
        // the pointer is set when one appears. The extra parentheses show that an assignment is
        // meant.
        QTRY_VERIFY((dialog = openFileDialog()));
        QCOMPARE(dialog->directory().absolutePath(), configured);
        dialog->selectFile(chosen);
        // accept() is protected in QFileDialog but public in QDialog; it is virtual, so the call
        // through the base still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->accept(); // what its "Choose" button does
        QTRY_COMPARE(v->currentFolder(), chosen);
        QCOMPARE(card()->folderText()->text(), chosen);
        QCOMPARE(ExportService::getCurrentFolder(), chosen);
        QTRY_VERIFY(!openFileDialog());

        ExportService::setCurrentFolder(configured);
        // The fake goes back in and picker points to the new one, since the cases that follow
        // script it again.
        auto p = std::make_unique<ScriptedPicker>();
        picker = p.get();
        PluginRegistry::instance().add<FilePicker>(std::move(p));
    }

    void scheduledExportThatPrunes()
    {
        BackupsView *v = freshView();
        const QString folder = v->currentFolder();
        // More exports than are kept: the card announces the pruning.
        ExportService::setKeepCount(2);
        // Three exports made by hand, with no more than a manifest in them. For d = 1 the folder
        // is qv-export-2026-01-01-2100 and its manifest says 21:00 UTC, which is also 21:00 in
        // Lisbon in January, so name and content agree.
        for (int d = 1; d <= 3; ++d) {
            const QString name = QStringLiteral("qv-export-2026-01-%1-2100").arg(d, 2, 10, QLatin1Char('0'));
            QVERIFY(QDir(folder).mkpath(name));
            QFile m(folder + "/" + name + "/MANIFEST.json");
            QVERIFY(m.open(QIODevice::WriteOnly));
            m.write(QStringLiteral("{\"exported_at\": \"2026-01-%1T21:00:00.000Z\"}").arg(d, 2, 10, QLatin1Char('0')).toUtf8());
        }
        test::waitFor(v->refreshAll());
        // Three folders and whatever the earlier cases left are more than the 2 that are kept.
        QVERIFY(card()->retention()->warning()->isVisibleTo(card()));

        // The schedule's slot comes while the screen is shown; the screen only listens.
        // (A day after every export the earlier cases made, so the new one is the newest.)
        const QDate day = QDate::currentDate().addDays(1);
        // Thirty seconds after the daily slot at 21:00, so the run is due at the first tick.
        FixedClock clock(QDateTime(day, QTime(21, 0, 30)));
        Clock::setInstance(&clock);
        // Declared after the clock, so it runs before the clock is destroyed and the global
        // pointer never points to a dead object. The last run is removed because it was stored
        // with tomorrow's date and would be taken for a run in the future.
        const auto restore = qScopeGuard([] {
            Clock::setInstance(nullptr);
            ExportSchedule s = ExportService::getSchedule();
            s.enabled = false;
            ExportService::setSchedule(s);
            ExportService::lastRunSetting.remove();
            ExportService::setKeepCount(10);
        });
        ExportSchedule s = ExportService::getSchedule();
        s.enabled = true;
        s.frequency = ExportFrequency::daily;
        s.hour = 21;
        s.minute = 0;
        ExportService::setSchedule(s);
        // Comes after setSchedule(), because s was read from the store and may bring an earlier
        // last run with it; without one, nothing speaks against the slot being due.
        ExportService::lastRunSetting.remove();
        test::waitFor(exports()->tickScheduler());
        QVERIFY(ExportService::getSchedule().lastRunAt);

        // The history on screen is what is on disk: the new export and the newest old one.
        const auto names = [](const QList<ExportRecord> &records) {
            QStringList out;
            for (const ExportRecord &r : records)
                out << r.name;
            return out;
        };
        // Read from the disk straight away, to have something to compare that does not pass
        // through the screen.
        const QStringList onDisk = names(ExportService::listHistoryNow(folder));
        // Two are kept, so the new export and one old one remain. The name of the first comes from
        // the fixed clock: tomorrow's date and 2100.
        QCOMPARE(onDisk.size(), 2);
        QCOMPARE(onDisk.first(),
                 QStringLiteral("qv-export-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-2100"));
        QTRY_COMPARE(names(v->exportHistory()), onDisk);
        QStringList rows;
        for (ExportHistoryRow *row : card()->history()->rows())
            rows << row->record().name;
        QCOMPARE(rows, onDisk);
        // 2 exports with 2 kept are not over the limit, so the warning goes away without the
        // operator doing anything.
        QVERIFY(!card()->retention()->warning()->isVisibleTo(card()));
    }

    void retentionWarning_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("warning"); // empty: none
        // The number is the entries less those kept: 12 - 10 gives 2 and the plural, 11 - 10 gives
        // 1 and the singular. With nothing over the limit, as in 10 of 10, there is no warning.
        QTest::newRow("12 of 10") << 12 << 10 << "Próxima exportação irá apagar 2 pastas antigas.";
        QTest::newRow("11 of 10") << 11 << 10 << "Próxima exportação irá apagar 1 pasta antiga.";
        QTest::newRow("10 of 10") << 10 << 10 << "";
        QTest::newRow("3 of 10") << 3 << 10 << "";
    }
    void retentionWarning()
    {
        QFETCH(int, entries);
        QFETCH(int, keep);
        QFETCH(QString, warning);
        RetentionSection section;
        QList<int> changes;
        section.setInput(true, keep, entries, [&](int n) { changes << n; });
        QCOMPARE(section.warning()->isVisibleTo(&section), !warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(section.warning()->text(), warning);
        QCOMPARE(section.badge()->text(), QStringLiteral("%1 / 30").arg(keep));
        QVERIFY(changes.isEmpty()); // drawing stores nothing
        // A move of the slider is reported once with its new value, and together with the empty
        // list above this shows that setInput() did not report the value it set.
        section.slider()->setValue(keep + 2);
        QCOMPARE(changes, QList<int>{keep + 2});
    }

    void sliderValueWhileHeld()
    {
        // Held, the slider shows its value above the handle and follows the drag (each step
        // stored, a redraw meanwhile changing nothing); let go, the value disappears.
        RetentionSection section;
        // The size is fixed because the handle positions computed below depend on the slider's
        // width.
        section.resize(420, 160);
        QList<int> changes;
        const auto change = [&](int n) { changes << n; };
        section.setInput(true, 10, 3, change);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QSlider *slider = section.slider();
        QLabel *value = section.valueLabel();
        QVERIFY(!value->isVisible());
        // Pressed at the handle's centre, so the press takes hold of it without moving the value:
        // the label appears with 10 and nothing is stored.
        const QPoint from = handleAt(slider, 10).center();
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        QVERIFY(slider->isSliderDown());
        QVERIFY(value->isVisible());
        QCOMPARE(value->text(), QStringLiteral("10"));
        QVERIFY(changes.isEmpty());
        // The pointer moves by the distance between the handle's places at 10 and at 20. Measuring
        // between two handle positions keeps the point where it was grabbed, so the value lands on
        // exactly 20.
        const QPoint to = from + (handleAt(slider, 20).center() - handleAt(slider, 10).center());
        QTest::mouseMove(slider, to);
        QCOMPARE(slider->value(), 20);
        QCOMPARE(changes, QList<int>{20});
        QVERIFY(value->isVisible());
        QCOMPARE(value->text(), QStringLiteral("20"));
        // Above the handle, inside the section.
        const QRect handle(slider->mapTo(&section, handleAt(slider, 20).topLeft()), handleAt(slider, 20).size());
        // One pixel either way is allowed, since the centres of an odd and an even width cannot
        // coincide.
        QVERIFY(qAbs(value->geometry().center().x() - handle.center().x()) <= 1);
        QVERIFY(value->geometry().bottom() < handle.top());
        QVERIFY(section.rect().contains(value->geometry()));
        const QImage shown = section.grab().toImage();
        // Three pixels in from the left edge, at half height, the label shows its background and
        // not its text.
        QCOMPARE(shown.pixelColor(value->geometry().left() + 3, value->geometry().center().y()), QvColors::purple);
        // With QV_GRAB_DIR set, the picture is also saved there for a person to look at; the
        // checks do not depend on it.
        const QString out = qEnvironmentVariable("QV_GRAB_DIR");
        if (!out.isEmpty())
            section.grab().save(out + QStringLiteral("/retention-held.png"));
        section.setInput(true, 20, 3, change); // the screen redraws after the store
        QVERIFY(value->isVisible());
        QCOMPARE(slider->value(), 20);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
        QVERIFY(!value->isVisible());
        // Still the single change made by the drag: neither the redraw nor letting go stores the
        // value a second time.
        QCOMPARE(changes, QList<int>{20});
        // Moved another way (keys, a click on the track), nothing floats.
        slider->setValue(25);
        QVERIFY(!value->isVisible());
    }

    void scheduleFades()
    {
        // A changed section posts its layout request instead of laying itself out at once.
        // Delivering the requests first makes the picture show the final layout, which a
        // comparison pixel by pixel needs.
        const auto laidOut = [](QWidget *w) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return w->grab().toImage();
        };
        // The details fade in and out over 180 ms, the chips blend their look over 120 ms;
        // each ends in the settled form, drawn as a section or chip that never changed.
        FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
        // The clock stands still so that the line with the next run has the same text in all the
        // pictures compared.
        Clock::setInstance(&clock);
        const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
        ExportSchedule off;
        const ExportSchedule on = off.copyWith({.enabled = true});
        // Draws the reference: a section that gets its settings before it is shown, and so has
        // nothing to fade from.
        const auto settled = [&](const ExportSchedule &s) {
            auto sec = std::make_unique<ScheduleSection>();
            sec->resize(560, 360);
            sec->setInput(true, s, {});
            sec->show();
            [&] { QVERIFY(QTest::qWaitForWindowExposed(sec.get())); }();
            return laidOut(sec.get());
        };
        const QImage settledOn = settled(on);
        const QImage settledOff = settled(off);

        ScheduleSection sec;
        sec.resize(560, 360);
        sec.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sec));
        sec.setInput(true, off, {});
        QVariantAnimation *fade = sec.detailsFade();
        QCOMPARE(fade->duration(), 180);
        // The first settings are the ones the section starts with, so switching off what is
        // already off must not start a fade.
        QCOMPARE(fade->state(), QAbstractAnimation::Stopped); // nothing changed
        // In: shown at once, transparent, then whole.
        sec.enabledSwitch()->click();
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        QVERIFY(sec.details()->isVisible());
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(sec.details()->graphicsEffect());
        QVERIFY(effect);
        // The details are visible already but fully transparent, so the layout has made room for
        // them before they can be seen.
        QCOMPARE(effect->opacity(), 0.0);
        // The animation is moved by hand and no real time is waited for: 90 of 180 ms is the
        // middle, which gives an opacity of 0.5.
        fade->setCurrentTime(90);
        QCOMPARE(effect->opacity(), 0.5);
        sec.setInput(true, off, {}); // a redraw with the same settings leaves the fade alone
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        QCOMPARE(fade->currentTime(), 90);
        fade->setCurrentTime(180);
        QCOMPARE(fade->state(), QAbstractAnimation::Stopped);
        // The effect is taken off at the end and not left at full opacity, so the settled section
        // is drawn exactly as one that never faded.
        QVERIFY(!sec.details()->graphicsEffect());
        QCOMPARE(laidOut(&sec), settledOn);
        // Out: the controls go at once, a picture of them fades in their place, then nothing.
        const int openHeight = sec.details()->height();
        sec.enabledSwitch()->click();
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        QVERIFY(!sec.details()->isVisible());
        QVERIFY(sec.detailsPicture()->isVisible());
        // The picture takes over the height of the controls, so nothing below it jumps while it
        // fades.
        QCOMPARE(sec.detailsPicture()->height(), openHeight);
        fade->setCurrentTime(90);
        const QImage halfway = sec.grab().toImage();
        if (const QString out = qEnvironmentVariable("QV_GRAB_DIR"); !out.isEmpty())
            halfway.save(out + QStringLiteral("/schedule-fading-out.png"));
        // Halfway out, the section looks like neither end state, which shows that something is
        // really being faded.
        QVERIFY(halfway != settledOn && halfway != settledOff);
        fade->setCurrentTime(180);
        QCOMPARE(fade->state(), QAbstractAnimation::Stopped);
        QVERIFY(!sec.detailsPicture()->isVisible());
        QCOMPARE(laidOut(&sec), settledOff);
        // Turned back halfway: it goes on from there and settles all the same.
        sec.enabledSwitch()->click();
        fade->setCurrentTime(90);
        sec.enabledSwitch()->click();
        // The fade in had reached 0.5 when it was turned back, so the way out starts from there;
        // starting from 1 would make the details flash.
        QCOMPARE(fade->currentValue().toDouble(), 0.5);
        fade->setCurrentTime(180);
        // The turned fade ends like a full one: no controls, no picture and no effect left behind.
        QVERIFY(!sec.details()->isVisible() && !sec.detailsPicture()->isVisible());
        QVERIFY(!sec.details()->graphicsEffect());
        QCOMPARE(laidOut(&sec), settledOff);

        // The chips: choosing "Semanal" blends both chips over 120 ms.
        sec.enabledSwitch()->click();
        // The fade is taken to its end by hand, so the chips are compared without the section's
        // opacity over them.
        fade->setCurrentTime(180);
        FreqChip *daily = sec.frequencyChips().at(0);
        FreqChip *weekly = sec.frequencyChips().at(1);
        QCOMPARE(weekly->lookAnimation()->duration(), 120);
        QCOMPARE(weekly->lookAnimation()->state(), QAbstractAnimation::Stopped);
        const QImage before = weekly->grab().toImage();
        weekly->click();
        QVERIFY(weekly->isSelected() && !daily->isSelected());
        QCOMPARE(weekly->lookAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(daily->lookAnimation()->state(), QAbstractAnimation::Running);
        // The first frame is the old look, although the chip already counts as selected, so the
        // click makes no jump.
        QCOMPARE(weekly->grab().toImage(), before); // starts from the look it had
        weekly->lookAnimation()->setCurrentTime(60);
        const QImage blending = weekly->grab().toImage();
        QVERIFY(blending != before);
        weekly->lookAnimation()->setCurrentTime(120);
        daily->lookAnimation()->setCurrentTime(120);
        QCOMPARE(weekly->lookAnimation()->state(), QAbstractAnimation::Stopped);
        // Draws a reference chip with the same text and size whose choice is set before it is
        // drawn, for comparison with the chip that blended into that state.
        const auto chip = [](FreqChip *like, bool selected) {
            QWidget holder; // a chip inside a screen, not a window of its own
            auto *c = new FreqChip(like->text(), &holder);
            c->setAction([] {});
            c->setSelected(selected);
            c->resize(like->size());
            return c->grab().toImage();
        };
        // At 60 of 120 ms the chip has left the old look and has not reached the new one.
        QVERIFY(blending != chip(weekly, true));
        QCOMPARE(weekly->grab().toImage(), chip(weekly, true));
        QCOMPARE(daily->grab().toImage(), chip(daily, false));
        // Redraws of the same choice start nothing.
        sec.setInput(true, sec.draft(), {});
        QCOMPARE(weekly->lookAnimation()->state(), QAbstractAnimation::Stopped);
    }

    void scheduleEditor()
    {
        BackupsView *v = freshView();
        ScheduleSection *sec = card()->schedule();
        // A click on the switch is stored at once; the editor has no separate step for saving.
        sec->enabledSwitch()->click();
        QVERIFY(ExportService::getSchedule().enabled);
        QVERIFY(sec->details()->isVisibleTo(card()));
        QCOMPARE(sec->hint()->text(), QStringLiteral("A app corre a exportação automaticamente — basta ficar aberta."));
        QVERIFY(sec->nextRunLine()->text().startsWith(QStringLiteral("Próxima execução: ")));
        // There is no last run to show because scheduledExportThatPrunes removes the one it
        // stored.
        QVERIFY(!sec->lastRunLine()->isVisibleTo(card()));
        // The chips are daily, weekly and monthly, at 0, 1 and 2; the row for the weekday or for
        // the day of the month appears with the choice that needs it.
        sec->frequencyChips().at(1)->click();
        QVERIFY(sec->weekdayRow()->isVisibleTo(card()));
        // The chips count from Monday at 0, so index 4 is Friday.
        QVERIFY(sec->weekdayChips().at(4)->isSelected()); // "Sex" by default
        sec->frequencyChips().at(2)->click();
        QVERIFY(sec->monthRow()->isVisibleTo(card()));
        QCOMPARE(sec->dayOfMonth()->currentText(), QStringLiteral("1"));
        // The time picker.
        sec->timeButton()->click();
        QvDialog *d = dialogs().first();
        d->findChild<QTimeEdit *>(QStringLiteral("qv_time_picker_edit"))->setTime(QTime(7, 30));
        dialogAction(d, 1)->click();
        QCOMPARE(sec->timeButton()->text(), QStringLiteral("07:30"));
        const ExportSchedule stored = ExportService::getSchedule();
        // The time was chosen last, yet the frequency chosen before it is still there: each edit
        // builds on the draft and stores the whole schedule.
        QCOMPARE(stored.frequency, ExportFrequency::monthly);
        QCOMPARE(stored.hour, 7);
        QCOMPARE(stored.minute, 30);
        QCOMPARE(v->schedule().hour, 7);
        // Only the switch goes back to off. Monthly and 07:30 stay stored, so a later case that
        // needs other values has to set them itself.
        sec->enabledSwitch()->click();
        QVERIFY(!sec->details()->isVisibleTo(card()));
        QCOMPARE(sec->hint()->text(),
                 QStringLiteral("Quando activas, a app corre a exportação na frequência e hora escolhidas."));
    }

    void draftSurvivesRedraws()
    {
        // An edit whose store has not come back is kept while the screen hands in the same
        // settings again; a last run still comes through; other settings replace the edit.
        ScheduleSection sec;
        ExportSchedule stored;
        stored.enabled = true;
        QList<ExportSchedule> saved;
        const auto save = [&](const ExportSchedule &s) { saved << s; };
        sec.setInput(true, stored, save);
        // push() takes the edit into the draft and hands it to save once. save only notes it here,
        // so the settings passed in below stay the old ones, as they do while a store is under
        // way.
        sec.push(stored.copyWith({.hour = 6, .minute = 15}));
        QCOMPARE(saved.size(), 1);
        for (int i = 0; i < 20; ++i)
            sec.setInput(true, stored, save);
        QCOMPARE(sec.draft().hour, 6);
        QCOMPARE(sec.timeButton()->text(), QStringLiteral("06:15"));
        const QDateTime ran(QDate(2026, 3, 9), QTime(21, 0));
        // The run's time is the only difference, so it is taken into the draft while the edited
        // hour 6 stays.
        sec.setInput(true, stored.copyWith({.lastRunAt = ran}), save);
        QCOMPARE(sec.draft().hour, 6);
        QCOMPARE(sec.draft().lastRunAt, std::optional<QDateTime>(ran));
        QCOMPARE(sec.lastRunLine()->text(), QStringLiteral("Última: 2026-03-09 21:00"));
        sec.setInput(true, stored, save); // no last run: the draft's stays
        QCOMPARE(sec.draft().lastRunAt, std::optional<QDateTime>(ran));
        // A different frequency counts as new settings: the draft is replaced whole, and the hour
        // goes from the edited 6 back to the 21 of the stored schedule.
        sec.setInput(true, stored.copyWith({.frequency = ExportFrequency::weekly}), save);
        QCOMPARE(sec.draft().hour, 21);
        QCOMPARE(sec.draft().frequency, ExportFrequency::weekly);
        // The rule behind the steps above: a changed day of the month replaces the draft, a
        // changed last run does not.
        QVERIFY(ScheduleSection::isStructurallyDifferent(stored, stored.copyWith({.dayOfMonth = 2})));
        QVERIFY(!ScheduleSection::isStructurallyDifferent(stored, stored.copyWith({.lastRunAt = ran})));
        // A stored day of the month outside 1..28 shows limited.
        ExportSchedule monthly = stored.copyWith({.frequency = ExportFrequency::monthly, .dayOfMonth = 31});
        // 31 is shown as 28, the last day that each month has.
        sec.setInput(true, monthly, save);
        QCOMPARE(sec.dayOfMonth()->currentText(), QStringLiteral("28"));
    }

    void nextRunLineOnAFixedClock()
    {
        // The default slot is 21:00, 30 s ahead, and less than a minute ahead reads as "Agora".
        FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(20, 59, 30))); // a Tuesday
        Clock::setInstance(&clock);
        ScheduleSection sec;
        ExportSchedule s;
        s.enabled = true;
        sec.setInput(true, s, {});
        QCOMPARE(sec.nextRunLine()->text(), QStringLiteral("Próxima execução: Agora"));
        // At 22:00 on Tuesday the day's slot at 21:00 has passed, so the weekly run on weekday 2
        // moves to Tuesday 17 March. That is 6 days and 23 hours ahead, shown as 6 days.
        clock.set(QDateTime(QDate(2026, 3, 10), QTime(22, 0)));
        sec.setInput(true, s.copyWith({.frequency = ExportFrequency::weekly, .weekday = 2}), {});
        QCOMPARE(sec.nextRunLine()->text(), QStringLiteral("Próxima execução: Daqui a 6 dias  ·  2026-03-17 21:00"));
        // The clock is a local object, so the global pointer to it is cleared before it goes out
        // of scope.
        Clock::setInstance(nullptr);
    }

    void grab()
    {
        BackupsView *v = freshView(QSize(1400, 1000));
        ExportSchedule s = ExportService::getSchedule();
        s.enabled = true;
        s.frequency = ExportFrequency::weekly;
        test::waitFor(v->saveSchedule(s));
        // Waited for, so the pictures show the settled details and not a half-transparent fade.
        QTRY_COMPARE(card()->schedule()->detailsFade()->state(), QAbstractAnimation::Stopped);
        const QString out = qEnvironmentVariable("QV_GRAB_DIR");
        if (!out.isEmpty()) {
            v->grab().save(out + QStringLiteral("/backups-1400.png"));
            // 900 is below the 980 limit, so the second picture shows the stacked layout, which
            // needs the greater height.
            v->resize(900, 1400);
            QTest::qWait(50);
            v->grab().save(out + QStringLiteral("/backups-900.png"));
            card()->exportButton()->click();
            QTest::qWait(50);
            // The confirmation opens over the root navigator and not inside the view, so the
            // picture is taken of the frame's host.
            frame.host->grab().save(out + QStringLiteral("/preflight.png"));
            dialogAction(dialogs().first(), 0)->click();
        }
        // Without the variable nothing is written, and this is then the check that the screen can
        // be drawn with a weekly schedule switched on.
        QVERIFY(!v->grab().isNull());
        s.enabled = false;
        test::waitFor(v->saveSchedule(s));
    }
};

QTEST_MAIN(TstBackupsView)
#include "tst_backups_view.moc"
