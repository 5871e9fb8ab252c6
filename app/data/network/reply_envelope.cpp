/*
 * Judges the envelope of a parsed reply, so callers can run require() first and read "data" only
 * after it returns.
 */
#include "data/network/reply_envelope.h"

#include "utils/json_reader.h"

namespace qv::ReplyEnvelope {

bool isSuccess(const QJsonObject &reply)
{
    const QJsonValue status = reply.value(QStringLiteral("status"));
    if (status.isString())
        return status.toString() == u"200";
    return json::isInteger(status) && status.toInteger() == 200;
}

QString message(const QJsonObject &reply)
{
    const QJsonValue value = reply.value(QStringLiteral("message"));
    return value.isString() ? value.toString() : QString();
}

void require(const QJsonObject &reply, const QString &fallbackMessage)
{
    if (isSuccess(reply))
        return;
    // Not read through message(), whose empty result for a missing text would hide the need for
    // the fallback. A present but empty text is thrown as it is.
    const QJsonValue text = reply.value(QStringLiteral("message"));
    throw std::runtime_error((text.isString() ? text.toString() : fallbackMessage).toStdString());
}

} // namespace qv::ReplyEnvelope
