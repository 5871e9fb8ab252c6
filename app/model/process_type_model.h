#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qv {

// One Brother label size the print-queue controller offers ("62mm x 110mm" / "b1", ...).
struct ProcessTypeModel
{
    std::optional<QString> title;
    std::optional<QString> id;

    QJsonObject toJson() const
    {
        QJsonObject o;
        o.insert(QStringLiteral("title"), title ? QJsonValue(*title) : QJsonValue());
        o.insert(QStringLiteral("id"), id ? QJsonValue(*id) : QJsonValue());
        return o;
    }

    bool operator==(const ProcessTypeModel &) const = default;
};

} // namespace qv
