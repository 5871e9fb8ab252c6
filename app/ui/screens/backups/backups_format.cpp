#include "ui/screens/backups/backups_format.h"

#include "data/data_errors.h"
#include "data/export/export_files.h"
#include "data/local/read_worker.h"
#include "data/local/sqlite_exception.h"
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

QString exportFailureText(std::exception_ptr failure, const QString &folder)
{
    // "Cannot open file, path = '<path>' (<reason>)" and its kin, as the export's files write them.
    static const QRegularExpression fileError(QStringLiteral("^(Cannot [a-z ]+?), path = '(.*)'(?: \\((.*)\\))?$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QList<std::pair<QString, QString>> fileVerbs{
        {QStringLiteral("Cannot create directory"), QStringLiteral("não foi possível criar a pasta '%1'")},
        {QStringLiteral("Cannot rename directory"), QStringLiteral("não foi possível pôr a pasta '%1' no lugar")},
        {QStringLiteral("Cannot replace an entry that is not an export folder"),
         QStringLiteral("já existe '%1' e não é uma exportação")},
        {QStringLiteral("Cannot open file"), QStringLiteral("não foi possível abrir o ficheiro '%1'")},
        {QStringLiteral("Cannot write file"), QStringLiteral("não foi possível escrever o ficheiro '%1'")},
        {QStringLiteral("Cannot close file"), QStringLiteral("não foi possível acabar de escrever o ficheiro '%1'")},
    };
    const QString closed = QStringLiteral("a cópia local foi fechada antes de a exportação acabar.");
    try {
        std::rethrow_exception(failure);
    } catch (const ReadWorker::Closed &) {
        return closed;
    } catch (const ExportFileError &e) {
        const QRegularExpressionMatch m = fileError.match(e.message());
        if (m.hasMatch()) {
            for (const auto &[verb, text] : fileVerbs) {
                if (verb != m.captured(1))
                    continue;
                QString out = exportFailureText(text.arg(m.captured(2)), folder);
                if (!m.captured(3).isEmpty())
                    out += QStringLiteral(" (") + m.captured(3) + u')';
                return out + u'.';
            }
        }
        return exportFailureText(e.message(), folder);
    } catch (const StateError &e) {
        const QString message = e.message();
        if (message == u"Export already in progress")
            return QStringLiteral("já está uma exportação em curso.");
        if (message.startsWith(u"LocalDb not initialised"))
            return QStringLiteral("a cópia local não está aberta. Sincroniza a cache local e tenta de novo.");
        if (message.contains(u"closed"))
            return closed;
        return exportFailureText(message, folder);
    } catch (const AppError &e) {
        return exportFailureText(e.message(), folder);
    } catch (const SqliteException &e) {
        return QStringLiteral("não foi possível ler a cópia local (") + e.text() + u')';
    } catch (const std::exception &e) {
        return exportFailureText(QString::fromUtf8(e.what()), folder);
    } catch (...) {
        return QStringLiteral("erro desconhecido.");
    }
}

} // namespace qv::backups
