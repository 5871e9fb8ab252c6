/*
 * Plain value types that carry a vehicle search from its filters to its results: the query holds
 * filters and page, a row holds one record with its nullable columns as optionals, and the result
 * joins the page with the total.
 */
#pragma once

#include "data/local/parts_types.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

enum class VehiclesSort { updatedDesc };

struct VehiclesQuery
{
    QString text;
    std::optional<QString> make;
    QStringList models;
    std::optional<QString> variant;
    std::optional<QString> park;
    std::optional<QString> shelf;
    QString plate;
    QString vin;
    // Unless blank, this takes over the search: the other filters are ignored, though limit and
    // offset still apply.
    QString tag;
    // Selected state codes of each facet; code 0 also covers vehicles whose state is null.
    QList<int> inv, dep, dis;
    // False leaves the filter off; it does not ask for vehicles without parts.
    bool withParts = false;
    int limit = 200;
    int offset = 0;
    VehiclesSort sort = VehiclesSort::updatedDesc;
};

struct VehicleRow
{
    qint64 vid = 0;
    std::optional<QString> tag, plate, vin, mk, md, vr, fl;
    std::optional<qint64> yr;
    std::optional<QString> kms, col, mot, eng, ec;
    std::optional<qint64> drs, cyl;
    std::optional<qint64> inv;
    std::optional<QString> inv_lbl;
    std::optional<qint64> dep;
    std::optional<QString> dep_lbl;
    std::optional<qint64> dis;
    std::optional<QString> dis_lbl;
    std::optional<QString> park, shelf, loc, cat, cert;
    std::optional<QDateTime> arr_at, ps_at, pe_at, neut_at, dec_at;
    std::optional<QString> img;
    QStringList imgs;
    qint64 parts_count = 0;
    std::optional<QDateTime> u_at;
    std::optional<QString> vtype;
    std::optional<qint64> proc_type;
    std::optional<QString> prov, gross_w, tare, int_ref, ext_ref, exp_val;
    std::optional<qint64> steer;
    std::optional<QString> brand, booklet, approval, owner_name, owner_nif, owner_email, owner_phone;
};

struct VehiclesSearchResult
{
    QList<VehicleRow> rows;
    // Counted before limit and offset are applied.
    qint64 total = 0;
};

// Facet name ("inv", "dep", "dis") → state code (1..3) → matching vehicles.
using VehicleStateCounts = QMap<QString, QMap<int, qint64>>;

} // namespace qv
