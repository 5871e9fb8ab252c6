#include "ui/screens/parts/part_detail_view.h"

#include "i18n/app_translations.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_page_frame.h"

#include <QVBoxLayout>

namespace qv {

PartDetailView::PartDetailView(qint64 sid, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_sid(sid), m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("qv_part_detail"));
    auto *frame = new QvPageFrame(QStringLiteral("#%1").arg(sid), QString(), this);
    frame->addAction(new QvGhostButton(trKey(QStringLiteral("common.back")), [this] { if (m_onBack) m_onBack(); }, std::nullopt, frame));
    frame->setChild(new QWidget);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

} // namespace qv
