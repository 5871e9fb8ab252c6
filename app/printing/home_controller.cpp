#include "printing/home_controller.h"

#include "data/network/dio_exceptions.h"
#include "data/network/endpoints.h"
#include "data/network/socket_io_client.h"
#include "data/repository/quorvel_repository.h"
#include "di/get_it.h"
#include "printing/label_report_outbox.h"
#include "printing/print_journal.h"
#include "printing/print_run.h"
#include "sp_util.h"
#include "utils/app_constants.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/json_reader.h"
#include "utils/json_text_form.h"
#include "utils/preference_keys.h"
#include "utils/screen_presence.h"
#include "utils/shared_pref_utils.h"

#include <QJsonDocument>

#include <climits>

namespace qv {

namespace {

const QString kTag = QStringLiteral("home");

std::optional<QDateTime> parseStamp(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid())
        return t;
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        t = QDateTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

// The one identity of a queued label: its id, or its whole content when it has none.
QString labelKey(const LabelListData &d)
{
    if (d.id)
        return u"#"_qs + QString::number(*d.id);
    return QString::fromUtf8(d.toJsonText());
}

} // namespace

bool isLaterQueueDate(const QString &candidate, const QString &current)
{
    if (candidate.isEmpty())
        return false;
    if (current.isEmpty())
        return true;
    const auto a = parseStamp(candidate);
    const auto b = parseStamp(current);
    if (a && b)
        return *a > *b;
    const auto na = json::parseWholeNumber(candidate);
    const auto nb = json::parseWholeNumber(current);
    if (na && nb)
        return *na > *nb;
    return candidate > current;
}

HomeController::HomeController(QObject *parent) : BaseController(parent)
{
    m_repository = getIt().find<QuorvelRepository>();
    qv::PrintRun::attach(this);
}

HomeController::~HomeController()
{
    if (!m_closed)
        onClose();
}

void HomeController::onInit()
{
    addData();
    const QString stored = SpUtil::getString(prefs::printerName.name());
    if (!stored.isEmpty())
        setSelectedPrinter(stored);
    detach(fetchPrinters());
}

void HomeController::onClose()
{
    m_closed = true;
    // Work still travelling drops its results: the veil it holds goes now (a sign-out under it
    // must not leave it over the next screen), and nothing runs in the background any more.
    if (m_veilHolds > 0) {
        m_veilHolds = 0;
        hideLoadingDialog();
    }
    if (m_backgroundWork > 0) {
        m_backgroundWork = 0;
        Q_EMIT backgroundBusyChanged();
    }
    if (m_pollTimer) {
        m_pollTimer->stop();
        delete m_pollTimer;
        m_pollTimer = nullptr;
    }
    if (m_autoPrintTimer) {
        m_autoPrintTimer->stop();
        delete m_autoPrintTimer;
        m_autoPrintTimer = nullptr;
    }
    if (m_socket) {
        m_socket->dispose();
        delete m_socket;
        m_socket = nullptr;
    }
}

void HomeController::addData()
{
    m_processTypes.append(ProcessTypeModel{u"62mm x 110mm"_qs, u"b1"_qs});
    m_processTypes.append(ProcessTypeModel{u"50mm x 60mm"_qs, u"b2"_qs});
    Q_EMIT processTypesChanged();
}

QCoro::Task<void> HomeController::getLoginUserData(QObject *context)
{
    QPointer<HomeController> self(this);
    if (context)
        m_queueContext = context;
    // The first activation starts the machinery; a later one (a queue screen shown while the
    // first still loads the user) only reloads the user record.
    const bool first = !m_activated;
    m_activated = true;
    if (first)
        m_startFetchPending = true;
    std::optional<LoginModel> user = co_await getUser();
    if (!self || m_closed)
        co_return;
    setLoginUser(std::move(user));
    if (!m_socketStarted) {
        m_socketStarted = true; // set first: a second activation while this one waits makes none
        co_await sInit();
        if (!self || m_closed)
            co_return;
        sConnect();
    }
    if (first) {
        // Labels an earlier session may have printed without knowing are told of and kept
        // for printing by hand; reports kept from an earlier session go out first: the
        // platform still lists their labels as pending until they arrive.
        if (auto *run = findChild<qv::PrintRun *>()) {
            co_await run->holdInterruptedSends(noticeContext());
            if (!self || m_closed)
                co_return;
        }
        co_await sendReportOutbox();
        if (!self || m_closed)
            co_return;
        try {
            co_await apiCallForLabelList(noticeContext(), QueueWork::background);
        } catch (const std::exception &e) {
            // The timers are armed all the same, so the next tick fetches again.
            if (self)
                consoleLine(kTag, u"queue fetch failed: "_qs + QString::fromUtf8(e.what()));
        }
        if (!self || m_closed)
            co_return;
        m_startFetchPending = false;
        restartBackgroundTimers();
    } else if (!m_pollTimer) {
        restartBackgroundTimers();
    }
}

QObject *HomeController::noticeContext() const
{
    if (m_windowContext)
        return m_windowContext;
    return m_queueContext;
}

void HomeController::setWindowContext(QObject *window) { m_windowContext = window; }

void HomeController::advanceLastDate(const std::optional<QString> &candidate)
{
    // A late reply to an earlier request, or one without "last_date", never moves it back.
    const QString next = candidate.value_or(QString());
    if (!isLaterQueueDate(next, m_lastDate))
        return;
    m_lastDate = next;
    setTime(next);
    Q_EMIT lastDateChanged();
}

void HomeController::takeQueueObject(const QJsonObject &object, QueueSource source)
{
    QStringList skipped;
    const LabelListModel model = LabelListModel::fromJsonSkippingBad(object, &skipped);
    for (const QString &why : std::as_const(skipped))
        consoleLine(kTag, u"skipped unreadable label: "_qs + why);
    advanceLastDate(model.lastDate);
    // Only a queue reply says which labels the application has been given up to its
    // "last_date"; an event's covers its own labels, not the ones created before it.
    if (source == QueueSource::fetchReply && isLaterQueueDate(model.lastDate.value_or(QString()), m_fetchDate))
        m_fetchDate = *model.lastDate;
    appendQueueItems(model.data.value_or(QList<LabelListData>()));
}

void HomeController::appendQueueItems(const QList<LabelListData> &items)
{
    if (items.isEmpty())
        return;
    QSet<std::optional<qint64>> queued;
    for (const LabelListData &d : std::as_const(m_queue))
        queued.insert(d.id);
    const QList<qint64> reportsKept = LabelReportOutbox::ids(account());
    QList<LabelListData> fresh;
    for (const LabelListData &d : items) {
        if (queued.contains(d.id))
            continue;
        // Printed already (in this session, or before with its report still kept): queuing it
        // again would print it twice.
        if (d.id && (m_printedIds.contains(*d.id) || reportsKept.contains(*d.id)))
            continue;
        fresh.append(d);
    }
    if (fresh.isEmpty())
        return;
    m_queue = fresh + m_queue;
    Q_EMIT queueChanged();
}

QCoro::Task<std::optional<QJsonObject>> HomeController::requestQueue(QString date, QObject *context, QueueWork work)
{
    QPointer<HomeController> self(this);
    QPointer<QObject> ctx(context);
    if (m_closed)
        co_return std::nullopt;
    setLoading(true);
    beginWork(work);
    QJsonObject body = Endpoints::getCommonParam();
    body.insert(u"date"_qs, date);
    QString reply;
    ++m_fetchesRunning;
    try {
        if (!m_repository)
            throw DioExceptions(u"Something went wrong"_qs);
        reply = co_await m_repository->labelQueueListRequested(body);
    } catch (const DioExceptions &e) {
        if (!self || m_closed)
            co_return std::nullopt;
        --m_fetchesRunning;
        setLoading(false);
        endWork(work);
        const QString message = e.message();
        if (message == u"No Internet") {
            if (contextLive(ctx))
                AppConstants::showSnackBar(message, ctx, [self, ctx, work] {
                    if (self && !self->isClosed())
                        detach(self->apiCallForLabelList(ctx, work));
                });
        } else {
            AppConstants::showGetSnackBar(message);
        }
        co_return std::nullopt;
    } catch (...) {
        if (self && !m_closed) {
            --m_fetchesRunning;
            setLoading(false);
            endWork(work);
        }
        throw;
    }
    if (!self || m_closed)
        co_return std::nullopt;
    --m_fetchesRunning;
    setLoading(false);
    endWork(work);
    // Any JSON value is read (wrapped in a list); null means nothing to merge.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + reply.toUtf8() + "]", &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw std::runtime_error("queue reply is not JSON");
    const QJsonValue value = doc.array().at(0);
    if (value.isNull())
        co_return QJsonObject();
    if (!value.isObject())
        throw JsonTypeError(u"queue reply"_qs, "an object");
    co_return value.toObject();
}

QCoro::Task<void> HomeController::apiCallForLabelList(QObject *context, QueueWork work)
{
    QPointer<HomeController> self(this);
    const QString date = m_fetchDate;
    const std::optional<QJsonObject> reply = co_await requestQueue(date, context, work);
    if (!self || m_closed || !reply)
        co_return;
    if (!reply->isEmpty())
        takeQueueObject(*reply, QueueSource::fetchReply);
    m_queueFetched = true;
}

QCoro::Task<void> HomeController::processSelectedLabels(QObject *context, QueueWork work)
{
    if (!m_printRun)
        co_return;
    if (work == QueueWork::byHand) {
        co_await m_printRun(*this, context, work);
        co_return;
    }
    // An automatic run shows as busy from its start to its last report.
    QPointer<HomeController> self(this);
    beginWork(QueueWork::background);
    try {
        co_await m_printRun(*this, context, work);
    } catch (...) {
        if (self)
            endWork(QueueWork::background);
        throw;
    }
    if (self)
        endWork(QueueWork::background);
}

void HomeController::beginWork(QueueWork work)
{
    if (m_closed)
        return;
    if (work == QueueWork::byHand) {
        ++m_veilHolds;
        showLoader();
        return;
    }
    if (++m_backgroundWork == 1)
        Q_EMIT backgroundBusyChanged();
}

void HomeController::endWork(QueueWork work)
{
    if (m_closed)
        return;
    if (work == QueueWork::byHand) {
        // The veil goes with the last request of this controller's that holds it.
        if (m_veilHolds > 0 && --m_veilHolds == 0)
            hideLoadingDialog();
        return;
    }
    setPlaceHolderStatus();
    if (m_backgroundWork > 0 && --m_backgroundWork == 0)
        Q_EMIT backgroundBusyChanged();
}

void HomeController::selectAllItems()
{
    // A label that may have printed before a restart is printed by hand only.
    for (LabelListData &d : m_queue)
        d.selected = !(d.id && PrintJournal::mayHavePrinted(*d.id));
}

int HomeController::waitingCount() const
{
    return int(std::count_if(m_queue.cbegin(), m_queue.cend(),
                             [](const LabelListData &d) { return !(d.id && PrintJournal::mayHavePrinted(*d.id)); }));
}

QStringList HomeController::getSelectedIds() const
{
    QStringList ids;
    for (const LabelListData &d : m_queue)
        if (d.selected == true)
            ids.append(d.id ? QString::number(*d.id) : u"null"_qs);
    return ids;
}

bool HomeController::isAnySelected() const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(), [](const LabelListData &d) { return d.isSelected(); });
}

void HomeController::setSelected(int index, bool selected)
{
    if (index < 0 || index >= m_queue.size())
        return;
    m_queue[index].selected = selected;
    Q_EMIT queueChanged();
}

void HomeController::removePrinted(const QList<LabelListData> &printed)
{
    if (printed.isEmpty())
        return;
    QSet<QString> keys;
    for (const LabelListData &d : printed) {
        keys.insert(labelKey(d));
        if (d.id)
            m_printedIds.insert(*d.id);
    }
    m_queue.removeIf([&keys](const LabelListData &d) { return keys.contains(labelKey(d)); });
    Q_EMIT queueChanged();
}

void HomeController::markReported(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    for (qint64 id : ids)
        m_printedIds.insert(id);
    const qsizetype removed = m_queue.removeIf([&ids](const LabelListData &d) { return d.id && ids.contains(*d.id); });
    if (removed > 0)
        Q_EMIT queueChanged();
}

QCoro::Task<void> HomeController::sendReportOutbox()
{
    if (m_closed)
        co_return;
    if (auto *run = findChild<qv::PrintRun *>())
        co_await run->flushOutbox();
}

QCoro::Task<int> HomeController::clearAllPending()
{
    QPointer<HomeController> self(this);
    // The labels the platform is asked to clear.
    QSet<QString> asked;
    for (const LabelListData &d : std::as_const(m_queue))
        asked.insert(labelKey(d));
    int cleared = 0;
    try {
        if (!m_repository)
            throw std::runtime_error("no platform client");
        const QString text = co_await m_repository->apiCall(u"/label/queue-clear"_qs, Endpoints::getCommonParam());
        if (!self)
            co_return 0;
        const auto reply = json::parseObject(text.toUtf8());
        if (!reply)
            throw std::runtime_error("reply is not a JSON object");
        const QJsonValue status = reply->value(u"status"_qs);
        if (!(status == QJsonValue(200) || status == QJsonValue(u"200"_qs)))
            throw std::runtime_error("platform did not confirm: status "
                                     + jsonTextForm(status, JsonNumbers::wholeAsInteger).value_or(u"null"_qs).toStdString());
        if (const auto data = json::optObject(*reply, u"data"_qs))
            if (const auto n = json::optNumber(*data, u"cleared"_qs))
                cleared = int(qBound(double(INT_MIN), *n, double(INT_MAX)));
        m_queue.removeIf([&asked](const LabelListData &d) { return asked.contains(labelKey(d)); });
        Q_EMIT queueChanged();
    } catch (const std::exception &e) {
        if (self)
            consoleLine(kTag, u"clearAllPending failed: "_qs + QString::fromUtf8(e.what()));
        co_return 0;
    }
    // Labels that arrived while the clear travelled were cleared too or not: only the platform
    // knows. Its whole pending queue, asked for now, says which of them stay.
    co_await followPlatformQueue();
    co_return cleared;
}

QCoro::Task<void> HomeController::followPlatformQueue()
{
    QPointer<HomeController> self(this);
    if (m_closed)
        co_return;
    QSet<QString> held;
    for (const LabelListData &d : std::as_const(m_queue))
        held.insert(labelKey(d));
    std::optional<QJsonObject> reply;
    try {
        reply = co_await requestQueue(QString(), noticeContext(), QueueWork::background);
    } catch (const std::exception &e) {
        if (self)
            consoleLine(kTag, u"queue fetch after the clear failed: "_qs + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || m_closed || !reply)
        co_return;
    QSet<QString> pending;
    try {
        const LabelListModel model = LabelListModel::fromJsonSkippingBad(*reply, nullptr);
        for (const LabelListData &d : model.data.value_or(QList<LabelListData>()))
            pending.insert(labelKey(d));
    } catch (const std::exception &e) {
        consoleLine(kTag, u"queue fetch after the clear failed: "_qs + QString::fromUtf8(e.what()));
        co_return;
    }
    // Held before this fetch and no longer pending on the platform: cleared there. Arrivals
    // after the fetch was sent stay.
    const qsizetype gone = m_queue.removeIf([&](const LabelListData &d) {
        const QString key = labelKey(d);
        return held.contains(key) && !pending.contains(key);
    });
    if (gone > 0)
        Q_EMIT queueChanged();
    try {
        takeQueueObject(*reply, QueueSource::fetchReply);
        m_queueFetched = true;
    } catch (const std::exception &e) {
        consoleLine(kTag, u"queue fetch after the clear failed: "_qs + QString::fromUtf8(e.what()));
    }
}

void HomeController::setLoginUser(std::optional<LoginModel> user)
{
    m_loginUser = std::move(user);
    Q_EMIT loginUserChanged();
}

void HomeController::setSelectedPrinter(const QString &name)
{
    if (m_selectedPrinter == name)
        return;
    m_selectedPrinter = name;
    Q_EMIT selectedPrinterChanged();
}

void HomeController::setSelectedProcessType(const QString &id)
{
    if (m_selectedProcessType == id)
        return;
    m_selectedProcessType = id;
    Q_EMIT selectedProcessTypeChanged();
}

void HomeController::setIsPrinting(bool on)
{
    if (m_isPrinting == on)
        return;
    m_isPrinting = on;
    Q_EMIT isPrintingChanged();
}

void HomeController::setPrintProgress(const QString &text)
{
    if (m_printProgress == text)
        return;
    m_printProgress = text;
    Q_EMIT printProgressChanged();
}

} // namespace qv
