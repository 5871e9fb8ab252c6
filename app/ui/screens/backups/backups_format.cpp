#include "ui/screens/backups/backups_format.h"

#include "utils/clock.h"

#include <QDir>
#include <QRegularExpression>

namespace qv::backups {

QString humanLast(const std::optional<QDateTime> &t, const QDateTime &now)
{
    if (!t)
        return QStringLiteral("Nunca");
    const qint64 secs = t->secsTo(now);
    if (secs < 60)
        return QStringLiteral("Agora mesmo");
    if (secs < 3600)
        return QStringLiteral("Há %1 min").arg(secs / 60);
    if (secs < 86400)
        return QStringLiteral("Há %1 h").arg(secs / 3600);
    if (secs < 7 * 86400)
        return QStringLiteral("Há %1 dias").arg(secs / 86400);
    return t->date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString humanLast(const std::optional<QDateTime> &t) { return humanLast(t, Clock::instance().now()); }

QString humanDate(const QDateTime &t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

QString humanFutureDate(const QDateTime &t, const QDateTime &now)
{
    const QString date = humanDate(t);
    const qint64 m = now.secsTo(t) / 60;
    if (m < 1)
        return QStringLiteral("Agora");
    if (m < 60)
        return QStringLiteral("Daqui a %1 min  ·  %2").arg(m).arg(date);
    const qint64 h = m / 60;
    const qint64 d = h / 24;
    if (h >= 24 && d >= 7)
        return date;
    if (h >= 24)
        return QStringLiteral("Daqui a %1 dias  ·  %2").arg(d).arg(date);
    const qint64 rest = m - 60 * h;
    const QString minutes = rest == 0 ? QString() : QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("Daqui a %1h%2  ·  %3").arg(h).arg(minutes, date);
}

QString humanFutureDate(const QDateTime &t) { return humanFutureDate(t, Clock::instance().now()); }

QString humanBytes(qint64 n)
{
    if (n < 1024)
        return QStringLiteral("%1 B").arg(n);
    if (n < 1048576)
        return QStringLiteral("%1 KB").arg(double(n) / 1024.0, 0, 'f', 1);
    if (n < 1073741824)
        return QStringLiteral("%1 MB").arg(double(n) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(n) / 1073741824.0, 0, 'f', 2);
}

QString exportFailureText(const QString &message, const QString &folder)
{
    // Quoted paths may hold spaces; unquoted ones end at the first space or colon.
    static const QRegularExpression quoted(QStringLiteral("'[^']*[/\\\\]\\.qv-[^']*'"));
    static const QRegularExpression bare(QStringLiteral("[^'\"\\s:]*[/\\\\]\\.qv-[^'\"\\s:]*"));
    const QString shown = QDir::toNativeSeparators(folder);
    QString out = message;
    out.replace(quoted, QLatin1Char('\'') + shown + QLatin1Char('\''));
    out.replace(bare, shown);
    return out;
}

} // namespace qv::backups
