#pragma once

#include "printing/print_dialogs.h"

#include <QHash>
#include <QPointer>

namespace qv {

class QvDialog;

// The print run's dialogs in the window: a QvDialog (rounded 16) with the title, the message
// in a scrolling area and one "OK", opened over the navigator of the run's screen (or the
// root navigator) without waiting for it.
class FramePrintDialogs final : public PrintDialogs
{
public:
    static FramePrintDialogs &instance();
    // Makes this the interface the print run's dialogs go to.
    static void install();

    PrintDialogId open(QObject *context, const QString &title, const QString &message) override;
    bool isOpen(PrintDialogId id) const override;
    void update(PrintDialogId id, const QString &title, const QString &message) override;
    QCoro::Task<bool> confirm(QObject *context, QString title, QString message, QString accept) override;

    // The dialog of id while it is open (tests).
    QvDialog *dialog(PrintDialogId id) const;
    // The confirmation open now, if any (tests).
    QvDialog *confirmation() const;

private:
    QHash<PrintDialogId, QPointer<QvDialog>> m_open;
    PrintDialogId m_nextId = 1;
    QPointer<QvDialog> m_confirmation;
};

} // namespace qv
