// Every screen and dialog of the main window, filled with long texts (tests/data/layout), in the
// six languages at 1440 × 900 and 900 × 680 (the window on a 1366 × 768 screen): no text is cut
// without "…" and a tool tip, no wrapped text needs more lines than it shows, nothing runs past
// an edge of its parent or is drawn over another text. At 900 px the vehicles search has every
// state group's chips on two rows, a long model pill and cards with long plates, models and
// badges; the filter fields' pills and suggestion rows are checked with long values.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/notifications/notifications_service.h"
#include "data/sync/sync_service.h"
#include "i18n/app_translations.h"
#include "services/print_history.h"
#include "support/recording_notices.h"
#include "ui/design/qv_folding_scroll.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/layout_fit.h"
#include "ui/screens/backups/backups_view.h"
#include "ui/screens/backups/export_card.h"
#include "ui/screens/backups/export_sections.h"
#include "ui/screens/history/history_view.h"
#include "ui/screens/notifications/notifications_history_dialog.h"
#include "ui/screens/parts/auto_fields.h"
#include "ui/screens/parts/part_results_grid.h"
#include "ui/screens/parts/parts_chips.h"
#include "ui/screens/parts/parts_view.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/templates/templates_view.h"
#include "ui/screens/vehicles/vehicle_card.h"
#include "ui/screens/vehicles/vehicle_parts_section.h"
#include "ui/screens/vehicles/vehicle_results_grid.h"
#include "ui/screens/vehicles/vehicles_view.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/line_icons.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_toolbar.h"
#include "ui/shell_frame_fixture.h"
#include "utils/ui_notices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace qv;

namespace {

QJsonObject fixture()
{
    QFile f(QStringLiteral(QV_TEST_DATA_DIR "/layout/long_texts.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no layout fixture");
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString text(const char *key) { return fixture().value(QLatin1String(key)).toString(); }

constexpr qint64 kVehicle = 990001;

} // namespace

class TstLayoutFit : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform{SamplePlatform::Options{5, 30, 10}};
    RecordingNotices notices;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    AppShellController *ctrl() const { return Controllers::instance().find<AppShellController>(); }
    QWidget *screen() const { return shell() ? shell()->content()->currentScreen() : nullptr; }
    NotifBell *bell() const { return shell()->toolbar()->bellSlot()->findChild<NotifBell *>(); }

    QStringList m_faults; // of the current case, every screen's

    void expectFits(QWidget *root, const QString &what)
    {
        QTest::qWait(450); // fade-ins and batches of cards done
        const QStringList faults = test::layoutFaults(root);
        for (const QString &f : faults)
            qInfo("cut: %s: %s", qPrintable(what), qPrintable(f));
        // Pictures for review of two of the cases (under the build folder, out of the repository).
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == u"pt-1440" || tag == u"pt-900" || tag == u"de-900" || tag.startsWith(u"card 3") || tag.startsWith(u"filter")) {
            const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
            QDir().mkpath(folder);
            QString name = u"layout-"_qs + tag + u"-"_qs + what;
            name.replace(QRegularExpression(u"[^A-Za-z0-9._-]+"_qs), u"_"_qs);
            QWidget *shot = root->window() == frame.host.get() ? frame.host.get() : root;
            shot->grab().save(folder + u"/"_qs + name + u".png"_qs);
        }
        if (!faults.isEmpty())
            m_faults << what + u":\n    "_qs + faults.join(u"\n    "_qs);
    }

    void useTemplates()
    {
        const QString name = text("template_name");
        const QString description = text("template_description");
        QJsonArray list;
        list.append(QJsonObject{{"id", "1"},
                                {"name", name},
                                {"description", description},
                                {"entity_type", "part"},
                                {"engine", "brother_raster"},
                                {"is_default_part", true},
                                {"width_mm", 62},
                                {"height_mm", 29}});
        list.append(QJsonObject{{"id", "2"},
                                {"name", name},
                                {"description", description},
                                {"entity_type", "vehicle"},
                                {"engine", "zpl"},
                                {"is_system", true},
                                {"width_mm", 100},
                                {"height_mm", 50}});
        platform.control("POST", u"/templates"_qs, QJsonObject{{"templates", list}});
    }

    void fillHistory()
    {
        test::waitFor(PrintHistory::clear());
        for (int i = 0; i < 3; ++i) {
            PrintHistoryEntry e;
            e.id = QString::number(i + 1);
            e.entityType = i == 1 ? u"vehicle"_qs : u"part"_qs;
            e.name = text("part_name");
            e.templateName = text("template_name");
            e.partsInternalId = text("reference");
            e.at = QDateTime::currentDateTime().addDays(-i);
            e.status = i == 2 ? PrintHistoryStatus::failed : PrintHistoryStatus::ok;
            if (i == 2)
                e.error = text("error");
            test::waitFor(PrintHistory::append(e));
        }
    }

    void fillNotifications()
    {
        auto *notifs = getIt().find<NotificationsService>();
        notifs->clear();
        for (int i = 0; i < 6; ++i)
            test::waitFor(notifs->ingest(QJsonObject{{u"id"_qs, 7000 + i},
                                                     {u"title"_qs, text("notif_title")},
                                                     {u"message"_qs, text("notif_body")},
                                                     {u"type"_qs, text("notif_type")}}));
    }

    static void insertPart(const QVariantMap &row)
    {
        QStringList cols, marks;
        QVariantList values;
        for (auto it = row.begin(); it != row.end(); ++it) {
            cols << it.key();
            marks << u"?"_qs;
            values << it.value();
        }
        LocalDb::instance().execute(
            u"INSERT OR REPLACE INTO qv_l_stk("_qs + cols.join(u',') + u") VALUES("_qs + marks.join(u',') + u")"_qs, values);
    }

    // Vehicles with long texts (the newest, so their cards come first).
    static void insertVehicles()
    {
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        for (int i = 0; i < 4; ++i)
            LocalDb::instance().execute(
                u"INSERT OR REPLACE INTO qv_l_veh(vid, tag, plate, mk, md, vr, fl, yr, inv, inv_lbl, dep, dep_lbl, dis, dis_lbl,"
                " loc, parts_count, u_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_qs,
                {kVehicle + i, text("vehicle_tag"), text("vehicle_plate"), text("vehicle_make"), text("vehicle_model"),
                 text("vehicle_variant"), text("vehicle_fuel"), 2014, 1, text("state_label"), 2, text("state_label"), 3,
                 text("state_label"), text("vehicle_location"), 1234, now});
    }

    // The vehicles search with a make and a long model chosen; at 900 px every state group's
    // chips take two rows.
    void fillVehicles(int width)
    {
        auto *view = qobject_cast<VehiclesView *>(screen());
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->isReady() && !view->isLoading(), 30000);
        if (!view->models().contains(text("vehicle_model"))) {
            view->setMake(text("vehicle_make"));
            view->addModel(text("vehicle_model"));
        }
        QTRY_VERIFY(!view->isLoading() && view->grid()->isVisible());
        QTest::qWait(50);
        if (width < 1000) {
            for (const QString &group : {u"inv"_qs, u"dep"_qs, u"dis"_qs})
                QVERIFY2(view->stateChip(group, 3)->y() > view->stateChip(group, 0)->y(), qPrintable(group));
            expectFolds(view->scrollArea(), view->grid());
        } else {
            QVERIFY(!view->scrollArea()->folds());
        }
    }

    // A view too low for the filters and the results: the results are as high as the view, and
    // a wheel turn over the cards first scrolls the filters away, then the cards.
    static void expectFolds(QvFoldingScroll *scroll, QAbstractScrollArea *list)
    {
        QVERIFY(scroll->folds());
        QCOMPARE(scroll->results()->height(), scroll->viewport()->height());
        QScrollBar *outer = scroll->verticalScrollBar();
        QCOMPARE(outer->value(), 0);
        QVERIFY(outer->maximum() > 0);
        const auto turn = [list](int dy) {
            const QPoint at = list->viewport()->rect().center();
            QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(list->viewport(), &wheel);
        };
        for (int i = 0; i < 40 && outer->value() < outer->maximum(); ++i)
            turn(-120);
        QCOMPARE(outer->value(), outer->maximum());
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        turn(-120);
        QVERIFY(list->verticalScrollBar()->value() > 0 || list->verticalScrollBar()->maximum() == 0);
        list->verticalScrollBar()->setValue(0);
        outer->setValue(0);
    }

    VehicleRow longVehicle() const
    {
        VehicleRow r;
        r.vid = kVehicle;
        r.tag = text("vehicle_tag");
        r.plate = text("vehicle_plate");
        r.mk = text("vehicle_make");
        r.md = text("vehicle_model");
        r.vr = text("vehicle_variant");
        r.fl = text("vehicle_fuel");
        r.yr = 2014;
        r.parts_count = 1234;
        r.inv = 1;
        r.inv_lbl = text("state_label");
        r.dep = 2;
        r.dep_lbl = text("state_label");
        r.dis = 3;
        r.dis_lbl = text("state_label");
        r.loc = text("vehicle_location");
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(test::startPlatformForShell(platform), qPrintable(platform.errorString()));
        // The real parts and vehicles screens too (over the synchronised local copy).
        ShellScreens::setBuilder(QvTab::parts, [] { return static_cast<QWidget *>(new PartsView); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return static_cast<QWidget *>(new VehiclesView); });
        test::bootSignedIn(frame, platform, QSize(1440, 900));
        UiNotices::setCurrent(&notices);
        getIt().find<NotificationsService>()->setSoundEnabled(false);
        getIt().find<NotificationsService>()->setOsEnabled(false);
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(test::waitFor(getIt().find<SyncService>()->ensureReady()));
        QTRY_VERIFY_WITH_TIMEOUT(!getIt().find<SyncService>()->isSyncRunning(), 60000);
        for (int i = 0; i < 4; ++i)
            insertPart({{"sid", 990100 + i},
                        {"tag", text("part_tag")},
                        {"nm", text("part_name")},
                        {"cnm", i % 2 ? "Aftermarket" : "OEM"},
                        {"vid", kVehicle},
                        {"avail", 1 + i},
                        {"p1", 1234567.5},
                        {"qty", 1.0},
                        {"u_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
        insertVehicles();
        useTemplates();
        fillHistory();
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QTRY_VERIFY(shell() && shell()->isVisible());
        fillNotifications();
    }

    void cleanupTestCase()
    {
        for (QvDialog *d : frame.dialogs())
            d->done(-1);
        AppTranslations::instance().setLanguage(u"pt"_qs);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        UiNotices::setCurrent(nullptr);
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    void screens_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        for (const QString &language : AppTranslations::supportedLanguages())
            for (int width : {1440, 900})
                QTest::addRow("%s-%d", qPrintable(language), width) << language << width;
    }

    void screens()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        AppTranslations::instance().setLanguage(language);
        frame.host->resize(width, width > 1000 ? 900 : 680);
        QTest::qWait(50);
        m_faults.clear();

        for (QvTab tab : {QvTab::home, QvTab::queue, QvTab::backups, QvTab::parts, QvTab::vehicles, QvTab::templates,
                          QvTab::history, QvTab::stats, QvTab::settings}) {
            ctrl()->select(tab);
            if (tab == QvTab::vehicles)
                fillVehicles(width);
            if (tab == QvTab::parts) {
                auto *parts = qobject_cast<PartsView *>(screen());
                QVERIFY(parts);
                QTRY_VERIFY_WITH_TIMEOUT(parts->isReady() && !parts->isLoading(), 30000);
                if (width < 1000)
                    expectFolds(parts->scrollArea(), parts->findChild<PartResultsGrid *>());
                else
                    QVERIFY(!parts->scrollArea()->folds());
            }
            if (tab == QvTab::templates)
                QTRY_COMPARE_WITH_TIMEOUT(int(qobject_cast<TemplatesView *>(screen())->bodyState()),
                                          int(TemplatesView::BodyState::groups), 15000);
            expectFits(shell(), u"tab "_qs + tabTitleKey(tab));
            if (tab == QvTab::settings && QString::fromLatin1(QTest::currentDataTag()) == u"pt-1440") {
                // A picture of the open interval list, for review.
                if (auto *combo = screen()->findChild<QComboBox *>(u"qv_auto_print_interval"_qs)) {
                    combo->showPopup();
                    QTest::qWait(300);
                    combo->view()->window()->grab().save(QCoreApplication::applicationDirPath()
                                                         + u"/screenshots/layout-pt-1440-interval-list.png"_qs);
                    combo->hidePopup();
                }
            }
            if (tab == QvTab::backups) {
                auto *backups = qobject_cast<BackupsView *>(screen());
                QVERIFY(backups);
                backups->exportCard()->schedule()->pickTime();
                QvDialog *picker = nullptr;
                for (QvDialog *d : frame.dialogs())
                    if (d->objectName() == u"qv_time_picker")
                        picker = d;
                QVERIFY(picker);
                expectFits(picker, u"time picker"_qs);
                picker->done(-1);
            }
        }

        // The templates' error state with a long platform message.
        platform.failNext(u"/api/v1/templates/list"_qs, 500, SamplePlatform::Body::json,
                          QJsonObject{{"status", 500}, {"message", text("platform_error")}});
        ctrl()->select(QvTab::templates);
        QTRY_COMPARE_WITH_TIMEOUT(int(qobject_cast<TemplatesView *>(screen())->bodyState()), int(TemplatesView::BodyState::error),
                                  15000);
        expectFits(shell(), u"templates error"_qs);

        // The clear confirmations of the history and the queue.
        ctrl()->select(QvTab::history);
        auto *history = qobject_cast<HistoryView *>(screen());
        QVERIFY(history);
        history->startClear();
        QTRY_VERIFY(history->clearDialog());
        expectFits(history->clearDialog(), u"history clear dialog"_qs);
        // Confirmed: the empty states of the history and the statistics, then the rows again.
        history->clearDialog()->done(1);
        QTRY_VERIFY(history->showsEmptyState());
        expectFits(shell(), u"history empty"_qs);
        ctrl()->select(QvTab::stats);
        expectFits(shell(), u"stats empty"_qs);
        fillHistory();
        ctrl()->select(QvTab::queue);
        auto *queue = qobject_cast<HomeQueueView *>(screen());
        QVERIFY(queue);
        queue->startClearPending();
        if (queue->clearDialog()) {
            expectFits(queue->clearDialog(), u"queue clear dialog"_qs);
            queue->clearDialog()->done(0);
        }

        // The bell's panel and the notifications history.
        bell()->toggle();
        QTRY_VERIFY(bell()->panel() && bell()->panel()->isVisible());
        expectFits(bell()->panel(), u"bell panel"_qs);
        bell()->toggle();
        QvDialog *dialog = openNotificationsHistoryDialog(shell());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible() && dialog->findChild<NotificationsHistoryDialog *>()->footerCountText().startsWith(u"6"));
        expectFits(dialog, u"notifications history"_qs);
        dialog->done(-1);
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(u"\n  "_qs)));
    }

    void vehiclePieces_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("card 300") << 300;
        QTest::newRow("card 360") << 360;
        QTest::newRow("card 520") << 520;
    }

    void vehiclePieces()
    {
        QFETCH(int, width);
        AppTranslations::instance().setLanguage(u"pt"_qs);
        m_faults.clear();
        QWidget host;
        host.resize(width, 264);
        auto *card = new VehicleCard(
            longVehicle(), [](const VehicleRow &) {}, &host);
        card->setGeometry(0, 0, width, 264);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        expectFits(&host, u"vehicle card"_qs);

        PartsOfVehicleSection section(kVehicle, [](qint64) {});
        section.resize(width * 2, 700);
        section.show();
        QTRY_VERIFY(!section.isLoading());

        expectFits(&section, u"parts of a vehicle"_qs);

        // A picture of the variant suggestions (value over its model in small grey type).
        if (width == 360) {
            AutoField variant(AutoField::Kind::subtitle, 240, LineIcon::tune, u"Variante"_qs,
                              [](QString) -> QCoro::Task<QList<AutoOption>> {
                                  co_return QList<AutoOption>{{u"1.5 dCi 110 cv Dynamique"_qs, u"Mégane III Grandtour"_qs},
                                                              {u"1.5 dCi 90 cv"_qs, u"Clio IV"_qs}};
                              });
            variant.show();
            QVERIFY(QTest::qWaitForWindowExposed(&variant));
            variant.activateWindow();
            variant.box()->setFocus();
            variant.typeText(u"1"_qs);
            QTest::qWait(300);
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *list = qobject_cast<QListWidget *>(top); list && list->isVisible())
                    list->grab().save(QCoreApplication::applicationDirPath() + u"/screenshots/layout-variant-suggestions.png"_qs);
        }
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(u"\n  "_qs)));
    }

    void filterPieces_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("filter single") << int(AutoField::Kind::single);
        QTest::newRow("filter multi") << int(AutoField::Kind::multi);
        QTest::newRow("filter subtitle") << int(AutoField::Kind::subtitle);
    }

    // A filter field's pills and suggestion rows with long values: cut with "…" and a tool tip,
    // a pill's × in sight, no row wider than the panel.
    void filterPieces()
    {
        QFETCH(int, kind);
        m_faults.clear();
        const QString model = text("vehicle_model");
        const QString variant = text("vehicle_variant");
        QWidget host;
        auto *col = new QVBoxLayout(&host);
        auto *field = new AutoField(
            AutoField::Kind(kind), 240, LineIcon::commit, u"Modelo"_qs,
            [model, variant](QString) -> QCoro::Task<QList<AutoOption>> {
                co_return QList<AutoOption>{{variant, model}, {u"Clio IV"_qs, QString()}, {model, QString()}};
            });
        field->setAccent(QColor(0x06, 0xB6, 0xD4));
        col->addWidget(field);
        col->addStretch(1);
        host.resize(300, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        if (AutoField::Kind(kind) == AutoField::Kind::multi) {
            field->setValues({model, u"Clio"_qs});
            QTest::qWait(50);
            QCOMPARE(host.findChildren<QToolButton *>(u"qv_filter_pill_remove"_qs).size(), 2);
        }
        expectFits(&host, u"filter field"_qs);

        host.activateWindow();
        field->box()->setFocus();
        field->typeText(u"C"_qs);
        QListWidget *panel = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *list = qobject_cast<QListWidget *>(top); list && list->isVisible())
                    panel = list;
            return panel != nullptr;
        }());
        QTest::qWait(100);
        QCOMPARE(panel->count(), AutoField::Kind(kind) == AutoField::Kind::multi ? 2 : 3);
        // The long value's row holds it whole in its tool tip.
        for (int row = 0; row < panel->count(); ++row)
            if (panel->item(row)->text() == model || panel->item(row)->text() == variant)
                QVERIFY2(panel->item(row)->toolTip().contains(panel->item(row)->text()), qPrintable(panel->item(row)->text()));
        const QStringList rows = test::listFaults(panel, u"suggestions"_qs);
        for (const QString &f : rows)
            qInfo("cut: %s", qPrintable(f));
        if (!rows.isEmpty())
            m_faults << u"suggestions:\n    "_qs + rows.join(u"\n    "_qs);
        panel->grab().save(QCoreApplication::applicationDirPath() + u"/screenshots/layout-"_qs
                           + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u"-suggestions.png"_qs);
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(u"\n  "_qs)));
    }
};

QTEST_MAIN(TstLayoutFit)
#include "tst_layout_fit.moc"
