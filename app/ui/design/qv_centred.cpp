#include "ui/design/qv_centred.h"

#include "ui/design/ai_logo.h"
#include "ui/design/elided_label.h"
#include "ui/design/glass_panel.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qv {

QWidget *qvCentred(QWidget *panel, int maxWidth)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->addStretch(1);
    // In a row between two stretches rather than aligned: an aligned item is given its size
    // hint, and a wrapped text inside it would get the height of a narrower panel.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(panel->sizePolicy().hasHeightForWidth());
    panel->setSizePolicy(policy);
    panel->setMaximumWidth(maxWidth);
    row->addWidget(panel, 1000);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
    return box;
}

QWidget *qvEmptyState(const QString &title, const QString &hint, int maxWidth)
{
    auto *panel = new GlassPanel(nullptr, 24);
    QVBoxLayout *col = panel->contentLayout();
    col->setSpacing(10);
    col->addWidget(new AiLogo(72, std::nullopt), 0, Qt::AlignHCenter);
    col->addSpacing(8); // the logo's outer ring keeps clear of the title
    auto *heading = new ElidedLabel(title);
    heading->setObjectName(QStringLiteral("qv_empty_title"));
    heading->setMaxLines(0);
    heading->setAlignment(Qt::AlignCenter);
    QvTextStyle{16, 700, 0, std::nullopt, QvColors::text}.applyTo(heading);
    col->addWidget(heading);
    auto *text = new ElidedLabel(hint);
    text->setObjectName(QStringLiteral("qv_empty_hint"));
    text->setMaxLines(0);
    text->setAlignment(Qt::AlignCenter);
    QvTextStyle{13, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(text);
    col->addWidget(text);
    return qvCentred(panel, maxWidth);
}

} // namespace qv
