#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "sp_util.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/json_text_form.h"

#include <climits>

// The controller's two timers: the queue poll and automatic printing.

namespace qv {

namespace {

const QString kTag = QStringLiteral("home");

// A preference as text ("" when absent), whatever type the store holds it in.
QString prefText(const QString &key)
{
    Preferences *prefs = Preferences::current();
    if (!prefs)
        return QString();
    const QVariant v = prefs->value(key);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// count × unitMs, kept within what a QTimer takes.
int clampedMs(qint64 count, qint64 unitMs)
{
    if (count <= 0)
        return 1;
    if (count > qint64(INT_MAX) / unitMs)
        return INT_MAX;
    return int(count * unitMs);
}

} // namespace

std::optional<int> HomeController::pollIntervalMs() const
{
    return m_pollTimer ? std::optional<int>(m_pollTimer->interval()) : std::nullopt;
}

std::optional<int> HomeController::autoPrintIntervalMs() const
{
    return m_autoPrintTimer ? std::optional<int>(m_autoPrintTimer->interval()) : std::nullopt;
}

qint64 HomeController::autoPrintIntervalSeconds(qint64 printPingTime)
{
    if (const auto n = json::parseWholeNumber(prefText(autoPrintIntervalSetting.name()).trimmed()); n && *n > 0)
        return *n;
    if (printPingTime > 0)
        return printPingTime;
    return 30;
}

void HomeController::restartBackgroundTimers()
{
    if (m_closed)
        return;
    delete m_pollTimer;
    m_pollTimer = nullptr;
    delete m_autoPrintTimer;
    m_autoPrintTimer = nullptr;

    const Data *user = m_loginUser && m_loginUser->data ? &*m_loginUser->data : nullptr;
    const qint64 syncMinutes = user && user->syncTime && *user->syncTime > 0 ? *user->syncTime : 15;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setObjectName(u"qv_queue_poll_timer"_qs);
    m_pollTimer->setInterval(clampedMs(syncMinutes, 60000));
    connect(m_pollTimer, &QTimer::timeout, this, &HomeController::onPollTick);
    m_pollTimer->start();

    const qint64 pingTime = user ? user->printPingTime : 0;
    const QString enabled = SpUtil::getString(autoPrintEnabledSetting.name());
    const bool autoPrint = enabled.isEmpty() ? pingTime > 0 : enabled == u"true";
    if (!autoPrint)
        return;
    m_autoPrintTimer = new QTimer(this);
    m_autoPrintTimer->setObjectName(u"qv_auto_print_timer"_qs);
    m_autoPrintTimer->setInterval(clampedMs(autoPrintIntervalSeconds(pingTime), 1000));
    connect(m_autoPrintTimer, &QTimer::timeout, this, [this] { detach(onAutoPrintTick()); });
    m_autoPrintTimer->start();
}

void HomeController::onPollTick()
{
    // Whatever screen is shown: notices go to the main window (or nowhere without one).
    if (m_closed)
        return;
    // Reports that failed earlier go out on every tick, also when nothing is queued.
    detach(sendReportOutbox());
    detach([](QPointer<HomeController> self, QPointer<QObject> ctx) -> QCoro::Task<void> {
        try {
            if (self)
                co_await self->apiCallForLabelList(ctx, QueueWork::background);
        } catch (const std::exception &e) {
            consoleLine(kTag, u"queue refresh failed: "_qs + QString::fromUtf8(e.what()));
        }
    }(this, noticeContext()));
}

QCoro::Task<void> HomeController::onAutoPrintTick()
{
    // Nothing to print, or a run still going: this tick has nothing to do (and no notice).
    if (m_closed || m_queue.isEmpty() || m_isPrinting)
        co_return;
    selectAllItems();
    // Only labels that may have printed are queued: they print by hand, and a tick says nothing.
    if (!isAnySelected())
        co_return;
    QPointer<HomeController> self(this);
    QObject *context = noticeContext();
    try {
        co_await processSelectedLabels(context, QueueWork::background);
    } catch (const std::exception &e) {
        if (self)
            consoleLine(kTag, u"automatic print failed: "_qs + QString::fromUtf8(e.what()));
    }
}

} // namespace qv
