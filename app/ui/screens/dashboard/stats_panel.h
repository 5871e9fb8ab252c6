#pragma once

#include "ui/shell/qv_tab.h"

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <optional>

class QTimer;

namespace qv {

class StatCell;
class SyncCell;
class SyncStatus;

// The live counters of the dashboard: parts and vehicles of the local copy, labels queued,
// unread notifications and the age of the last synchronisation. Services and controllers that
// are not registered leave their counter empty. Recounts every 30 s and at the end of each
// synchronisation step; one row from 720 px of width, two rows below.
class StatsPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 30000;
    static constexpr int kOneRowWidth = 720;

    explicit StatsPanel(QWidget *parent = nullptr);

    QCoro::Task<void> refreshCounts();
    bool isOneRow() const { return m_oneRow; }
    StatCell *partsCell() const { return m_parts; }
    StatCell *vehiclesCell() const { return m_vehicles; }
    StatCell *queuedCell() const { return m_queued; }
    StatCell *unreadCell() const { return m_unread; }
    SyncCell *syncCell() const { return m_sync; }
    QTimer *refreshTimer() const { return m_timer; }
    // Refreshes that have finished and stored their values (tests).
    int refreshesDone() const { return m_refreshes; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onSync(const SyncStatus &status);
    void go(QvTab tab);
    void relayout(bool oneRow);
    void drawSync();

    StatCell *m_parts;
    StatCell *m_vehicles;
    StatCell *m_queued;
    StatCell *m_unread;
    SyncCell *m_sync;
    QTimer *m_timer;
    std::optional<QDateTime> m_lastSync;
    bool m_oneRow = true;
    bool m_laidOut = false;
    bool m_relayoutQueued = false;
    int m_refreshes = 0;
    QList<QWidget *> m_separators;
};

} // namespace qv
