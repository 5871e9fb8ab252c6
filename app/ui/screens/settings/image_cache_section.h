#pragma once

#include "data/images/image_cache_progress.h"
#include "data/images/image_cache_service.h"
#include "ui/screens/settings/settings_panel.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace qv {

class StatChip;
class CacheProgressStrip;

// Panel 5 of the settings screen: the offline photo cache. The switches, the folder, the
// statistics and the manual jobs (download now with a summary notice, cleanup, delete all,
// stop); it follows the service's published progress while a job runs.
class ImageCacheSection : public SettingsPanel
{
    Q_OBJECT

public:
    explicit ImageCacheSection(ImageCacheService *service, QWidget *parent = nullptr);
    ~ImageCacheSection() override;

    // Size text of a byte count ("1.5 KB", "100 KB", "1024 TB").
    static QString bytesText(qint64 bytes);
    // The notice after "Descarregar agora", from the new statistics, the resolver's pending
    // count and the run's final progress (a refused or failed run shows its own text).
    static QString downloadSummary(const ImageCacheStats &stats, int pending, const ImageCacheProgress &progress);

    bool isLoading() const { return m_loading; }
    PrefRow *enabledRow() const { return m_enabledRow; }
    PrefRow *autoSyncRow() const { return m_autoRow; }
    QWidget *details() const { return m_details; }
    QLabel *folderLabel() const { return m_folderLabel; }
    QWidget *progressStrip() const;
    // The chips' value texts (files, coverage, size, parts, vehicles) and the files sub-line.
    QStringList statValues() const;
    QStringList statLabels() const;
    QString filesSubLine() const;
    QPushButton *button(const QString &key) const;
    QToolButton *stopButton() const;
    // The last summary notice text (also shown as a floating notice).
    QString lastSummary() const { return m_lastSummary; }
    // The last notice of photos that could not be stored (disk full, folder not writable).
    QString lastProblemNotice() const { return m_lastProblemNotice; }

    QCoro::Task<void> bootstrap();
    QCoro::Task<void> refreshStats();
    QCoro::Task<void> toggleEnabled(bool on);
    QCoro::Task<void> toggleAutoSync(bool on);
    QCoro::Task<void> pickFolder();
    QCoro::Task<void> resetFolder();
    QCoro::Task<void> onDownloadTap();
    QCoro::Task<void> deleteAll();
    void openFolder();

private:
    static QString downloadCounts(const ImageCacheStats &stats, int pending, const ImageCacheProgress &progress);
    void onProgress(const ImageCacheProgress &progress);
    void refresh();
    void showNotice(const QString &text, int ms);

    QPointer<ImageCacheService> m_service;
    bool m_loading = true;
    bool m_enabled = false;
    bool m_autoSync = true;
    QString m_folder;
    std::optional<ImageCacheStats> m_stats;
    QString m_lastSummary;
    QString m_lastProblemNotice;
    PhotoWriteProblem m_toldProblem = PhotoWriteProblem::none;

    QWidget *m_spinner = nullptr;
    QWidget *m_stripGap = nullptr;
    PrefRow *m_enabledRow = nullptr;
    QWidget *m_details = nullptr;
    PrefRow *m_autoRow = nullptr;
    QLabel *m_folderLabel = nullptr;
    QWidget *m_statsBlock = nullptr;
    QList<StatChip *> m_chips;
    CacheProgressStrip *m_strip = nullptr;
};

} // namespace qv
