#pragma once

#include "data/network/login_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

// The account a printed label belongs to: the company and the user signed in when it printed.
// Its status report goes out with that account's token only. Unknown when no user record was
// loaded.
struct PrintAccount
{
    QString companyId;
    qint64 userId = 0;

    bool isKnown() const { return !companyId.isEmpty() || userId != 0; }
    // "company 7 user 42" (for console lines).
    QString describe() const;
    static PrintAccount of(const std::optional<LoginModel> &user);
    bool operator==(const PrintAccount &) const = default;
};

// Status reports of printed labels that did not reach the platform: kept in the preference
// store ("qv_print_report_outbox_v1", a JSON array) and sent again at the next session start of
// their account (before the first queue fetch), when a run starts, on the queue's refresh tick
// and when the real-time connection comes back; never by printing the label again.
//
// Each element is {"id", "company", "user"}: the report belongs to that account, is sent only
// while it is signed in and stays kept while another one is. A bare number (kept by an earlier
// version, or printed without a loaded user record) belongs to nobody yet: the first account
// that sends the outbox takes it over.
class LabelReportOutbox
{
public:
    // Sends one report; answers the reply text, throws when it could not be delivered.
    using Sender = std::function<QCoro::Task<QString>(qint64 id)>;
    // Whether the account is still the signed-in one: checked before every send.
    using StillSignedIn = std::function<bool()>;

    // Every kept id, of any account.
    static QList<qint64> ids();
    // The ids kept for account, the ones of nobody included.
    static QList<qint64> ids(const PrintAccount &account);
    static void add(qint64 id, const PrintAccount &account = {});
    // Drops the report of id kept for account (or for nobody).
    static void remove(qint64 id, const PrintAccount &account = {});
    static bool contains(qint64 id, const PrintAccount &account = {});
    // The reports of nobody become account's (nothing for an unknown account).
    static void adopt(const PrintAccount &account);

    // Sends every report kept for account once, oldest first (adopting those of nobody first);
    // a delivered report leaves the outbox, and so does one the platform answers it does not
    // know for this account; the others stay for the next attempt (an id that left the
    // outbox meanwhile is not sent). Stops once signedIn answers false. Answers the ids
    // delivered. Only one flush runs at a time: a call while one of the same account runs
    // waits for it and answers what it delivered; one of another account waits for that to
    // end first.
    static QCoro::Task<QList<qint64>> flush(PrintAccount account, Sender send, StillSignedIn signedIn);

    // What a status reply says. Not JSON, or an envelope saying it failed (a "status" other
    // than 200, or "success" false): not delivered. A "status" of 404: the platform knows no
    // such label for the account. Any other JSON: delivered.
    enum class Reply { delivered, notFound, refused, unreadable };
    static Reply readReply(const QString &reply);
    static bool isDelivered(const QString &reply) { return readReply(reply) == Reply::delivered; }
};

} // namespace qv
