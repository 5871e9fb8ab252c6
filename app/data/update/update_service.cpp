/*
 * Fetches the channel's manifest, has it parsed and evaluated, and publishes the result through
 * m_info and infoChanged. The first check, the timer ticks and calls on demand all go through
 * checkWithOutcome(), where m_run lets them share one run of runCheck(). A failed check leaves
 * m_info as it was and reports succeeded as false. close() sets m_closed, which the steps test
 * again after each wait, so that nothing is published once the service is shut down.
 */
#include "data/update/update_service.h"

#include "data/network/http_client_factory.h"
#include "data/update/update_manifest.h"
#include "utils/app_config.h"
#include "utils/app_version.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace qv {

namespace {

const QString kTag = QStringLiteral("update");
const char *const kSnoozeFormat = "yyyy-MM-ddTHH:mm:ss.zzz";

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QUrl manifestUrl(UpdateChannel channel)
{
    QString base = AppConfig::updateBaseUrl();
    // Trailing slashes are dropped so that exactly one stands before "updates", however the base
    // is written.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/updates/") + updateChannelName(channel) + QStringLiteral(".json"));
}

} // namespace

UpdateService::UpdateService(QObject *parent) : QObject(parent), m_http(CustomHttpOverrides::createHttpClient(this))
{
    // Nothing but the manifest is stored or sent: no cookies either.
    m_http->setCookieJar(nullptr);
}

UpdateService::~UpdateService() = default;

void UpdateService::close()
{
    // Set before the aborts: an abort can finish its reply at once and resume runCheck(), which
    // must already see the flag.
    m_closed = true;
    if (m_timer)
        m_timer->stop();
    // The check under way resumes with the abort and ends quietly (see runCheck).
    const QList<QNetworkReply *> replies = m_http->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

QCoro::Task<void> UpdateService::start()
{
    if (m_timer || m_closed)
        co_return;
    // Armed first, so a second start while the snooze is cleared does nothing.
    m_timer = new QTimer(this);
    // The interval is in milliseconds: 1800 s become 1,800,000.
    m_timer->setInterval(kPeriodSecs * 1000);
    connect(m_timer, &QTimer::timeout, this, &UpdateService::onTick);
    co_await dismiss();
    // Tested again after the await: once closed, neither the first check nor the timer may start.
    if (m_closed)
        co_return;
    detach(checkForUpdates());
    m_timer->start();
}

void UpdateService::onTick()
{
    // A tick while a check runs skips: that check publishes its result anyway.
    if (!m_run.running() && !m_closed)
        detach(checkForUpdates());
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdates()
{
    const UpdateCheckOutcome outcome = co_await checkWithOutcome();
    co_return outcome.info;
}

QCoro::Task<UpdateCheckOutcome> UpdateService::checkWithOutcome()
{
    // A local of this coroutine, so the function stays alive in its frame while the joined run is
    // awaited.
    const std::function<QCoro::Task<UpdateCheckOutcome>()> start = [this] { return runCheck(); };
    co_return co_await m_run.join(start);
}

QCoro::Task<UpdateCheckOutcome> UpdateService::runCheck()
{
    UpdateCheckOutcome outcome;
    // Closed before the fetch: the caller gets the last good info, with succeeded still false.
    if (m_closed) {
        outcome.info = m_info;
        co_return outcome;
    }
    try {
        const QString current = AppVersion::version();
        const UpdateChannel channel = getChannel();
        QNetworkRequest request(manifestUrl(channel));
        // Redirects are followed only within the same scheme, host and port, so the manifest
        // cannot come from another host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        QNetworkReply *raw = m_http->get(request);
        // Freed with deleteLater on every way out, because this coroutine may resume from within
        // the reply's own finished signal.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
        bool timedOut = false;
        QTimer limit;
        limit.setSingleShot(true);
        // The abort finishes the reply and so ends the wait below; timedOut tells this case from
        // other network errors.
        connect(&limit, &QTimer::timeout, raw, [raw, &timedOut] {
            timedOut = true;
            raw->abort();
        });
        limit.start(s_timeLimitMs);
        // The -1 turns off the wait's own time limit, leaving the timer above as the only one.
        if (!raw->isFinished())
            co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
        limit.stop();
        // Comes before the other tests, since a reply aborted by close() would otherwise be logged
        // as a failed check.
        if (m_closed) {
            // Shut down meanwhile: nothing is published or written.
            outcome.info = m_info;
            co_return outcome;
        }
        if (timedOut)
            throw std::runtime_error(
                QStringLiteral("no answer from the update host within %1 s").arg(s_timeLimitMs / 1000.0).toStdString());
        // No status means that no HTTP answer arrived, for example when the host was not found;
        // the network error text then goes to the catch below.
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw std::runtime_error(raw->errorString().toStdString());
        // Any other status is logged without throwing, and the last good info is answered.
        if (status.toInt() != 200) {
            consoleLine(kTag, QStringLiteral("manifest fetch failed: HTTP ") + QString::number(status.toInt()));
            outcome.info = m_info;
            co_return outcome;
        }
        const auto manifest = update_manifest::read(raw->readAll(), current);
        const UpdateInfo info = update_manifest::evaluate(manifest, current);
        // Stored before the signal, so listeners that read info() get the new result. The signal
        // follows every successful check, even when the result is equal to the previous one.
        m_info = info;
        Q_EMIT infoChanged();
        consoleLine(kTag,
                    QStringLiteral("check OK current=") + info.current + QStringLiteral(" latest=") + info.latest
                        + QStringLiteral(" min=") + manifest.minimum + QStringLiteral(" updateAvailable=")
                        + boolText(info.updateAvailable) + QStringLiteral(" forceRequired=") + boolText(info.forceRequired)
                        + QStringLiteral(" channel=") + updateChannelName(channel));
        outcome.info = info;
        outcome.succeeded = true;
    } catch (const std::exception &e) {
        // Time-outs, network errors and unreadable manifests all end here, so callers get an
        // outcome instead of the exception.
        consoleLine(kTag, QStringLiteral("check failed: ") + QString::fromUtf8(e.what()));
        outcome.info = m_info;
        outcome.succeeded = false;
    }
    co_return outcome;
}

UpdateChannel UpdateService::getChannel() const
{
    return channelSetting.get() == u"beta" ? UpdateChannel::beta : UpdateChannel::stable;
}

QCoro::Task<void> UpdateService::snooze()
{
    // Snoozing again overwrites the earlier end, so the 24 hours count from the latest call.
    snoozedUntilSetting.set(Clock::instance().now().addSecs(kSnoozeSecs).toString(QString::fromLatin1(kSnoozeFormat)));
    co_return;
}

bool UpdateService::isSnoozed() const
{
    const QString text = snoozedUntilSetting.get();
    if (text.isEmpty())
        return false;
    // Text without a zone is read as local time, matching how snooze() writes it. Text that cannot
    // be read counts as not snoozed.
    QDateTime until = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!until.isValid())
        return false;
    // The end itself is outside the snooze: at exactly that moment the answer is false.
    return Clock::instance().now() < until;
}

QCoro::Task<void> UpdateService::dismiss()
{
    snoozedUntilSetting.remove();
    co_return;
}

int UpdateService::_compareVersions(const QString &a, const QString &b) { return update_manifest::compareVersions(a, b); }

} // namespace qv
