#include "printing/label_report_outbox.h"

#include "platform/preferences.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

SharedRun<QList<qint64>> &flushRun()
{
    static SharedRun<QList<qint64>> run;
    return run;
}

QCoro::Task<QList<qint64>> flushOnce(LabelReportOutbox::Sender send)
{
    QList<qint64> delivered;
    const QList<qint64> pending = LabelReportOutbox::ids();
    for (qint64 id : pending) {
        if (!LabelReportOutbox::contains(id))
            continue; // another report of it got through meanwhile
        try {
            const QString reply = co_await send(id);
            if (LabelReportOutbox::isDelivered(reply)) {
                LabelReportOutbox::remove(id);
                delivered.append(id);
                consoleLine(u"print"_s, u"outbox delivered status report id="_s + QString::number(id));
            } else {
                consoleLine(u"print"_s, u"outbox report id="_s + QString::number(id) + u" answered without JSON; kept"_s);
            }
        } catch (const std::exception &e) {
            consoleLine(u"print"_s,
                        u"outbox report id="_s + QString::number(id) + u" failed: "_s + QString::fromUtf8(e.what())
                            + u"; kept"_s);
        }
    }
    co_return delivered;
}

QString keyName() { return prefs::printReportOutbox.name(); }

} // namespace

QList<qint64> LabelReportOutbox::ids()
{
    QList<qint64> out;
    Preferences *prefs = Preferences::current();
    if (!prefs)
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(prefs->value(keyName()).toString().toUtf8());
    if (!doc.isArray())
        return out; // nothing stored, or unreadable: nothing to send
    for (const QJsonValue &v : doc.array()) {
        const double d = v.toDouble(-1);
        if (v.isDouble() && d >= 0 && d == double(qint64(d)) && !out.contains(qint64(d)))
            out.append(qint64(d));
    }
    return out;
}

void LabelReportOutbox::store(const QList<qint64> &list)
{
    Preferences *prefs = Preferences::current();
    if (!prefs)
        return;
    if (list.isEmpty()) {
        prefs->remove(keyName());
    } else {
        QJsonArray arr;
        for (qint64 id : list)
            arr.append(double(id));
        prefs->setValue(keyName(), QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)));
    }
    prefs->sync();
}

void LabelReportOutbox::add(qint64 id)
{
    QList<qint64> list = ids();
    if (list.contains(id))
        return;
    list.append(id);
    store(list);
}

void LabelReportOutbox::remove(qint64 id)
{
    QList<qint64> list = ids();
    if (list.removeAll(id) > 0)
        store(list);
}

bool LabelReportOutbox::contains(qint64 id) { return ids().contains(id); }

bool LabelReportOutbox::isDelivered(const QString &reply)
{
    QJsonParseError err{};
    QJsonDocument::fromJson(reply.toUtf8(), &err);
    return err.error == QJsonParseError::NoError;
}

QCoro::Task<QList<qint64>> LabelReportOutbox::flush(Sender send)
{
    if (!send)
        co_return QList<qint64>();
    const std::function<QCoro::Task<QList<qint64>>()> start = [send] { return flushOnce(send); };
    co_return co_await flushRun().join(start);
}

} // namespace qv
