#pragma once

#include "data/export/export_types.h"
#include "ui/screens/backups/backups_parts.h"

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace qv {
class QvDialog;
} // namespace qv

namespace qv::backups {

class RetentionSection;
class ScheduleSection;

// What the export card shows, read from the screen's state at each redraw.
struct ExportCardInput
{
    bool exportEnabled = true;
    QString currentFolder;
    bool running = false;
    ExportProgress progress;
    QList<ExportRecord> history;
    int keepCount = 10;
    ExportSchedule schedule;
};

// The screen's routines the card calls.
struct ExportCardActions
{
    std::function<void(bool)> toggleExportEnabled;
    Action changeFolder, resetFolder, openCurrentFolder, exportNow;
    std::function<void(int)> changeKeepCount;
    std::function<void(const ExportSchedule &)> saveSchedule;
    std::function<void(const QString &)> openRecord;
};

// One past export: its date, parts and size; a click (or its open button) opens the folder.
class ExportHistoryRow : public QFrame
{
    Q_OBJECT

public:
    ExportHistoryRow(const ExportRecord &record, std::function<void(const QString &)> open, QWidget *parent = nullptr);
    const ExportRecord &record() const { return m_record; }
    QString dateText() const;
    QString detailText() const;
    QToolButton *openButton() const { return m_open; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ExportRecord m_record;
    std::function<void(const QString &)> m_openFn;
    QLabel *m_date;
    QLabel *m_detail;
    QToolButton *m_open;
};

// "HISTÓRICO" and the rows newest first, or the empty box.
class HistoryTable : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryTable(QWidget *parent = nullptr);
    void setRecords(const QList<ExportRecord> &records, std::function<void(const QString &)> open);
    QList<ExportHistoryRow *> rows() const { return m_rows; }
    QLabel *emptyText() const { return m_empty; }

private:
    QFrame *m_emptyBox;
    QLabel *m_empty;
    QFrame *m_list;
    QList<ExportHistoryRow *> m_rows;
    QStringList m_shown;
    std::function<void(const QString &)> m_openFn;
};

// The export card: feature switch, folder box, retention and schedule sections, the run area
// and the history.
class ExportCard : public Panel
{
    Q_OBJECT

public:
    explicit ExportCard(QWidget *parent = nullptr);
    void setInput(const ExportCardInput &in, const ExportCardActions &actions);

    ToggleSwitch *featureSwitch() const { return m_switch; }
    QLabel *featureText() const { return m_featureText; }
    QLabel *folderText() const { return m_folder; }
    SmallButton *changeButton() const { return m_change; }
    SmallButton *resetButton() const { return m_reset; }
    SmallButton *viewButton() const { return m_view; }
    RetentionSection *retention() const { return m_retention; }
    ScheduleSection *schedule() const { return m_schedule; }
    QWidget *runningForm() const { return m_runForm; }
    RunBar *runBar() const { return m_bar; }
    QLabel *runText() const { return m_runText; }
    FilledButton *exportButton() const { return m_export; }
    HistoryTable *history() const { return m_history; }

private:
    ToggleSwitch *m_switch;
    QLabel *m_featureText;
    QLabel *m_folder;
    SmallButton *m_change;
    SmallButton *m_reset;
    SmallButton *m_view;
    RetentionSection *m_retention;
    ScheduleSection *m_schedule;
    QWidget *m_runForm;
    RunBar *m_bar;
    QLabel *m_runText;
    FilledButton *m_export;
    HistoryTable *m_history;
    std::function<void(bool)> m_toggle;
};

// "Confirmar pasta": answers the folder to export into (this one, or a different one chosen
// for this export only), or nothing when cancelled.
QvDialog *openPreflightDialog(QWidget *anchor, const QString &folder, std::function<void(std::optional<QString>)> answer);

} // namespace qv::backups
