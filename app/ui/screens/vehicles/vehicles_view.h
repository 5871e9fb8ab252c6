#pragma once

#include "data/local/vehicles_types.h"
#include "ui/screens/parts/offline_search_screen.h"

#include <QCoroTask>
#include <QMap>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace qv {

class AutoField;
class StateChip;
class QvFoldingScroll;
class VehicleResultsGrid;

// The offline vehicles search over the local copy: free text, plate, VIN and ID with one
// 400 ms delay after the operator's last edit, the three process-state chip groups, the
// with-parts switch, the make/model/variant and park/shelf cascades and up to 200 results as
// cards. A card opens the vehicle's detail in place of the list, keeping filters and results.
// While the local store is not ready it shows the panel that runs the first full
// synchronisation.
class VehiclesView : public OfflineSearchScreen
{
    Q_OBJECT

public:
    static constexpr int kLimit = 200;
    // The least height the results keep under the filters before the filters scroll with them.
    static constexpr int kResultsRoom = 300;

    explicit VehiclesView(QWidget *parent = nullptr);

    // State, as the screen holds it.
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
    // The filters and the results under the header, which scroll as one when the view is low.
    QvFoldingScroll *scrollArea() const { return m_scroll; }
    VehicleResultsGrid *grid() const { return m_vehicleGrid; }
    QString errorText() const;
    AutoField *filterField(int index) const; // 0..4: make, models, variant, park, shelf
    QString filterRowKey() const;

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
    QCoro::Task<void> refresh() override;

private:
    void redraw() override;
    bool hasRows() const override { return !m_rows.isEmpty(); }
    void redrawChips();
    void rebuildFiltersIfNeeded();
    void buildFilters();
    QList<int> &groupSet(const QString &group);
    QWidget *buildHeader();
    QWidget *buildTextRow();
    QWidget *buildStateGroups();
    QWidget *buildEmpty();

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
    std::optional<VehiclesQuery> m_lastQuery;

    QvFoldingScroll *m_scroll;
    QWidget *m_filters;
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
    VehicleResultsGrid *m_vehicleGrid;
};

} // namespace qv
