#pragma once

#include "data/local/vehicles_types.h"
#include "ui/screens/parts/part_detail_view.h"

#include <QColor>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace qv {

class PartDetailView;
class PartsOfVehicleSection;

namespace detail {

class Header;
class Section;
class TwoGroups;

// The three process states of a vehicle, as its status tiles show them.
enum class VehicleState { general, depollution, dismantling };

// "Despoluição", "Desmantelamento" or both for a process code; empty for any other code.
QString processLabel(std::optional<qint64> code);
// "N/A", "Esquerda" or "Direita" for a steering code; empty for any other code.
QString steeringLabel(std::optional<qint64> code);
// The colour of a status tile for a state code (grey for a code without one).
QColor stateColor(VehicleState state, std::optional<qint64> code);

} // namespace detail

// The card body of one vehicle: status strip, the two columns of sections, the parts of the
// vehicle, its photos and the footer. onOpen opens a part of the vehicle.
class VehicleDetailBody : public QWidget
{
    Q_OBJECT

public:
    VehicleDetailBody(const VehicleRow &vehicle, std::function<void(qint64 sid)> onOpen, QWidget *parent = nullptr);

    const VehicleRow &vehicle() const { return m_vehicle; }
    // Builds the parts section anew (it loads again, its filters cleared).
    void restartPartsSection();

    // Views (tests and screenshots).
    // (label, value, colour) of the three tiles, in order.
    struct Tile
    {
        QString label;
        QString value;
        QColor color;
    };
    QList<Tile> tiles() const;
    detail::TwoGroups *groups() const { return m_groups; }
    QList<detail::Section *> sections() const;
    detail::Section *section(const QString &title) const;
    PartsOfVehicleSection *partsSection() const { return m_parts; }
    QString footerText() const;

private:
    QWidget *buildStatusStrip();

    VehicleRow m_vehicle;
    std::function<void(qint64)> m_onOpen;
    QList<Tile> m_tiles;
    detail::TwoGroups *m_groups = nullptr;
    PartsOfVehicleSection *m_parts = nullptr;
    QLabel *m_footer = nullptr;
};

// The read-only card of one vehicle of the local copy: shown in place by the vehicles list
// (which passes its back action) or pushed as a page of its own (no back action: its back
// button closes the page). A part of the vehicle opens in place of the whole card, and its
// back button brings the card back as it was loaded. A failed read shows its reason.
class VehicleDetailView : public QWidget
{
    Q_OBJECT

public:
    explicit VehicleDetailView(qint64 vid, std::function<void()> onBack = {}, QWidget *parent = nullptr);

    qint64 vid() const { return m_vid; }
    bool isLoading() const { return m_loading; }
    const std::optional<VehicleRow> &vehicle() const { return m_vehicle; }
    QString failure() const { return m_failure; }
    int lookupsStarted() const { return m_lookups; }
    std::optional<qint64> openSid() const { return m_openSid; }

    // Operations of the screen.
    void openPart(qint64 sid);
    void closePart();
    void goBack();

    // Views (tests and screenshots).
    detail::Header *header() const { return m_area->header(); }
    bool showsSpinner() const;
    QString messageText() const;
    VehicleDetailBody *body() const { return m_body; }
    PartDetailView *partDetail() const { return m_partDetail; }

    static const QString notFoundText;

private:
    QCoro::Task<void> load();
    void redraw();

    qint64 m_vid;
    std::function<void()> m_onBack;
    std::optional<VehicleRow> m_vehicle;
    bool m_loading = true;
    QString m_failure;
    int m_lookups = 0;
    std::optional<qint64> m_openSid;

    QStackedWidget *m_pages;
    QWidget *m_card;
    std::optional<detail::CardArea> m_area;
    VehicleDetailBody *m_body = nullptr;
    PartDetailView *m_partDetail = nullptr;
};

} // namespace qv
