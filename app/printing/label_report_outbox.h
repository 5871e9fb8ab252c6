#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace qv {

// Status reports of printed labels that did not reach the platform: kept in the preference
// store ("qv_print_report_outbox_v1", a JSON array of queue ids) and sent again at the next
// session start (before the first queue fetch), when a run starts, on the queue's refresh
// tick and when the real-time connection comes back; never by printing the label again.
class LabelReportOutbox
{
public:
    // Sends one report; answers the reply text, throws when it could not be delivered.
    using Sender = std::function<QCoro::Task<QString>(qint64 id)>;

    static QList<qint64> ids();
    static void add(qint64 id);
    static void remove(qint64 id);
    static bool contains(qint64 id);

    // Sends every kept report once, oldest first; a report whose reply is JSON leaves the
    // outbox, the others stay for the next attempt (an id that left the outbox meanwhile is
    // not sent). Answers the ids delivered. Only one flush runs at a time: a call while one
    // runs waits for it and answers what it delivered.
    static QCoro::Task<QList<qint64>> flush(Sender send);

    // Whether a reply body counts as an answer of the platform: any JSON document.
    static bool isDelivered(const QString &reply);

private:
    static void store(const QList<qint64> &ids);
};

} // namespace qv
