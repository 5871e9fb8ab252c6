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
// An operator who is not root cannot read the spooler's description files (they are kept
// root:lp 0640): without a readable file and without a model, the model is the queue's
// "printer-make-and-model" as "lpoptions -p QUEUE" reports it.
class PrinterDetect
{
public:
    static QCoro::Task<PrinterKind> detect(QString queue, std::optional<QString> description = {},
                                           std::optional<QString> model = {});
    // In the order of `queues`.
    static QCoro::Task<QList<std::pair<QString, PrinterKind>>> detectAll(QStringList queues, QHash<QString, QString> descriptions,
                                                                         QHash<QString, QString> models);
    static void invalidate();

    static std::optional<PrinterKind> detectFromPpd(const QString &queue);
    static PrinterKind detectFromText(const QString &text);
    // The quoted "printer-make-and-model" value of "lpoptions -p QUEUE" output; none when absent.
    static std::optional<QString> parseMakeAndModel(const QString &lpoptionsOutput);
    // Asks the spooler for a queue's make and model (3 s limit); none on any failure and for
    // names that begin with "-".
    static QCoro::Task<std::optional<QString>> queryMakeAndModel(QString queue);

private:
    static QHash<QString, PrinterKind> &cache();
};

} // namespace qv
