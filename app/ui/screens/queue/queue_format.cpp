#include "ui/screens/queue/queue_format.h"

namespace qv::queue {

QString relTime(const std::optional<QString> &createdAt, const QDateTime &now)
{
    if (!createdAt || createdAt->isEmpty())
        return QString();
    QDateTime at = QDateTime::fromString(*createdAt, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(*createdAt, Qt::ISODate);
    if (!at.isValid())
        return *createdAt;
    const qint64 secs = at.secsTo(now);
    if (secs < 60)
        return QStringLiteral("agora");
    if (secs < 3600)
        return QStringLiteral("%1m").arg(secs / 60);
    if (secs < 86400)
        return QStringLiteral("%1h").arg(secs / 3600);
    return QStringLiteral("%1d").arg(secs / 86400);
}

QString builtAtSubtitle(const QDateTime &t)
{
    const QDate d = t.date();
    return QStringLiteral("%1/%2/%3  ·  %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year())
        .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

QString clearedNotice(int cleared)
{
    if (cleared < 1)
        return QStringLiteral("Fila já estava vazia.");
    return QString::number(cleared) + QStringLiteral(" etiquetas removidas da fila.");
}

} // namespace qv::queue
