#include "printing/print_dialogs.h"

namespace qv {

namespace {
PrintDialogs *g_dialogs = nullptr;
} // namespace

PrintDialogs *PrintDialogs::current() { return g_dialogs; }

void PrintDialogs::setCurrent(PrintDialogs *dialogs) { g_dialogs = dialogs; }

} // namespace qv
