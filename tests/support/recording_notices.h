#pragma once

#include "utils/ui_notices.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

// A notice surface that keeps what it is asked to show, for tests that install it with
// UiNotices::setCurrent. isFloatingNoticeShown answers floatingShown, which a test sets.
class RecordingNotices final : public UiNotices
{
public:
    QList<FloatingNotice> floating;
    QList<SnackBarNotice> snackBars;
    // The message of every floating notice and snack bar, in the order shown.
    QStringList messages;
    // The calls in order: "floating", "snack", "close", "cancelAll", "clearSnacks".
    QStringList calls;
    bool floatingShown = false;

    QStringList floatingMessages() const
    {
        QStringList out;
        for (const FloatingNotice &n : floating)
            out << n.message;
        return out;
    }

    void clear()
    {
        floating.clear();
        snackBars.clear();
        messages.clear();
        calls.clear();
    }

    bool isFloatingNoticeShown() const override { return floatingShown; }
    void closeFloatingNotice() override { calls << QStringLiteral("close"); }
    void cancelAllFloatingNotices() override
    {
        calls << QStringLiteral("cancelAll");
        floatingShown = false;
    }
    NoticeId showFloatingNotice(const FloatingNotice &n) override
    {
        calls << QStringLiteral("floating");
        floating.append(n);
        messages.append(n.message);
        return NoticeId(floating.size());
    }
    void clearSnackBars(QObject *) override { calls << QStringLiteral("clearSnacks"); }
    void showSnackBar(QObject *, const SnackBarNotice &n) override
    {
        calls << QStringLiteral("snack");
        snackBars.append(n);
        messages.append(n.message);
    }
};

} // namespace qv
