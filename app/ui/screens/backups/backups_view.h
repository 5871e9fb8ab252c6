#pragma once

#include "data/export/export_types.h"
#include "data/sync/sync_status.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QScrollArea;

namespace qv {

class ExportService;
class SyncService;

namespace backups {
class ErrorBanner;
class ExportCard;
class MiniStat;
class Panel;
class RunBar;
class FilledButton;
class SmallButton;
} // namespace backups

// The screen of the backups tab: the local-cache card (counts, last synchronisation, running
// synchronisation or its buttons, the last error) and the export card (feature switch, folder,
// retention, schedule, the running export or "Exportar agora", history). Opening it makes the
// local store ready. Its texts are fixed Portuguese texts.
class BackupsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSideBySideAbove = 980;

    explicit BackupsView(QWidget *parent = nullptr);
    ~BackupsView() override;

    // The screen's state.
    // Nothing while the rows were not counted (a count that failed is not zero rows).
    std::optional<qint64> partsCount() const { return m_parts; }
    std::optional<qint64> vehiclesCount() const { return m_vehicles; }
    QString currentFolder() const { return m_folder; }
    bool exportEnabled() const { return m_exportEnabled; }
    QList<ExportRecord> exportHistory() const { return m_history; }
    int keepCount() const { return m_keep; }
    ExportSchedule schedule() const { return m_schedule; }
    // True once the first _refreshAll stored its values.
    bool isLoaded() const { return m_loaded; }

    // Width available to the cards, and whether they stand side by side.
    int contentWidth() const;
    bool sideBySide() const { return m_sideBySide; }

    backups::Panel *syncCard() const { return m_syncCard; }
    backups::MiniStat *partsStat() const { return m_partsStat; }
    backups::MiniStat *vehiclesStat() const { return m_vehiclesStat; }
    backups::MiniStat *lastSyncStat() const { return m_lastStat; }
    QWidget *syncRunningForm() const { return m_syncRunForm; }
    backups::RunBar *syncBar() const { return m_syncBar; }
    QLabel *syncRunText() const { return m_syncRunText; }
    QWidget *syncButtons() const { return m_syncButtons; }
    backups::FilledButton *syncNowButton() const { return m_syncNow; }
    backups::SmallButton *fullSyncButton() const { return m_fullSync; }
    backups::ErrorBanner *errorBanner() const { return m_error; }
    backups::ExportCard *exportCard() const { return m_exportCard; }

    // The routines (the buttons call them).
    QCoro::Task<void> refreshAll();
    QCoro::Task<void> syncNow(bool full = false);
    QCoro::Task<void> toggleExportEnabled(bool on);
    QCoro::Task<void> changeFolder();
    void resetFolder();
    void openCurrentFolder();
    void exportNow();
    QCoro::Task<void> changeKeepCount(int n);
    QCoro::Task<void> saveSchedule(ExportSchedule s);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> refreshCounts();
    QCoro::Task<void> reloadHistory();
    QCoro::Task<void> runExport(QString folder);
    void onSyncChange();
    void onExportProgress(const ExportProgress &progress);
    void redraw();
    void placeCards();

    SyncService *m_syncService;
    ExportService *m_exportService;
    std::optional<qint64> m_parts;
    std::optional<qint64> m_vehicles;
    QString m_folder;
    bool m_exportEnabled = true;
    QList<ExportRecord> m_history;
    int m_keep = 10;
    ExportSchedule m_schedule;
    bool m_loaded = false;
    bool m_sideBySide = false;

    QScrollArea *m_scroll;
    QWidget *m_content;
    QGridLayout *m_grid;
    backups::Panel *m_syncCard;
    backups::MiniStat *m_partsStat;
    backups::MiniStat *m_vehiclesStat;
    backups::MiniStat *m_lastStat;
    QWidget *m_syncRunForm;
    backups::RunBar *m_syncBar;
    QLabel *m_syncRunText;
    QWidget *m_syncButtons;
    backups::FilledButton *m_syncNow;
    backups::SmallButton *m_fullSync;
    backups::ErrorBanner *m_error;
    backups::ExportCard *m_exportCard;
};

} // namespace qv
