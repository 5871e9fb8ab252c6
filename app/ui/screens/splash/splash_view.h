#pragma once

#include "ui/design/qv_backdrop.h"
#include "ui/screens/splash/splash_controller.h"

#include <QPointer>

class QLabel;

namespace qv {

// The view of "/": the animated logo (112, the run's hero variant), the wordmark (38) and the
// fixed text "A carregar…" fading in, centred on the backdrop, while SplashController decides
// where to go.
class SplashView : public QvBackdrop
{
    Q_OBJECT

public:
    explicit SplashView(QWidget *parent = nullptr);
    ~SplashView() override;

    SplashController *ctrl() const { return m_ctrl; }
    QLabel *loadingLabel() const { return m_loading; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<SplashController> m_ctrl;
    QLabel *m_loading;
    bool m_started = false;
};

} // namespace qv
