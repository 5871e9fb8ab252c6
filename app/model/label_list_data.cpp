#include "model/label_list_data.h"

#include "utils/json_reader.h"
#include "utils/json_text_form.h"
#include "utils/shown_text.h"

namespace qv {

namespace {
std::optional<QString> lenient(const QJsonObject &o, const QString &key)
{
    return jsonTextForm(o.value(key), JsonNumbers::wholeAsInteger);
}
} // namespace

// The texts the queue and the history show are kept as far as they show them; the print
// payload and the ids go on whole.
LabelListData LabelListData::fromJson(const QJsonObject &o)
{
    LabelListData d;
    d.partsId = lenient(o, u"parts_id"_qs);
    d.uuid = json::optString(o, u"uuid"_qs);
    d.id = json::optInt(o, u"id"_qs);
    d.partsInternalId = boundedText(lenient(o, u"parts_internal_id"_qs), kShortTextChars);
    d.partName = boundedText(json::optString(o, u"part_name"_qs), kNameTextChars);
    d.columnIds = json::optString(o, u"column_ids"_qs);
    d.printerJson = json::optString(o, u"printer_json"_qs);
    d.createdAt = boundedText(json::optString(o, u"created_at"_qs), kShortTextChars);
    d.entityType = boundedText(lenient(o, u"entity_type"_qs).value_or(u"part"_qs), kShortTextChars);
    d.templateId = lenient(o, u"template_id"_qs);
    d.plate = boundedText(lenient(o, u"plate"_qs), kShortTextChars);
    d.selected = false;
    return d;
}

namespace {
QList<QPair<QString, QJsonValue>> members(const LabelListData &d)
{
    return {
        {u"parts_id"_qs, json::value(d.partsId)},
        {u"uuid"_qs, json::value(d.uuid)},
        {u"id"_qs, json::value(d.id)},
        {u"parts_internal_id"_qs, json::value(d.partsInternalId)},
        {u"part_name"_qs, json::value(d.partName)},
        {u"column_ids"_qs, json::value(d.columnIds)},
        {u"printer_json"_qs, json::value(d.printerJson)},
        {u"entity_type"_qs, d.entityType},
        {u"template_id"_qs, json::value(d.templateId)},
        {u"plate"_qs, json::value(d.plate)},
        {u"created_at"_qs, json::value(d.createdAt)},
    };
}
} // namespace

QJsonObject LabelListData::toJson() const
{
    QJsonObject o;
    for (const auto &[key, value] : members(*this))
        o.insert(key, value);
    return o;
}

QByteArray LabelListData::toJsonText() const { return json::orderedObjectText(members(*this)); }

} // namespace qv
