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
    co_return co_await ReadWorker::run<qint64>([](const ReadWorker::Select &select) {
        return countOf(select(QStringLiteral("SELECT COUNT(*) c FROM qv_l_stk"), {}));
    });
}

QCoro::Task<PartsSearchResult> PartsRepo::search(PartsQuery query)
{
    const PartsSearchPlan plan = PartsSearchPlan::forSearch(query);
    co_return co_await ReadWorker::run<PartsSearchResult>([plan](const ReadWorker::Select &select) {
        return plan.run(select);
    });
}

QCoro::Task<QMap<int, qint64>> PartsRepo::countByState(PartsQuery query)
{
    const PartsSearchPlan plan = PartsSearchPlan::forSearch(query);
    co_return co_await ReadWorker::run<QMap<int, qint64>>([plan](const ReadWorker::Select &select) {
        return plan.countByState(select);
    });
}

QCoro::Task<std::optional<PartRow>> PartsRepo::findBySid(qint64 sid)
{
    co_return co_await ReadWorker::run<std::optional<PartRow>>([sid](const ReadWorker::Select &select) {
        const ResultSet rows = select(QStringLiteral("SELECT * FROM qv_l_stk WHERE sid = ?"), {sid});
        if (rows.isEmpty())
            return std::optional<PartRow>();
        return std::optional<PartRow>(decodePartRow(rows.first()));
    });
}

namespace {

QCoro::Task<QStringList> suggest(SqlStatement st)
{
    co_return co_await ReadWorker::run<QStringList>([st](const ReadWorker::Select &select) {
        return firstColumnTexts(select(st.sql, st.params));
    });
}

} // namespace

QCoro::Task<QStringList> PartsRepo::suggestMakes(QString text, QList<int> availability)
{
    co_return co_await suggest(parts_sql::suggestColumn(QStringLiteral("mk"), text, 12, {}, availability));
}

QCoro::Task<QStringList> PartsRepo::suggestModels(QString text, QList<int> availability, std::optional<QString> make)
{
    parts_sql::Equalities eq;
    if (make)
        eq.append({QStringLiteral("mk"), *make});
    co_return co_await suggest(parts_sql::suggestColumn(QStringLiteral("md"), text, 12, eq, availability));
}

QCoro::Task<QList<ModelVariant>> PartsRepo::suggestVariantsWithModel(QString text, QList<int> availability,
                                                                     std::optional<QString> make, QStringList models)
{
    const SqlStatement st = parts_sql::suggestVariants(text, availability, make, models);
    co_return co_await ReadWorker::run<QList<ModelVariant>>([st](const ReadWorker::Select &select) {
        return modelVariants(select(st.sql, st.params));
    });
}

QCoro::Task<QStringList> PartsRepo::suggestPartNames(QString text, QList<int> availability, std::optional<QString> make,
                                                     QStringList models, std::optional<QString> variant)
{
    parts_sql::Equalities eq;
    if (make)
        eq.append({QStringLiteral("mk"), *make});
    if (variant)
        eq.append({QStringLiteral("vr"), *variant});
    parts_sql::InSets sets;
    if (!models.isEmpty())
        sets.append({QStringLiteral("md"), models});
    co_return co_await suggest(parts_sql::suggestColumn(QStringLiteral("nm"), text, 12, eq, availability, sets));
}

QCoro::Task<QStringList> PartsRepo::suggestReferences(QString text, std::optional<QString> make, QStringList models,
                                                      QStringList partNames, std::optional<QString> variant)
{
    const std::optional<SqlStatement> st = parts_sql::suggestReferences(text, make, models, partNames, variant);
    if (!st)
        co_return QStringList();
    const QString needle = text.toLower();
    const ResultSet rows = co_await ReadWorker::run<ResultSet>([st](const ReadWorker::Select &select) {
        return select(st->sql, st->params);
    });
    QStringList out;
    QSet<QString> seen;
    for (const ResultSet::Row &row : rows) {
        if (out.size() >= 12)
            break;
        const QVariant v = row.value(QStringLiteral("refs"));
        if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isArray())
            continue;
        for (const QJsonValue &e : doc.array()) {
            if (!e.isString())
                break;
            const QString ref = e.toString();
            if (ref.toLower().contains(needle) && !seen.contains(ref)) {
                seen.insert(ref);
                out << ref;
                if (out.size() >= 12)
                    break;
            }
        }
    }
    co_return out;
}

QCoro::Task<QStringList> PartsRepo::suggestLocations(QString text, QList<int> availability)
{
    co_return co_await suggest(parts_sql::suggestColumn(QStringLiteral("loc"), text, 20, {}, availability));
}

} // namespace qv
