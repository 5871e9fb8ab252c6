#include "ui/screens/vehicles/vehicle_detail_view.h"

#include "i18n/app_translations.h"
#include "route/navigator.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_page_frame.h"

#include <QVBoxLayout>

namespace qv {

VehicleDetailView::VehicleDetailView(qint64 vid, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_vid(vid), m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("qv_vehicle_detail"));
    auto *frame = new QvPageFrame(QStringLiteral("#%1").arg(vid), QString(), this);
    frame->addAction(new QvGhostButton(trKey(QStringLiteral("common.back")), [this] {
        if (m_onBack)
            m_onBack();
        else if (Navigator *nav = Navigator::of(this))
            nav->back();
    }, std::nullopt, frame));
    frame->setChild(new QWidget);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

} // namespace qv
