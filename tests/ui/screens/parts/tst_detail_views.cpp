// The part and vehicle detail cards over a local copy synchronised from the sample platform:
// header, identity, origin vehicle, sections and footer as shown; rows that are missing,
// odd or unreadable; the vehicle page pushed from a part and closed again; a part of a
// vehicle shown in place and closed without a new lookup; the shared formats and code tables.
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/vehicles_repo.h"
#include "data/network/login_model.h"
#include "data/sync/sync_service.h"
#include "i18n/app_translations.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "ui/design/qv_theme.h"
#include "ui/frame_fixture.h"
#include "ui/screens/parts/part_detail_view.h"
#include "ui/screens/vehicles/vehicle_detail_view.h"
#include "ui/screens/vehicles/vehicle_parts_section.h"
#include "ui/widgets/cached_image.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <ctime>

using namespace qv;

Q_DECLARE_METATYPE(QList<PartUnit>)

namespace {

// Local time is Lisbon's, so the time formats are checked across a change of offset.
const bool g_zone = [] {
    qputenv("TZ", "Europe/Lisbon");
    tzset();
    return true;
}();

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

using Rows = QList<QPair<QString, QString>>;

QString labelText(const QWidget *root, const char *name)
{
    auto *l = root->findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

QStringList badgeLabels(const detail::Header *header)
{
    QStringList out;
    for (QWidget *b : header->badges())
        out.append(b->property("badgeLabel").toString() + QLatin1Char(' ') + b->property("badgeValue").toString());
    return out;
}

void click(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->click();
    else
        QTest::mouseClick(w, Qt::LeftButton);
}

QString sectionTitle(const char *key) { return trKey(QString::fromUtf8(key)); }

} // namespace

class TstDetailViews : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;

    SyncService *sync() const { return getIt().find<SyncService>(); }
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000); }

    // A row of the local copy written as the synchronisation writes it (only the given
    // columns set).
    void insert(const char *table, const QVariantMap &columns)
    {
        QStringList names, marks;
        QVariantList values;
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            names.append(it.key());
            marks.append(QStringLiteral("?"));
            values.append(it.value());
        }
        LocalDb::instance().execute(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                        .arg(QString::fromLatin1(table), names.join(','), marks.join(',')),
                                    values);
    }

    template<typename View>
    void settle(View &view)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!view.isLoading(), 30000);
    }

    // A synced part with an origin vehicle that is in the copy too, photos and references.
    PartRow partWithVehicle()
    {
        PartsQuery q;
        q.availability = {1, 2, 3, 4};
        q.limit = 1000;
        const PartsSearchResult all = test::waitFor(PartsRepo::search(q));
        for (const PartRow &row : all.rows)
            if (row.vid && row.mk && row.tag && !row.imgs.isEmpty() && !row.refs_obj.isEmpty()
                && test::waitFor(VehiclesRepo::findByVid(*row.vid)))
                return row;
        return {};
    }

    void closeStore()
    {
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::close());
        QVERIFY(!LocalDb::isOpen());
    }

    void reopenStore()
    {
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(g_zone);
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.boot(true);
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(sync());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        QVERIFY(test::waitFor(PartsRepo::count()) > 0);
        QVERIFY(test::waitFor(VehiclesRepo::count()) > 0);
    }

    void cleanupTestCase()
    {
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    // ------------------------------------------------------------------ formats and tables

    void iso_data()
    {
        QTest::addColumn<QDateTime>("time"); // invalid: none
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QDateTime() << "—";
        QTest::newRow("winter, UTC+0") << QDateTime(QDate(2024, 1, 15), QTime(23, 30), Qt::UTC) << "2024-01-15 23:30";
        QTest::newRow("summer, UTC+1 crosses midnight")
            << QDateTime(QDate(2024, 7, 31), QTime(23, 5), Qt::UTC) << "2024-08-01 00:05";
        QTest::newRow("leading zeros") << QDateTime(QDate(2024, 3, 7), QTime(9, 5), Qt::UTC) << "2024-03-07 09:05";
        QTest::newRow("offset time") << QDateTime::fromString(QStringLiteral("2025-02-01T10:00:00+02:00"), Qt::ISODate)
                                     << "2025-02-01 08:00";
    }
    void iso()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(detail::iso(time.isValid() ? std::optional<QDateTime>(time) : std::nullopt), text);
    }

    void money_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "—";
        QTest::newRow("negative zero") << -0.0 << "—";
        QTest::newRow("one decimal") << 12.5 << "12.50 €";
        QTest::newRow("negative") << -3.0 << "-3.00 €";
        QTest::newRow("rounded") << 1234.567 << "1234.57 €";
        QTest::newRow("small") << 0.001 << "0.00 €";
    }
    void money()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(detail::money(amount), text);
    }

    void vehicleSubtitle_data()
    {
        QTest::addColumn<QString>("mk"); // "<none>": none
        QTest::addColumn<QString>("md");
        QTest::addColumn<int>("yr"); // 0: none
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << "Renault"
                             << "Clio" << 2012 << "Renault Clio - 2012";
        QTest::newRow("no year") << "Renault"
                                 << "Clio" << 0 << "Renault Clio";
        QTest::newRow("trimmed") << "  Renault "
                                 << " Clio  " << 0 << "Renault Clio";
        QTest::newRow("model only") << "<none>"
                                    << "Clio" << 2012 << "Clio - 2012";
        QTest::newRow("blank make") << "   "
                                    << "Clio" << 0 << "Clio";
        QTest::newRow("year only") << "<none>"
                                   << "" << 2012 << "2012";
        QTest::newRow("nothing") << "<none>"
                                 << "<none>" << 0 << "";
        QTest::newRow("blanks only") << " "
                                     << " " << 0 << "";
    }
    void vehicleSubtitle()
    {
        QFETCH(QString, mk);
        QFETCH(QString, md);
        QFETCH(int, yr);
        QFETCH(QString, text);
        PartRow row;
        auto value = [](const QString &v) { return v == u"<none>" ? std::nullopt : std::optional<QString>(v); };
        row.mk = value(mk);
        row.md = value(md);
        if (yr)
            row.yr = yr;
        QCOMPARE(detail::vehicleSubtitle(row), text);
    }

    void measure_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 2.0 << "2.0";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("large") << 1200.0 << "1200.0";
        QTest::newRow("many digits") << 1.125 << "1.125";
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void measure()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(detail::measure(value), text);
    }

    void kv_data()
    {
        QTest::addColumn<QString>("value"); // "<none>": none
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << "<none>" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("text") << "K9K" << true;
    }
    void kv()
    {
        QFETCH(QString, value);
        QFETCH(bool, shown);
        std::unique_ptr<QWidget> row(
            detail::kv(QStringLiteral("Código motor"), value == u"<none>" ? std::nullopt : std::optional<QString>(value)));
        QCOMPARE(row != nullptr, shown);
        if (!row)
            return;
        QCOMPARE(labelText(row.get(), "qv_kv_label"), QStringLiteral("Código motor"));
        QCOMPARE(labelText(row.get(), "qv_kv_value"), value);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("qv_kv_label"))->width(), detail::kLabelWidth);
    }

    void codeTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("code"); // -1: none
        QTest::addColumn<QString>("text");
        QTest::newRow("process 1") << "process" << 1 << "Despoluição";
        QTest::newRow("process 2") << "process" << 2 << "Desmantelamento";
        QTest::newRow("process 3") << "process" << 3 << "Despoluição + Desmantelamento";
        QTest::newRow("process 0") << "process" << 0 << "";
        QTest::newRow("process none") << "process" << -1 << "";
        QTest::newRow("steer 0") << "steer" << 0 << "N/A";
        QTest::newRow("steer 1") << "steer" << 1 << "Esquerda";
        QTest::newRow("steer 2") << "steer" << 2 << "Direita";
        QTest::newRow("steer 5") << "steer" << 5 << "";
        QTest::newRow("steer none") << "steer" << -1 << "";
        QTest::newRow("ref condition 1") << "cnd" << 1 << "OEM";
        QTest::newRow("ref condition 2") << "cnd" << 2 << "Aftermarket";
        QTest::newRow("ref condition 3") << "cnd" << 3 << "";
        QTest::newRow("ref condition none") << "cnd" << -1 << "";
        QTest::newRow("ref type 1") << "typ" << 1 << "Escrita na peça";
        QTest::newRow("ref type 2") << "typ" << 2 << "Compatível";
        QTest::newRow("ref type 3") << "typ" << 3 << "";
    }
    void codeTables()
    {
        QFETCH(QString, table);
        QFETCH(int, code);
        QFETCH(QString, text);
        const std::optional<qint64> c = code < 0 ? std::nullopt : std::optional<qint64>(code);
        const QString got = table == u"process" ? detail::processLabel(c)
            : table == u"steer"                 ? detail::steeringLabel(c)
            : table == u"cnd"                   ? detail::referenceCondition(c)
                                                : detail::referenceType(c);
        QCOMPARE(got, text);
    }

    void stateColours_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("code"); // -1: none
        QTest::addColumn<QString>("colour");
        const int g = int(detail::VehicleState::general), d = int(detail::VehicleState::depollution),
                  m = int(detail::VehicleState::dismantling);
        QTest::newRow("general 1") << g << 1 << "#81bb42";
        QTest::newRow("general 2") << g << 2 << "#f59e0b";
        QTest::newRow("general 3") << g << 3 << "#ef4444";
        QTest::newRow("general 4") << g << 4 << "#94a3b8";
        QTest::newRow("general none") << g << -1 << "#94a3b8";
        QTest::newRow("depollution 1") << d << 1 << "#f59e0b";
        QTest::newRow("depollution 2") << d << 2 << "#38bdf8";
        QTest::newRow("depollution 3") << d << 3 << "#81bb42";
        QTest::newRow("dismantling 1") << m << 1 << "#f59e0b";
        QTest::newRow("dismantling 2") << m << 2 << "#38bdf8";
        QTest::newRow("dismantling 3") << m << 3 << "#81bb42";
        QTest::newRow("dismantling 0") << m << 0 << "#94a3b8";
    }
    void stateColours()
    {
        QFETCH(int, state);
        QFETCH(int, code);
        QFETCH(QString, colour);
        QCOMPARE(detail::stateColor(detail::VehicleState(state), code < 0 ? std::nullopt : std::optional<qint64>(code)).name(),
                 colour);
    }

    // The two groups stand one above the other up to a content width of 720, side by side past it.
    void groupsColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("400") << 400 << false;
        QTest::newRow("720") << 720 << false;
        QTest::newRow("721") << 721 << true;
        QTest::newRow("1100") << 1100 << true;
    }
    void groupsColumns()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        QCOMPARE(detail::sideBySide(width), sideBySide);
        PartRow row;
        row.sid = 1;
        row.nm = QStringLiteral("Alternador");
        PartDetailBody body(row);
        body.resize(width, 2000);
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));
        QCOMPARE(body.groups()->width(), width);
        QWidget *first = body.groups()->first();
        QWidget *second = body.groups()->second();
        if (sideBySide) {
            QCOMPARE(first->y(), second->y());
            QCOMPARE(second->x(), first->width() + 24);
            QVERIFY(qAbs(first->width() - second->width()) <= 1);
        } else {
            QCOMPARE(first->width(), width);
            QCOMPARE(second->width(), width);
            QCOMPARE(second->y(), first->y() + first->height() + 24);
        }
        // The same rule in the vehicle card.
        VehicleRow v;
        v.vid = 1;
        VehicleDetailBody vbody(v, [](qint64) {});
        vbody.resize(width, 2400);
        vbody.show();
        QVERIFY(QTest::qWaitForWindowExposed(&vbody));
        QCOMPARE(vbody.groups()->first()->y() == vbody.groups()->second()->y(), sideBySide);
    }

    // ------------------------------------------------------------------ part body, built from rows

    void identityChips_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("p1");
        QTest::addColumn<double>("p2");
        QTest::addColumn<QString>("cnm"); // "<none>": none
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("whole stock, p1") << 3.0 << 20.0 << 18.0 << "Usado" << QStringList{"Stock: 3", "20.00 €", "Usado", "Bom"};
        QTest::newRow("half stock, p2") << 2.5 << 0.0 << 12.5 << "<none>" << QStringList{"Stock: 2.5", "12.50 €", "Bom"};
        QTest::newRow("no stock, no price") << 0.0 << 0.0 << 0.0 << "" << QStringList{"Stock: 0", "Bom"};
        QTest::newRow("negative p1 takes p2")
            << 1.0 << -5.0 << 7.0 << "Usado" << QStringList{"Stock: 1", "7.00 €", "Usado", "Bom"};
    }
    void identityChips()
    {
        QFETCH(double, qty);
        QFETCH(double, p1);
        QFETCH(double, p2);
        QFETCH(QString, cnm);
        QFETCH(QStringList, chips);
        PartRow row;
        row.sid = 1;
        row.qty = qty;
        row.p1 = p1;
        row.p2 = p2;
        if (cnm != u"<none>")
            row.cnm = cnm;
        row.snm = QStringLiteral("Bom");
        PartDetailBody body(row);
        QCOMPARE(body.chipTexts(), chips);
        // The price rows show each amount as it is, "—" for 0.
        const Rows prices = body.section(sectionTitle("det.prices"))->rows();
        QCOMPARE(prices.size(), 4);
        QCOMPARE(prices[1], qMakePair(QStringLiteral("Preço 1"), detail::money(p1)));
        QCOMPARE(prices[2], qMakePair(QStringLiteral("Preço 2"), detail::money(p2)));
        QCOMPARE(prices[3], qMakePair(QStringLiteral("IVA"), QStringLiteral("Não incluído")));
    }

    void locationRow_data()
    {
        QTest::addColumn<QList<PartUnit>>("units");
        QTest::addColumn<QString>("loc"); // "<none>": none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("placeholder");
        const QString none = QStringLiteral("Sem localização definida");
        QTest::newRow("units") << QList<PartUnit>{{1.0, "A / 1"}, {2.5, "B / 2"}} << "Z"
                               << "x1 A / 1\nx2.5 B / 2" << false;
        QTest::newRow("unit without location") << QList<PartUnit>{{2.0, ""}} << "Z"
                                               << "x2 " + none << false;
        QTest::newRow("unit without quantity") << QList<PartUnit>{{std::nullopt, "C"}, {std::nullopt, ""}} << "Z"
                                               << "x? C\nx? " + none << false;
        QTest::newRow("empty units fall back to loc") << QList<PartUnit>{{std::nullopt, ""}} << "  Armazém 1  "
                                                      << "Armazém 1" << false;
        QTest::newRow("blank loc") << QList<PartUnit>{{std::nullopt, ""}} << "   " << none << true;
        QTest::newRow("nothing") << QList<PartUnit>{} << "<none>" << none << true;
    }
    void locationRow()
    {
        QFETCH(QList<PartUnit>, units);
        QFETCH(QString, loc);
        QFETCH(QString, shown);
        QFETCH(bool, placeholder);
        PartRow row;
        row.sid = 1;
        row.units = units;
        if (loc != u"<none>")
            row.loc = loc;
        PartDetailBody body(row);
        detail::Section *state = body.section(sectionTitle("det.location_state"));
        QVERIFY(state);
        const Rows rows = state->rows();
        QCOMPARE(rows.first(), qMakePair(sectionTitle("det.location"), shown));
        QCOMPARE(state->findChild<QWidget *>(QStringLiteral("qv_location_placeholder")) != nullptr, placeholder);
        int missing = 0;
        for (QLabel *l : state->findChildren<QLabel *>(QStringLiteral("qv_unit_no_location"))) {
            QVERIFY(l->styleSheet().contains(QStringLiteral("italic")));
            QVERIFY(l->styleSheet().contains(QStringLiteral("#F59E0B")));
            ++missing;
        }
        QCOMPARE(missing, int(shown.count(QStringLiteral("x? Sem")) + shown.count(QStringLiteral("x2 Sem"))));
        // Condition and state rows are left out without a value; "Activa" always shows.
        QCOMPARE(rows.last(), qMakePair(QStringLiteral("Activa"), QStringLiteral("Não")));
        QCOMPARE(rows.size(), 2);
    }

    void references()
    {
        PartRow row;
        row.sid = 1;
        // Neither list: no section.
        {
            PartDetailBody body(row);
            QVERIFY(!body.section(sectionTitle("det.references")));
        }
        // Plain references: grey chips.
        row.refs = QStringList{QStringLiteral("8200 123"), QStringLiteral("77 01")};
        {
            PartDetailBody body(row);
            detail::Section *refs = body.section(sectionTitle("det.references"));
            QVERIFY(refs);
            QStringList chips;
            for (QLabel *l : refs->findChildren<QLabel *>(QStringLiteral("qv_chip")))
                chips.append(l->text());
            QCOMPARE(chips, row.refs);
        }
        // Objects win over the plain list, in stored order, with their labels.
        row.refs_obj = {{QStringLiteral("A1"), true, 1, 2}, {QStringLiteral("B2"), false, 3, std::nullopt}};
        PartDetailBody body(row);
        detail::Section *refs = body.section(sectionTitle("det.references"));
        QVERIFY(refs->findChildren<QLabel *>(QStringLiteral("qv_chip")).isEmpty());
        const QList<QWidget *> lines = refs->findChildren<QWidget *>(QStringLiteral("qv_ref_row"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->property("code").toString(), QStringLiteral("A1"));
        QVERIFY(lines[0]->property("main").toBool());
        QCOMPARE(labelText(lines[0], "qv_ref_main"), QStringLiteral("PRINCIPAL"));
        QStringList pills;
        for (QLabel *l : lines[0]->findChildren<QLabel *>(QStringLiteral("qv_meta_pill")))
            pills.append(l->text());
        QCOMPARE(pills, (QStringList{QStringLiteral("OEM"), QStringLiteral("Compatível")}));
        // Condition 3 and no type: the code alone.
        QVERIFY(!lines[1]->property("main").toBool());
        QVERIFY(!lines[1]->findChild<QLabel *>(QStringLiteral("qv_ref_main")));
        QVERIFY(lines[1]->findChildren<QLabel *>(QStringLiteral("qv_meta_pill")).isEmpty());
        QCOMPARE(labelText(lines[1], "qv_ref_code"), QStringLiteral("B2"));
    }

    void sectionsAndFooter()
    {
        PartRow row;
        row.sid = 7;
        row.tag = QStringLiteral("P0000007");
        row.mot = QStringLiteral("1.5 dCi");
        row.cc = 1461;
        row.kw = 81.6;
        row.cv = 110.9;
        row.wt = 2;
        row.lx = 12.5;
        row.dsc = QStringLiteral("Testado.");
        row.nex = QString(); // empty: no section
        row.attrs = {{{QStringLiteral("label"), QStringLiteral("Lado")}},
                     {{QStringLiteral("label"), QStringLiteral("Cor")}, {QStringLiteral("value"), QString()}}};
        row.dmgs = {QJsonObject{{"location", " Frente "}, {"type", "Risco"}, {"description", "Visível"}, {"rating", 4}},
                    QJsonObject{{"description", "  "}}};
        row.u_at = QDateTime(QDate(2025, 1, 6), QTime(8, 0), Qt::UTC);
        row.vat = true;
        row.act = true;
        PartDetailBody body(row);
        QCOMPARE(body.section(sectionTitle("det.engine"))->rows(),
                 (Rows{{"Motorização", "1.5 dCi"}, {"CC", "1461 cm³"}, {"Potência", "82 kW"}, {"CV", "111"}}));
        QCOMPARE(body.section(sectionTitle("det.dimensions"))->rows(), (Rows{{"Peso", "2.0 kg"}, {"Comprimento", "12.5 mm"}}));
        QCOMPARE(body.section(sectionTitle("det.prices"))->rows().last(),
                 qMakePair(QStringLiteral("IVA"), QStringLiteral("Incluído")));
        // Text sections only with text.
        QVERIFY(body.section(sectionTitle("det.description")));
        QVERIFY(!body.section(sectionTitle("det.internal_notes")));
        QVERIFY(!body.section(sectionTitle("det.extra_notes")));
        // Attributes without a value: the section stands with its title alone.
        detail::Section *attrs = body.section(sectionTitle("det.extra_attrs"));
        QVERIFY(attrs);
        QVERIFY(attrs->rows().isEmpty());
        QCOMPARE(attrs->shownTitle(), sectionTitle("det.extra_attrs").toUpper());
        // Damages: counted title in capitals, one line per entry.
        const QString damagesTitle = sectionTitle("det.damages") + QStringLiteral(" (2)");
        detail::Section *damages = body.section(damagesTitle);
        QVERIFY(damages);
        QCOMPARE(damages->shownTitle(), QStringLiteral("DANOS (2)"));
        const QList<QWidget *> lines = damages->findChildren<QWidget *>(QStringLiteral("qv_damage_row"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(labelText(lines[0], "qv_damage_head"), QStringLiteral("Frente · Risco"));
        QCOMPARE(labelText(lines[0], "qv_damage_description"), QStringLiteral("Visível"));
        QCOMPARE(labelText(lines[0], "qv_damage_rating"), QStringLiteral("4.0"));
        QCOMPARE(labelText(lines[1], "qv_damage_head"), QStringLiteral("<none>"));
        QCOMPARE(labelText(lines[1], "qv_damage_description"), QStringLiteral("<none>"));
        QCOMPARE(labelText(lines[1], "qv_damage_rating"), QStringLiteral("<none>"));
        // No photos or videos: no sections for them.
        QVERIFY(!body.section(sectionTitle("det.images") + QStringLiteral(" (0)")));
        QCOMPARE(body.footerText(), QStringLiteral("Última actualização: 2025-01-06 08:00  ·  ID QV: P0000007"));

        // Footer: no time, and a tag that is none or empty.
        row.u_at.reset();
        row.tag.reset();
        QCOMPARE(PartDetailBody(row).footerText(), QStringLiteral("Última actualização: —  ·  ID QV: —"));
        row.tag = QString();
        QCOMPARE(PartDetailBody(row).footerText(), QStringLiteral("Última actualização: —  ·  ID QV: "));
    }

    void originCard_data()
    {
        QTest::addColumn<QString>("mk");
        QTest::addColumn<QString>("md");
        QTest::addColumn<QString>("vr");
        QTest::addColumn<QString>("fl");
        QTest::addColumn<int>("yr");  // 0: none
        QTest::addColumn<int>("vid"); // 0: none
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line"); // "<none>": no line
        QTest::newRow("all") << "Renault"
                             << "Clio"
                             << "1.5 dCi"
                             << "Gasóleo" << 2012 << 5001 << true << "Renault Clio"
                             << "1.5 dCi · 2012 · Gasóleo";
        QTest::newRow("vid without vehicle fields") << ""
                                                    << ""
                                                    << ""
                                                    << "" << 0 << 5001 << false << ""
                                                    << "";
        QTest::newRow("make, model and year, no vid") << "Seat"
                                                      << "Ibiza"
                                                      << ""
                                                      << "" << 2009 << 0 << true << "Seat Ibiza"
                                                      << "2009";
        QTest::newRow("fuel only") << ""
                                   << ""
                                   << ""
                                   << "GPL" << 0 << 0 << true << "—"
                                   << "GPL";
        QTest::newRow("make only") << "Fiat"
                                   << ""
                                   << ""
                                   << "" << 0 << 9 << true << "Fiat"
                                   << "<none>";
    }
    void originCard()
    {
        QFETCH(QString, mk);
        QFETCH(QString, md);
        QFETCH(QString, vr);
        QFETCH(QString, fl);
        QFETCH(int, yr);
        QFETCH(int, vid);
        QFETCH(bool, card);
        QFETCH(QString, title);
        QFETCH(QString, line);
        PartRow row;
        row.sid = 1;
        row.mk = mk;
        row.md = md;
        row.vr = vr;
        row.fl = fl;
        if (yr)
            row.yr = yr;
        if (vid)
            row.vid = vid;
        PartDetailBody body(row);
        QCOMPARE(body.originCard() != nullptr, card);
        QCOMPARE(body.findChild<QWidget *>(QStringLiteral("qv_origin_card")) != nullptr, card);
        if (!card) {
            QVERIFY(!body.openCardButton());
            return;
        }
        QCOMPARE(labelText(&body, "qv_origin_title"), title);
        QCOMPARE(labelText(&body, "qv_origin_line"), line);
        QCOMPARE(labelText(&body, "qv_origin_id"), vid ? QStringLiteral("ID #%1").arg(vid) : QStringLiteral("<none>"));
        QCOMPARE(body.openCardButton() != nullptr, vid != 0);
        if (vid)
            QCOMPARE(static_cast<QPushButton *>(body.openCardButton())->text(), QStringLiteral("Abrir ficha"));
    }

    // ------------------------------------------------------------------ part detail over the copy

    void partOverTheCopy()
    {
        const PartRow target = partWithVehicle();
        QVERIFY2(target.sid, "no synced part with a vehicle, photos and references");
        int backs = 0;
        PartDetailView view(target.sid, [&] { ++backs; });
        view.resize(1200, 900);
        view.show();
        // The read worker may already have answered before the lookup waited for it.
        if (view.isLoading()) {
            QVERIFY(view.showsSpinner());
            QCOMPARE(view.header()->title(), QStringLiteral("Ficha de peça"));
        }
        settle(view);
        QVERIFY(!view.showsSpinner());
        QCOMPARE(view.lookupsStarted(), 1);
        QVERIFY(view.failure().isEmpty());
        QCOMPARE(view.header()->title(), *target.nm);
        QCOMPARE(view.header()->subtitle(), detail::vehicleSubtitle(target));
        QCOMPARE(badgeLabels(view.header()), QStringList{QStringLiteral("ID QV ") + *target.tag});
        PartDetailBody *body = view.body();
        QVERIFY(body && body->isVisible());
        QCOMPARE(labelText(body, "qv_identity_name"), *target.nm);
        QCOMPARE(labelText(body, "qv_identity_tag"), *target.tag);
        QVERIFY(qobject_cast<CachedImage *>(body->photo()));
        QCOMPARE(body->photo()->size(), QSize(96, 96));
        QVERIFY(body->originCard() && body->originCard()->isVisible());
        QCOMPARE(labelText(body, "qv_origin_id"), QStringLiteral("ID #%1").arg(*target.vid));
        QVERIFY(body->openCardButton() && body->openCardButton()->isVisible());
        QVERIFY(body->section(sectionTitle("det.references")));
        QVERIFY(body->section(sectionTitle("det.images") + QStringLiteral(" (%1)").arg(target.imgs.size())));
        QCOMPARE(body->footerText(),
                 QStringLiteral("Última actualização: ") + detail::iso(target.u_at) + QStringLiteral("  ·  ID QV: ")
                     + *target.tag);
        // Content width 1200 - 2 × 24: the groups stand side by side.
        QVERIFY(detail::sideBySide(body->groups()->width()));
        click(view.header()->backButton());
        QCOMPARE(backs, 1);
        QCOMPARE(view.header()->backButton()->toolTip(), QStringLiteral("Voltar"));
    }

    void partRowsOutOfTheOrdinary_data()
    {
        QTest::addColumn<QVariantMap>("columns");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("originCard");
        QTest::addColumn<QString>("footerEnd");
        QTest::newRow("name and tag none, vid alone") << QVariantMap{{"sid", 990001}, {"vid", 5001}} << "Ficha de peça"
                                                      << "" << QStringList{} << "—" << false << "ID QV: —";
        QTest::newRow("empty name and tag") << QVariantMap{{"sid", 990002}, {"nm", ""}, {"tag", ""}, {"yr", 2010}} << ""
                                            << "2010" << QStringList{} << "" << true << "ID QV: ";
        QTest::newRow("unreadable JSON columns")
            << QVariantMap{{"sid", 990003}, {"nm", "Volante"}, {"tag", "P990003"}, {"refs", "not json"}, {"refs_obj", "{}"},
                           {"dmgs", "[1,"}, {"imgs", "\"x\""}, {"mk", "Opel"},     {"md", "Corsa"}}
            << "Volante"
            << "Opel Corsa" << QStringList{"ID QV P990003"} << "Volante" << true << "ID QV: P990003";
    }
    void partRowsOutOfTheOrdinary()
    {
        QFETCH(QVariantMap, columns);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, badges);
        QFETCH(QString, name);
        QFETCH(bool, originCard);
        QFETCH(QString, footerEnd);
        insert("qv_l_stk", columns);
        PartDetailView view(columns.value("sid").toLongLong(), [] {});
        view.show();
        settle(view);
        QCOMPARE(view.header()->title(), title);
        QCOMPARE(view.header()->subtitle(), subtitle);
        QCOMPARE(badgeLabels(view.header()), badges);
        QVERIFY(view.body());
        QCOMPARE(labelText(view.body(), "qv_identity_name"), name);
        QCOMPARE(view.body()->originCard() != nullptr, originCard);
        QVERIFY2(view.body()->footerText().endsWith(footerEnd), qPrintable(view.body()->footerText()));
        // Unreadable lists show nothing: no references, damages or images.
        QVERIFY(!view.body()->section(sectionTitle("det.references")));
        for (const detail::Section *s : view.body()->sections())
            QVERIFY2(!s->title().startsWith(sectionTitle("det.damages")) && !s->title().startsWith(sectionTitle("det.images")),
                     qPrintable(s->title()));
        // No photo: the dark tile.
        QVERIFY(!qobject_cast<CachedImage *>(view.body()->photo()));
    }

    void partNotFound()
    {
        int backs = 0;
        PartDetailView view(987654321, [&] { ++backs; });
        view.show();
        settle(view);
        QVERIFY(!view.showsSpinner());
        QVERIFY(!view.body());
        QCOMPARE(view.messageText(), QStringLiteral("Peça não encontrada no cache local."));
        QCOMPARE(view.header()->title(), QStringLiteral("Ficha de peça"));
        QVERIFY(view.header()->badges().isEmpty());
        QVERIFY(view.failure().isEmpty());
        click(view.header()->backButton());
        QCOMPARE(backs, 1);
    }

    // "Abrir ficha" pushes the vehicle as an opaque page; its back button closes it and the part
    // shows again as it was.
    void openVehiclePageAndBack()
    {
        const PartRow target = partWithVehicle();
        QVERIFY(target.sid);
        Navigator nav;
        nav.resize(1280, 860);
        QPointer<PartDetailView> part;
        nav.setRoutes({{QStringLiteral("/parts"), [&] {
                            part = new PartDetailView(target.sid, [] {});
                            return part.data();
                        }}});
        nav.show();
        QVERIFY(nav.toNamed(QStringLiteral("/parts")));
        settle(*part);
        QVERIFY(part->body()->openCardButton());
        click(part->body()->openCardButton());
        QCOMPARE(nav.stack().size(), 2);
        QWidget *page = nav.currentView();
        QCOMPARE(page->objectName(), QStringLiteral("qv_vehicle_page"));
        QVERIFY(page->styleSheet().contains(QStringLiteral("#0B1220")));
        auto *vehicle = page->findChild<VehicleDetailView *>();
        QVERIFY(vehicle);
        QCOMPARE(vehicle->vid(), *target.vid);
        settle(*vehicle);
        QVERIFY(vehicle->body());
        QVERIFY(vehicle->isVisible());
        QVERIFY(!part->isVisible());
        QPointer<QWidget> pageGuard(page);
        click(vehicle->header()->backButton());
        QCOMPARE(nav.stack().size(), 1);
        QTRY_VERIFY(!pageGuard);
        QVERIFY(part && part->isVisible());
        QCOMPARE(part->lookupsStarted(), 1);
        QVERIFY(part->body()->isVisible());
        // Back on the only page left: nothing happens.
        VehicleDetailView lone(*target.vid);
        lone.setParent(&nav);
        settle(lone);
        click(lone.header()->backButton());
        QCOMPARE(nav.stack().size(), 1);
    }

    // ------------------------------------------------------------------ vehicle detail over the copy

    void vehicleOverTheCopy()
    {
        VehiclesQuery q;
        q.limit = 200;
        const QList<VehicleRow> rows = test::waitFor(VehiclesRepo::search(q)).rows;
        VehicleRow target;
        for (const VehicleRow &v : rows)
            if (v.vr && v.yr && v.plate && v.tag && !v.imgs.isEmpty() && v.owner_name)
                target = v;
        QVERIFY(target.vid);
        int backs = 0;
        VehicleDetailView view(target.vid, [&] { ++backs; });
        view.resize(1200, 900);
        view.show();
        // The read worker may already have answered before the lookup waited for it.
        if (view.showsSpinner())
            QCOMPARE(view.header()->title(), QStringLiteral("Ficha de viatura"));
        settle(view);
        QCOMPARE(view.header()->title(), *target.mk + QLatin1Char(' ') + *target.md);
        QCOMPARE(view.header()->subtitle(), *target.vr + QStringLiteral(" · ") + QString::number(*target.yr));
        QCOMPARE(badgeLabels(view.header()),
                 (QStringList{QStringLiteral("MATRÍCULA ") + *target.plate, QStringLiteral("ID QV ") + *target.tag}));
        VehicleDetailBody *body = view.body();
        QVERIFY(body && body->isVisible());
        const QList<VehicleDetailBody::Tile> tiles = body->tiles();
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles[0].label, QStringLiteral("Estado Geral"));
        QCOMPARE(tiles[0].value, target.inv_lbl.value_or(QStringLiteral("—")));
        QCOMPARE(tiles[0].color, detail::stateColor(detail::VehicleState::general, target.inv));
        QCOMPARE(tiles[2].color, detail::stateColor(detail::VehicleState::dismantling, target.dis));
        const Rows ident = body->section(sectionTitle("det.identification"))->rows();
        QCOMPARE(ident.first(), qMakePair(QStringLiteral("Marca"), *target.mk));
        QVERIFY(ident.contains(qMakePair(QStringLiteral("Matrícula"), *target.plate)));
        QVERIFY(ident.contains(qMakePair(QStringLiteral("Processo"), detail::processLabel(target.proc_type))));
        QCOMPARE(body->section(sectionTitle("det.dates"))->rows().size(), 5);
        QVERIFY(body->section(sectionTitle("det.owner")));
        QVERIFY(body->section(sectionTitle("det.images") + QStringLiteral(" (%1)").arg(target.imgs.size())));
        QVERIFY(body->partsSection());
        QCOMPARE(body->footerText(),
                 QStringLiteral("Última actualização: ") + detail::iso(target.u_at) + QStringLiteral("  ·  ID QV: ")
                     + *target.tag);
        click(view.header()->backButton());
        QCOMPARE(backs, 1);
    }

    void vehicleRowsOutOfTheOrdinary()
    {
        insert("qv_l_veh",
               {{"vid", 990101},
                {"vr", "1.2 TSI"},
                {"steer", 0},
                {"proc_type", 3},
                {"owner_email", "a@b.pt"},
                {"owner_phone", "+351 900"},
                {"inv", 2},
                {"tag", ""},
                {"plate", ""},
                {"u_at", "2025-01-06T08:00:00.000Z"}});
        insert("qv_l_veh",
               {{"vid", 990102}, {"mk", "Seat"}, {"yr", 2012}, {"steer", 5}, {"owner_nif", "123456789"}, {"tag", "V990102"}});
        {
            VehicleDetailView view(990101);
            view.show();
            settle(view);
            QCOMPARE(view.header()->title(), QString()); // neither make nor model
            QCOMPARE(view.header()->subtitle(), QStringLiteral("1.2 TSI"));
            QVERIFY(view.header()->badges().isEmpty());
            VehicleDetailBody *body = view.body();
            const Rows ident = body->section(sectionTitle("det.identification"))->rows();
            QCOMPARE(ident, (Rows{{"Variante", "1.2 TSI"}, {"Processo", "Despoluição + Desmantelamento"}, {"Volante", "N/A"}}));
            QVERIFY(!body->section(sectionTitle("det.owner")));
            QCOMPARE(body->section(sectionTitle("det.dates"))->rows(),
                     (Rows{{"Chegada", "—"},
                           {"Início processo", "—"},
                           {"Fim processo", "—"},
                           {"Neutralização", "—"},
                           {"Descontaminação", "—"}}));
            QCOMPARE(body->section(sectionTitle("det.engine"))->rows(), Rows{});
            QCOMPARE(body->tiles()[0].value, QStringLiteral("—"));
            QCOMPARE(body->tiles()[0].color.name(), QStringLiteral("#f59e0b"));
            QCOMPARE(body->tiles()[1].color.name(), QStringLiteral("#94a3b8"));
            QCOMPARE(body->footerText(), QStringLiteral("Última actualização: 2025-01-06 08:00"));
        }
        VehicleDetailView view(990102);
        view.show();
        settle(view);
        QCOMPARE(view.header()->title(), QStringLiteral("Seat"));
        QCOMPARE(view.header()->subtitle(), QString()); // year without a variant
        QCOMPARE(badgeLabels(view.header()), QStringList{QStringLiteral("ID QV V990102")});
        const Rows ident = view.body()->section(sectionTitle("det.identification"))->rows();
        QCOMPARE(ident, (Rows{{"Marca", "Seat"}, {"Ano", "2012"}}));
        QCOMPARE(view.body()->section(sectionTitle("det.owner"))->rows(), (Rows{{"NIF", "123456789"}}));
    }

    void vehicleNotFound()
    {
        int backs = 0;
        VehicleDetailView view(987654321, [&] { ++backs; });
        view.show();
        settle(view);
        QVERIFY(!view.showsSpinner());
        QCOMPARE(view.messageText(), QStringLiteral("Viatura não encontrada no cache local."));
        QCOMPARE(view.header()->title(), QStringLiteral("Ficha de viatura"));
        QVERIFY(!view.body());
        click(view.header()->backButton());
        QCOMPARE(backs, 1);
    }

    // A part opened from the vehicle takes the whole screen; its back button brings the card
    // back as it was loaded (no new lookup) with a fresh parts section.
    void partInPlaceAndBack()
    {
        const PartRow target = partWithVehicle();
        QVERIFY(target.sid);
        VehicleDetailView view(*target.vid);
        view.resize(1200, 900);
        view.show();
        settle(view);
        QPointer<VehicleDetailBody> body = view.body();
        QPointer<PartsOfVehicleSection> section = body->partsSection();
        QVERIFY(body && section);
        view.openPart(target.sid);
        QCOMPARE(view.openSid(), std::optional<qint64>(target.sid));
        PartDetailView *part = view.partDetail();
        QVERIFY(part && part->isVisible());
        QVERIFY(!view.header()->isVisible());
        QVERIFY(!body->isVisible());
        settle(*part);
        QCOMPARE(part->header()->title(), *target.nm);
        click(part->header()->backButton());
        QVERIFY(!view.openSid());
        QVERIFY(!view.partDetail());
        QVERIFY(view.header()->isVisible());
        QCOMPARE(view.body(), body.data());
        QVERIFY(body->isVisible());
        QCOMPARE(view.lookupsStarted(), 1);
        QVERIFY(!view.isLoading());
        QVERIFY(body->partsSection() != section.data());
        QTRY_VERIFY(!section);
        // And again.
        view.openPart(target.sid);
        settle(*view.partDetail());
        click(view.partDetail()->header()->backButton());
        QCOMPARE(view.lookupsStarted(), 1);
        QVERIFY(body->isVisible());
    }

    // ------------------------------------------------------------------ a store that is closed

    void closedStoreShowsTheReason()
    {
        closeStore();
        g_lines.clear();
        int partBacks = 0, vehicleBacks = 0;
        PartDetailView part(10001, [&] { ++partBacks; });
        VehicleDetailView vehicle(5001, [&] { ++vehicleBacks; });
        part.show();
        vehicle.show();
        settle(part);
        settle(vehicle);
        for (const QString &text : {part.messageText(), vehicle.messageText()}) {
            QVERIFY2(text.contains(QStringLiteral("LocalDb not initialised")), qPrintable(text));
        }
        QVERIFY(part.messageText().startsWith(QStringLiteral("Não foi possível ler a peça")));
        QVERIFY(vehicle.messageText().startsWith(QStringLiteral("Não foi possível ler a viatura")));
        QVERIFY(!part.showsSpinner() && !vehicle.showsSpinner());
        QVERIFY(!part.body() && !vehicle.body());
        QCOMPARE(part.header()->title(), QStringLiteral("Ficha de peça"));
        QCOMPARE(vehicle.header()->title(), QStringLiteral("Ficha de viatura"));
        QCOMPARE(part.findChild<QLabel *>(QStringLiteral("qv_detail_message"))->styleSheet().contains(QStringLiteral("#94A3B8")),
                 true);
        QCOMPARE(g_lines.filter(QStringLiteral("lookup failed")).size(), 2);
        click(part.header()->backButton());
        click(vehicle.header()->backButton());
        QCOMPARE(partBacks, 1);
        QCOMPARE(vehicleBacks, 1);
        reopenStore();
    }

    // An answer that comes after the card was closed is dropped.
    void closedBeforeTheAnswer()
    {
        auto *part = new PartDetailView(10001, [] {});
        auto *vehicle = new VehicleDetailView(5001);
        delete part;
        delete vehicle;
        // The lookups finish on the worker; nothing is left to touch.
        QTest::qWait(200);
        QVERIFY(test::waitFor(PartsRepo::findBySid(10001)).has_value());
    }

    void screenshots()
    {
        applyQvTheme(*qApp);
        const PartRow target = partWithVehicle();
        QVERIFY(target.sid);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        auto shoot = [&](QWidget *view, const QString &name, QSize size) {
            QWidget page;
            page.setObjectName(QStringLiteral("shot"));
            page.setStyleSheet(QStringLiteral("#shot { background: #0B1220; }"));
            page.setAttribute(Qt::WA_StyledBackground);
            auto *layout = new QVBoxLayout(&page);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(view);
            page.resize(size);
            page.show();
            QTest::qWait(1500);
            QVERIFY(page.grab().save(dir + QLatin1Char('/') + name));
        };
        auto *part = new PartDetailView(target.sid, [] {});
        shoot(part, QStringLiteral("part_detail.png"), QSize(1280, 1100));
        auto *narrow = new PartDetailView(target.sid, [] {});
        shoot(narrow, QStringLiteral("part_detail_narrow.png"), QSize(700, 1100));
        auto *vehicle = new VehicleDetailView(*target.vid);
        shoot(vehicle, QStringLiteral("vehicle_detail.png"), QSize(1280, 1100));
        // Rows the sample data does not hold: units without a location, plain references, damages.
        PartRow odd = target;
        odd.units = {{2.0, QString()}, {std::nullopt, QStringLiteral("Armazém 3 / Reserva 2")}};
        odd.refs_obj.clear();
        odd.refs = QStringList{QStringLiteral("8200 123 456"), QStringLiteral("77 01 475")};
        odd.dmgs = {
            QJsonObject{{"location", "Frente"}, {"type", "Risco"}, {"description", "Risco fundo junto ao farol"}, {"rating", 3}},
            QJsonObject{{"type", "Amolgadela"}}};
        odd.nin = QStringLiteral("Verificar ligações antes de enviar.");
        auto *oddBody = new PartDetailBody(odd);
        shoot(detail::scrollBody(oddBody), QStringLiteral("part_detail_odd.png"), QSize(1280, 1300));
        PartRow bare;
        bare.sid = 1;
        auto *bareBody = new PartDetailBody(bare);
        shoot(detail::scrollBody(bareBody), QStringLiteral("part_detail_bare.png"), QSize(900, 700));
        closeStore();
        auto *failed = new PartDetailView(target.sid, [] {});
        shoot(failed, QStringLiteral("part_detail_failed.png"), QSize(900, 400));
        reopenStore();
    }
};

QTEST_MAIN(TstDetailViews)
#include "tst_detail_views.moc"
