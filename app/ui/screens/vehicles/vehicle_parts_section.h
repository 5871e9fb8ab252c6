#pragma once

#include <QWidget>

#include <functional>

namespace qv {

// The panel of the vehicle card that lists the parts dismantled from that vehicle, with its
// own filters and orders; a tap on a line hands the part's id to onOpen.
class PartsOfVehicleSection : public QWidget
{
    Q_OBJECT

public:
    PartsOfVehicleSection(qint64 vid, std::function<void(qint64 sid)> onOpen, QWidget *parent = nullptr);

private:
    qint64 m_vid;
    std::function<void(qint64)> m_onOpen;
};

} // namespace qv
