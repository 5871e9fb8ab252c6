#include "model/label_list_model.h"

#include "utils/json_reader.h"

#include <QJsonArray>

namespace qv {

namespace {
LabelListModel read(const QJsonObject &o, QStringList *skipped)
{
    LabelListModel m;
    m.lastDate = json::optString(o, u"last_date"_qs);
    const auto array = json::optArray(o, u"data"_qs);
    if (!array)
        return m;
    QList<LabelListData> items;
    items.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue item = array->at(i);
        try {
            if (!item.isObject())
                throw JsonTypeError(u"data"_qs, "a list of objects");
            items.append(LabelListData::fromJson(item.toObject()));
        } catch (const std::exception &e) {
            if (!skipped)
                throw;
            const QJsonValue id = item.toObject().value(u"id"_qs);
            skipped->append(QStringLiteral("label %1 (index %2): %3")
                                .arg(id.isDouble() ? QString::number(id.toInteger()) : QStringLiteral("?"))
                                .arg(i)
                                .arg(QString::fromUtf8(e.what())));
        }
    }
    m.data = std::move(items);
    return m;
}
} // namespace

LabelListModel LabelListModel::fromJson(const QJsonObject &o) { return read(o, nullptr); }

LabelListModel LabelListModel::fromJsonSkippingBad(const QJsonObject &o, QStringList *skipped)
{
    QStringList local;
    return read(o, skipped ? skipped : &local);
}

QJsonObject LabelListModel::toJson() const
{
    QJsonObject o;
    o.insert(u"last_date"_qs, json::value(lastDate));
    if (data) {
        QJsonArray list;
        for (const LabelListData &d : *data)
            list.append(d.toJson());
        o.insert(u"data"_qs, list);
    }
    return o;
}

} // namespace qv
