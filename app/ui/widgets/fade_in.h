#pragma once

class QWidget;

namespace qv {

// Fades widget in from transparent to opaque over durationMs after delayMs, once it is shown.
void fadeIn(QWidget *widget, int delayMs, int durationMs);

} // namespace qv
