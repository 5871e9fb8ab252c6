#include "plugins/qt_printing.h"

#include <QPrinterInfo>

namespace qv {

QCoro::Task<QList<PrinterRecord>> QtPrinting::listPrinters()
{
    QList<PrinterRecord> out;
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
        PrinterRecord r;
        r.name = info.printerName();
        r.url = info.printerName();
        r.model = info.makeAndModel();
        r.isDefault = info.printerName() == defaultName;
        r.isAvailable = !info.isNull();
        out.append(r);
    }
    co_return out;
}

} // namespace qv
