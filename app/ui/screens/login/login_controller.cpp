/*
 * Signs the operator in and reports why when that fails. onLoginPressed() posts the form through
 * the repository, decodes the reply into a LoginModel and, for status 200 with an access token,
 * stores the user and token before moving to the home screen. Other replies end in an error
 * dialog, and exceptions are turned into text that selects either the access-blocked dialog or the
 * ordinary one. The screen and controller are held by guarded pointers because either may
 * disappear during a wait.
 */
#include "ui/screens/login/login_controller.h"

#include "data/network/endpoints.h"
#include "data/network/login_model.h"
#include "data/network/translate_api_message.h"
#include "data/repository/quorvel_repository.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "route/navigator.h"
#include "sp_util.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_icons.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"
#include "ui/dialogs/qv_dialog.h"
#include "utils/off_thread.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"
#include "utils/shown_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace qv {

namespace {

// False for a destroyed or hidden screen, so a late result does not open a dialog over whatever
// replaced it.
bool stillShown(const QPointer<QWidget> &screen) { return screen && screen->isVisible(); }

// The reply decoded as any JSON value (the literal null included); throws the decoder's error.
QJsonValue decodeReply(const QString &reply)
{
    const QByteArray utf8 = reply.toUtf8();
    QJsonParseError error{};
    // The parser expects an array or object at the top level, so the reply is wrapped in one: null
    // becomes [null] and is unwrapped at the end. An empty reply gives no elements and "1,2" gives
    // two, which is why the size must be exactly 1.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + utf8 + "\n]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        // The added bracket shifts offsets by one, so offset 5 in the wrapped text is the fifth
        // byte of the reply. The clamp keeps the position within reach of the reply: at most 11
        // for 10 bytes.
        const int at = std::clamp(error.offset, 1, int(utf8.size()) + 1);
        throw std::runtime_error(
            QStringLiteral("FormatException: %1 (at character %2)")
                .arg(error.error != QJsonParseError::NoError ? error.errorString() : u"Unexpected character"_qs)
                .arg(at)
                .toStdString());
    }
    return doc.array().first();
}

// The sign-in reply read as a LoginModel; nothing for the JSON literal null. Throws the
// decoder's error, and for a reply that is not an object.
std::optional<LoginModel> readLoginReply(const QString &reply)
{
    // Works from its argument alone, so it can run on the worker as well as on the event loop.
    const QJsonValue decoded = decodeReply(reply);
    if (decoded.isNull())
        return std::nullopt;
    if (!decoded.isObject())
        throw std::runtime_error("the reply is not a JSON object");
    return LoginModel::fromJson(decoded.toObject());
}

} // namespace

LoginController::LoginController(QObject *parent) : BaseController(parent), m_repository(getIt().find<QuorvelRepository>()) {}

bool LoginController::isDesktopAccessDenied(const QString &text)
{
    // Lowercased once, so the markers below must be written in lower case to match.
    const QString lower = text.toLower();
    return lower.contains(u"desktop_access_disabled") || lower.contains(u"acesso à aplicação desktop")
        || lower.contains(u"aplicação desktop qv software");
}

void LoginController::showErrorDialog(QWidget *anchor, const QString &title, const QString &message)
{
    // The qualifier is needed: an unqualified call would find this method again and recurse
    // without end.
    qv::showErrorDialog(anchor, title, message);
}

void LoginController::showDesktopAccessDeniedDialog(QWidget *anchor, const QString &text)
{
    auto *icon = new PlainLabel;
    icon->setPixmap(qvIcon(QvIconKind::lock, QvColors::purple, 22).pixmap(22, 22));
    auto *dialog = new QvDialog(trKey(u"login.access_blocked.title"_qs), icon, 16);
    dialog->setObjectName(u"qv_access_blocked_dialog"_qs);
    // A server text is shown when there is one, otherwise the translated default.
    auto *message = new WrapLabel(text.isEmpty() ? trKey(u"login.access_blocked.message"_qs) : shownTextNoted(text, u"ui"_qs));
    message->setObjectName(u"qv_dialog_message"_qs);
    QvTextStyle{14, 500, 0, 1.4, QvColors::text}.applyTo(message);
    dialog->contentLayout()->addWidget(message);
    dialog->contentLayout()->addSpacing(12);
    auto *hint = new PlainLabel(trKey(u"login.access_blocked.hint"_qs));
    hint->setObjectName(u"qv_access_blocked_hint"_qs);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFont(qvFont(12.5, 500));
    hint->setStyleSheet(u"QLabel { background: #F3F4F6; color: #374151; border-radius: 8px; padding: 12px; }"_qs);
    dialog->contentLayout()->addWidget(hint);
    dialog->addAction(trKey(u"common.ok"_qs));
    dialog->open(anchor);
}

// Apart from a thrown exception, each path inside the try block ends in co_return, so the code
// after it handles failures alone.
QCoro::Task<void> LoginController::onLoginPressed(QPointer<QWidget> screen)
{
    QPointer<LoginController> self(this);
    showLoader();
    QJsonObject body = Endpoints::getCommonParam();
    // The address loses surrounding spaces, but the password is sent exactly as entered, since
    // spaces can belong to it.
    body.insert(u"email"_qs, email.trimmed());
    body.insert(u"password"_qs, password);

    QString failure;
    try {
        if (!m_repository)
            throw std::runtime_error("the platform client is not registered");
        const QString reply = co_await m_repository->loginRequested(body);
        hideLoader();
        if (self)
            self->setPlaceHolderStatus();

        // A large reply is read on a worker: megabytes of JSON would hold the window.
        constexpr qsizetype kReadHereChars = 64 * 1024;
        std::optional<LoginModel> read;
        // The limit is inclusive: 65536 characters are read here, 65537 go to the worker.
        if (reply.size() > kReadHereChars) {
            // A named task: temporaries inside a co_await expression are not destroyed reliably.
            QCoro::Task<std::optional<LoginModel>> reading = offThread(
                std::function<std::optional<LoginModel>()>([reply] { return readLoginReply(reply); }));
            read = co_await std::move(reading);
        } else {
            read = readLoginReply(reply);
        }
        if (!read) {
            if (stillShown(screen))
                showErrorDialog(screen, trKey(u"login.err_title"_qs), trKey(u"login.err_invalid_response"_qs));
            co_return;
        }
        const LoginModel model = std::move(*read);
        if (model.status == 200) {
            // A missing data object and a missing token both become an empty string, handled by
            // the one check below.
            const QString token = model.data && model.data->accessToken ? *model.data->accessToken : QString();
            if (token.isEmpty()) {
                // Without an access token nothing could be signed in: a failed sign-in.
                if (stillShown(screen))
                    showErrorDialog(screen, trKey(u"login.err_title"_qs), trKey(u"login.err_invalid_response"_qs));
                co_return;
            }
            co_await setUser(model);
            // Read between the two writes so that an error left after storing the user is kept.
            // The token write supplies the error only if there was none, and only when it reports
            // false; an absent result does not count as failure.
            QString storeError = SpUtil::secureStoreError();
            const QString tokenKey = prefs::accessToken.name();
            const std::optional<bool> kept = co_await SpUtil::putString(tokenKey, token);
            if (kept == false && storeError.isEmpty())
                storeError = SpUtil::secureStoreError();
            // Navigation waits for both writes. The dialog that may follow has no anchor, because
            // the login screen has been left by then.
            if (Navigator *nav = Navigator::root())
                nav->offAllNamed(u"/HomeScreen"_qs);
            // Signed in for this run; the operator learns why the next start will not be.
            if (!storeError.isEmpty())
                qv::showErrorDialog(nullptr, trKey(u"login.err_title"_qs),
                                    trParams(u"login.err_secure_store"_qs, QHash<QString, QString>{{u"error"_qs, storeError}}));
            co_return;
        }
        QString text = model.message.value_or(QString());
        if (text.isEmpty()) {
            // A reply without a status is reported as "null" in the message.
            const QString status = model.status ? QString::number(*model.status) : u"null"_qs;
            text = trParams(u"login.err_failed_status"_qs, QHash<QString, QString>{{u"status"_qs, status}});
        }
        text = translateApiMessage(text);
        if (stillShown(screen))
            showErrorDialog(screen, trKey(u"login.err_title"_qs), text);
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Reached after an exception. If the reply had already arrived, for example when decoding
    // fails, this is the second hideLoader() call.
    hideLoader();
    if (self)
        self->setPlaceHolderStatus();
    if (!stillShown(screen))
        co_return;
    // Tested on the raw text, before translation could replace the markers it looks for.
    if (isDesktopAccessDenied(failure))
        showDesktopAccessDeniedDialog(screen, failure);
    else
        showErrorDialog(screen, trKey(u"login.err_title"_qs), translateApiMessage(failure));
}

} // namespace qv
