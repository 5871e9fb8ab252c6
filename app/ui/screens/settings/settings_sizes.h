#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The per-queue key of a base key: base + "__" + queue name (zebra_label_width_mm__ZD421).
QString perQueueKey(const QString &base, const QString &queue);

// A label size as typed: valid when, trimmed, the whole text is a decimal number with a point
// as separator (sign and exponent allowed) that is finite and above 0; answers the trimmed
// text. A comma decimal, 0, a negative or an overflowing number is not a size.
std::optional<QString> validSize(const QString &text);

// Queues that get Zebra size rows: every queue whose name the Zebra output recognises (it
// then reads the per-queue sizes) and every name with one of the Zebra model tokens.
QStringList zebraQueues(const QStringList &queues);
// Queues that get Brother tape rows (names with "ql_", "ql-", "_ql", "1100", "1110", "1115").
QStringList brotherQueues(const QStringList &queues);

// The stored text of a preference, trimmed; empty when absent.
QString storedPref(const QString &key);
// The stored size under key when it is a valid size, else empty.
QString storedSize(const QString &key);

} // namespace qv
