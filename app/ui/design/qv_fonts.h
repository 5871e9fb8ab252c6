#pragma once

#include <QStringList>

namespace qv {

// Registers the fonts embedded in the resource file (Inter, DejaVu Sans Mono, Noto Color
// Emoji) once per process and maps "Gilroy" onto Inter. Returns the families now known.
QStringList loadEmbeddedFonts();

} // namespace qv
