#pragma once

#include "data/local/vehicles_types.h"
#include "ui/shell/line_icons.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace qv::vehicles {

// The three process-state groups of a vehicle, in screen order.
struct StateCode
{
    int code;
    const char *label; // UTF-8
    QColor color;
    LineIcon icon;
};
struct StateGroup
{
    const char *key;   // "inv", "dep", "dis"
    const char *title; // UTF-8
    StateCode codes[3];
};
const QList<StateGroup> &stateGroups();
// The colour of a state code of a group ("inv", "dep", "dis"); #94A3B8 outside 1 to 3.
QColor stateColor(const QString &group, std::optional<qint64> code);
// The "Todos" chip of every group.
inline const QColor kAllColor{0xA7, 0x8B, 0xFA};
// The vehicles screen's accent.
inline const QColor kAccent{0x06, 0xB6, 0xD4};

// "57 viaturas", "1 viatura", "0 viaturas"; "200 / 1534" when not all are shown.
QString countLine(int shown, qint64 total);
// Columns of the results grid for a width: width / 360, between 1 and 5.
int gridColumns(int width);
// A group's selection after a chip tap: 0 ("Todos") empties it; a code is removed when
// present and added when absent.
QList<int> toggleState(const QList<int> &current, int code);
// The filter row's rebuild key: "vc-" make "-" models sorted and joined with "," "-" park.
QString cascadeKey(const std::optional<QString> &make, const QStringList &models, const std::optional<QString> &park);

// A card's texts.
QString titleText(const VehicleRow &row);  // make and model joined by a blank
QString detailLine(const VehicleRow &row); // variant and fuel joined by " · "

} // namespace qv::vehicles
