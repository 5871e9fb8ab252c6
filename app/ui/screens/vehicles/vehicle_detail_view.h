#pragma once

#include <QWidget>

#include <functional>

namespace qv {

// The read-only card of one vehicle of the local copy: shown in place by the vehicles list
// (which passes its back action) or pushed as a page of its own (no back action: its back
// button closes the page).
class VehicleDetailView : public QWidget
{
    Q_OBJECT

public:
    explicit VehicleDetailView(qint64 vid, std::function<void()> onBack = {}, QWidget *parent = nullptr);

    qint64 vid() const { return m_vid; }

private:
    qint64 m_vid;
    std::function<void()> m_onBack;
};

} // namespace qv
