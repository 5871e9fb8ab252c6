#pragma once

#include "ui/design/qv_backdrop.h"
#include "ui/screens/login/login_controller.h"

#include <QCoroTask>
#include <QPointer>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace qv {

class GlassPanel;
class LangSwitcher;

class QvPrimaryButton;
class QvStatusDot;
class QvTextField;

// The view of "/LoginScreen": the backdrop with its two orbs; from 900 wide the hero (logo,
// wordmark, tagline, status dots) and the sign-in form side by side (6 : 5), below that the
// form alone in a scrolling column; the language switcher at the top right.
class LoginView : public QvBackdrop
{
    Q_OBJECT

public:
    explicit LoginView(QWidget *parent = nullptr);
    ~LoginView() override;

    LoginController *ctrl() const { return m_ctrl; }
    bool isBusy() const { return m_busy; }
    bool isWideLayout() const { return m_wide; }
    bool passwordShown() const { return m_passwordShown; }

    // Validates, then signs in unless a sign-in is already running (the button and Enter in
    // the password field).
    void submit();

    QvTextField *emailField() const { return m_email; }
    QvTextField *passwordField() const { return m_password; }
    QvPrimaryButton *submitButton() const { return m_submit; }
    QWidget *hero() const { return m_hero; }
    GlassPanel *form() const { return m_form; }
    LangSwitcher *langSwitcher() const { return m_lang; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *taglineLabel() const { return m_tagline; }
    QPushButton *forgotButton() const { return m_forgot; }
    QPushButton *signUpButton() const { return m_signUp; }
    QLabel *noAccountLabel() const { return m_noAccount; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHero();
    GlassPanel *buildForm();
    void relabel();
    // The "no account" text and the sign-up button side by side when both fit the form,
    // else one above the other (the text wrapping when it alone is too wide).
    void fitSignUpRow();
    void applyLayout();
    void setPasswordShown(bool shown);
    void takeFocus();
    bool validate();
    QCoro::Task<void> runSubmit();

    QPointer<LoginController> m_ctrl;
    bool m_busy = false;
    bool m_passwordShown = false;
    bool m_wide = false;
    bool m_layoutSet = false;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_widePage = nullptr;
    QVBoxLayout *m_wideFormHolder = nullptr;
    QScrollArea *m_narrowPage = nullptr;
    QVBoxLayout *m_narrowFormHolder = nullptr;

    QWidget *m_hero = nullptr;
    QLabel *m_tagline = nullptr;
    QvStatusDot *m_chipSync = nullptr;
    QvStatusDot *m_chipPrint = nullptr;
    GlassPanel *m_form = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_emailLabel = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QvTextField *m_email = nullptr;
    QvTextField *m_password = nullptr;
    QvPrimaryButton *m_submit = nullptr;
    QPushButton *m_forgot = nullptr;
    QLabel *m_noAccount = nullptr;
    QPushButton *m_signUp = nullptr;
    QBoxLayout *m_signUpRow = nullptr;
    LangSwitcher *m_lang = nullptr;
};

} // namespace qv
