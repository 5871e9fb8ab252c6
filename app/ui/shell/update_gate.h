#pragma once

#include "data/update/update_info.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace qv {

class UpdateService;

// The red screen that replaces the main window's content while the running version is below
// the manifest's minimum. Its one button opens the installer in the browser.
class ForcedUpdateModal : public QWidget
{
    Q_OBJECT

public:
    explicit ForcedUpdateModal(const UpdateInfo &info, QWidget *parent = nullptr);
    const UpdateInfo &info() const { return m_info; }
    QString messageText() const;
    void pressUpdate();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    UpdateInfo m_info;
    QLabel *m_message;
};

// The amber bar along the bottom edge of the main window when a newer version exists. It reads
// the snooze when first shown and after "Mais tarde"; while snoozed it draws nothing.
class SoftUpdateBanner : public QWidget
{
    Q_OBJECT

public:
    SoftUpdateBanner(const UpdateInfo &info, std::function<void(std::function<void()> done)> snooze, QWidget *parent = nullptr);

    void setInfo(const UpdateInfo &info);
    const UpdateInfo &info() const { return m_info; }
    // Unset until first read.
    std::optional<bool> snoozed() const { return m_snoozed; }
    QString text() const;
    // The room the banner takes: the bar's height, 0 while snoozed.
    int barHeight() const;
    void pressUpdate();
    void pressLater();

Q_SIGNALS:
    void snoozeRead();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void readSnooze();

    UpdateInfo m_info;
    std::function<void(std::function<void()>)> m_snooze;
    std::optional<bool> m_snoozed;
    QLabel *m_text;
    QWidget *m_bar;
};

// Sits between the main window's menu bar and the rest of it and decides, at every change of
// UpdateService::info(), what the window shows: the content; the content with the banner over
// its bottom edge; or, while an update is forced, the forced screen instead of the content
// (which is destroyed, and built anew when the forced state ends).
class UpdateGate : public QWidget
{
    Q_OBJECT

public:
    UpdateGate(std::function<QWidget *()> buildContent, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    ForcedUpdateModal *forcedScreen() const { return m_forced; }
    SoftUpdateBanner *banner() const { return m_banner; }

Q_SIGNALS:
    // The content was destroyed or built anew.
    void contentChanged(QWidget *content);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void decide();
    void placeBanner();
    void snoozeThenRebuild(std::function<void()> done);

    std::function<QWidget *()> m_build;
    QPointer<UpdateService> m_service;
    QPointer<QWidget> m_content;
    QPointer<ForcedUpdateModal> m_forced;
    QPointer<SoftUpdateBanner> m_banner;
};

} // namespace qv
