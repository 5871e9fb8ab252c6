// Outside text is shown as written on every screen. Markup goes into every text the platform
// gives (vehicles, parts, queued labels, templates, notifications), into the print history,
// a printer's description and the export folder; each screen's widget tree is then walked:
// every label holding that text shows it literally and no picture the markup names is drawn.
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/vehicles_repo.h"
#include "data/sync/sync_service.h"
#include "printing/home_controller.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/screens/backups/backups_view.h"
#include "ui/screens/history/history_view.h"
#include "ui/screens/notifications/notifications_history_dialog.h"
#include "ui/screens/parts/auto_fields.h"
#include "ui/screens/parts/part_detail_view.h"
#include "ui/screens/parts/parts_view.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/settings/settings_view.h"
#include "ui/screens/templates/templates_view.h"
#include "ui/screens/vehicles/vehicle_detail_view.h"
#include "ui/screens/vehicles/vehicle_parts_section.h"
#include "ui/screens/vehicles/vehicles_view.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell_frame_fixture.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

// What every outside text starts with: bold, a picture of a colour no screen uses, a link, an
// entity. The word "qvm" finds the text again, also upper-cased.
const QString kWord = u"qvm"_qs;
// Fills the picture on disk and is the value the pixels are compared with, so both sides must use
// this constant.
const QColor kPictureColour(255, 0, 255);

// Both parts are needed for a verdict: without faults but with nothing shown, a screen would pass
// only because the text never reached it.
struct Walk
{
    int shown = 0;      // labels showing the outside text as written
    QStringList faults; // labels or tooltips that would take it as markup
};

// Climbs from the widget to its window and puts each parent in front, so the path reads from the
// outside in. A widget without an object name appears by its class.
QString where(const QWidget *w)
{
    QStringList path;
    for (const QWidget *p = w; p; p = p->parentWidget())
        path.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
    return path.join(u" > "_qs);
}

// Finds the tag only in its raw form. Escaped text has "&lt;b&gt;" in front of the word and does
// not match, which is how walk tells the two apart.
bool holdsRawMarkup(const QString &text) { return text.contains(u"<b>"_qs + kWord, Qt::CaseInsensitive); }

// Sorts every label below root that contains the word into shown or faults, hidden labels
// included, then looks at the tooltips. It changes nothing, so it can also be called repeatedly
// while waiting for a screen to fill.
Walk walk(QWidget *root)
{
    Walk out;
    for (QLabel *l : root->findChildren<QLabel *>()) {
        const QString t = l->text();
        if (!t.contains(kWord, Qt::CaseInsensitive))
            continue;
        // RichText is read as markup in any case, AutoText only if Qt's own guess says so. A
        // PlainText label can hold the tags as they are.
        const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(t));
        // A rich label is fine when its markup was escaped, as it then draws the tags as
        // characters. Only raw tags in a rich label are a fault.
        if (rich && holdsRawMarkup(t))
            out.faults << where(l) + u": "_qs + t;
        else
            ++out.shown;
    }
    // Rows that draw their texts themselves (QPainter::drawText never reads markup).
    for (NotificationHistoryRow *r : root->findChildren<NotificationHistoryRow *>())
        if (r->titleText().contains(kWord, Qt::CaseInsensitive))
            ++out.shown;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    // findChildren leaves out root itself, and its tooltip counts too.
    all.prepend(root);
    for (QWidget *w : std::as_const(all)) {
        const QString tip = w->toolTip();
        // A tooltip has no text format to set: Qt draws it as rich text whenever mightBeRichText
        // says so, hence the same test here.
        if (holdsRawMarkup(tip) && Qt::mightBeRichText(tip))
            out.faults << where(w) + u" (tooltip): "_qs + tip;
    }
    return out;
}

// Draws the widget with its children and counts exact matches. The conversion to RGB32 drops the
// alpha channel, so only the colour is compared. The picture is 40 by 40, so one drawn in full
// would give about 1600 pixels.
int pictureColourPixels(QWidget *w)
{
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == kPictureColour)
                ++n;
    return n;
}

} // namespace

// The costly set-up is done once: initTestCase marks the data, syncs it and opens the shell. The
// rows share that state, so each one has to close what it opened.
class TstOutsideText : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    QTemporaryDir dir;
    // Contains the path of the picture, so it can be built only after the directory and the file
    // exist.
    QString mark;
    // The view a row shows outside the shell. There is at most one: own replaces it and cleanup
    // destroys it.
    std::unique_ptr<QWidget> standalone;
    // Copies of rows found after the sync. Later rows filter by their make and model and open them
    // by id.
    VehicleRow vehicle; // a marked vehicle with marked parts
    PartRow part;       // one of them

    SyncService *sync() const { return getIt().find<SyncService>(); }
    AppShellController *shellCtrl() const { return Controllers::instance().find<AppShellController>(); }
    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    HomeController *home() const { return Controllers::instance().find<HomeController>(); }
    // Selects a tab and waits until the content area shows the screen whose qv_tab property is
    // that tab, as the change may take a moment.
    QWidget *tab(QvTab t)
    {
        shellCtrl()->select(t);
        QWidget *screen = nullptr;
        // QTRY_VERIFY leaves its function with a plain return, which does not compile in one that
        // returns a pointer. The lambda returns nothing, so the macro can be used inside it.
        [&] { QTRY_VERIFY((screen = shell()->content()->currentScreen()) && screen->property("qv_tab").toInt() == int(t)); }();
        return screen;
    }
    // Takes ownership of the view and shows it as a window of its own. The typed pointer is handed
    // back for the row to use and is valid until the next own or cleanup.
    template<typename View>
    View *own(View *v)
    {
        standalone.reset(v);
        v->resize(1400, 900);
        v->show();
        return v;
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY(dir.isValid());
        QImage picture(40, 40, QImage::Format_RGB32);
        picture.fill(kPictureColour);
        const QString picturePath = dir.filePath(u"picture.png"_qs);
        QVERIFY(picture.save(picturePath));
        // The two-argument arg fills both places in one pass, so a percent sign in the path is not
        // taken for a place marker. Read as markup, the text would lose its tags, and "&amp;"
        // would shrink to "&".
        mark = u"<b>%1</b><img src=\"%2\" width=40 height=40><a href=\"https://example.invalid/\">lnk</a> &amp; "_qs.arg(
            kWord, picturePath);

        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        test::bootSignedIn(frame, platform, QSize(1400, 900));

        // Inventory: a few vehicles and all their parts, every text marked.
        const QJsonArray vids{5001, 5002, 5003, 5004, 5005, 5006};
        // The vehicles are marked by id and the parts through their vehicles. Both calls come
        // before the sync below, which brings the marked texts into the local database.
        platform.control("POST", u"/inventory/touch"_qs, {{"kind", "vehicles"}, {"ids", vids}, {"mark", mark}});
        platform.control("POST", u"/inventory/touch"_qs, {{"kind", "parts"}, {"of_vehicles", vids}, {"mark", mark}});
        // Templates and notifications.
        platform.control("POST", u"/templates"_qs,
                         {{"templates",
                           QJsonArray{QJsonObject{{"id", "1"},
                                                  {"name", mark + u"Peça"_qs},
                                                  {"description", mark + u"Descrição"_qs},
                                                  {"entity_type", "part"},
                                                  {"engine", "pdf"},
                                                  {"width_mm", 62},
                                                  {"height_mm", 29},
                                                  {"is_default_part", true}}}}});
        platform.control("POST", u"/notifications"_qs,
                         {{"title", mark + u"Aviso"_qs}, {"message", mark + u"Mensagem"_qs}, {"emit", false}});

        // Removes the local data so that ensureReady has to build it again from the marked
        // inventory. The read worker is reset before the database is destroyed, here and in
        // cleanupTestCase.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(sync());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000);

        VehiclesQuery vq;
        // High enough to get the inventory in one page, so the loop sees the marked vehicles
        // wherever they are sorted.
        vq.limit = 100000;
        // The make, model and plate must be present because later rows read them without asking,
        // and a part count above zero is needed for the rows about parts. The last match wins.
        for (const VehicleRow &v : test::waitFor(VehiclesRepo::search(vq)).rows)
            if (v.mk && v.mk->startsWith(mark) && v.parts_count > 0 && v.md && v.plate)
                vehicle = v;
        // Still zero if the loop found nothing, so this tells a failed search from a found
        // vehicle.
        QVERIFY(vehicle.vid);
        PartsQuery pq;
        pq.limit = 100000;
        for (const PartRow &p : test::waitFor(PartsRepo::search(pq)).rows)
            if (p.vid == vehicle.vid && p.nm && p.nm->startsWith(mark))
                part = p;
        QVERIFY(part.sid);

        // A printer whose description is outside text; a print attempt of a marked label; an
        // export folder whose name is.
        const QString lpstat = dir.filePath(u"lpstat"_qs);
        // A small script takes the place of lpstat. It prints the description only for -l and
        // takes it from an environment variable, so the quotes and slashes in the mark need no
        // escaping in the script.
        QFile f(lpstat);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "echo 'printer ZD421_Armazem is idle.  enabled since Mon'\n"
                "[ \"$1\" = \"-l\" ] && printf '\\tDescription: %s\\n' \"$QV_TEST_PRINTER_INFO\"\n"
                "exit 0\n");
        // Closed before anyone runs it: the content must be on disk, and Linux refuses to execute
        // a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Child processes inherit the environment, so the script finds the marked description
        // there.
        qputenv("QV_TEST_PRINTER_INFO", (mark + u"Zebra do armazém"_qs).toUtf8());
        PrintHistoryEntry entry;
        entry.id = u"h1"_qs;
        entry.queueId = 1;
        entry.partsInternalId = mark + u"P0001"_qs;
        entry.name = mark + u"Farol"_qs;
        entry.templateName = mark + u"Template"_qs;
        entry.at = QDateTime::currentDateTime();
        // A failed attempt, so that the entry also carries an error text for the history to show.
        entry.status = PrintHistoryStatus::failed;
        entry.error = mark + u"Impressora recusou"_qs;
        test::waitFor(PrintHistory::append(entry));
        // Takes the mark up to the picture, "<b>qvm</b>", and turns the slash into a hyphen
        // because it would start a subfolder. The folder is called "exp <b>qvm<-b>".
        const QString folder = dir.filePath(u"exp "_qs + mark.left(mark.indexOf(u"<img"_qs)).replace(u'/', u'-'));
        QVERIFY(QDir().mkpath(folder));
        test::waitFor(SpUtil::putString(prefs::exportFolder.name(), folder));

        // Opened last, when the history entry, the export folder and the synced data are in place.
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QVERIFY(shell());
        QVERIFY(home());
        // Set before any row opens the settings, whose printer probe has to find the script.
        home()->setLpstatProgram(lpstat);
    }

    // Destroys the row's own view, also after a failed check. Screens inside the shell stay for
    // the next row.
    void cleanup() { standalone.reset(); }

    // Waits for the background work first, because a running sync still needs the database and the
    // frame that are taken away below.
    void cleanupTestCase()
    {
        standalone.reset();
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000);
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    // Each name must have its branch in the test. A name without one leaves root null and fails at
    // the check after the branches.
    void screensShowOutsideTextAsWritten_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char *s : {"parts", "part detail", "vehicles", "filters", "vehicle detail", "parts of a vehicle", "queue",
                              "history", "templates", "bell", "notification history", "settings printers", "backups"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    // Each branch brings one screen to the point where the marked text should be on it and sets
    // root to the widgets to examine. The checks after the branches are the same for all screens.
    void screensShowOutsideTextAsWritten()
    {
        QFETCH(QString, screen);
        QWidget *root = nullptr;
        if (screen == u"parts"_qs || screen == u"part detail"_qs) {
            auto *v = own(new PartsView);
            QTRY_VERIFY_WITH_TIMEOUT(v->isReady() && !v->isLoading(), 30000);
            // Filtering by the marked make leaves rows with outside text on the screen, whatever
            // the rest of the inventory holds.
            v->setMake(*part.mk);
            QTRY_VERIFY(!v->isLoading() && !v->rows().isEmpty());
            if (screen == u"part detail"_qs) {
                // The detail opens inside the parts view, so root can remain the whole view.
                v->openPart(part.sid);
                QTRY_VERIFY(v->findChild<PartDetailView *>() && !v->findChild<PartDetailView *>()->isLoading());
            }
            root = v;
        } else if (screen == u"vehicles"_qs || screen == u"filters"_qs || screen == u"vehicle detail"_qs
                   || screen == u"parts of a vehicle"_qs) {
            auto *v = own(new VehiclesView);
            QTRY_VERIFY_WITH_TIMEOUT(v->isReady() && !v->isLoading(), 30000);
            v->clearAll(); // the opening state filter may leave the vehicle out
            QTRY_VERIFY(!v->isLoading());
            v->setMake(*vehicle.mk);
            QTRY_VERIFY(!v->isLoading());
            if (screen == u"filters"_qs) {
                v->addModel(*vehicle.md);
                QTRY_VERIFY(!v->isLoading());
                // Narrowed to this one field; otherwise the marked rows of the list would be
                // enough to satisfy the check for shown text.
                root = v->filterField(1);
            } else {
                root = v;
            }
            QTRY_VERIFY(!v->rows().isEmpty());
            if (screen == u"vehicle detail"_qs || screen == u"parts of a vehicle"_qs) {
                v->openVehicle(vehicle.vid);
                QTRY_VERIFY(v->findChild<VehicleDetailView *>() && !v->findChild<VehicleDetailView *>()->isLoading());
                if (screen == u"parts of a vehicle"_qs) {
                    QTRY_VERIFY(v->findChild<PartsOfVehicleSection *>() && !v->findChild<PartsOfVehicleSection *>()->isLoading());
                    // Narrowed for the same reason: the detail around the section shows marked
                    // text as well.
                    root = v->findChild<PartsOfVehicleSection *>();
                }
            }
        } else if (screen == u"queue"_qs) {
            // A part label and a vehicle label (which shows its plate), there when the queue is
            // first fetched.
            const QJsonObject overrides{
                {"part_name", mark + u"Farol"_qs}, {"plate", mark + u"AA-00-AA"_qs}, {"parts_internal_id", mark + u"P0001"_qs}};
            for (const QString &kind : {u"pdf"_qs, u"vehicle"_qs})
                platform.queueLabel(kind, {{"overrides", overrides}, {"emit", false}});
            auto *view = qobject_cast<HomeQueueView *>(tab(QvTab::queue));
            QVERIFY(view);
            // Fetches the list directly, so the row does not depend on when the shell would do it.
            test::waitFor(home()->apiCallForLabelList(home()));
            // Two labels were queued, so the wait ends only when at least two widgets show the
            // text.
            QTRY_VERIFY_WITH_TIMEOUT(walk(view).shown >= 2, 20000);
            root = view;
        } else if (screen == u"history"_qs) {
            auto *view = qobject_cast<HistoryView *>(tab(QvTab::history));
            QVERIFY(view);
            QTRY_VERIFY(!view->rows().isEmpty());
            root = view;
        } else if (screen == u"templates"_qs) {
            auto *view = qobject_cast<TemplatesView *>(tab(QvTab::templates));
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(!view->cards().isEmpty(), 20000);
            root = view;
        } else if (screen == u"bell"_qs || screen == u"notification history"_qs) {
            auto *bell = shell()->findChild<NotifBell *>();
            QVERIFY(bell);
            QTRY_VERIFY_WITH_TIMEOUT(bell->unread() > 0, 20000);
            if (screen == u"bell"_qs) {
                bell->toggle();
                QVERIFY(bell->isOpen());
                // The open panel is an overlay of the navigator and not a child of the bell, so
                // the entry added last is the one examined.
                root = frame.nav()->overlayEntries().constLast();
            } else {
                QvDialog *d = openNotificationsHistoryDialog(shell());
                QVERIFY(d);
                root = d;
                // The dialog is there before its rows are. Walking it again and again shows when
                // they have arrived.
                QTRY_VERIFY(walk(root).shown > 0);
            }
        } else if (screen == u"settings printers"_qs) {
            auto *view = qobject_cast<SettingsView *>(tab(QvTab::settings));
            QVERIFY(view);
            // At least one probe result must have been applied, since the printer's description
            // comes from there.
            QTRY_VERIFY_WITH_TIMEOUT(view->probesApplied() >= 1, 20000);
            root = view;
        } else if (screen == u"backups"_qs) {
            auto *view = qobject_cast<BackupsView *>(tab(QvTab::backups));
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded(), 20000);
            root = view;
        }
        QVERIFY(root);
        QTest::qWait(50); // let the screen lay itself out and paint once

        const Walk w = walk(root);
        // Lists every fault with its widget path, so one run names all the labels to look at on
        // this screen.
        QVERIFY2(w.faults.isEmpty(), qPrintable(w.faults.join(u"\n"_qs)));
        QVERIFY2(w.shown > 0, "the screen shows none of the outside text");
        // Looks at the whole window even when root is only a part of it, so a picture drawn
        // outside the examined widgets counts too.
        QCOMPARE(pictureColourPixels(root->window()), 0);

        // The shell outlives the row, so a panel left open would still be there for the next one.
        // The second toggle closes it.
        if (screen == u"bell"_qs)
            shell()->findChild<NotifBell *>()->toggle();
        // Dialogs belong to the shared frame and not to standalone, so cleanup would not remove
        // them.
        for (QvDialog *d : frame.dialogs())
            d->done(-1);
    }
};

QTEST_MAIN(TstOutsideText)
#include "tst_outside_text.moc"
