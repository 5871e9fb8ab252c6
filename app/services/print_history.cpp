#include "services/print_history.h"

#include "platform/app_directories.h"
#include "platform/preferences.h"
#include "sp_util.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/json_reader.h"
#include "utils/json_text_form.h"
#include "utils/off_thread.h"
#include "utils/preference_keys.h"
#include "utils/shown_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qv {

QString printHistoryStatusName(PrintHistoryStatus status)
{
    return status == PrintHistoryStatus::failed ? QStringLiteral("failed") : QStringLiteral("ok");
}

namespace {

QString textOr(const QJsonObject &json, const char16_t *key, const QString &fallback)
{
    return jsonTextForm(json.value(QStringView(key))).value_or(fallback);
}

// ISO-8601 as written by this and earlier versions: with or without fractions of a second,
// "T" or a blank between date and time, an optional zone designator.
std::optional<QDateTime> parseAt(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    // Qt reads up to milliseconds: cut longer fractions (microseconds) to three digits.
    const qsizetype dot = t.indexOf(QLatin1Char('.'), 19);
    if (dot == 19) {
        qsizetype end = dot + 1;
        while (end < t.size() && t.at(end).isDigit())
            ++end;
        if (end - dot - 1 > 3)
            t.remove(dot + 4, end - dot - 4);
    }
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

QString writeAt(const QDateTime &at)
{
    // Local time, no zone designator, with fractions of a second.
    return at.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_qs);
}

// The texts of an entry as far as the history and statistics screens show them (each on one
// line), so the stored list stays small whatever a label held.
void bound(PrintHistoryEntry &e)
{
    e.id = boundedText(e.id, kNameTextChars);
    e.entityType = boundedText(e.entityType, kShortTextChars);
    e.partsInternalId = boundedText(e.partsInternalId, kShortTextChars);
    e.name = boundedText(e.name, kNameTextChars);
    e.templateName = boundedText(e.templateName, kNameTextChars);
    e.error = boundedText(e.error, kNameTextChars);
}

} // namespace

PrintHistoryEntry PrintHistoryEntry::fromJson(const QJsonObject &json)
{
    PrintHistoryEntry e;
    e.id = textOr(json, u"id", QString());
    if (const auto q = json::optNumber(json, u"queueId"_qs))
        e.queueId = std::isfinite(*q) ? qint64(std::trunc(*q)) : 0;
    e.entityType = textOr(json, u"entityType", u"part"_qs);
    e.partsInternalId = textOr(json, u"partsInternalId", QString());
    e.name = textOr(json, u"name", QString());
    e.templateName = jsonTextForm(json.value(u"templateName"));
    const QJsonValue at = json.value(u"at");
    const auto atText = jsonTextForm(at);
    const auto parsed = atText ? parseAt(*atText) : std::nullopt;
    if (parsed) {
        e.at = *parsed;
    } else {
        e.at = Clock::instance().now();
        e.atKnown = false;
        e.storedAt = at.isUndefined() ? QJsonValue(QJsonValue::Null) : at;
    }
    e.status = jsonTextForm(json.value(u"status")) == u"failed"_qs ? PrintHistoryStatus::failed : PrintHistoryStatus::ok;
    e.error = jsonTextForm(json.value(u"error"));
    e.pdfPath = jsonTextForm(json.value(u"pdfPath"));
    bound(e);
    return e;
}

QJsonObject PrintHistoryEntry::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    o.insert(u"queueId", queueId);
    o.insert(u"entityType", entityType);
    o.insert(u"partsInternalId", partsInternalId);
    o.insert(u"name", name);
    o.insert(u"templateName", json::value(templateName));
    o.insert(u"at", atKnown ? QJsonValue(writeAt(at)) : storedAt);
    o.insert(u"status", printHistoryStatusName(status));
    o.insert(u"error", json::value(error));
    o.insert(u"pdfPath", json::value(pdfPath));
    return o;
}

const QString &PrintHistory::preferenceKey()
{
    static const QString key = prefs::printHistory.name();
    return key;
}

namespace {

// The stored list as last read or written: the history is parsed again only when the stored
// text changed, so appending one entry does not read and rebuild all of them.
struct Parsed
{
    bool valid = false;
    QString text;
    QList<PrintHistoryEntry> entries;
    QJsonArray array;     // the entries as they are written back
    bool pending = false; // newer than the store: written by the next flush
};

Parsed &parsed()
{
    static Parsed p;
    return p;
}

const Parsed &current()
{
    Parsed &p = parsed();
    if (p.valid && p.pending)
        return p;
    const QString stored = SpUtil::getString(PrintHistory::preferenceKey(), QString());
    if (p.valid && p.text == stored)
        return p;
    p = Parsed{};
    p.valid = true;
    p.text = stored;
    if (stored.isEmpty())
        return p;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return p;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            continue;
        try {
            PrintHistoryEntry e = PrintHistoryEntry::fromJson(v.toObject());
            p.array.append(e.toJson());
            p.entries.append(std::move(e));
        } catch (const std::exception &) {
            // One unreadable entry is skipped; the rest of the history stays.
        }
    }
    return p;
}

// Appends in quick succession (a print run) share one write of the preference store, which
// rewrites the whole preference file: the first pending append starts the wait, the ones
// after it only change the list in memory. Whatever is pending is written when the
// application quits.
void schedulePersist()
{
    static QPointer<QTimer> timer;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        detach(PrintHistory::flush());
        return;
    }
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(PrintHistory::kWriteDelayMs);
        QObject::connect(timer, &QTimer::timeout, app, [] { detach(PrintHistory::flush()); });
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            detach(PrintHistory::flush());
            if (Preferences *prefs = Preferences::current())
                prefs->sync();
        });
    }
    if (!timer->isActive())
        timer->start();
}

// Deletes the previews of the entries dropped that no kept entry refers to. Only regular
// files directly inside the previews folder are removed: a stored path elsewhere is left
// alone, whatever it names.
QCoro::Task<void> deletePreviews(QList<PrintHistoryEntry> dropped, QList<PrintHistoryEntry> kept)
{
    QSet<QString> keep;
    for (const PrintHistoryEntry &e : kept)
        if (e.pdfPath)
            keep.insert(*e.pdfPath);
    QStringList paths;
    for (const PrintHistoryEntry &e : dropped)
        if (e.pdfPath && !keep.contains(*e.pdfPath) && !paths.contains(*e.pdfPath))
            paths << *e.pdfPath;
    if (paths.isEmpty())
        co_return;
    const QString folder = PrintHistory::previewFolder();
    std::function<int()> work = [paths, folder] {
        const QString root = QFileInfo(folder).canonicalFilePath();
        int removed = 0;
        if (root.isEmpty())
            return removed;
        for (const QString &path : paths) {
            const QFileInfo info(path);
            if (info.isSymLink() || !info.isFile() || QFileInfo(info.absolutePath()).canonicalFilePath() != root)
                continue;
            removed += QFile::remove(info.absoluteFilePath()) ? 1 : 0;
        }
        return removed;
    };
    co_await offThread<int>(std::move(work));
}

} // namespace

namespace {
std::atomic<PrintHistory::KeptWhile> g_keptWhile{nullptr};
} // namespace

void PrintHistory::setKeptWhile(KeptWhile keep) { g_keptWhile = keep; }

QString PrintHistory::previewFolder() { return AppDirectories::current().applicationSupport() + u"/print_previews"_qs; }

QList<PrintHistoryEntry> PrintHistory::load() { return current().entries; }

QCoro::Task<void> PrintHistory::append(PrintHistoryEntry entry)
{
    bound(entry);
    Parsed next = current();
    next.array.prepend(entry.toJson());
    next.entries.prepend(std::move(entry));
    QList<PrintHistoryEntry> dropped;
    const KeptWhile kept = g_keptWhile;
    for (qsizetype i = next.entries.size() - 1; i >= 0 && next.entries.size() > kMaxEntries; --i) {
        if (kept && next.entries.at(i).queueId != 0 && kept(next.entries.at(i).queueId))
            continue;
        dropped.append(next.entries.takeAt(i));
        next.array.removeAt(i);
    }
    next.text = QString::fromUtf8(QJsonDocument(next.array).toJson(QJsonDocument::Compact));
    next.pending = true;
    parsed() = std::move(next);
    schedulePersist();
    if (!dropped.isEmpty()) {
        const QList<PrintHistoryEntry> kept = parsed().entries;
        co_await deletePreviews(dropped, kept);
    }
}

QCoro::Task<void> PrintHistory::flush()
{
    Parsed &p = parsed();
    if (!p.valid || !p.pending)
        co_return;
    p.pending = false;
    const QString text = p.text;
    const std::optional<bool> stored = co_await SpUtil::putString(preferenceKey(), text);
    if (!stored.value_or(false))
        consoleLine(QStringLiteral("print"), QStringLiteral("print history not stored in the preferences"));
}

QCoro::Task<void> PrintHistory::clear()
{
    const QList<PrintHistoryEntry> dropped = load();
    parsed() = Parsed{};
    co_await SpUtil::remove(preferenceKey());
    const QList<PrintHistoryEntry> kept;
    co_await deletePreviews(dropped, kept);
}

int PrintHistory::countPrintedToday()
{
    const QDate today = Clock::instance().today();
    int n = 0;
    for (const PrintHistoryEntry &e : load())
        n += (e.status == PrintHistoryStatus::ok && e.atKnown && e.at.date() == today) ? 1 : 0;
    return n;
}

bool PrintHistory::holdsFailure(qint64 queueId, const QString &id, const std::optional<QString> &error)
{
    // Compared as the entries keep them.
    PrintHistoryEntry kept;
    kept.id = id;
    kept.error = error;
    bound(kept);
    const QList<PrintHistoryEntry> &entries = current().entries;
    return std::any_of(entries.cbegin(), entries.cend(), [&](const PrintHistoryEntry &e) {
        return e.status == PrintHistoryStatus::failed && e.queueId == queueId && e.id == kept.id && e.error == kept.error;
    });
}

} // namespace qv
