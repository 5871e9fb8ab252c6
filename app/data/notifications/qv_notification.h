#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace qv {

// One platform notification. Immutable: marking it read makes a copy.
struct QvNotification
{
    QString id;   // the platform's id, or a local substitute (see isPlatformId)
    QDateTime ts; // when it was received
    QString title;
    QString body;
    QString type = QStringLiteral("general");
    QJsonObject data;
    bool read = false;
    // The id names the notification on the platform (not a local substitute or a row number),
    // so a deletion may be sent there.
    bool platformId = true;
    // The stored row's number ("nid"), 0 for a notification not read from the table; with ts
    // it places the row in the history's order.
    qint64 rowId = 0;

    QvNotification withRead(bool value) const
    {
        QvNotification copy = *this;
        copy.read = value;
        return copy;
    }

    bool operator==(const QvNotification &) const = default;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::QvNotification)
