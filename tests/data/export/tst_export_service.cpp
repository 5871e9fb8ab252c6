// Export runs on a real SQLCipher file in a temporary Documents folder: the files byte for
// byte, progress, the refusals, a failed write that leaves no export behind, same-minute
// replacement, retention (and none in a one-off folder, "done" after it), links left alone,
// left-overs of interrupted runs, the running flag after a failed folder lookup, a sign-out
// in the middle of a run, the history and opening folders through a recording URL launcher.
#include "data/export/export_files.h"
#include "data/export/export_service.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "platform/preferences.h"
#include "platform/url_launcher.h"
#include "sp_util.h"
#include "support/read_worker_hold.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/process_signals.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace qv;

namespace {

// Encrypts the one store of this test. initTestCase creates the file with it, and the tests that
// close the store open it again with the same key, handing it to ReadWorker too because the reader
// opens a connection of its own.
const QString kKey = QStringLiteral("export-test-key");
// Console output gathered through sink(). init() empties it before each test and each data row, so
// a check that a line is absent, such as "pruned" in retention(), isn't upset by an earlier run.
QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

// Stands in for the desktop's launcher: it agrees to every URL, notes it and reports success, so
// openFolder() can check what was asked for without a window opening.
class RecordingLauncher final : public UrlLauncher
{
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl &) override { return true; }
    bool launch(const QUrl &url) override
    {
        launched << url;
        return true;
    }
};

// Holds the reader's connection in the parts' pass at its row'th row (counted over every
// connection opened while it lives), until open(); the reader then goes on as before.
class ReaderRowGate
{
public:
    // Row and counter are stored before s_gate, since onRow() takes a non-null s_gate as the sign
    // that the other two are ready. Only connections opened after the first gate exists carry the
    // trace, so build the gate first and configure the reader after it.
    explicit ReaderRowGate(qint64 row)
    {
        s_row = row;
        s_seen = 0;
        s_gate = this;
        // The auto-extension belongs to the whole process and is registered a single time, however
        // many gates are made. It stays after the gate is gone: later connections still get the
        // callback, which returns at once while s_gate is null.
        static std::once_flag once;
        std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); });
    }
    // Lets a waiting reader go before the pointer is cleared. A test that returns early on a
    // failed check would otherwise leave the reader's thread blocked in acquire().
    ~ReaderRowGate()
    {
        open();
        s_gate = nullptr;
    }
    qint64 row() const { return s_row; }
    // Looks at the permit without taking it, so a test can poll this as often as it likes and the
    // answer stays true once the row has been reached.
    bool reached() const { return m_reached.available() > 0; }
    void open()
    {
        // The exchange lets only the first call release a permit. A test calls open() itself and
        // the destructor calls it again; the second call does nothing.
        if (!m_opened.exchange(true))
            m_open.release();
    }

private:
    // SQLite calls this for each connection as it is opened. Only row events are traced, and the
    // context is null because the callback finds its gate through the statics. A result other than
    // SQLITE_OK would make the opening itself fail.
    static int install(sqlite3 *db, char **, const void *)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_ROW, &onRow, nullptr);
        return SQLITE_OK;
    }
    // For a row event SQLite passes the statement as the third argument. The callback runs on the
    // thread that is stepping that statement, which is why blocking here holds the reader and
    // leaves the test's thread free.
    static int onRow(unsigned, void *, void *statement, void *)
    {
        ReaderRowGate *gate = s_gate;
        if (!gate || !statement)
            return 0;
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        // Only the pass over the parts counts; rows of other queries on the same connection don't
        // move the counter. The text is matched exactly as it was prepared, so if the export's
        // query is reworded the gate is never reached and the test times out.
        if (!sql || !QByteArrayView(sql).startsWith("SELECT * FROM qv_l_stk"))
            return 0;
        // Equality stops the reader once: with row 5000 the rows up to 4999 pass, the 5000th
        // waits, and those after it pass again. m_reached is released before the wait, or the test
        // would never learn that it may open the gate.
        if (++s_seen == s_row) {
            gate->m_reached.release();
            gate->m_open.acquire();
        }
        return 0;
    }
    // Static because SQLite's callbacks are plain functions, and atomic because the test's thread
    // writes what the reader's thread reads. There is one set of them, so only one gate may live
    // at a time.
    static inline std::atomic<ReaderRowGate *> s_gate{nullptr};
    static inline std::atomic<qint64> s_row{0};
    static inline std::atomic<qint64> s_seen{0};
    QSemaphore m_reached;
    QSemaphore m_open;
    std::atomic<bool> m_opened{false};
};

// A file that can't be opened gives a marker instead of empty bytes, so a failed comparison tells
// a missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden entries are listed as well, because staging folders begin with a dot and a test that
// looks for left-overs must see them. Sorting by name lets the result be compared with a fixed
// list.
QStringList exportEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Builds the expected bytes: a UTF-8 byte order mark, cells joined by semicolons and rows by CRLF,
// with no line end after the last row. Rows {a, b} and {c, d} give "a;b", CRLF, "c;d". Nothing is
// quoted here, so a cell that needs quotes must be passed with them already in place.
QByteArray csv(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &r : rows)
        lines << r.join(QLatin1Char(';'));
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8();
}

// Makes a folder holding nothing but a manifest, which is enough for the history to list it. The
// 0.7 makes the part count fractional, so that a reader has to cut it: 40 is written as 40.7 and
// history() expects 40. A failed QVERIFY leaves only this helper; the calling test goes on.
void makeFakeExport(const QString &folder, const QString &name, const QDateTime &at, int parts)
{
    QDir().mkpath(QDir(folder).filePath(name));
    QFile m(QDir(folder).filePath(name + QStringLiteral("/MANIFEST.json")));
    QVERIFY(m.open(QIODevice::WriteOnly));
    m.write(QJsonDocument(QJsonObject{{"exported_at", at.toUTC().toString(Qt::ISODateWithMs)},
                                      {"counts", QJsonObject{{"parts", parts + 0.7}, {"vehicles", 1}}}})
                .toJson());
}

} // namespace

// One service, one fixed clock and one open store serve all the tests, which run in the order they
// are declared. init() restores the rows, the preferences and the target folder, but not the clock
// or the store: a test that moves the clock must move it back, and one that closes the store must
// open it again and configure the reader, or those after it fail.
class TstExportService : public QObject
{
    Q_OBJECT

    std::unique_ptr<ExportService> service;
    // Owned here while Clock holds a bare pointer to it, so cleanupTestCase() takes it out of
    // Clock before this object is destroyed.
    std::unique_ptr<FixedClock> clock;
    QTemporaryDir tmp;
    // Not owned: the plugin registry holds the launcher, and this pointer is kept to read what it
    // recorded.
    RecordingLauncher *launcher = nullptr;

    QString target() const { return tmp.filePath(QStringLiteral("target")); }

    // Puts back three parts and two vehicles. Both tables are filled out of order (3, 1, 2 and 2,
    // 1) while the files are expected in ascending order, so the tests also show that the export
    // sorts its rows instead of following insertion.
    void fillFixture()
    {
        LocalDb &db = LocalDb::instance();
        db.execute(QStringLiteral("DELETE FROM qv_l_stk"));
        db.execute(QStringLiteral("DELETE FROM qv_l_veh"));
        const QString parts = QStringLiteral(
            "INSERT INTO qv_l_stk(sid, tag, nm, qty, p0, p1, p2, vat, cnm, snm, avail, mk, md, fl, yr, cc, kw, ec, loc, "
            "dsc, refs, attrs, dmgs, wt, lx, imgs, vids, c_at, del) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // An invalid QVariant is bound as NULL, which differs from the empty string given to P1 as
        // dsc. Both are expected as an empty cell.
        const QVariant N;
        // P3 has del set to 1 and is still expected in the file. Its name starts with an equals
        // sign and must come out unchanged, vat 0 becomes "nao", avail 4 is expected as "Resíduo",
        // and the damage's location and description are joined as "Frente — Risco".
        db.execute(parts,
                   {3,
                    "P3",
                    "=SUM(A1)",
                    1.5,
                    N,
                    N,
                    N,
                    0,
                    N,
                    N,
                    4,
                    N,
                    N,
                    N,
                    N,
                    N,
                    N,
                    N,
                    N,
                    N,
                    N,
                    N,
                    R"([{"location":"Frente","description":"Risco"}])",
                    N,
                    N,
                    N,
                    N,
                    N,
                    1});
        // P1 covers formatting. A semicolon, quotes and a line feed in the name force quoting; qty
        // 3 becomes "3.0" while cc 1461 stays whole; 1e21 and 1e-7 become "1e+21" and "1e-7". In
        // the JSON columns, a label without a value gives "Lado: null", a damage without the usual
        // keys gives "rating=4", and the mixed image list gives "a.jpg | 3".
        db.execute(parts,
                   {1,
                    "P1",
                    "Farol; \"esq\"\nfrente",
                    3,
                    N,
                    12.5,
                    0.1,
                    1,
                    "Usado",
                    "Em stock",
                    N,
                    "Renault",
                    "Clio",
                    "Diesel",
                    2010,
                    1461,
                    63,
                    "K9K",
                    "A1",
                    "",
                    R"(["8200","7701"])",
                    R"([{"label":"Lado"}])",
                    R"([{"rating":4}])",
                    1e21,
                    1e-7,
                    R"(["a.jpg", 3])",
                    "[]",
                    "2024-01-01",
                    0});
        // P2 covers values outside the expected ones: vat 2 counts as "nao", avail 7 gives an
        // empty cell, and text that isn't JSON is kept as it is for refs but dropped for attrs and
        // dmgs.
        db.execute(parts, {2, "P2", "Óleo", N, N, N,         N,   2,      N, N, 7, N, N, N, N,
                           N, N,    N,      N, N, "ABC;123", "x", "nope", N, N, N, N, N, 0});
        const QString vehicles = QStringLiteral("INSERT INTO qv_l_veh(vid, tag, plate, vin, mk, md, vr, yr, kms, col, fl, "
                                                "inv_lbl, dep_lbl, dis_lbl, loc, c_at, u_at) "
                                                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // With nothing but its identifiers set, V2 must still give a full row: its tag followed by
        // fifteen empty cells.
        db.execute(vehicles, {2, "V2", N, N, N, N, N, N, N, N, N, N, N, N, N, N, N});
        db.execute(vehicles,
                   {1, "V1", "AA-11-BB", N, "Renault", "Clio", "1.5 dCi", 2010, "150000", "Azul; claro", N, "Inventariado", N, N,
                    N, "2024-01-01", N});
    }

    // Runs an export to its end while events go on being handled. A run that fails throws from
    // here, which the failure tests rely on.
    ExportSummary runInto(const QString &folder) { return test::waitFor(service->run(folder)); }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any date is used, and tzset() makes the C library read it. Lisbon is level
        // with UTC in early March, so 09:05:12 on the fixed clock is also 09:05:12Z in the
        // manifest; another zone would break the expected text.
        qputenv("TZ", "Europe/Lisbon");
        tzset();
        setConsoleSink(&sink);
        test::installRealPlugins();
        test::waitFor(SpUtil::getInstance());
        auto recording = std::make_unique<RecordingLauncher>();
        // The raw pointer is taken before the move, as the unique_ptr is empty afterwards.
        launcher = recording.get();
        PluginRegistry::instance().add<UrlLauncher>(std::move(recording));
        // The reader has its own connection to the database file, so it is let go before the file
        // is deleted. Destroying first also means that rows left by an earlier test process can't
        // get into the expected files.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        LocalDb &db = *test::waitFor(LocalDb::open(kKey));
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
        // Gives the folder name qv-export-2026-03-07-0905. The 12 seconds leave room to move on by
        // 30 and stay in the same minute, which sameMinuteReplaces() needs.
        clock = std::make_unique<FixedClock>(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 12)));
        Clock::setInstance(clock.get());
        service = std::make_unique<ExportService>();
    }

    void init()
    {
        fillFixture();
        QDir(target()).removeRecursively();
        g_lines.clear();
        // With these two preferences removed the defaults apply: Portuguese headings, and ten
        // exports kept, as the expected files and retention() assume.
        Preferences::current()->remove(prefs::appLocale.name());
        Preferences::current()->remove(prefs::exportKeep.name());
        // Done every time because runningClearedWhenTheFolderLookupFails() leaves the setting on a
        // folder that can't be made. It also makes target() the configured folder, the one in
        // which retention prunes.
        ExportService::setCurrentFolder(target());
    }

    void cleanupTestCase()
    {
        // The clock goes first, then the reader, then the store, so nothing is taken away while
        // something else still uses it.
        Clock::setInstance(nullptr);
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
    }

    void filesByteForByte()
    {
        // Both spies are attached before the run starts, or its first step and the change of the
        // flag to true would be missed.
        QSignalSpy progress(service.get(), &ExportService::progressChanged);
        QSignalSpy running(service.get(), &ExportService::runningChanged);
        const ExportSummary s = runInto(target());
        const QString folder = QDir(target()).filePath(QStringLiteral("qv-export-2026-03-07-0905"));
        QCOMPARE(s.path, folder);
        QCOMPARE(s.parts, 3);
        QCOMPARE(s.vehicles, 2);
        QCOMPARE(exportEntries(folder), (QStringList{"MANIFEST.json", "README.txt", "pecas.csv", "viaturas.csv"}));
        QCOMPARE(exportEntries(target()), QStringList{"qv-export-2026-03-07-0905"});

        const QStringList header{"id_qv",
                                 "nome",
                                 "quantidade",
                                 "preco_custo",
                                 "preco_1",
                                 "preco_2",
                                 "iva_incluido",
                                 "condicao",
                                 "estado",
                                 "disponibilidade",
                                 "marca",
                                 "modelo",
                                 "variante",
                                 "combustivel",
                                 "ano",
                                 "motorizacao",
                                 "cc",
                                 "kw",
                                 "cv",
                                 "codigo_motor",
                                 "fabricante_motor",
                                 "localizacao",
                                 "descricao",
                                 "notas_internas",
                                 "notas_extra",
                                 "referencias",
                                 "atributos",
                                 "danos",
                                 "peso_kg",
                                 "comprimento_mm",
                                 "largura_mm",
                                 "altura_mm",
                                 "imagem_url",
                                 "video_url",
                                 "criado_em",
                                 "actualizado_em"};
        const QStringList p1{"P1",         "\"Farol; \"\"esq\"\"\nfrente\"",
                             "3.0",        "0",
                             "12.5",       "0.1",
                             "sim",        "Usado",
                             "Em stock",   "Disponível",
                             "Renault",    "Clio",
                             "",           "Diesel",
                             "2010",       "",
                             "1461",       "63.0",
                             "",           "K9K",
                             "",           "A1",
                             "",           "",
                             "",           "8200 | 7701",
                             "Lado: null", "rating=4",
                             "1e+21",      "1e-7",
                             "",           "",
                             "a.jpg | 3",  "",
                             "2024-01-01", ""};
        // Starts as 36 empty cells, one for each heading; only the cells that differ are filled in
        // below.
        QStringList p2(36);
        p2[0] = "P2";
        p2[1] = "Óleo";
        // A missing quantity or price is written as "0", not left empty and not as "0.0", although
        // a stored 3 is written as "3.0".
        p2[2] = p2[3] = p2[4] = p2[5] = "0";
        p2[6] = "nao";
        p2[25] = "\"ABC;123\"";
        QStringList p3(36);
        p3[0] = "P3";
        p3[1] = "=SUM(A1)";
        p3[2] = "1.5";
        p3[3] = p3[4] = p3[5] = "0";
        p3[6] = "nao";
        p3[9] = "Resíduo";
        p3[27] = "Frente — Risco";
        QCOMPARE(readAll(folder + "/pecas.csv"), csv({header, p1, p2, p3}));

        const QStringList vHeader{"id_qv",
                                  "matricula",
                                  "vin",
                                  "marca",
                                  "modelo",
                                  "variante",
                                  "ano",
                                  "kms",
                                  "cor",
                                  "combustivel",
                                  "estado_inventario",
                                  "estado_despoluicao",
                                  "estado_desmantelamento",
                                  "localizacao",
                                  "criado_em",
                                  "actualizado_em"};
        const QStringList v1{"V1", "AA-11-BB",     "", "Renault", "Clio", "1.5 dCi",    "2010", "150000", "\"Azul; claro\"",
                             "",   "Inventariado", "", "",        "",     "2024-01-01", ""};
        QStringList v2(16);
        v2[0] = "V2";
        QCOMPARE(readAll(folder + "/viaturas.csv"), csv({vHeader, v1, v2}));

        const QJsonObject manifest = QJsonDocument::fromJson(readAll(folder + "/MANIFEST.json")).object();
        QCOMPARE(manifest.value("started_at").toString(), QStringLiteral("2026-03-07T09:05:12.000Z"));
        QCOMPARE(manifest.value("language_at_export").toString(), QStringLiteral("pt"));
        QCOMPARE(manifest.value("counts").toObject().value("parts").toInt(), 3);
        QVERIFY(readAll(folder + "/README.txt").startsWith("Export DA Vezuvedi\n=================="));

        QStringList seen;
        for (const auto &args : progress) {
            const auto p = args.at(0).value<ExportProgress>();
            // The path is added only where the step carries one. Of the five steps expected below
            // that is the last, so a path sent too early would show in the comparison.
            seen << QStringLiteral("%1 %2/%3%4").arg(p.phase).arg(p.done).arg(p.total).arg(p.path ? " " + *p.path : QString());
        }
        // Three parts fit in one batch, so each table gives an opening step and a closing one. The
        // final step adds the tables up: 3 + 2 = 5.
        QCOMPARE(seen, (QStringList{"parts 0/0", "parts 3/3", "vehicles 0/0", "vehicles 2/2", "done 5/5 " + folder}));
        QCOMPARE(running.size(), 2);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        QVERIFY(!service->running());
    }

    // An unknown language falls back to Portuguese headings and README, while the manifest records
    // the preference as it was set, "xx".
    void unknownLanguage()
    {
        Preferences::current()->setValue(prefs::appLocale.name(), QStringLiteral("xx"));
        const ExportSummary s = runInto(target());
        QVERIFY(readAll(s.path + "/pecas.csv").startsWith("\xEF\xBB\xBFid_qv;nome;quantidade;"));
        QVERIFY(readAll(s.path + "/README.txt").startsWith("Export DA Vezuvedi\n"));
        const QJsonObject manifest = QJsonDocument::fromJson(readAll(s.path + "/MANIFEST.json")).object();
        QCOMPARE(manifest.value("language_at_export").toString(), QStringLiteral("xx"));

        Preferences::current()->setValue(prefs::appLocale.name(), QStringLiteral("en"));
        // The clock hasn't moved, so this run replaces the folder of the first; the first run's
        // files had to be read before it. The headings follow the language, but the file keeps its
        // Portuguese name.
        QVERIFY(readAll(runInto(target()).path + "/viaturas.csv").startsWith("\xEF\xBB\xBFqv_id;plate;vin;make;"));
    }

    // An empty table still gives a file with its heading row. As rows are separated and not ended
    // by CRLF, that file holds no line feed at all and ends with the last heading.
    void emptyTables()
    {
        LocalDb::instance().execute(QStringLiteral("DELETE FROM qv_l_stk"));
        LocalDb::instance().execute(QStringLiteral("DELETE FROM qv_l_veh"));
        QSignalSpy progress(service.get(), &ExportService::progressChanged);
        const ExportSummary s = runInto(target());
        QCOMPARE(s.parts, 0);
        QCOMPARE(s.vehicles, 0);
        const QByteArray parts = readAll(s.path + "/pecas.csv");
        QVERIFY(parts.startsWith("\xEF\xBB\xBFid_qv;nome;"));
        QVERIFY(parts.endsWith("actualizado_em"));
        QVERIFY(!readAll(s.path + "/viaturas.csv").contains('\n'));
        // Three steps where a filled store gives five: with no rows there is no batch to report
        // between a table's opening step and what follows.
        QCOMPARE(progress.size(), 3);
        QCOMPARE(progress.at(2).at(0).value<ExportProgress>(), (ExportProgress{"done", 0, 0, s.path}));
    }

    void refusals()
    {
        // While a run goes on, a second one fails at once and makes nothing.
        const QString other = tmp.filePath(QStringLiteral("second"));
        bool firstDone = false;
        // The coroutine works through the captures of this lambda, so the lambda has a name and
        // outlives it; called as a temporary it would leave the coroutine with dangling
        // references. The test waits for firstDone before it goes on, so the captured locals
        // outlive it too.
        auto first = [&]() -> QCoro::Task<void> {
            const QString into = target();
            co_await service->run(into);
            firstDone = true;
        };
        // The first run is kept under way at its table read (a small export could otherwise end
        // before the second one is asked for).
        std::optional<test::ReadWorkerHold> hold(std::in_place);
        // The call runs the coroutine up to its first suspension, so the running flag is already
        // set when the next line looks at it.
        detach(first());
        QVERIFY(service->running());
        try {
            test::waitFor(service->run(other));
            QFAIL("a second run started");
        } catch (const StateError &e) {
            // text() carries the "Bad state: " prefix and message(), used further down, doesn't,
            // so the two comparisons can't share one form.
            QCOMPARE(e.text(), QStringLiteral("Bad state: Export already in progress"));
        }
        QVERIFY(!QFileInfo::exists(other));
        QVERIFY(!firstDone);
        // Ending the hold lets the first run read its table. Without this the wait below would
        // time out.
        hold.reset();
        QTRY_VERIFY(firstDone);

        // With the store closed nothing is made.
        ReadWorker::reset();
        test::waitFor(LocalDb::close());
        try {
            test::waitFor(service->run(other));
            QFAIL("ran without a store");
        } catch (const StateError &e) {
            QCOMPARE(e.message(), QStringLiteral("LocalDb not initialised — call LocalDb.open(key) first"));
        }
        QVERIFY(!QFileInfo::exists(other));
        QVERIFY(!service->running());
        // The store and its reader are put back for the tests that follow, since init() writes
        // straight into the open store and doesn't open it.
        LocalDb &db = *test::waitFor(LocalDb::open(kKey));
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
    }

    void failedWriteLeavesNoExport()
    {
        // A part list larger than the file-size limit fails its write as a full disk would.
        LocalDb &db = LocalDb::instance();
        // 390 rows with 400 characters each make about 156,000 bytes of CSV, well over the 65,536
        // allowed below. They go in before the limit is set, because it covers every file this
        // process writes, the database included. Numbers start at 10 to stay clear of the
        // fixture's 1 to 3.
        db.transaction([&] {
            for (int i = 10; i < 400; ++i)
                db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, tag, dsc) VALUES(?, ?, ?)"),
                           {i, QStringLiteral("T%1").arg(i), QString(400, QLatin1Char('d'))});
        });
        // An older export that must come through the failure untouched. It is the single record
        // the history is expected to hold at the end.
        makeFakeExport(target(), QStringLiteral("qv-export-2026-03-01-2100"), QDateTime(QDate(2026, 3, 1), QTime(21, 0)), 5);
        const QStringList before = exportEntries(target());
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write returns an error instead, and that is the path under test.
        ignoreFileSizeLimitSignal(); // as the application does at start
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again without special rights.
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        try {
            runInto(target());
        } catch (const AppError &e) {
            error = e.text();
        }
        // Put back before any check: a failed check returns from the test, and the low limit would
        // then spoil every later write.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(error.startsWith(QStringLiteral("FileSystemException: Cannot write file")), qPrintable(error));
        QCOMPARE(exportEntries(target()), before); // no half export, no staging folder
        QVERIFY(!service->running());
        // A failed run leaves the progress at the phase it had reached; it doesn't move on to
        // "done".
        QCOMPARE(service->progress().phase, QStringLiteral("parts"));
        QCOMPARE(test::waitFor(ExportService::listHistory(target())).size(), 1);
    }

    void sameMinuteReplaces()
    {
        const ExportSummary a = runInto(target());
        // A file that no export writes. If the second run wrote into the existing folder instead
        // of replacing it whole, this one would still be listed below.
        QFile extra(a.path + "/left-over.txt");
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.close();
        LocalDb::instance().execute(QStringLiteral("DELETE FROM qv_l_stk WHERE sid = 2"));
        clock->advanceSecs(30); // 09:05:42, the same minute
        const ExportSummary b = runInto(target());
        clock->advanceSecs(-30);
        QCOMPARE(b.path, a.path);
        QCOMPARE(b.parts, 2);
        QCOMPARE(exportEntries(target()), QStringList{"qv-export-2026-03-07-0905"});
        QCOMPARE(exportEntries(b.path), (QStringList{"MANIFEST.json", "README.txt", "pecas.csv", "viaturas.csv"}));
        QCOMPARE(
            QJsonDocument::fromJson(readAll(b.path + "/MANIFEST.json")).object().value("counts").toObject().value("parts").toInt(),
            2);
    }

    void retention_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::newRow("configured folder: pruned") << true;
        QTest::newRow("one-off folder: kept") << false;
    }
    void retention()
    {
        QFETCH(bool, configured);
        const QString folder = configured ? target() : tmp.filePath(QStringLiteral("archive"));
        QDir(folder).removeRecursively();
        // Eleven exports, one for each day from 1 to 11 February. The new run makes twelve, so
        // keeping ten removes the two oldest, those of the 1st and the 2nd. The day is padded to
        // two digits to match the names checked below.
        for (int d = 1; d <= 11; ++d)
            makeFakeExport(folder, QStringLiteral("qv-export-2026-02-%1-2100").arg(d, 2, 10, QLatin1Char('0')),
                           QDateTime(QDate(2026, 2, d), QTime(21, 0)), d);
        // Two entries that retention must pass over: a folder without the export prefix, and a
        // plain file that has it.
        QDir(folder).mkdir(QStringLiteral("other"));
        QFile file(folder + "/qv-export-notes");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A link named like an export points at a folder of its own: never touched.
        QTemporaryDir linked;
        QFile keep(linked.filePath(QStringLiteral("precious.txt")));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("x");
        keep.close();
        // Its name bears the oldest date of all, so if links were counted as exports this would be
        // the first to go.
        QVERIFY(QFile::link(linked.path(), folder + "/qv-export-2000-01-01-0000"));

        // Whoever reads the history on "done" finds what retention left.
        qsizetype onDiskAtDone = -1;
        // Sender and receiver share a thread, so the lambda runs inside the emit and counts the
        // folders at the very moment "done" is told. Pruning after the signal would show twelve
        // here and ten later.
        QMetaObject::Connection heard = connect(service.get(), &ExportService::progressChanged, this,
                                                [&](const ExportProgress &p) {
                                                    if (p.phase == u"done")
                                                        onDiskAtDone = ExportService::listHistoryNow(folder).size();
                                                });
        runInto(folder);
        // The lambda refers to locals of this test while the service lives on, so the connection
        // must not outlast the function.
        disconnect(heard);
        const QList<ExportRecord> history = test::waitFor(ExportService::listHistory(folder));
        QCOMPARE(onDiskAtDone, history.size());
        if (configured) {
            QCOMPARE(history.size(), 10);
            QVERIFY(!QFileInfo::exists(folder + "/qv-export-2026-02-01-2100"));
            QVERIFY(!QFileInfo::exists(folder + "/qv-export-2026-02-02-2100"));
            QVERIFY(QFileInfo::exists(folder + "/qv-export-2026-02-03-2100"));
            QVERIFY(g_lines.contains(QStringLiteral("[export] pruned 2 older folder(s) (keep=10)")));
        } else {
            QCOMPARE(history.size(), 12);
            QVERIFY(g_lines.filter(QStringLiteral("pruned")).isEmpty());
        }
        QCOMPARE(history.first().name, QStringLiteral("qv-export-2026-03-07-0905"));
        QVERIFY(QFileInfo(folder + "/other").isDir());
        QVERIFY(QFileInfo(folder + "/qv-export-notes").isFile());
        QVERIFY(QFileInfo(folder + "/qv-export-2000-01-01-0000").isSymLink());
        QVERIFY(QFileInfo::exists(linked.filePath(QStringLiteral("precious.txt"))));

        // Keeping one leaves the link and its folder alone too.
        QCOMPARE(test::waitFor(ExportService::pruneHistory(folder, 1)), configured ? 9 : 11);
        QVERIFY(QFileInfo::exists(linked.filePath(QStringLiteral("precious.txt"))));
        QDir(folder).removeRecursively();
    }

    void leftOversOfInterruptedRunsGo()
    {
        // What a run killed half-way leaves: its staging folder with a part of a file, and the
        // export it was replacing.
        const QString folder = target();
        // The shape that is cleared away: a staging or replaced prefix, the name of an export, and
        // eight hexadecimal digits. The names kept further down each miss one part of it.
        const QStringList ours{".qv-staging-qv-export-2026-03-01-2100-0badc0de",
                               ".qv-replaced-qv-export-2026-03-01-2100-1234abcd"};
        for (const QString &name : ours) {
            QVERIFY(QDir(folder).mkpath(name));
            QFile part(folder + "/" + name + "/pecas.csv");
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write("\xEF\xBB\xBFid_qv;no");
        }
        // Names of others, or not quite ours (one of them ours but for a final newline), and a
        // link named like ours: all stay.
        const QStringList others{".qv-staging-notes",
                                 ".qv-staging-qv-export-2026-03-01-2100-XYZ",
                                 ".qv-other-qv-export-2026-03-01-2100-0badc0de",
                                 "qv-staging-qv-export-2026-03-01-2100-0badc0de",
                                 ".qv-staging-qv-export-2026-03-01-2100-4b56a8b6\n",
                                 "mine"};
        for (const QString &name : others) {
            QVERIFY(QDir(folder).mkpath(name));
            QFile kept(folder + "/" + name + "/keep.txt");
            QVERIFY(kept.open(QIODevice::WriteOnly));
        }
        // This name matches in full but belongs to a plain file, and only folders are cleared.
        QFile file(folder + "/.qv-staging-qv-export-2026-03-01-2100-feedbeef");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QTemporaryDir linked;
        QVERIFY(QDir(linked.path()).mkpath(QStringLiteral("inside")));
        QVERIFY(QFile::link(linked.path(), folder + "/.qv-staging-qv-export-2026-03-01-2101-00000000"));

        const ExportSummary s = runInto(folder);
        QStringList expected = others;
        // The file and the link are expected to stay beside the others, and the new export joins
        // them. Sorting brings the list into the order in which exportEntries() returns it.
        expected << ".qv-staging-qv-export-2026-03-01-2100-feedbeef"
                 << ".qv-staging-qv-export-2026-03-01-2101-00000000" << QFileInfo(s.path).fileName();
        expected.sort();
        QCOMPARE(exportEntries(folder), expected);
        QVERIFY(QFileInfo(linked.filePath(QStringLiteral("inside"))).isDir());
    }

    void runningClearedWhenTheFolderLookupFails()
    {
        // Neither the configured folder nor the default one can be made: looking up the folder
        // for retention fails after the export is in place.
        const QString blocker = tmp.filePath(QStringLiteral("blocker"));
        QFile block(blocker);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        const QString base = QFileInfo(ExportService::defaultExportFolder()).path(); // ".../DA Vezuvedi"
        // The parent of the default folder is removed and a plain file put in its place, so no
        // folder can be made beneath it. Blocking the configured folder alone wouldn't do, as the
        // lookup could still fall back on the default.
        QDir(base).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(base).path()));
        QFile blockDefault(base);
        QVERIFY(blockDefault.open(QIODevice::WriteOnly));
        blockDefault.close();
        const QString folder = tmp.filePath(QStringLiteral("one-off"));
        // Runs on every way out, a failed check included. Left in place, the file at the default
        // location would block later tests and later runs.
        const auto unblock = qScopeGuard([&] {
            QFile::remove(base);
            QFile::remove(blocker);
            QDir(folder).removeRecursively();
        });
        ExportService::setCurrentFolder(blocker + QStringLiteral("/exports"));
        QVERIFY_THROWS_EXCEPTION(ExportFileError, ExportService::getCurrentFolder());

        QSignalSpy progress(service.get(), &ExportService::progressChanged);
        QStringList paths;
        // The minute differs so that the second export gets a name of its own, 0906 after 0905. If
        // the first run had left the flag set, the second would be refused.
        for (int minute = 0; minute < 2; ++minute) {
            clock->advanceSecs(60 * minute);
            try {
                paths << runInto(folder).path; // the export stands; only retention is skipped
            } catch (const AppError &e) {
                // An error's text goes into the list in place of a path, so the comparison at the
                // end shows what went wrong.
                paths << e.text();
            }
            clock->advanceSecs(-60 * minute);
            QVERIFY(!service->running());
            QCOMPARE(progress.last().at(0).value<ExportProgress>().phase, QStringLiteral("done"));
        }
        // The second run was not refused.
        QCOMPARE(paths, (QStringList{folder + "/qv-export-2026-03-07-0905", folder + "/qv-export-2026-03-07-0906"}));
    }

    void signOutStopsTheRunAtItsNextBatch()
    {
        LocalDb &db = LocalDb::instance();
        constexpr int rows = 30000;
        db.transaction([&] {
            for (int i = 10; i < 10 + rows; ++i)
                db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, tag, nm) VALUES(?, ?, ?)"),
                           {i, QStringLiteral("T%1").arg(i), QStringLiteral("Peça %1").arg(i)});
        });
        // The reader stops in the middle of the parts, at a row of its own, until let go.
        ReaderRowGate gate(5000);
        // The trace is attached as a connection is opened, and the reader's present one is older
        // than the gate. Configuring again gives it a new connection that the gate can hold.
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey); // a connection with the gate
        qint64 lastDone = 0, total = 0;
        connect(service.get(), &ExportService::progressChanged, this, [&](const ExportProgress &p) {
            lastDone = p.done;
            // Keeps the largest total seen, because a phase opens with a total of 0 that would
            // otherwise wipe out the real one.
            total = std::max(total, p.total);
        });
        // Kept in an optional so that the run can start here, go on while the sign-out is set off,
        // and be moved into waitFor() only afterwards.
        std::optional<QCoro::Task<ExportSummary>> run;
        run.emplace(service->run(target()));
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), 60000);
        // The sign-out comes while the rows are being written: the reader is let go, and the
        // run goes on only to its next batch.
        QCoro::Task<void> closing = ReadWorker::resetAsync();
        gate.open();
        QString error;
        try {
            test::waitFor(std::move(*run));
        } catch (const AppError &e) {
            error = e.text();
        }
        test::waitFor(std::move(closing));
        // Drops the connection whose lambda writes to locals of this test.
        disconnect(service.get(), &ExportService::progressChanged, this, nullptr);
        QCOMPARE(error, QStringLiteral("Bad state: LocalDb was closed while it was being read"));
        // The 30,000 added rows and the three of the fixture, so the run knew the full count
        // although it stopped early.
        QCOMPARE(total, rows + 3);
        // Progress moves by 100 rows, so a run stopped near row 5000 last reported something
        // between 4900 and 5100. A figure near 30,003 would mean that it carried on in spite of
        // the sign-out.
        QVERIFY2(lastDone >= gate.row() - 100 && lastDone <= gate.row() + 100,
                 qPrintable(QStringLiteral("stopped at %1 of %2").arg(lastDone).arg(total)));
        QVERIFY(!service->running());
        QCOMPARE(exportEntries(target()), QStringList()); // no staging folder left
        test::waitFor(LocalDb::close());

        LocalDb &again = *test::waitFor(LocalDb::open(kKey));
        ReadWorker::configure(&again, LocalDb::databasePath(), kKey);
        again.execute(QStringLiteral("DELETE FROM qv_l_stk WHERE sid >= 10"));
    }

    void history()
    {
        const QString folder = tmp.filePath(QStringLiteral("history"));
        makeFakeExport(folder, QStringLiteral("qv-export-a"), QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC), 40);
        makeFakeExport(folder, QStringLiteral("qv-export-b"), QDateTime(QDate(2026, 2, 5), QTime(10, 0), Qt::UTC), 7);
        // This export has no readable manifest, so its date comes from the file system and its
        // part count is 0. The data file lies one level down to show that sizes are summed through
        // subfolders.
        QDir(folder).mkpath(QStringLiteral("qv-export-c/deep"));
        QFile big(folder + "/qv-export-c/deep/data.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(3000, 'x'));
        big.close();
        QFile broken(folder + "/qv-export-c/MANIFEST.json");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{not json");
        broken.close();
        // If links were followed, the 3000 bytes of the target would be added to the size of
        // qv-export-b.
        QVERIFY(QFile::link(folder + "/qv-export-c/deep/data.bin", folder + "/qv-export-b/link.bin"));

        const QList<ExportRecord> h = test::waitFor(ExportService::listHistory(folder));
        QCOMPARE(h.size(), 3);
        QCOMPARE(h.at(0).name, QStringLiteral("qv-export-c")); // modified now: newest
        QCOMPARE(h.at(0).parts, 0);
        // 3000 bytes of data and the 9 characters of the broken manifest, which counts towards the
        // size even though it can't be parsed.
        QCOMPARE(h.at(0).sizeBytes, 3000 + 9);
        QCOMPARE(h.at(1).name, QStringLiteral("qv-export-b"));
        QCOMPARE(h.at(1).parts, 7);
        QCOMPARE(h.at(1).exportedAt, QDateTime(QDate(2026, 2, 5), QTime(10, 0), Qt::UTC).toLocalTime());
        QCOMPARE(h.at(1).sizeBytes, QFileInfo(folder + "/qv-export-b/MANIFEST.json").size()); // the link not followed
        QCOMPARE(h.at(2).parts, 40);
        // A folder that doesn't exist gives an empty history, not an error.
        QVERIFY(test::waitFor(ExportService::listHistory(tmp.filePath(QStringLiteral("missing")))).isEmpty());
    }

    void openFolder()
    {
        // The launcher is shared by the whole test object, so earlier launches are dropped before
        // counting. A missing folder must be turned down before the launcher is asked; an existing
        // one reaches it as a file URL.
        launcher->launched.clear();
        QVERIFY(!ExportService::openFolder(tmp.filePath(QStringLiteral("nowhere"))));
        QVERIFY(launcher->launched.isEmpty());
        QVERIFY(ExportService::openFolder(tmp.path()));
        QCOMPARE(launcher->launched, QList<QUrl>{QUrl::fromLocalFile(tmp.path())});
    }
};

// No window system is needed: the core application supplies the event loop that the coroutines and
// signal waits run on.
QTEST_GUILESS_MAIN(TstExportService)
#include "tst_export_service.moc"
