/*
 * Decides which typed or stored texts count as label sizes, which queues get size rows, and how
 * the preferences behind them are named and read. Stored sizes pass the same check as typed ones,
 * so a bad stored value reads like an absent one. Queue families are told by name alone, without
 * asking the printer.
 */
#include "ui/screens/settings/settings_sizes.h"

#include "rendering/zebra_zpl.h"
#include "sp_util.h"

#include <QRegularExpression>

#include <cmath>

namespace qv {

QString perQueueKey(const QString &base, const QString &queue) { return base + QStringLiteral("__") + queue; }

std::optional<QString> validSize(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (t.isEmpty() || !number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // "0" and "-5" fit the pattern and are refused here, as is "1e999", which overflows.
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return t;
}

QStringList zebraQueues(const QStringList &queues)
{
    static const QStringList tokens{QStringLiteral("zebra"), QStringLiteral("ztc_"),  QStringLiteral("zd421"),
                                    QStringLiteral("zd220"), QStringLiteral("zd230"), QStringLiteral("zd420"),
                                    QStringLiteral("zt411"), QStringLiteral("_zpl")};
    QStringList out;
    for (const QString &q : queues) {
        const QString lower = q.toLower();
        bool hit = ZebraZpl::looksLikeZebra(q);
        for (const QString &t : tokens)
            hit = hit || lower.contains(t);
        if (hit)
            out.append(q);
    }
    return out;
}

QStringList brotherQueues(const QStringList &queues)
{
    // Compared with the lowered name, so the tokens must be lower case.
    static const QStringList tokens{QStringLiteral("ql_"),  QStringLiteral("ql-"),  QStringLiteral("_ql"),
                                    QStringLiteral("1100"), QStringLiteral("1110"), QStringLiteral("1115")};
    QStringList out;
    for (const QString &q : queues) {
        const QString lower = q.toLower();
        for (const QString &t : tokens)
            if (lower.contains(t)) {
                out.append(q);
                // Stops at the first token, so "QL_1110", which holds both "ql_" and "1110", is
                // listed once.
                break;
            }
    }
    return out;
}

QString storedPref(const QString &key) { return SpUtil::getString(key).trimmed(); }

QString storedSize(const QString &key) { return validSize(storedPref(key)).value_or(QString()); }

} // namespace qv
