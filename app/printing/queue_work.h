#pragma once

namespace qv {

// Who started a piece of the queue's work. What the operator started by hand (the queue
// screen's print and refresh buttons, the refresh key) may hold the window behind the loader
// veil and answer with a dialog; what the controller does on its own (the refresh and
// automatic-printing timers, a reconnection, the fetch at sign-in) never takes the
// operator's input.
enum class QueueWork { byHand, background };

} // namespace qv
