#pragma once

#include "data/local/vehicles_types.h"
#include "ui/widgets/result_card.h"

#include <functional>

namespace qv {

// The photo of a vehicle card, built only when the card is: installed at start-up (the cached
// image view with src, kind "vehicle", the vehicle id as owner and index 1, covering the
// area). Without one, the area shows the dark tile with the car icon and nothing is asked.
using VehicleThumbBuilder = CardThumbBuilder;
void setVehicleThumbBuilder(VehicleThumbBuilder builder);

// One result of the vehicles search, 264 high: photo, make and model with the plate chip, the
// ID, year and parts badges, variant and fuel, the three state badges and the location. A
// click hands the row to open.
class VehicleCard : public ResultCard
{
    Q_OBJECT

public:
    static constexpr int kHeight = 264;

    VehicleCard(const VehicleRow &row, std::function<void(const VehicleRow &)> open, QWidget *parent = nullptr);

    const VehicleRow &row() const { return m_row; }
    QString titleText() const;
    QString plateText() const { return m_plate; }
    // The badges under the title, in order ("QV V005001", "2011", "3 peças").
    QStringList badgeTexts() const { return m_badges; }
    QString detailText() const;
    // The state badges, in order: their texts and colours.
    QStringList stateTexts() const { return m_stateTexts; }
    QList<QColor> stateColors() const { return m_stateColors; }
    QString locationText() const { return m_location; }
    bool hasPhotoView() const { return m_photoView; }

protected:
    void activate() override;

private:
    VehicleRow m_row;
    std::function<void(const VehicleRow &)> m_open;
    bool m_photoView = false;
    QString m_plate, m_location;
    QStringList m_badges, m_stateTexts;
    QList<QColor> m_stateColors;
};

} // namespace qv
