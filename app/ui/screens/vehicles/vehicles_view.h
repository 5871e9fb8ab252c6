#pragma once

#include "data/local/latest_query.h"
#include "data/local/vehicles_types.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace qv {

class AutoField;
class StateChip;
class SyncService;
class SyncStatus;
class VehicleResultsGrid;

// The offline vehicles search over the local copy: free text, plate, VIN and ID with one
// 400 ms delay after the operator's last edit, the three process-state chip groups, the
// with-parts switch, the make/model/variant and park/shelf cascades and up to 200 results as
// cards. A card opens the vehicle's detail in place of the list, keeping filters and results.
// While the local store is not ready it shows the panel that runs the first full
// synchronisation.
class VehiclesView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDebounceMs = 400;
    static constexpr int kLimit = 200;

    explicit VehiclesView(QWidget *parent = nullptr);

    // State, as the screen holds it.
    bool isReady() const { return m_ready; }
    bool isLoading() const { return m_loading; }
    const QList<VehicleRow> &rows() const { return m_rows; }
    qint64 total() const { return m_total; }
    VehicleStateCounts counts() const { return m_counts; }
    std::optional<qint64> openVid() const { return m_openVid; }
    std::optional<QString> make() const { return m_make; }
    QStringList models() const { return m_models; }
    std::optional<QString> variant() const { return m_variant; }
    std::optional<QString> park() const { return m_park; }
    std::optional<QString> shelf() const { return m_shelf; }
    QList<int> states(const QString &group) const;
    bool withParts() const { return m_withParts; }
    bool anyFilterActive() const;
    // The query the screen would run now, and the last one it ran.
    VehiclesQuery buildQuery() const;
    std::optional<VehiclesQuery> lastQuery() const { return m_lastQuery; }
    int queriesStarted() const { return m_queries; }
    // Queries whose answer was shown (an overtaken query's answer is not).
    int resultsApplied() const { return m_applied; }
    QString lastError() const { return m_error; }

    // Views (tests and screenshots).
    QLineEdit *searchField() const { return m_search; }
    QLineEdit *plateField() const { return m_plate; }
    QLineEdit *vinField() const { return m_vin; }
    QLineEdit *idField() const { return m_id; }
    QString countLineText() const;
    // A group's chip texts with their counts ("Todos 12", "Em Parque 5", …) and selection.
    QStringList stateChipTexts(const QString &group) const;
    QList<bool> stateChipSelected(const QString &group) const;
    StateChip *stateChip(const QString &group, int code) const;
    StateChip *withPartsChip() const { return m_withPartsChip; }
    QToolButton *clearAllButton() const { return m_clearAll; }
    QWidget *notReadyPanel() const { return m_notReady; }
    QWidget *searchPage() const { return m_searchPage; }
    QWidget *detailPage() const { return m_detail; }
    VehicleResultsGrid *grid() const { return m_grid; }
    bool showsEmptyPanel() const;
    bool showsSpinner() const;
    bool showsError() const;
    QString errorText() const;
    AutoField *filterField(int index) const; // 0..4: make, models, variant, park, shelf
    QString filterRowKey() const;
    QTimer *debounceTimer() const { return m_debounce; }

    // Operations of the screen.
    void setMake(std::optional<QString> make);
    void addModel(const QString &model);
    void removeModel(const QString &model);
    void setVariant(std::optional<QString> variant);
    void setPark(std::optional<QString> park);
    void setShelf(std::optional<QString> shelf);
    void toggleState(const QString &group, int code);
    void toggleWithParts();
    void clearAll();
    void openVehicle(qint64 vid);
    void closeVehicle();
    QCoro::Task<void> refresh();
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> syncNow();

private:
    void onTextChanged();
    void onSyncStatus(const SyncStatus &status);
    void changed();
    void redraw();
    void redrawChips();
    void rebuildFiltersIfNeeded();
    void buildFilters();
    void showResults();
    QList<int> &groupSet(const QString &group);
    QWidget *buildHeader();
    QWidget *buildTextRow();
    QWidget *buildStateGroups();
    QWidget *buildNotReady();
    QWidget *buildEmpty();

    QPointer<SyncService> m_sync;
    QTimer *m_debounce;
    std::optional<QString> m_make;
    QStringList m_models;
    std::optional<QString> m_variant;
    std::optional<QString> m_park;
    std::optional<QString> m_shelf;
    QList<int> m_inv{1};
    QList<int> m_dep;
    QList<int> m_dis;
    bool m_withParts = false;
    std::optional<qint64> m_openVid;
    QList<VehicleRow> m_rows;
    qint64 m_total = 0;
    VehicleStateCounts m_counts;
    bool m_loading = false;
    bool m_ready = false;
    QString m_error;
    std::optional<VehiclesQuery> m_lastQuery;
    int m_queries = 0;
    int m_applied = 0;
    LatestQuery m_latest;

    QStackedWidget *m_pages;
    QWidget *m_notReady;
    QWidget *m_searchPage;
    QWidget *m_detail = nullptr;
    QLabel *m_countLine;
    QLineEdit *m_search;
    QLineEdit *m_plate;
    QLineEdit *m_vin;
    QLineEdit *m_id;
    QMap<QString, QList<StateChip *>> m_chips; // by group, codes 0..3
    StateChip *m_withPartsChip;
    QWidget *m_filterRow;
    QString m_filterKey;
    QList<AutoField *> m_fields;
    QToolButton *m_clearAll;
    QStackedWidget *m_results;
    QWidget *m_spinner;
    VehicleResultsGrid *m_grid;
    QWidget *m_empty;
    QWidget *m_errorPanel;
    QLabel *m_errorText;
};

} // namespace qv
