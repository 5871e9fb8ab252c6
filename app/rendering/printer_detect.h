#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace qv {

enum class PrinterKind { brother, zebra, generic };

// "PrinterKind.brother", "PrinterKind.zebra", "PrinterKind.generic".
QString printerKindText(PrinterKind kind);

// Tells which kind of label printer stands behind a print queue: from its description file
// when one exists, else from its name, description and model. Kept per queue until invalidate.
class PrinterDetect
{
public:
    static QCoro::Task<PrinterKind> detect(QString queue, std::optional<QString> description = {},
                                           std::optional<QString> model = {});
    // In the order of `queues`.
    static QCoro::Task<QList<std::pair<QString, PrinterKind>>>
    detectAll(QStringList queues, QHash<QString, QString> descriptions, QHash<QString, QString> models);
    static void invalidate();

    static std::optional<PrinterKind> detectFromPpd(const QString &queue);
    static PrinterKind detectFromText(const QString &text);

private:
    static QHash<QString, PrinterKind> &cache();
};

} // namespace qv
