#pragma once

#include "utils/text_style.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace qv {

// A floating notice ("toast") shown over the window.
struct FloatingNotice
{
    QString title;
    QString message;
    TextStyle titleStyle;
    TextStyle messageStyle;
    QColor background;
    int durationMs = 3000;
    bool atBottom = true;
};

// A snack bar at the bottom of the page that holds a given view, optionally with one action.
struct SnackBarNotice
{
    QString message;
    TextStyle style;
    QColor background;
    QString actionLabel;
    std::function<void()> action;
    int durationMs = 4000;
    bool persistent = false;
};

using NoticeId = quint64;

// What the core needs of the interface to show notices; the application frame implements it.
// Without one, notices are dropped.
class UiNotices
{
public:
    virtual ~UiNotices() = default;
    virtual bool isFloatingNoticeShown() const = 0;
    virtual void closeFloatingNotice() = 0;
    virtual void cancelAllFloatingNotices() = 0;
    virtual NoticeId showFloatingNotice(const FloatingNotice &notice) = 0;
    virtual void clearSnackBars(QObject *context) = 0;
    virtual void showSnackBar(QObject *context, const SnackBarNotice &notice) = 0;

    static UiNotices *current();
    static void setCurrent(UiNotices *notices);
};

} // namespace qv
