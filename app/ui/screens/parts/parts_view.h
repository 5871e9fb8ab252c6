#pragma once

#include "data/local/parts_types.h"
#include "ui/screens/parts/offline_search_screen.h"
#include "ui/screens/parts/parts_filter_state.h"

#include <QCoroTask>
#include <QMap>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace qv {

class AutoField;
class FlowLayout;
class PartResultsGrid;
class QvFoldingScroll;

// The offline parts search over the local copy: free text and ID with a 400 ms delay after
// the operator's last edit, availability chips, the cascading filters, five orders, the
// active-filter chips and up to 200 results as cards. While the local store is not ready it
// shows the panel that runs the first full synchronisation.
class PartsView : public OfflineSearchScreen
{
    Q_OBJECT

public:
    static constexpr int kLimit = 200;
    // The least height the results keep under the filters before the filters scroll with them.
    static constexpr int kResultsRoom = 340;

    explicit PartsView(QWidget *parent = nullptr);

    // State, as the screen holds it.
    QList<int> availability() const { return m_filters.availability(); }
    PartsSort sort() const { return m_filters.sort(); }
    const QList<PartRow> &rows() const { return m_rows; }
    qint64 total() const { return m_total; }
    QMap<int, qint64> counts() const { return m_counts; }
    std::optional<qint64> openSid() const { return m_openSid; }
    std::optional<QString> make() const { return m_filters.make(); }
    QStringList models() const { return m_filters.models(); }
    std::optional<QString> variant() const { return m_filters.variant(); }
    QStringList partNames() const { return m_filters.partNames(); }
    std::optional<QString> reference() const { return m_filters.reference(); }
    std::optional<QString> location() const { return m_filters.location(); }
    // The query the screen would run now, and the last one it ran.
    PartsQuery buildQuery() const;
    std::optional<PartsQuery> lastQuery() const { return m_lastQuery; }

    // Views (tests and screenshots).
    QLineEdit *searchField() const { return m_search; }
    QLineEdit *idField() const { return m_id; }
    QToolButton *idClearButton() const { return m_idClear; }
    QComboBox *sortBox() const { return m_sortBox; }
    // The filters and the results under the header, which scroll as one when the view is low.
    QvFoldingScroll *scrollArea() const { return m_scroll; }
    QString countLineText() const;
    QStringList activeChipTexts() const;
    // The chip texts with their counts ("Disponível 12"), in chip order (0..4).
    QStringList stateChipTexts() const;
    QList<bool> stateChipSelected() const;
    PartResultsGrid *grid() const { return m_partGrid; }
    AutoField *filterField(int index) const; // 0..5 in row order
    QString filterRowKey() const { return m_filters.filterRowKey(); }

    // Operations of the screen.
    void setMake(std::optional<QString> make);
    void addModel(const QString &model);
    void removeModel(const QString &model);
    void setVariant(std::optional<QString> variant);
    void addPartName(const QString &name);
    void removePartName(const QString &name);
    void setReference(std::optional<QString> reference);
    void setLocation(std::optional<QString> location);
    void clearAllFilters();
    void clickStateChip(int code);
    void chooseSort(PartsSort sort);
    // The close button of the active chip at index (in activeChipTexts order).
    void closeActiveChip(int index);
    void openPart(qint64 sid);
    void closePart();
    QCoro::Task<void> refresh() override;

private:
    void redraw() override;
    bool hasRows() const override { return !m_rows.isEmpty(); }
    void redrawChips();
    void redrawActiveChips();
    void rebuildFiltersIfNeeded();
    void buildFilters();
    QWidget *buildHeader();
    QWidget *buildSearchRow();

    PartsFilterState m_filters;
    std::optional<qint64> m_openSid;
    QList<PartRow> m_rows;
    qint64 m_total = 0;
    QMap<int, qint64> m_counts{{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    std::optional<PartsQuery> m_lastQuery;

    QLabel *m_countLine;
    QLineEdit *m_search;
    QLineEdit *m_id;
    QToolButton *m_idClear;
    QvFoldingScroll *m_scroll;
    QComboBox *m_sortBox;
    QList<QWidget *> m_stateChips;
    QWidget *m_filterRow;
    QString m_filterKey;
    QList<AutoField *> m_fields;
    QWidget *m_activeRow;
    FlowLayout *m_activeLayout;
    QList<QPair<QString, std::function<void()>>> m_activeChips;
    PartResultsGrid *m_partGrid;
};

} // namespace qv
