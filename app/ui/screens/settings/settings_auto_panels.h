#pragma once

#include "ui/screens/settings/settings_panel.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

class QComboBox;
class QWidget;

namespace qv {

class QvStatusDot;
class QvSwitch;
class SettingsChip;
class SyncService;

// One choice of the automatic-printing interval.
struct AutoPrintIntervalOption
{
    int seconds;
    QString label;
    QString hint;
};
const QList<AutoPrintIntervalOption> &autoPrintIntervalOptions();
// The option nearest to wanted seconds; a tie goes to the larger option.
int nearestAutoPrintOption(qint64 wanted);

// The automatic-printing card: the switch and interval of the print-queue controller's own
// printing. Filled from "auto_print_enabled" / "auto_print_interval_s" and the signed-in
// user's print_ping_time (read from the secure store when the controller holds no user
// yet); each change stores both and re-arms the controller's timers.
class AutoPrintCard : public SettingsPanel
{
    Q_OBJECT

public:
    explicit AutoPrintCard(QWidget *parent = nullptr);

    bool enabled() const { return m_enabled; }
    int intervalSeconds() const { return m_interval; }
    bool isLoaded() const { return m_loaded; }
    QvSwitch *enabledSwitch() const { return m_switch; }
    QComboBox *intervalCombo() const { return m_combo; }
    QWidget *intervalBlock() const { return m_block; }
    QString statusText() const;

    // The operator's changes.
    void setEnabledByOperator(bool on);
    void pickInterval(int seconds);

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> bootstrap();
    void apply(qint64 ping);
    void render();
    void persist();

    bool m_enabled = false;
    int m_interval = 30;
    bool m_loaded = false;
    QvSwitch *m_switch;
    QComboBox *m_combo;
    QWidget *m_block;
    QvStatusDot *m_on;
    QvStatusDot *m_off;
};

// "Desligada", "A cada N min", "A cada 1 hora", "A cada N horas" (in the interface language).
QString autoSyncLabel(int minutes);

// The automatic-sync section: seven interval chips on SyncService's auto-sync minutes.
class AutoSyncSection : public SettingsPanel
{
    Q_OBJECT

public:
    static const QList<int> &choices();

    explicit AutoSyncSection(QWidget *parent = nullptr);

    int minutes() const { return m_minutes; }
    bool isLoading() const { return m_loading; }
    QList<SettingsChip *> chips() const { return m_chips; }
    QString statusText() const;
    void save(int minutes);

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> store(int minutes);
    void render();

    QPointer<SyncService> m_service;
    int m_minutes = 15;
    bool m_loading = true;
    QWidget *m_spinner;
    QWidget *m_chipRow;
    QList<SettingsChip *> m_chips;
    QvStatusDot *m_on;
    QvStatusDot *m_off;
};

} // namespace qv
