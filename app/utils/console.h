#pragma once

#include <QString>

namespace qv {

// Writes one console line "[tag] message" on standard output. Never pass a secret here.
void consoleLine(const QString &tag, const QString &message);

// Lets tests observe console lines; the sink receives the full line, one line at a time, on
// whichever thread wrote it (renders write from workers). Pass nullptr to reset.
using ConsoleSink = void (*)(const QString &line);
void setConsoleSink(ConsoleSink sink);

} // namespace qv
