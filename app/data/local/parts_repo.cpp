/*
 * Answers questions about the local parts table, from counts and searches to suggestions for input
 * fields. A typical call prepares its SQL or search plan in the calling coroutine, then gives
 * ReadWorker a job that runs it through the select function it receives and turns the rows into
 * the result. Jobs capture what they need by value, and calls share no state here. Single-column
 * suggestions carry two forms of their statement, and the job picks one; reference suggestions are
 * instead filtered after the rows come back.
 */
#include "data/local/parts_repo.h"

#include "data/local/parts_search_plan.h"
#include "data/local/parts_sql.h"
#include "data/local/read_worker.h"
#include "data/local/repo_support.h"
#include "data/local/row_decoders.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace qv {

QCoro::Task<qint64> PartsRepo::count()
{
    const std::function<qint64(const ReadWorker::Select &)> job = [](const ReadWorker::Select &select) {
        return countOf(select(QStringLiteral("SELECT COUNT(*) c FROM qv_l_stk"), {}));
    };
    co_return co_await ReadWorker::run<qint64>(job);
}

QCoro::Task<PartsSearchResult> PartsRepo::search(PartsQuery query)
{
    // The plan is complete before the job exists, and the job holds its own copy, so it never
    // refers back to query.
    const PartsSearchPlan plan = PartsSearchPlan::forSearch(query);
    const std::function<PartsSearchResult(const ReadWorker::Select &)> job = [plan](const ReadWorker::Select &select) {
        return plan.run(select);
    };
    co_return co_await ReadWorker::run<PartsSearchResult>(job);
}

QCoro::Task<QMap<int, qint64>> PartsRepo::countByState(PartsQuery query)
{
    // Built by the same forSearch as search(), so both start from one reading of the query; only
    // the step run on the plan differs.
    const PartsSearchPlan plan = PartsSearchPlan::forSearch(query);
    const std::function<QMap<int, qint64>(const ReadWorker::Select &)> job = [plan](const ReadWorker::Select &select) {
        return plan.countByState(select);
    };
    co_return co_await ReadWorker::run<QMap<int, qint64>>(job);
}

QCoro::Task<std::optional<PartRow>> PartsRepo::findBySid(qint64 sid)
{
    const std::function<std::optional<PartRow>(const ReadWorker::Select &)> job = [sid](const ReadWorker::Select &select) {
        const ResultSet rows = select(QStringLiteral("SELECT * FROM qv_l_stk WHERE sid = ?"), {sid});
        // An unknown sid gives an empty optional. The test must come before rows.first(), which
        // needs at least one row.
        if (rows.isEmpty())
            return std::optional<PartRow>();
        return std::optional<PartRow>(decodePartRow(rows.first()));
    };
    co_return co_await ReadWorker::run<std::optional<PartRow>>(job);
}

QCoro::Task<QList<PartRow>> PartsRepo::forVehicle(qint64 vid, int limit)
{
    // The limit goes into the statement, so the loop below keeps every row it receives, in the
    // order the statement returns them.
    const SqlStatement st = parts_sql::forVehicle(vid, limit);
    const std::function<QList<PartRow>(const ReadWorker::Select &)> job = [st](const ReadWorker::Select &select) {
        QList<PartRow> out;
        for (const ResultSet::Row &row : select(st.sql, st.params))
            out.append(decodePartRow(row));
        return out;
    };
    co_return co_await ReadWorker::run<QList<PartRow>>(job);
}

namespace {

// The first column of plain, or of fused on a connection with the search functions.
QCoro::Task<QStringList> suggestionTexts(SqlStatement plain, SqlStatement fused)
{
    const std::function<QStringList(const ReadWorker::Select &)> job = [plain, fused](const ReadWorker::Select &select) {
        // Asked inside the job, since the answer concerns the connection the job runs on. Both
        // statements are captured because the choice isn't known until then.
        const SqlStatement &st = ReadWorker::searchFunctionsAvailable() ? fused : plain;
        return firstColumnTexts(select(st.sql, st.params));
    };
    co_return co_await ReadWorker::run<QStringList>(job);
}

// The single-column suggestion, in the fused form on the worker's connection.
QCoro::Task<QStringList> suggestColumn(QString column, QString text, int limit, parts_sql::Equalities equalities,
                                       QList<int> availability, parts_sql::InSets inSets)
{
    // Both forms take identical arguments and must stay that way: a filter added to one alone
    // would make suggestions depend on the connection.
    const SqlStatement plain = parts_sql::suggestColumn(column, text, limit, equalities, availability, inSets);
    const SqlStatement fused = parts_sql::suggestColumn(column, text, limit, equalities, availability, inSets,
                                                        parts_sql::TextForm::fused);
    co_return co_await suggestionTexts(plain, fused);
}

} // namespace

QCoro::Task<QStringList> PartsRepo::suggestMakes(QString text, QList<int> availability)
{
    const QString column = QStringLiteral("mk");
    const parts_sql::Equalities none;
    const parts_sql::InSets noSets;
    // With no availability filter the general column suggestion serves; the index walk below is
    // used only when there is a set to test.
    if (availability.isEmpty())
        co_return co_await suggestColumn(column, text, 12, none, availability, noSets);
    // Along the makes' index, a seek per make instead of a pass over the parts of the set.
    const SqlStatement plain = parts_sql::suggestMakesAlongIndex(text, 12, availability);
    const SqlStatement fused = parts_sql::suggestMakesAlongIndex(text, 12, availability, parts_sql::TextForm::fused);
    co_return co_await suggestionTexts(plain, fused);
}

QCoro::Task<QStringList> PartsRepo::suggestModels(QString text, QList<int> availability, std::optional<QString> make)
{
    parts_sql::Equalities eq;
    // An absent make adds no condition, while a make holding an empty string still adds an
    // equality with that empty string.
    if (make)
        eq.append({QStringLiteral("mk"), *make});
    const QString column = QStringLiteral("md");
    const parts_sql::InSets noSets;
    co_return co_await suggestColumn(column, text, 12, eq, availability, noSets);
}

QCoro::Task<QList<ModelVariant>> PartsRepo::suggestVariantsWithModel(QString text, QList<int> availability,
                                                                     std::optional<QString> make, QStringList models)
{
    const SqlStatement st = parts_sql::suggestVariants(text, availability, make, models);
    const std::function<QList<ModelVariant>(const ReadWorker::Select &)> job = [st](const ReadWorker::Select &select) {
        return modelVariants(select(st.sql, st.params));
    };
    co_return co_await ReadWorker::run<QList<ModelVariant>>(job);
}

QCoro::Task<QStringList> PartsRepo::suggestPartNames(QString text, QList<int> availability, std::optional<QString> make,
                                                     QStringList models, std::optional<QString> variant)
{
    // A single make or variant becomes an equality and the list of models a set. For make "A",
    // models "B" and "C" and no variant, the statement gets one equality on mk and one set on md.
    parts_sql::Equalities eq;
    if (make)
        eq.append({QStringLiteral("mk"), *make});
    if (variant)
        eq.append({QStringLiteral("vr"), *variant});
    parts_sql::InSets sets;
    // An empty list means any model, so no set is added for it.
    if (!models.isEmpty())
        sets.append({QStringLiteral("md"), models});
    const QString column = QStringLiteral("nm");
    co_return co_await suggestColumn(column, text, 12, eq, availability, sets);
}

QCoro::Task<QStringList> PartsRepo::suggestReferences(QString text, std::optional<QString> make, QStringList models,
                                                      QStringList partNames, std::optional<QString> variant)
{
    const std::optional<SqlStatement> st = parts_sql::suggestReferences(text, make, models, partNames, variant);
    // Without a statement there is nothing to look up, and the call ends with an empty list before
    // any job reaches the worker.
    if (!st)
        co_return QStringList();
    const QString needle = text.toLower();
    const std::function<ResultSet(const ReadWorker::Select &)> job = [st](const ReadWorker::Select &select) {
        return select(st->sql, st->params);
    };
    // The job returns plain rows; the JSON in them is parsed here, after the await, so that work
    // isn't part of the read job.
    const ResultSet rows = co_await ReadWorker::run<ResultSet>(job);
    QStringList out;
    QSet<QString> seen;
    for (const ResultSet::Row &row : rows) {
        // Ends the pass over the rows once 12 suggestions are found, before another row's JSON is
        // parsed.
        if (out.size() >= 12)
            break;
        const QVariant v = row.value(QStringLiteral("refs"));
        // The type is checked first because toString() would also turn a number into text. A null
        // or empty value skips just this row.
        if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &err);
        // Text that isn't valid JSON, or whose top level isn't an array, costs only its own row;
        // the others still contribute.
        if (err.error != QJsonParseError::NoError || !doc.isArray())
            continue;
        for (const QJsonValue &e : doc.array()) {
            if (!e.isString())
                break;
            const QString ref = e.toString();
            // Matching ignores case, but duplicates are compared exactly. For text "ab", the array
            // ["AB1", "X2", "AB1", "ab1"] gives "AB1" and "ab1": "X2" doesn't match and the second
            // "AB1" is already in seen. An empty text matches every reference.
            if (ref.toLower().contains(needle) && !seen.contains(ref)) {
                seen.insert(ref);
                out << ref;
                // Leaves only this array; the size test at the top of the row loop then ends the
                // outer pass.
                if (out.size() >= 12)
                    break;
            }
        }
    }
    co_return out;
}

QCoro::Task<QStringList> PartsRepo::suggestLocations(QString text, QList<int> availability)
{
    const QString column = QStringLiteral("loc");
    const parts_sql::Equalities none;
    const parts_sql::InSets noSets;
    // Locations allow up to 20 suggestions, where the other single-column fields pass 12.
    co_return co_await suggestColumn(column, text, 20, none, availability, noSets);
}

} // namespace qv
