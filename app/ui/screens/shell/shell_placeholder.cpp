/*
 * Centres an AiLogo of 72 above a QvWordmark of 32 by placing equal stretches over and under them,
 * so the pair stays centred as the height changes.
 */
#include "ui/screens/shell/shell_placeholder.h"

#include "ui/design/ai_logo.h"
#include "ui/design/qv_wordmark.h"

#include <QVBoxLayout>

namespace qv {

ShellPlaceholder::ShellPlaceholder(QWidget *parent) : QvBackdrop(parent)
{
    setObjectName(u"qv_shell"_qs);
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(new AiLogo(72, std::nullopt, this), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(new QvWordmark(32, this), 0, Qt::AlignHCenter);
    column->addStretch();
}

} // namespace qv
