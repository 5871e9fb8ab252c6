#pragma once

#include "data/local/parts_types.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace qv {

class ProgressView;
class VehiclePartsChip;

// The panel of the vehicle card that lists the parts dismantled from that vehicle, with its
// own filters and orders; a tap on a line hands the part's id to onOpen. The rows are read
// once, when the panel is first shown, and every filter, search and order works on them in
// memory.
class PartsOfVehicleSection : public QWidget
{
    Q_OBJECT

public:
    enum class SortMode { updatedDesc, nameAsc, priceDesc, priceAsc, qtyDesc };

    PartsOfVehicleSection(qint64 vid, std::function<void(qint64 sid)> onOpen, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    // The reason the lookup failed; empty while it has not.
    QString failure() const { return m_failure; }

    // The condition class of a condition name: 1 OEM, 2 aftermarket, 0 neither.
    static int conditionClass(const std::optional<QString> &cnm);
    // The price a line sorts by (p1, or p2 when p1 is exactly 0) and the one it shows.
    static double sortPrice(const PartRow &row);
    static double displayPrice(const PartRow &row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> load();
    void redraw();
    QList<int> visibleIndexes() const;
    bool hasActiveFilter() const;
    void toggleAvail(int code);
    void toggleCond(int code);
    void clearAll();
    void setSort(SortMode mode);
    void buildLines();
    QWidget *buildSearchField();
    QToolButton *buildSortButton();

    qint64 m_vid;
    std::function<void(qint64)> m_onOpen;
    bool m_started = false;
    bool m_loading = true;
    QString m_failure;
    QList<PartRow> m_rows;
    QList<QWidget *> m_lines; // one per row, in m_rows' order
    QSet<int> m_availability{1, 2, 3, 4};
    QSet<int> m_conditions;
    QString m_query;
    SortMode m_sort = SortMode::updatedDesc;
    QMap<int, int> m_availCounts;
    int m_oemCount = 0;
    int m_afterCount = 0;

    ProgressView *m_spinner = nullptr;
    QLabel *m_countPill = nullptr;
    QWidget *m_controls = nullptr;
    QWidget *m_searchBox = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_searchClear = nullptr;
    QToolButton *m_sortButton = nullptr;
    QMenu *m_sortMenu = nullptr;
    QMap<int, VehiclePartsChip *> m_availChips;
    VehiclePartsChip *m_oemChip = nullptr;
    VehiclePartsChip *m_afterChip = nullptr;
    QWidget *m_clearChip = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_noMatch = nullptr;
    QLabel *m_noMatchText = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_linesBox = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
};

// A filter chip of the panel: its label and a count badge, tinted with its colour while
// selected (the change fades over 120 ms).
class VehiclePartsChip : public QWidget
{
    Q_OBJECT

public:
    VehiclePartsChip(const QString &label, const QColor &color, std::function<void()> onTap, QWidget *parent = nullptr);
    void set(int count, bool selected);
    bool isSelected() const { return m_selected; }
    QString label() const;
    int count() const { return m_countValue; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restyle();

    QColor m_color;
    std::function<void()> m_onTap;
    QLabel *m_label;
    QLabel *m_count;
    bool m_selected = false;
    int m_countValue = 0;
    double m_tint = 0; // 0 unselected .. 1 selected
    QVariantAnimation *m_fade;
};

} // namespace qv
