#pragma once

#include "rendering/render_scope.h"
#include "utils/completion.h"

#include <QCoroTask>

#include <memory>

namespace qv {

// Waits on this thread until done completes or the render's limit has passed since a worker
// started it (stop->start()): however long the render waits for a free worker, the limit
// measures its own work. done->isDone() tells which it was.
QCoro::Task<void> waitForRender(std::shared_ptr<RenderStop> stop, Completion *done);

} // namespace qv
