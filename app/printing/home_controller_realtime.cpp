#include "data/network/socket_io_client.h"
#include "data/network/socket_io_packet.h"
#include "data/notifications/notifications_service.h"
#include "di/get_it.h"
#include "printing/home_controller.h"
#include "utils/app_config.h"
#include "utils/detach.h"
#include "utils/json_text_form.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"

// The real-time channel of the print queue: connection, "register_user" and the handlers.
namespace qv {

QCoro::Task<void> HomeController::sInit()
{
    QPointer<HomeController> self(this);
    const QString token = co_await getToken();
    if (!self || m_closed)
        co_return;
    SocketIoClient::Options options;
    options.origin = AppConfig::platformOrigin();
    options.path = u"/socket.io/"_qs;
    options.extraHeaders.append({QByteArrayLiteral("auth"), token.toUtf8()});
    delete m_socket;
    m_socket = new SocketIoClient(options, this);
    m_socket->on(u"connect"_qs, [this](const QJsonArray &) {
        qint64 id = 0;
        if (m_loginUser && m_loginUser->data && m_loginUser->data->id)
            id = *m_loginUser->data->id;
        m_socket->emitEvent(u"register_user"_qs, QJsonArray{id});
        const bool firstConnection = !m_socketConnectedOnce;
        m_socketConnectedOnce = true;
        if (!firstConnection)
            onReconnected();
        else if (!m_queueFetched && !m_startFetchPending && m_fetchesRunning == 0)
            onPollTick(); // the fetch at start failed (or never ran): the platform is back now
    });
    for (const char *event : {"print_label_queue_added", "notification:new", "notification:deleted"}) {
        const QString name = QString::fromLatin1(event);
        m_socket->on(name, [this, name](const QJsonArray &args) { handleEvent(name, args); });
    }
}

void HomeController::handleEvent(const QString &event, const QJsonArray &args)
{
    if (m_closed)
        return;
    if (event == u"print_label_queue_added")
        onQueueAdded(args);
    else if (event == u"notification:new")
        onNotificationNew(args);
    else if (event == u"notification:deleted")
        onNotificationDeleted(args);
}

void HomeController::sConnect()
{
    if (m_socket)
        m_socket->connectToServer();
}

void HomeController::onReconnected()
{
    // Events sent while the connection was gone are lost: the queue is fetched now, as a
    // refresh tick would, instead of at the next tick. Reports that failed meanwhile go out
    // in any case.
    if (m_closed)
        return;
    onPollTick();
}

void HomeController::onQueueAdded(const QJsonArray &args)
{
    const auto object = socketio::objectPayload(args.at(0));
    if (!object)
        return;
    try {
        takeQueueObject(*object, QueueSource::event);
    } catch (const std::exception &) {
        // An unreadable event is dropped.
    }
}

void HomeController::onNotificationNew(const QJsonArray &args)
{
    const auto object = socketio::objectPayload(args.at(0));
    if (!object)
        return;
    const QString title = jsonTextForm(object->value(u"title"_qs), JsonNumbers::wholeAsInteger).value_or(u"DA Vezuvedi"_qs);
    const QString message = jsonTextForm(object->value(u"message"_qs), JsonNumbers::wholeAsInteger).value_or(QString());
    showLocalNotification(title, message);
    if (auto *service = getIt().find<NotificationsService>())
        detach(service->ingest(*object));
}

void HomeController::onNotificationDeleted(const QJsonArray &args)
{
    const auto object = socketio::objectPayload(args.at(0));
    if (!object)
        return;
    const QJsonValue ids = object->value(u"ids"_qs);
    if (!ids.isArray())
        return;
    QStringList whole;
    for (const QJsonValue &v : ids.toArray()) {
        const auto text = jsonTextForm(v, JsonNumbers::wholeAsInteger);
        if (!text)
            continue;
        if (const auto n = json::parseWholeNumber(text->trimmed()))
            whole.append(QString::number(*n));
    }
    if (whole.isEmpty())
        return;
    if (auto *service = getIt().find<NotificationsService>())
        for (const QString &id : std::as_const(whole))
            service->removeOneLocal(id);
}

void HomeController::showLocalNotification(const QString &title, const QString &message)
{
    UiNotices *ui = UiNotices::current();
    if (!ui)
        return;
    FloatingNotice notice;
    notice.title = title;
    notice.message = message;
    notice.titleStyle = styleMedium1();
    notice.messageStyle = styleMedium1().copyWith(14, std::nullopt);
    notice.background = QColor(Qt::white);
    notice.durationMs = 6000;
    notice.atBottom = false;
    try {
        ui->showFloatingNotice(notice);
    } catch (...) {}
}

} // namespace qv
