#include "printing/print_dialogs.h"

namespace qv {

namespace {
PrintDialogs *g_dialogs = nullptr;
} // namespace

PrintDialogs *PrintDialogs::current() { return g_dialogs; }

QCoro::Task<bool> PrintDialogs::confirm(QObject *, QString, QString, QString) { co_return false; }

void PrintDialogs::setCurrent(PrintDialogs *dialogs) { g_dialogs = dialogs; }

} // namespace qv
