#include "printing/label_report_outbox.h"

#include "platform/preferences.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// One kept report; no account: kept for nobody yet.
struct Entry
{
    qint64 id = 0;
    std::optional<PrintAccount> account;
};

bool isWholeId(const QJsonValue &v)
{
    const double d = v.toDouble(-1);
    return v.isDouble() && d >= 0 && d == double(qint64(d));
}

// Whether an entry is account's to send: its own, or nobody's.
bool belongsTo(const Entry &e, const PrintAccount &account) { return !e.account || *e.account == account; }

QString keyName() { return prefs::printReportOutbox.name(); }

QList<Entry> readEntries()
{
    QList<Entry> out;
    Preferences *prefs = Preferences::current();
    if (!prefs)
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(prefs->value(keyName()).toString().toUtf8());
    if (!doc.isArray())
        return out; // nothing stored, or unreadable: nothing to send
    for (const QJsonValue &v : doc.array()) {
        Entry e;
        if (isWholeId(v)) {
            e.id = qint64(v.toDouble());
        } else if (v.isObject() && isWholeId(v[u"id"_s]) && v[u"company"_s].isString() && isWholeId(v[u"user"_s])) {
            e.id = qint64(v[u"id"_s].toDouble());
            e.account = PrintAccount{v[u"company"_s].toString(), qint64(v[u"user"_s].toDouble())};
        } else {
            continue;
        }
        const bool repeated = std::any_of(out.cbegin(), out.cend(),
                                          [&e](const Entry &o) { return o.id == e.id && o.account == e.account; });
        if (!repeated)
            out.append(e);
    }
    return out;
}

void storeEntries(const QList<Entry> &list)
{
    Preferences *prefs = Preferences::current();
    if (!prefs)
        return;
    if (list.isEmpty()) {
        prefs->remove(keyName());
    } else {
        QJsonArray arr;
        for (const Entry &e : list) {
            if (e.account)
                arr.append(QJsonObject{
                    {u"id"_s, double(e.id)}, {u"company"_s, e.account->companyId}, {u"user"_s, double(e.account->userId)}});
            else
                arr.append(double(e.id));
        }
        prefs->setValue(keyName(), QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)));
    }
    prefs->sync();
}

QString idLine(qint64 id) { return u"outbox report id="_s + QString::number(id); }

QCoro::Task<QList<qint64>> flushOnce(PrintAccount account, LabelReportOutbox::Sender send,
                                     LabelReportOutbox::StillSignedIn signedIn)
{
    QList<qint64> delivered;
    LabelReportOutbox::adopt(account);
    const QList<qint64> pending = LabelReportOutbox::ids(account);
    for (qint64 id : pending) {
        if (signedIn && !signedIn())
            break; // another account's token would carry the rest
        if (!LabelReportOutbox::contains(id, account))
            continue; // another report of it got through meanwhile
        try {
            const QString reply = co_await send(id);
            switch (LabelReportOutbox::readReply(reply)) {
            case LabelReportOutbox::Reply::delivered:
                LabelReportOutbox::remove(id, account);
                delivered.append(id);
                consoleLine(u"print"_s, u"outbox delivered status report id="_s + QString::number(id));
                break;
            case LabelReportOutbox::Reply::notFound:
                if (account.isKnown()) {
                    LabelReportOutbox::remove(id, account);
                    consoleLine(u"print"_s,
                                idLine(id) + u": the platform knows no such label for "_s + account.describe() + u"; dropped"_s);
                } else {
                    consoleLine(u"print"_s, idLine(id) + u": label not found, no account known; kept"_s);
                }
                break;
            case LabelReportOutbox::Reply::refused:
                consoleLine(u"print"_s, idLine(id) + u" refused by the platform; kept"_s);
                break;
            case LabelReportOutbox::Reply::unreadable:
                consoleLine(u"print"_s, idLine(id) + u" answered without JSON; kept"_s);
                break;
            }
        } catch (const std::exception &e) {
            consoleLine(u"print"_s, idLine(id) + u" failed: "_s + QString::fromUtf8(e.what()) + u"; kept"_s);
        }
    }
    co_return delivered;
}

// The flush in progress and the account it sends for.
struct FlushState
{
    SharedRun<QList<qint64>> run;
    PrintAccount account;
};

FlushState &flushState()
{
    static FlushState state;
    return state;
}

} // namespace

QString PrintAccount::describe() const { return u"company "_s + companyId + u" user "_s + QString::number(userId); }

PrintAccount PrintAccount::of(const std::optional<LoginModel> &user)
{
    PrintAccount account;
    if (user && user->data) {
        account.companyId = user->data->companyId.value_or(QString());
        account.userId = user->data->id.value_or(0);
    }
    return account;
}

QList<qint64> LabelReportOutbox::ids()
{
    QList<qint64> out;
    for (const Entry &e : readEntries())
        if (!out.contains(e.id))
            out.append(e.id);
    return out;
}

QList<qint64> LabelReportOutbox::ids(const PrintAccount &account)
{
    QList<qint64> out;
    for (const Entry &e : readEntries())
        if (belongsTo(e, account) && !out.contains(e.id))
            out.append(e.id);
    return out;
}

void LabelReportOutbox::add(qint64 id, const PrintAccount &account)
{
    QList<Entry> list = readEntries();
    const std::optional<PrintAccount> owner = account.isKnown() ? std::optional<PrintAccount>(account) : std::nullopt;
    if (std::any_of(list.cbegin(), list.cend(), [&](const Entry &e) { return e.id == id && e.account == owner; }))
        return;
    list.append(Entry{id, owner});
    storeEntries(list);
}

void LabelReportOutbox::remove(qint64 id, const PrintAccount &account)
{
    QList<Entry> list = readEntries();
    if (list.removeIf([&](const Entry &e) { return e.id == id && belongsTo(e, account); }) > 0)
        storeEntries(list);
}

bool LabelReportOutbox::contains(qint64 id, const PrintAccount &account)
{
    const QList<Entry> list = readEntries();
    return std::any_of(list.cbegin(), list.cend(), [&](const Entry &e) { return e.id == id && belongsTo(e, account); });
}

void LabelReportOutbox::adopt(const PrintAccount &account)
{
    if (!account.isKnown())
        return;
    QList<Entry> list = readEntries();
    QList<Entry> next;
    bool changed = false;
    for (Entry e : std::as_const(list)) {
        if (!e.account) {
            e.account = account;
            changed = true;
            consoleLine(u"print"_s, idLine(e.id) + u" kept without an account; now "_s + account.describe() + u"'s"_s);
        }
        const bool repeated = std::any_of(next.cbegin(), next.cend(),
                                          [&e](const Entry &o) { return o.id == e.id && o.account == e.account; });
        if (!repeated)
            next.append(e);
    }
    if (changed)
        storeEntries(next);
}

LabelReportOutbox::Reply LabelReportOutbox::readReply(const QString &reply)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return Reply::unreadable;
    if (!doc.isObject())
        return Reply::delivered;
    const QJsonObject o = doc.object();
    if (o.value(u"success"_s) == QJsonValue(false))
        return Reply::refused;
    if (!o.contains(u"status"_s))
        return Reply::delivered;
    const QJsonValue status = o.value(u"status"_s);
    if (status == QJsonValue(200) || status == QJsonValue(u"200"_s))
        return Reply::delivered;
    if (status == QJsonValue(404) || status == QJsonValue(u"404"_s))
        return Reply::notFound;
    return Reply::refused;
}

QCoro::Task<QList<qint64>> LabelReportOutbox::flush(PrintAccount account, Sender send, StillSignedIn signedIn)
{
    if (!send)
        co_return QList<qint64>();
    FlushState &state = flushState();
    const std::function<QCoro::Task<QList<qint64>>()> nothing = []() -> QCoro::Task<QList<qint64>> { co_return QList<qint64>(); };
    // Another account's flush ends first: its results are not this account's.
    while (state.run.running() && !(state.account == account))
        co_await state.run.join(nothing);
    if (!state.run.running())
        state.account = account;
    const std::function<QCoro::Task<QList<qint64>>()> start = [account, send, signedIn] {
        return flushOnce(account, send, signedIn);
    };
    co_return co_await state.run.join(start);
}

} // namespace qv
