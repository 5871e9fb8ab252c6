#pragma once

#include "model/label_list_data.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// The platform's queue shape: the reply of POST "/label/queue-list" and the body of the
// real-time event "print_label_queue_added".
struct LabelListModel
{
    std::optional<QString> lastDate;          // "last_date", opaque, sent back as "date"
    std::optional<QList<LabelListData>> data; // "data"; nothing when absent or null

    // Strict: throws JsonTypeError when "last_date" is not text, "data" is not a list, an
    // element is not an object or a label cannot be read. Nothing partial is handed out.
    static LabelListModel fromJson(const QJsonObject &json);

    // Lenient: reads "last_date" as above but skips a label that cannot be read instead of
    // failing the whole batch; skipped gets one reason per label left out.
    static LabelListModel fromJsonSkippingBad(const QJsonObject &json, QStringList *skipped);

    QJsonObject toJson() const;

    bool operator==(const LabelListModel &) const = default;
};

} // namespace qv
