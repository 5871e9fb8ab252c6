#pragma once

#include "di/base_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace qv {

class QuorvelRepository;

// The sign-in logic of the login screen.
class LoginController : public BaseController
{
    Q_OBJECT

public:
    explicit LoginController(QObject *parent = nullptr);

    QString email;
    QString password;

    // Sends the sign-in (the common parameters, "email" trimmed, "password" as typed) with the
    // loader shown. A reply with "status" 200 and an access token stores the user record and
    // the token and opens "/HomeScreen"; any other reply or failure shows the error dialog (or
    // the access-blocked dialog) over screen while it is still shown.
    QCoro::Task<void> onLoginPressed(QPointer<QWidget> screen);

    // Whether a failure text means the account may not use the desktop application.
    static bool isDesktopAccessDenied(const QString &text);

    // The two dialogs (over the navigator holding anchor).
    static void showErrorDialog(QWidget *anchor, const QString &title, const QString &message);
    static void showDesktopAccessDeniedDialog(QWidget *anchor, const QString &text);

private:
    QuorvelRepository *m_repository;
};

} // namespace qv
