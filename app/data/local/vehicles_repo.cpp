/*
 * Answers reads of the local vehicles table by first preparing a statement and then passing a job
 * to ReadWorker, which gives the job a select function to run it with. Jobs capture what they need
 * by value, so they hold no reference to the caller's arguments, and they decode the rows into
 * plain results before handing them back. The suggestions of makes, models, parks and shelves
 * share one helper and differ only in the column and the equality filters.
 */
#include "data/local/vehicles_repo.h"

#include "data/local/read_worker.h"
#include "data/local/repo_support.h"
#include "data/local/row_decoders.h"
#include "data/local/vehicles_sql.h"

namespace qv {

QCoro::Task<qint64> VehiclesRepo::count()
{
    const std::function<qint64(const ReadWorker::Select &)> job = [](const ReadWorker::Select &select) {
        return countOf(select(QStringLiteral("SELECT COUNT(*) c FROM qv_l_veh"), {}));
    };
    co_return co_await ReadWorker::run<qint64>(job);
}

QCoro::Task<VehiclesSearchResult> VehiclesRepo::search(VehiclesQuery query)
{
    // The fused form calls qv_lower_like, which the read worker's connection provides; on a
    // connection without that function these statements would fail.
    const SqlStatement count = vehicles_sql::searchCount(query, vehicles_sql::TextForm::fused);
    const SqlStatement rows = vehicles_sql::searchRows(query, vehicles_sql::TextForm::fused);
    const std::function<VehiclesSearchResult(const ReadWorker::Select &)> job = [count, rows](const ReadWorker::Select &select) {
        VehiclesSearchResult r;
        // Count and page are read in one job, one after the other. The total ignores LIMIT and
        // OFFSET, so it can be larger than the number of rows returned.
        r.total = countOf(select(count.sql, count.params));
        const ResultSet set = select(rows.sql, rows.params);
        for (const ResultSet::Row &row : set)
            r.rows << decodeVehicleRow(row);
        return r;
    };
    co_return co_await ReadWorker::run<VehiclesSearchResult>(job);
}

QCoro::Task<VehicleStateCounts> VehiclesRepo::countByState(VehiclesQuery query)
{
    const auto statements = vehicles_sql::countByState(query, vehicles_sql::TextForm::fused);
    const std::function<VehicleStateCounts(const ReadWorker::Select &)> job = [statements](const ReadWorker::Select &select) {
        VehicleStateCounts out;
        // One statement per facet, each giving rows of state code and count. The codes 1 to 3 go
        // along because the result holds each of them, matched or not.
        for (const auto &[facet, st] : statements)
            out.insert(facet, groupedCounts(select(st.sql, st.params), {1, 2, 3}));
        return out;
    };
    co_return co_await ReadWorker::run<VehicleStateCounts>(job);
}

QCoro::Task<std::optional<VehicleRow>> VehiclesRepo::findByVid(qint64 vid)
{
    const std::function<std::optional<VehicleRow>(const ReadWorker::Select &)> job = [vid](const ReadWorker::Select &select) {
        const ResultSet rows = select(QStringLiteral("SELECT * FROM qv_l_veh WHERE vid = ?"), {vid});
        // An unknown vid is an ordinary outcome and gives an empty optional, not an error.
        if (rows.isEmpty())
            return std::optional<VehicleRow>();
        return std::optional<VehicleRow>(decodeVehicleRow(rows.first()));
    };
    co_return co_await ReadWorker::run<std::optional<VehicleRow>>(job);
}

namespace {

// Takes its arguments by value so that the coroutine's own frame holds them. Variants do not come
// through here, since they return ModelVariant values instead of texts.
QCoro::Task<QStringList> column(QString column, QString text, parts_sql::Equalities eq)
{
    const SqlStatement st = vehicles_sql::suggestColumn(column, text, eq);
    const std::function<QStringList(const ReadWorker::Select &)> job = [st](const ReadWorker::Select &select) {
        return firstColumnTexts(select(st.sql, st.params));
    };
    co_return co_await ReadWorker::run<QStringList>(job);
}

} // namespace

QCoro::Task<QStringList> VehiclesRepo::suggestMakes(QString text)
{
    const QString name = QStringLiteral("mk");
    const parts_sql::Equalities equalities;
    co_return co_await column(name, text, equalities);
}

QCoro::Task<QStringList> VehiclesRepo::suggestModels(QString text, std::optional<QString> make)
{
    parts_sql::Equalities eq;
    // Without a make, models of every make are candidates. A given make becomes an equality even
    // if its text is empty; only the absence of a value leaves the filter off.
    if (make)
        eq.append({QStringLiteral("mk"), *make});
    const QString name = QStringLiteral("md");
    const parts_sql::Equalities equalities = eq;
    co_return co_await column(name, text, equalities);
}

QCoro::Task<QList<ModelVariant>> VehiclesRepo::suggestVariantsWithModel(QString text, std::optional<QString> make,
                                                                        QStringList models)
{
    const SqlStatement st = vehicles_sql::suggestVariants(text, make, models);
    const std::function<QList<ModelVariant>(const ReadWorker::Select &)> job = [st](const ReadWorker::Select &select) {
        return modelVariants(select(st.sql, st.params));
    };
    co_return co_await ReadWorker::run<QList<ModelVariant>>(job);
}

QCoro::Task<QStringList> VehiclesRepo::suggestParks(QString text)
{
    const QString name = QStringLiteral("park");
    const parts_sql::Equalities equalities;
    co_return co_await column(name, text, equalities);
}

QCoro::Task<QStringList> VehiclesRepo::suggestShelves(QString text, std::optional<QString> park)
{
    parts_sql::Equalities eq;
    // The same shelf name may occur in several parks, so a given park narrows the candidates to
    // its own shelves.
    if (park)
        eq.append({QStringLiteral("park"), *park});
    const QString name = QStringLiteral("shelf");
    const parts_sql::Equalities equalities = eq;
    co_return co_await column(name, text, equalities);
}

} // namespace qv
