#pragma once

#include "platform/printing.h"

namespace qv {

// The print queues Qt's print support knows (CUPS on Linux).
class QtPrinting final : public Printing
{
public:
    QCoro::Task<QList<PrinterRecord>> listPrinters() override;
};

} // namespace qv
