#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One label waiting in the platform's print queue: the unit a print run prints, reports and
// removes.
struct LabelListData
{
    std::optional<QString> partsId;              // "parts_id", any JSON value as text
    std::optional<QString> uuid;                 // "uuid", text
    std::optional<qint64> id;                    // "id", integer: the queue id on the platform
    std::optional<QString> partsInternalId;      // "parts_internal_id", any JSON value as text
    std::optional<QString> partName;             // "part_name", text
    std::optional<QString> columnIds;            // "column_ids", text
    std::optional<QString> printerJson;          // "printer_json", text: the print payload
    std::optional<QString> createdAt;            // "created_at", text
    QString entityType = QStringLiteral("part"); // "entity_type", any JSON value as text
    std::optional<QString> templateId;           // "template_id", any JSON value as text
    std::optional<QString> plate;                // "plate", any JSON value as text
    std::optional<bool> selected = false;        // not part of the JSON; nothing counts as false

    // Throws JsonTypeError when a strict key holds a value of the wrong type.
    static LabelListData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // Compact JSON text with the keys in the platform's order ("parts_id" ... "created_at").
    QByteArray toJsonText() const;

    bool isVehicle() const { return entityType == u"vehicle"; }
    bool isSelected() const { return selected.value_or(false); }

    bool operator==(const LabelListData &) const = default;
};

} // namespace qv
