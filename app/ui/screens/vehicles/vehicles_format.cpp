/*
 * Holds the fixed table of process states and the small functions that turn vehicle data and
 * filter selections into texts, colours and keys. The table is built on the first call of
 * stateGroups() and shared from then on. Group keys, labels and state colours come from it, and
 * stateColor() looks codes up there.
 */
#include "ui/screens/vehicles/vehicles_format.h"

#include "ui/screens/vehicles/vehicle_results_grid.h"

#include <QStringList>

#include <algorithm>

namespace qv::vehicles {

namespace {

const QColor kGreen{0x81, 0xBB, 0x42};
const QColor kAmber{0xF5, 0x9E, 0x0B};
const QColor kSky{0x38, 0xBD, 0xF8};
const QColor kRed{0xEF, 0x44, 0x44};
const QColor kOther{0x94, 0xA3, 0xB8};

// Absent and empty parts are skipped, so no separator is left dangling: "A" and an absent part
// give "A", and no parts at all give an empty text.
QString joinGiven(const QList<std::optional<QString>> &parts, const QString &sep)
{
    QStringList out;
    for (const auto &p : parts)
        if (p && !p->isEmpty())
            out.append(*p);
    return out.join(sep);
}

} // namespace

// The codes stand in the order 1, 2, 3 in each group; the vehicles view lays its chips out in that
// order and then finds them by code.
const QList<StateGroup> &stateGroups()
{
    static const QList<StateGroup> groups{
        {"inv",
         "Estado Geral",
         {{1, "Em Parque", kGreen, LineIcon::place},
          {2, "Pendente", kAmber, LineIcon::clock},
          {3, "Resíduo", kRed, LineIcon::bin}}},
        {"dep",
         "Despoluição",
         {{1, "Pendente", kAmber, LineIcon::clock},
          {2, "Em Curso", kSky, LineIcon::sync},
          {3, "Despoluído", kGreen, LineIcon::checkCircle}}},
        {"dis",
         "Desmantelamento",
         {{1, "Pendente", kAmber, LineIcon::clock},
          {2, "Em Curso", kSky, LineIcon::sync},
          {3, "Desmantelado", kGreen, LineIcon::wrench}}},
    };
    return groups;
}

// The same code differs by group: 1 is green in "inv" but amber in "dep". An absent code or an
// unknown group gets kOther.
QColor stateColor(const QString &group, std::optional<qint64> code)
{
    for (const StateGroup &g : stateGroups())
        if (group == QLatin1String(g.key))
            for (const StateCode &c : g.codes)
                if (code && *code == c.code)
                    return c.color;
    return kOther;
}

QString countLine(int shown, qint64 total)
{
    if (shown != total)
        return QStringLiteral("%1 / %2").arg(shown).arg(total);
    return QStringLiteral("%1 %2").arg(total).arg(total == 1 ? QStringLiteral("viatura") : QStringLiteral("viaturas"));
}

int gridColumns(int width) { return LazyCardGrid::columnsFor(width, VehicleResultsGrid::kTileWidth); }

QList<int> toggleState(const QList<int> &current, int code)
{
    if (code == 0)
        return {};
    QList<int> next = current;
    if (next.contains(code))
        next.removeAll(code);
    else
        next.append(code);
    return next;
}

QString cascadeKey(const std::optional<QString> &make, const QStringList &models, const std::optional<QString> &park)
{
    // Sorting a copy keeps the order of picking out of the key: make A, models b and a, park P
    // give "vc-A-a,b-P".
    QStringList sorted = models;
    std::sort(sorted.begin(), sorted.end()); // by character code
    return QStringLiteral("vc-") + make.value_or(QString()) + QLatin1Char('-') + sorted.join(QLatin1Char(',')) + QLatin1Char('-')
        + park.value_or(QString());
}

QString titleText(const VehicleRow &row) { return joinGiven({row.mk, row.md}, QStringLiteral(" ")); }

QString detailLine(const VehicleRow &row) { return joinGiven({row.vr, row.fl}, QStringLiteral(" · ")); }

} // namespace qv::vehicles
