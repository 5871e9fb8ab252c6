#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

enum class PartsSort { updatedDesc, priceDesc, priceAsc, qtyDesc, nameAsc };

// The order clause of a sort ("ORDER BY u_at DESC NULLS LAST", ...).
QString orderClause(PartsSort sort);

// The arguments of a parts search. The sets keep their insertion order (their values bind in
// that order); callers keep them free of duplicates.
struct PartsQuery
{
    std::optional<QString> text;
    std::optional<QString> make;
    QStringList models;
    std::optional<QString> variant;
    QStringList partNames;
    std::optional<QString> reference;
    std::optional<QString> tag;
    std::optional<QString> location;
    QList<int> availability;
    int limit = 200;
    int offset = 0;
    PartsSort sort = PartsSort::updatedDesc;
};

struct PartUnit
{
    std::optional<double> qty;
    QString location;
    bool operator==(const PartUnit &) const = default;
};

struct PartReference
{
    QString code;
    bool is_main = false;
    std::optional<qint64> cnd;
    std::optional<qint64> typ;
    bool operator==(const PartReference &) const = default;
};

struct PartRow
{
    qint64 sid = 0;
    std::optional<QString> tag, nm;
    double qty = 0, p0 = 0, p1 = 0, p2 = 0;
    bool vat = false;
    std::optional<QString> cnm, snm;
    bool act = false;
    std::optional<QString> mk, md, vr, fl;
    std::optional<qint64> yr;
    std::optional<QString> mot;
    std::optional<qint64> cc;
    std::optional<double> kw, cv;
    std::optional<QString> ec, em, loc, dsc, nin, nex;
    QStringList refs;
    QList<PartReference> refs_obj;
    QList<PartUnit> units;
    std::optional<qint64> vid;
    std::optional<double> wt, lx, wx, hx;
    std::optional<QString> img;
    QStringList imgs, vids;
    QList<QJsonObject> dmgs;
    QList<QMap<QString, QString>> attrs;
    int avail = 1;
    std::optional<QDateTime> u_at;
};

struct PartsSearchResult
{
    QList<PartRow> rows;
    qint64 total = 0;
};

// One (model, variant) suggestion.
struct ModelVariant
{
    QString model;
    QString variant;
    bool operator==(const ModelVariant &) const = default;
};

} // namespace qv
