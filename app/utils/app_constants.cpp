/*
 * Fills in notices with fixed styling and hands them to the UiNotices registered through
 * setCurrent; with none registered, nothing is shown. Both calls clear earlier notices of their
 * kind first. The registered pointer is borrowed: nothing here deletes it.
 */
#include "utils/app_constants.h"

namespace qv {

namespace {
UiNotices *g_notices = nullptr;
} // namespace

UiNotices *UiNotices::current() { return g_notices; }
void UiNotices::setCurrent(UiNotices *notices) { g_notices = notices; }

NavigatorKey &AppConstants::navigatorKey()
{
    // The root starts null, and its QPointer becomes null again when the root object is destroyed.
    static NavigatorKey key;
    return key;
}

NoticeId AppConstants::showGetSnackBar(const QString &message)
{
    UiNotices *ui = UiNotices::current();
    if (!ui)
        return 0;
    ui->closeFloatingNotice();
    // If a notice is still reported as shown after the close, all of them are cancelled before the
    // new one goes up.
    if (ui->isFloatingNoticeShown())
        ui->cancelAllFloatingNotices();
    FloatingNotice notice;
    notice.title = QStringLiteral("Hold Up!");
    notice.message = message;
    notice.titleStyle = styleMedium1().copyWith(12, QColor(Qt::white));
    notice.messageStyle = styleMedium1().copyWith(10, QColor(Qt::white));
    notice.background = QColor(Qt::red);
    notice.durationMs = 3000;
    notice.atBottom = true;
    return ui->showFloatingNotice(notice);
}

void AppConstants::showSnackBar(const QString &message, QObject *context, std::function<void()> retry)
{
    UiNotices *ui = UiNotices::current();
    if (!ui)
        return;
    ui->clearSnackBars(context);
    // An exact, case-sensitive match: a longer message containing the word is still shown.
    if (message == u"Unauthorized")
        return;
    SnackBarNotice notice;
    notice.message = message;
    notice.style = styleMedium1().copyWith(15, QColor(Qt::white));
    notice.background = QColor(Qt::black);
    notice.actionLabel = QStringLiteral("Retry");
    notice.action = std::move(retry);
    // One hour, 3,600,000 ms.
    notice.durationMs = 3600 * 1000;
    notice.persistent = true;
    ui->showSnackBar(context, notice);
}

} // namespace qv
