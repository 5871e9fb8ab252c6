#pragma once

#include "utils/ui_notices.h"

#include <QPointer>
#include <QWidget>

namespace qv {

class Navigator;

// The floating notices and snack bars of the application, drawn over the root navigator
// (above every route and dialog). They never take the input of what lies below them except
// where they are drawn.
class FrameNotices final : public UiNotices
{
public:
    static FrameNotices &instance();
    // Shows notices over navigator and makes this the interface the core's notices go to.
    static void install(Navigator *navigator);

    bool isFloatingNoticeShown() const override;
    void closeFloatingNotice() override;
    void cancelAllFloatingNotices() override;
    NoticeId showFloatingNotice(const FloatingNotice &notice) override;
    void clearSnackBars(QObject *context) override;
    void showSnackBar(QObject *context, const SnackBarNotice &notice) override;

    // Places the notices shown: the snack bar at the bottom, a floating notice above it.
    void restack();

    // What is on screen now (tests).
    QWidget *floatingNotice() const { return m_floating; }
    QWidget *snackBar() const { return m_snackBar; }

private:
    QPointer<Navigator> m_navigator;
    QPointer<QWidget> m_floating;
    QPointer<QWidget> m_snackBar;
    NoticeId m_nextId = 1;
};

} // namespace qv
