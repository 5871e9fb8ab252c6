#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace qv {

using PrintDialogId = quint64;

// The print run's modal dialogs (title, scrollable message, one "OK" button), opened without
// waiting. The application frame implements it; without one, dialogs are only logged.
class PrintDialogs
{
public:
    virtual ~PrintDialogs() = default;
    // Opens a dialog over the screen of `context`; 0 when nothing was opened.
    virtual PrintDialogId open(QObject *context, const QString &title, const QString &message) = 0;
    // Whether that dialog is still open (the operator has not pressed "OK").
    virtual bool isOpen(PrintDialogId id) const = 0;
    // Changes the title and message of an open dialog.
    virtual void update(PrintDialogId id, const QString &title, const QString &message) = 0;
    // Asks the operator over the screen of `context` (a "Cancelar" and a confirming `accept`
    // button) without blocking; answers true only when they pressed `accept`. Without a
    // screen to ask on, the answer is no.
    virtual QCoro::Task<bool> confirm(QObject *context, QString title, QString message, QString accept);

    static PrintDialogs *current();
    static void setCurrent(PrintDialogs *dialogs);
};

} // namespace qv
