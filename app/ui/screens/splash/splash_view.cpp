/*
 * Draws a centred logo, wordmark and loading text, and on first show starts the decision about the
 * next screen. The constructor only lays out widgets; showEvent registers the controller and
 * queues its navigation on a zero timer.
 */
#include "ui/screens/splash/splash_view.h"

#include "di/controllers.h"
#include "ui/design/ai_logo.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"
#include "ui/design/qv_wordmark.h"
#include "ui/screens/splash/splash_controller.h"
#include "ui/widgets/fade_in.h"
#include "utils/detach.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

SplashView::SplashView(QWidget *parent) : QvBackdrop(parent), m_loading(new PlainLabel(u"A carregar…"_qs, this))
{
    setObjectName(u"qv_splash"_qs);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new AiLogo(112, sessionHeroLogoVariant(), this), 0, Qt::AlignHCenter);
    column->addSpacing(32);
    column->addWidget(new QvWordmark(38, this), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    QvTextStyle{14, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(m_loading);
    column->addWidget(m_loading, 0, Qt::AlignHCenter);
    column->addStretch();
    fadeIn(m_loading, 300, 400);
}

SplashView::~SplashView() = default;

void SplashView::showEvent(QShowEvent *event)
{
    QvBackdrop::showEvent(event);
    // A widget can be shown again after being hidden; the flag keeps that from registering a
    // second controller and navigating twice.
    if (m_started)
        return;
    m_started = true;
    m_ctrl = Controllers::instance().put(std::make_unique<SplashController>(), this);
    // Once the first frame of the splash has been drawn.
    QTimer::singleShot(0, this, [this] {
        // m_ctrl is a QPointer and reads null if the controller was destroyed before this callback
        // ran.
        if (m_ctrl)
            detach(m_ctrl->navigateToNextScreen());
    });
}

} // namespace qv
