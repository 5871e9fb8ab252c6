#include "ui/screens/vehicles/vehicle_parts_section.h"

namespace qv {

PartsOfVehicleSection::PartsOfVehicleSection(qint64 vid, std::function<void(qint64)> onOpen, QWidget *parent)
    : QWidget(parent), m_vid(vid), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("qv_vehicle_parts"));
}

} // namespace qv
