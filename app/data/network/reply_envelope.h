#pragma once

#include <QJsonObject>
#include <QString>

#include <stdexcept>

namespace qv {

// The envelope every platform reply shares: {"status", "message", "data"}.
namespace ReplyEnvelope {

// Success is "status" equal to the number 200 or the text "200"; anything else (200.5, " 200",
// true, absent) is a failure.
bool isSuccess(const QJsonObject &reply);

// The reply's "message" when it is a text.
QString message(const QJsonObject &reply);

// Unless the envelope says success, throws std::runtime_error carrying the reply's "message",
// or fallbackMessage when the reply has no text "message".
void require(const QJsonObject &reply, const QString &fallbackMessage);

} // namespace ReplyEnvelope
} // namespace qv
