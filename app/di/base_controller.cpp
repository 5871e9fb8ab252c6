/*
 * Holds the state shared by the screen controllers and the access to the one loader overlay. The
 * setters signal only real changes, and the overlay functions pass their call to the installed
 * host, if there is one.
 */
#include "di/base_controller.h"

#include "utils/console.h"

#include <exception>

namespace qv {

namespace {
// Not owned: a host must be replaced or reset to null through setCurrent before it is destroyed.
LoaderOverlayHost *g_loader = nullptr;
} // namespace

LoaderOverlayHost *LoaderOverlayHost::current() { return g_loader; }
void LoaderOverlayHost::setCurrent(LoaderOverlayHost *host) { g_loader = host; }

void showLoader()
{
    try {
        if (g_loader)
            g_loader->show();
    } catch (const std::exception &e) {
        consoleLine(u"loader"_qs, u"Caught an exception while trying to show a Loader\n"_qs + QString::fromUtf8(e.what()));
    }
}

void hideLoader()
{
    try {
        if (g_loader)
            g_loader->hide();
    } catch (const std::exception &) {
        consoleLine(u"loader"_qs, u"Caught an exception while trying to hide loader"_qs);
    }
}

BaseController::BaseController(QObject *parent) : QObject(parent) {}

BaseController::~BaseController() = default;

void BaseController::setLoading(bool on)
{
    // Setting the same value again emits nothing, so bindings are not evaluated needlessly.
    if (m_loading == on)
        return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

void BaseController::setLoadingMore(bool on)
{
    if (m_loadingMore == on)
        return;
    m_loadingMore = on;
    Q_EMIT loadingMoreChanged();
}

void BaseController::hideLoadingDialog()
{
    // hideLoader() catches standard exceptions, so the placeholder is reset even when the overlay
    // fails.
    hideLoader();
    setPlaceHolderStatus();
}

void BaseController::setPlaceHolderStatus()
{
    if (m_placeholderStatus == 0)
        return;
    m_placeholderStatus = 0;
    Q_EMIT placeholderStatusChanged();
}

} // namespace qv
