#pragma once

#include <QObject>

namespace qv {

// Signals the end of a render that a caller waits for with a time limit.
class RenderCompletion : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void done();
};

} // namespace qv
