#pragma once

#include "data/update/update_info.h"
#include "ui/shell/shell_glyphs.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace qv {

class QvDialog;

// The manual update check (the application menu's "Verificar actualizações…" and the status
// bar's update chip): clears the snooze, shows the checking dialog over context's navigator,
// waits for the check and shows its outcome: the new-version dialog, "Tudo em dia", or the
// unreachable host. Returns once the outcome is shown; nothing is shown when context has gone.
QCoro::Task<void> showUpdateCheckDialog(QPointer<QWidget> context);

// Makes showUpdateCheckDialog the main window's update check.
void installUpdateCheck();

// The dialogs, built and opened by showUpdateCheckDialog (exposed for the screens' tests).
QvDialog *openCheckingUpdateDialog(QWidget *anchor);
QvDialog *openUpdateResultDialog(QWidget *anchor, const QString &title, const QString &message, const QColor &color, Glyph glyph);
QvDialog *openUpdateAvailableDialog(QWidget *anchor, const UpdateInfo &info);

} // namespace qv
