#pragma once

#include "data/local/parts_types.h"
#include "ui/widgets/result_card.h"

#include <functional>

namespace qv {

// The photo of a card, built only when the card is: installed by the photo cache (its cached
// image view with src, kind "stock", the part id as owner and index 1, covering the strip).
// Without one, the strip shows the no-image icon.
using PartThumbBuilder = CardThumbBuilder;
void setPartThumbBuilder(PartThumbBuilder builder);

// One result of the parts search, 310 high: photo strip, name and quantity, ID and first
// reference, vehicle line, location and price. A click hands the row to open.
class PartCard : public ResultCard
{
    Q_OBJECT

public:
    static constexpr int kHeight = 310;

    PartCard(const PartRow &row, std::function<void(const PartRow &)> open, QWidget *parent = nullptr);

    const PartRow &row() const { return m_row; }
    QString nameText() const;
    QString qtyText() const;
    bool qtyEmpty() const;
    QString idBadgeText() const;
    QString refBadgeText() const;
    QString vehicleText() const;
    QString priceText() const;
    QString locationText() const;
    // Whether the strip asked for the photo (a thumb widget was built).
    bool hasPhotoView() const { return m_photoView; }

protected:
    void activate() override;

private:
    PartRow m_row;
    std::function<void(const PartRow &)> m_open;
    bool m_photoView = false;
    QString m_qty, m_id, m_ref, m_vehicle, m_price, m_location;
};

} // namespace qv
