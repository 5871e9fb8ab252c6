#include "data/network/socket_io_client.h"
#include "data/notifications/notifications_service.h"
#include "data/repository/quorvel_repository.h"
#include "di/base_controller.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "platform/printing.h"
#include "printing/home_controller.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/recording_notices.h"
#include "support/sample_platform.h"
#include "support/test_cupsd.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace qv;

namespace {

const QString kOperator = QStringLiteral("operador@sucatas-demo.pt");
QStringList g_console;

void captureConsole(const QString &line) { g_console.append(line); }

// The printing facility of the host, answering a fixed list (the spooler answers for real
// through lpstat; this is only asked when lpstat fails).
// The loader overlay as the application frame has it: whether the veil is up, and how often
// it went up.
class RecordingLoader final : public LoaderOverlayHost
{
public:
    bool shown = false;
    int shows = 0;
    void show() override
    {
        if (!shown)
            ++shows;
        shown = true;
    }
    void hide() override { shown = false; }
};

class ListPrinting final : public Printing
{
public:
    QList<PrinterRecord> list;
    int asked = 0;
    QCoro::Task<QList<PrinterRecord>> listPrinters() override
    {
        ++asked;
        co_return list;
    }
};

// The failure of a task ("" when it completed); QCoro::waitFor does not pass exceptions on.
QCoro::Task<QString> failureOf(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what()).isEmpty() ? u"failed"_qs : QString::fromUtf8(e.what());
    }
    co_return QString();
}

QJsonObject obj(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

QJsonObject batch(const QList<int> &ids, const QString &lastDate = QString())
{
    QJsonArray data;
    for (int id : ids) {
        QJsonObject label{{u"part_name"_qs, u"Peça %1"_qs.arg(id)}};
        if (id >= 0)
            label.insert(u"id"_qs, id);
        data.append(label);
    }
    QJsonObject o{{u"data"_qs, data}};
    if (!lastDate.isEmpty())
        o.insert(u"last_date"_qs, lastDate);
    return o;
}

// The id of a label queued through the control API.
qint64 labelId(const QJsonObject &queued) { return queued["label"]["id"].toInteger(); }

QList<int> ids(const HomeController &c)
{
    QList<int> out;
    for (const LabelListData &d : c.queue())
        out.append(d.id ? int(*d.id) : -1);
    return out;
}

void setPref(const QString &key, const QString &value)
{
    if (value == u"<unset>")
        Preferences::current()->remove(key);
    else
        Preferences::current()->setValue(key, value);
}

LoginModel user(std::optional<qint64> syncTime, qint64 printPingTime, std::optional<qint64> id = 42)
{
    LoginModel m;
    m.status = 200;
    Data d;
    d.id = id;
    d.syncTime = syncTime;
    d.printPingTime = printPingTime;
    m.data = d;
    return m;
}

} // namespace

class TestHomeController : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;
    std::unique_ptr<ApiTestStack> m_api;
    RecordingNotices m_notices;
    ListPrinting *m_printing = nullptr;
    QObject m_screen; // the queue screen's context

    QJsonArray requests(const QString &path) { return m_platform.requests(path); }

    LoginModel signInAs(const QString &email)
    {
        const QString reply = QCoro::waitFor(
            getIt().get<QuorvelRepository>().loginRequested({{u"email"_qs, email}, {u"password"_qs, u"Vezuvedi#2025"_qs}}));
        const LoginModel model = LoginModel::fromJson(QJsonDocument::fromJson(reply.toUtf8()).object());
        QCoro::waitFor(setUser(model));
        setTestToken(*model.data->accessToken);
        return model;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
        QVERIFY(installTestPreferences());
        m_api = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
        getIt().registerSingleton(std::make_unique<QuorvelRepository>(&m_api->api));
        auto printing = std::make_unique<ListPrinting>();
        m_printing = printing.get();
        PluginRegistry::instance().add<Printing>(std::move(printing));
        UiNotices::setCurrent(&m_notices);
        setConsoleSink(&captureConsole);
        getIt().registerSingleton(std::make_unique<NotificationsService>(&m_api->api));
    }
    void cleanupTestCase()
    {
        setConsoleSink(nullptr);
        UiNotices::setCurrent(nullptr);
    }
    void init()
    {
        m_platform.reset();
        m_notices.floating.clear();
        m_notices.snackBars.clear();
        g_console.clear();
        getIt().get<NotificationsService>().clear();
        signInAs(kOperator);
        for (const char *key :
             {prefs::autoPrintEnabled.key, prefs::autoPrintInterval.key, prefs::printerName.key, prefs::timeText.key})
            Preferences::current()->remove(QString::fromLatin1(key));
    }

    // ---------------------------------------------------------------- real-time channel

    void realtimeChannel()
    {
        HomeController c;
        c.onInit();
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QVERIFY(c.socketStarted());
        const int fetched = int(c.queue().size());
        QVERIFY(fetched > 0);

        // The handshake carries the token; "register_user" sends the numeric user id.
        QTRY_COMPARE(m_platform.registerCalls().size(), 1);
        const QJsonArray sockets = m_platform.sockets();
        QCOMPARE(sockets.size(), 1);
        QCOMPARE(sockets.at(0)["auth"].toString(), m_platform.operatorToken());
        QCOMPARE(m_platform.registerCalls().at(0)["args"].toArray(), QJsonArray{42});

        // Again after the server drops the connection and the client reconnects.
        m_platform.dropSockets();
        QTRY_COMPARE(m_platform.registerCalls().size(), 2);
        QCOMPARE(m_platform.registerCalls().at(1)["user_id"].toInt(), 42);
        QTRY_VERIFY(c.socket()->isConnected());

        // Queued labels by event, as an object and as JSON text, each once.
        QSignalSpy queueChanged(&c, &HomeController::queueChanged);
        const QJsonObject first = m_platform.queueLabel();
        QTRY_COMPARE(c.queue().size(), fetched + 1);
        QCOMPARE(c.queue().first().id, first["label"]["id"].toInteger());
        QCOMPARE(c.lastDate(), first["event"]["last_date"].toString());
        QCOMPARE(SpUtil::getString(prefs::timeText.name()), c.lastDate());
        const QJsonObject second = m_platform.queueLabel(u"pdf"_qs, {{u"as_text"_qs, true}});
        QTRY_COMPARE(c.queue().size(), fetched + 2);
        QCOMPARE(c.queue().first().id, second["label"]["id"].toInteger());
        // A fetch now brings the same two labels: nothing is added twice.
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));
        QCOMPARE(c.queue().size(), fetched + 2);

        // Notifications: the notice and the service.
        auto &service = getIt().get<NotificationsService>();
        m_platform.sendNotification({{u"id"_qs, 3}, {u"title"_qs, u"Três"_qs}, {u"message"_qs, u"<b>x</b>"_qs}});
        m_platform.sendNotification({{u"id"_qs, 4}, {u"as_text"_qs, true}});
        m_platform.sendNotification({{u"id"_qs, 5}});
        QTRY_COMPARE(service.items().size(), 3);
        QCOMPARE(m_notices.floating.size(), 3);
        QCOMPARE(m_notices.floating.at(0).title, u"Três"_qs);
        QCOMPARE(m_notices.floating.at(0).message, u"<b>x</b>"_qs);
        QCOMPARE(m_notices.floating.at(0).durationMs, 6000);
        QVERIFY(!m_notices.floating.at(0).atBottom);

        // "notification:deleted" with [3, "4", "x"] removes 3 and 4.
        m_platform.deleteNotifications(QJsonArray{3, u"4"_qs, u"x"_qs});
        QTRY_COMPARE(service.items().size(), 1);
        QCOMPARE(service.items().at(0).id, u"5"_qs);

        // Closing the controller disconnects.
        c.onClose();
        QTRY_COMPARE(m_platform.sockets().size(), 0);
        QVERIFY(!c.pollIntervalMs());
        QVERIFY(!c.autoPrintIntervalMs());
    }

    void registersZeroWithoutUser()
    {
        QCoro::waitFor(setUser(std::nullopt));
        HomeController c;
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QVERIFY(!c.loginUser());
        QTRY_COMPARE(m_platform.registerCalls().size(), 1);
        QCOMPARE(m_platform.registerCalls().at(0)["args"].toArray(), QJsonArray{0});
        QCOMPARE(c.pollIntervalMs(), 15 * 60000);
        // A second activation makes no second connection.
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QTest::qWait(100);
        QCOMPARE(m_platform.sockets().size(), 1);
    }

    void notificationEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonValue>("arg");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("no title") << "notification:new" << QJsonValue(QJsonObject{{u"id"_qs, 9}}) << "DA Vezuvedi"
                                  << "";
        QTest::newRow("null title") << "notification:new" << QJsonValue(obj(R"({"id":9,"title":null,"message":"m"})"))
                                    << "DA Vezuvedi"
                                    << "m";
        QTest::newRow("number message") << "notification:new" << QJsonValue(obj(R"({"id":9,"title":"t","message":12})")) << "t"
                                        << "12";
        QTest::newRow("not an object") << "notification:new" << QJsonValue(u"[1]"_qs) << ""
                                       << "";
        QTest::newRow("broken text") << "notification:new" << QJsonValue(u"{"_qs) << ""
                                     << "";
    }
    void notificationEvents()
    {
        QFETCH(QString, event);
        QFETCH(QJsonValue, arg);
        QFETCH(QString, title);
        HomeController c;
        c.handleEvent(event, QJsonArray{arg});
        if (title.isEmpty()) {
            QVERIFY(m_notices.floating.isEmpty());
            QVERIFY(getIt().get<NotificationsService>().items().isEmpty());
            return;
        }
        QCOMPARE(m_notices.floating.size(), 1);
        QCOMPARE(m_notices.floating.at(0).title, title);
        QTEST(m_notices.floating.at(0).message, "message");
        QCOMPARE(getIt().get<NotificationsService>().items().size(), 1);
    }

    // ---------------------------------------------------------------- fetch chain

    void fetchSendsDateSequence()
    {
        HomeController c;
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));
        const QString first = c.lastDate();
        QVERIFY(!first.isEmpty());
        QVERIFY(!c.loading());
        m_platform.queueLabel(u"pdf"_qs, {{u"emit"_qs, false}});
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));
        const QString second = c.lastDate();
        QVERIFY(second > first);

        // A reply without "last_date", and a late reply with an older one, never move it back.
        m_platform.failNext(u"/api/v1/label/queue-list"_qs, 200, SamplePlatform::Body::json, obj(R"({"status":200,"data":[]})"));
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));
        QCOMPARE(c.lastDate(), second);
        m_platform.failNext(u"/api/v1/label/queue-list"_qs, 200, SamplePlatform::Body::json,
                            obj(R"({"status":200,"last_date":"2020-01-01T00:00:00.000Z","data":[]})"));
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));
        QCOMPARE(c.lastDate(), second);
        QCOMPARE(SpUtil::getString(prefs::timeText.name()), second);

        // An event's "last_date" is kept and stored, but the fetch goes on from the replies'.
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({5}, u"2099-01-01T00:00:00.000Z"_qs)});
        QCOMPARE(c.lastDate(), u"2099-01-01T00:00:00.000Z"_qs);
        QCOMPARE(SpUtil::getString(prefs::timeText.name()), c.lastDate());
        QCOMPARE(c.fetchDate(), second);
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));

        QStringList dates;
        for (const QJsonValue &r : requests(u"/api/v1/label/queue-list"_qs)) {
            dates.append(r["json"]["date"].toString());
            QCOMPARE(r["json"]["client_type"].toString(), u"desktop"_qs); // the common parameters
        }
        QCOMPARE(dates, (QStringList{QString(), first, second, second, second}));
    }

    // A label queued without its event (X), then one with it (Y): the next fetch brings X,
    // and Y, which came both ways, is queued once.
    void eventsLeaveNoLabelBehind()
    {
        HomeController c;
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QTRY_COMPARE(m_platform.registerCalls().size(), 1);
        const QString fetched = c.fetchDate();
        const qint64 x = labelId(m_platform.queueLabel(u"pdf"_qs, {{u"emit"_qs, false}}));
        const QJsonObject y = m_platform.queueLabel();
        QTRY_COMPARE(c.queue().first().id, labelId(y));
        QCOMPARE(c.lastDate(), y["event"]["last_date"].toString());
        QCOMPARE(c.fetchDate(), fetched);
        const qsizetype before = c.queue().size();
        m_platform.clearRequests();
        c.onPollTick();
        QTRY_COMPARE(c.queue().size(), before + 1);
        QTRY_VERIFY(!c.loading());
        QCOMPARE(c.queue().first().id, x);
        QCOMPARE(std::count_if(c.queue().cbegin(), c.queue().cend(), [&](const LabelListData &d) { return d.id == labelId(y); }),
                 1);
        const QJsonArray sent = requests(u"/api/v1/label/queue-list"_qs);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0)["json"]["date"].toString(), fetched);
        QCOMPARE(c.fetchDate(), y["event"]["last_date"].toString()); // the reply's, covering both
    }

    // Events sent while the real-time connection is down are lost: once it is back the queue is
    // fetched, without waiting for the refresh period. The first connection fetches nothing
    // more than the activation did.
    void reconnectionFetchesTheQueue()
    {
        HomeController c;
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QTRY_COMPARE(m_platform.registerCalls().size(), 1);
        QTest::qWait(200);
        QCOMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QCOMPARE(c.pollIntervalMs(), 15 * 60000);
        const QString fetched = c.fetchDate();

        m_platform.dropSockets();
        QCOMPARE(m_platform.sockets().size(), 0);
        const qint64 missed = labelId(m_platform.queueLabel()); // its event reaches nobody
        QTRY_COMPARE(m_platform.registerCalls().size(), 2);
        QTRY_COMPARE(c.queue().first().id, missed);
        QTRY_VERIFY(!c.loading());
        const QJsonArray sent = requests(u"/api/v1/label/queue-list"_qs);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1)["json"]["date"].toString(), fetched);
    }

    void laterDates_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("later");
        QTest::newRow("first") << "2025-01-07T08:00:00.000Z"
                               << "" << true;
        QTest::newRow("empty never") << ""
                                     << "2025-01-07T08:00:00.000Z" << false;
        QTest::newRow("older iso") << "2025-01-06T08:00:00.000Z"
                                   << "2025-01-07T08:00:00.000Z" << false;
        QTest::newRow("newer iso") << "2025-01-07T08:00:01.000Z"
                                   << "2025-01-07T08:00:00.000Z" << true;
        QTest::newRow("same") << "2025-01-07T08:00:00.000Z"
                              << "2025-01-07T08:00:00.000Z" << false;
        QTest::newRow("sql style") << "2025-01-07 10:00:00"
                                   << "2025-01-07 09:59:59" << true;
        QTest::newRow("numbers") << "1000"
                                 << "999" << true;
        QTest::newRow("text") << "b"
                              << "a" << true;
    }
    void laterDates()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QTEST(isLaterQueueDate(candidate, current), "later");
    }

    void noInternetOffersRetry()
    {
        // A platform client whose address has nothing listening.
        ApiTestStack offline(u"http://127.0.0.1:1/api/v1"_qs);
        getIt().unregister<QuorvelRepository>();
        getIt().registerSingleton(std::make_unique<QuorvelRepository>(&offline.api));
        auto restore = qScopeGuard([this] {
            getIt().unregister<QuorvelRepository>();
            getIt().registerSingleton(std::make_unique<QuorvelRepository>(&m_api->api));
        });
        HomeController c;
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));
        QVERIFY(!c.loading());
        QCOMPARE(m_notices.snackBars.size(), 1);
        QCOMPARE(m_notices.snackBars.at(0).message, u"No Internet"_qs);
        QVERIFY(m_notices.snackBars.at(0).persistent);
        QVERIFY(m_notices.floating.isEmpty());
        // The retry runs the fetch again with the same context.
        m_notices.snackBars.at(0).action();
        QTRY_COMPARE(m_notices.snackBars.size(), 2);
        QVERIFY(!c.loading());
        // Without a live context there is no retry notice.
        {
            QObject gone;
            QPointer<QObject> ctx(&gone);
            auto task = c.apiCallForLabelList(ctx);
            Q_UNUSED(task);
            QVERIFY(c.loading());
        }
        QTRY_VERIFY(!c.loading());
        QCOMPARE(m_notices.snackBars.size(), 2);
    }

    void otherFailureShowsRedNotice()
    {
        HomeController c;
        m_platform.failNext(u"/api/v1/label/queue-list"_qs, 500);
        QCoro::waitFor(c.apiCallForLabelList(&m_screen));
        QCOMPARE(m_notices.floating.size(), 1);
        QCOMPARE(m_notices.floating.at(0).title, u"Hold Up!"_qs);
        QVERIFY(m_notices.snackBars.isEmpty());
        QVERIFY(!c.loading());
    }

    void unreadableReplies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("throws");
        QTest::newRow("not json") << "<html>" << true;
        QTest::newRow("not an object") << "[1]" << true;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("last_date number") << R"({"last_date":5,"data":[{"id":1}]})" << true;
    }
    void unreadableReplies()
    {
        QFETCH(QString, body);
        QFETCH(bool, throws);
        m_platform.failNext(u"/api/v1/label/queue-list"_qs, 200, SamplePlatform::Body::text, body);
        HomeController c;
        const QString failure = QCoro::waitFor(failureOf(c.apiCallForLabelList(&m_screen)));
        QCOMPARE(!failure.isEmpty(), throws);
        QVERIFY(c.queue().isEmpty());
        QVERIFY(c.lastDate().isEmpty());
        QVERIFY(!c.loading());
    }

    void failedFirstFetchStillArmsTimers()
    {
        m_platform.failNext(u"/api/v1/label/queue-list"_qs, 200, SamplePlatform::Body::text, u"not json"_qs);
        HomeController c;
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QCOMPARE(c.pollIntervalMs(), 15 * 60000);
        QVERIFY(g_console.join(u'\n').contains(u"[home] queue fetch failed"_qs));
    }

    void merge_data()
    {
        QTest::addColumn<QList<int>>("queued");
        QTest::addColumn<QList<int>>("incoming");
        QTest::addColumn<QList<int>>("expected");
        // -1 stands for a label without id.
        QTest::newRow("batch goes on top in order") << QList<int>{9} << QList<int>{1, 2, 3} << QList<int>{1, 2, 3, 9};
        QTest::newRow("queued ids skipped") << QList<int>{1, 2} << QList<int>{2, 3, 1} << QList<int>{3, 1, 2};
        QTest::newRow("repeats inside a batch stay") << QList<int>{} << QList<int>{7, 7} << QList<int>{7, 7};
        QTest::newRow("no id with no id queued") << QList<int>{-1} << QList<int>{-1, 5} << QList<int>{5, -1};
        QTest::newRow("no id joins") << QList<int>{1} << QList<int>{-1} << QList<int>{-1, 1};
        QTest::newRow("empty batch") << QList<int>{1} << QList<int>{} << QList<int>{1};
    }
    void merge()
    {
        QFETCH(QList<int>, queued);
        QFETCH(QList<int>, incoming);
        HomeController c;
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch(queued)});
        QSignalSpy changed(&c, &HomeController::queueChanged);
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{QString::fromUtf8(QJsonDocument(batch(incoming)).toJson())});
        QTEST(ids(c), "expected");
        QCOMPARE(changed.size(), ids(c) == queued ? 0 : 1);
    }

    void contentChangeOfQueuedLabelIgnored()
    {
        HomeController c;
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{obj(R"({"data":[{"id":1,"part_name":"A"}]})")});
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{obj(R"({"data":[{"id":1,"part_name":"B"}]})")});
        QCOMPARE(c.queue().size(), 1);
        QCOMPARE(c.queue().at(0).partName, u"A"_qs);
    }

    void unreadableLabelSkipped()
    {
        HomeController c;
        c.handleEvent(u"print_label_queue_added"_qs,
                      QJsonArray{obj(R"({"last_date":"2026-01-01T00:00:00.000Z","data":[{"id":1},{"id":"2"},{"id":3}]})")});
        QCOMPARE(ids(c), (QList<int>{1, 3}));
        QCOMPARE(c.lastDate(), u"2026-01-01T00:00:00.000Z"_qs);
        QCOMPARE(g_console.filter(u"[home] skipped unreadable label"_qs).size(), 1);
        // An unreadable envelope is dropped whole.
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{obj(R"({"last_date":7,"data":[{"id":4}]})")});
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{obj(R"({"data":{"id":4}})")});
        QCOMPARE(ids(c), (QList<int>{1, 3}));
    }

    void printedLabelNeverQueuedAgain()
    {
        HomeController c;
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({1, 2})});
        c.removePrinted({c.queue().at(0)});
        QCOMPARE(ids(c), (QList<int>{2}));
        QVERIFY(c.wasPrinted(1));
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({1, 3})});
        QCOMPARE(ids(c), (QList<int>{3, 2}));
    }

    // ---------------------------------------------------------------- timers

    void timerRules_data()
    {
        QTest::addColumn<QString>("enabled");  // "auto_print_enabled"
        QTest::addColumn<QString>("interval"); // "auto_print_interval_s"
        QTest::addColumn<qint64>("pingTime");  // "print_ping_time"
        QTest::addColumn<qint64>("syncTime");  // "sync_time", -1 absent
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<int>("autoMs"); // -1: not armed
        const int m15 = 15 * 60000;
        QTest::newRow("false beats ping") << "false"
                                          << "<unset>" << qint64(20) << qint64(-1) << m15 << -1;
        QTest::newRow("TRUE is off") << "TRUE"
                                     << "<unset>" << qint64(20) << qint64(-1) << m15 << -1;
        QTest::newRow("empty, ping 0") << ""
                                       << "<unset>" << qint64(0) << qint64(-1) << m15 << -1;
        QTest::newRow("unset, ping 20") << "<unset>"
                                        << "<unset>" << qint64(20) << qint64(-1) << m15 << 20000;
        QTest::newRow("true, default") << "true"
                                       << "<unset>" << qint64(0) << qint64(-1) << m15 << 30000;
        QTest::newRow("interval 0") << "true"
                                    << "0" << qint64(20) << qint64(-1) << m15 << 20000;
        QTest::newRow("interval letters") << "true"
                                          << "abc" << qint64(20) << qint64(-1) << m15 << 20000;
        QTest::newRow("interval empty") << "true"
                                        << "" << qint64(0) << qint64(-1) << m15 << 30000;
        QTest::newRow("interval 45") << "true"
                                     << "45" << qint64(20) << qint64(-1) << m15 << 45000;
        QTest::newRow("interval huge") << "true"
                                       << "99999999999" << qint64(0) << qint64(-1) << m15 << INT_MAX;
        QTest::newRow("ping huge") << "<unset>"
                                   << "<unset>" << qint64(9000000000000) << qint64(-1) << m15 << INT_MAX;
        QTest::newRow("sync 2") << "false"
                                << "<unset>" << qint64(0) << qint64(2) << 120000 << -1;
        QTest::newRow("sync 0") << "false"
                                << "<unset>" << qint64(0) << qint64(0) << m15 << -1;
        QTest::newRow("sync negative") << "false"
                                       << "<unset>" << qint64(0) << qint64(-5) << m15 << -1;
        QTest::newRow("sync huge") << "false"
                                   << "<unset>" << qint64(0) << qint64(1000000000000) << INT_MAX << -1;
    }
    void timerRules()
    {
        QFETCH(QString, enabled);
        QFETCH(QString, interval);
        QFETCH(qint64, pingTime);
        QFETCH(qint64, syncTime);
        setPref(prefs::autoPrintEnabled.name(), enabled);
        setPref(prefs::autoPrintInterval.name(), interval);
        HomeController c;
        c.setLoginUser(user(syncTime == -1 ? std::nullopt : std::optional<qint64>(syncTime), pingTime));
        c.restartBackgroundTimers();
        QTEST(c.pollIntervalMs().value_or(-1), "pollMs");
        QTEST(c.autoPrintIntervalMs().value_or(-1), "autoMs");
        // Re-arming replaces both timers.
        setPref(prefs::autoPrintEnabled.name(), u"false"_qs);
        c.restartBackgroundTimers();
        QVERIFY(!c.autoPrintIntervalMs());
        QVERIFY(c.pollIntervalMs());
    }

    // The ticks do their work whatever screen is shown, and whether any queue screen was ever
    // shown: a run's notices go to the main window once it has set itself, else to the
    // activation's context while it lives (and nowhere after).
    void autoPrintTick()
    {
        HomeController c;
        int runs = 0;
        QStringList printedIds;
        QPointer<QObject> runContext;
        c.setPrintRun([&](HomeController &h, QObject *context, QueueWork) -> QCoro::Task<void> {
            ++runs;
            printedIds = h.getSelectedIds();
            runContext = context;
            co_return;
        });
        // Empty queue: nothing at all.
        QCoro::waitFor(c.onAutoPrintTick());
        QCOMPARE(runs, 0);

        // A run in progress: the tick leaves everything alone.
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({1, -1})});
        c.setIsPrinting(true);
        QCoro::waitFor(c.onAutoPrintTick());
        QCOMPARE(runs, 0);
        QVERIFY(!c.isAnySelected());
        c.setIsPrinting(false);

        // No screen has ever activated the controller: every queued label prints.
        QCoro::waitFor(c.onAutoPrintTick());
        QCOMPARE(runs, 1);
        QCOMPARE(printedIds, (QStringList{u"1"_qs, u"null"_qs}));
        QVERIFY(!runContext);

        // Activated by a queue screen that has gone since.
        {
            QObject screen;
            QCoro::waitFor(c.getLoginUserData(&screen));
            QVERIFY(c.queue().size() > 2);
            QCoro::waitFor(c.onAutoPrintTick());
            QCOMPARE(runs, 2);
            QCOMPARE(runContext.data(), &screen);
        }
        QCoro::waitFor(c.onAutoPrintTick());
        QCOMPARE(runs, 3);
        QCOMPARE(printedIds.size(), int(c.queue().size()));
        QVERIFY(!runContext);

        // The main window: its notices go there.
        QObject window;
        c.setWindowContext(&window);
        QCoro::waitFor(c.onAutoPrintTick());
        QCOMPARE(runs, 4);
        QCOMPARE(runContext.data(), &window);
    }

    void pollTickWithoutAScreen()
    {
        HomeController c;
        c.onPollTick(); // before any activation
        QTRY_COMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QTRY_VERIFY(!c.queue().isEmpty());
        {
            QObject screen;
            QCoro::waitFor(c.getLoginUserData(&screen));
        }
        m_platform.clearRequests();
        const qint64 missed = labelId(m_platform.queueLabel(u"pdf"_qs, {{u"emit"_qs, false}}));
        c.onPollTick(); // its screen is gone
        QTRY_COMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QTRY_COMPARE(c.queue().first().id, missed);
    }

    // The platform is down when the controller starts: the fetch at start fails ("No
    // Internet"); once the platform is back, the first real-time connection fetches the queue
    // at once, not at the next refresh tick 15 minutes later.
    void firstConnectionFetchesAfterAFailedStart()
    {
        HomeController c;
        m_platform.stop();
        auto restart = qScopeGuard([this] {
            if (!m_platform.isRunning())
                QVERIFY(m_platform.restart());
        });
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QVERIFY(c.queue().isEmpty());
        QCOMPARE(m_notices.snackBars.size(), 1);
        QCOMPARE(m_notices.snackBars.at(0).message, u"No Internet"_qs);
        QCOMPARE(c.pollIntervalMs(), 15 * 60000);

        QVERIFY2(m_platform.restart(), qPrintable(m_platform.errorString()));
        const QJsonArray waiting = m_platform.control("GET", u"/queue"_qs).toObject()["labels"].toArray();
        QVERIFY(!waiting.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_platform.registerCalls().size() == 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(int(c.queue().size()), int(waiting.size()), 30000);
        QTRY_VERIFY(!c.loading());
        QCOMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QCOMPARE(requests(u"/api/v1/label/queue-list"_qs).at(0)["json"]["date"].toString(), QString());
    }

    // ---------------------------------------------------------------- selection and clearing

    void selectionHelpers()
    {
        HomeController c;
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({1, 2, 3})});
        QVERIFY(!c.isAnySelected());
        QSignalSpy changed(&c, &HomeController::queueChanged);
        c.selectAllItems();
        QCOMPARE(changed.size(), 0); // no notification: the print run refreshes afterwards
        QCOMPARE(c.getSelectedIds(), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs}));
        c.setSelected(1, false);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(c.getSelectedIds(), (QStringList{u"1"_qs, u"3"_qs}));
        c.setSelected(7, true); // out of range: nothing
        QCOMPARE(c.getSelectedIds(), (QStringList{u"1"_qs, u"3"_qs}));
    }

    // A slow clear while labels arrive: the platform clears what it holds when the request
    // reaches it, arrivals during the request included, and a label it is sent after it
    // answered stays pending. The queue then holds exactly what the platform still has.
    void clearEndsWithWhatThePlatformHolds()
    {
        HomeController c;
        QCoro::waitFor(c.getLoginUserData(&m_screen));
        QTRY_COMPARE(m_platform.registerCalls().size(), 1);
        const int seeded = int(c.queue().size());
        QVERIFY(seeded > 0);
        m_platform.holdNext(u"/api/v1/label/queue-clear"_qs);
        m_platform.holdNext(u"/api/v1/label/queue-list"_qs);
        m_platform.clearRequests();
        std::optional<int> cleared;
        auto run = [&]() -> QCoro::Task<void> { cleared = co_await c.clearAllPending(); };
        auto task = run();
        QTRY_COMPARE(requests(u"/api/v1/label/queue-clear"_qs).size(), 1);
        // Two arrive while the clear travels (by event and without), one only by event.
        m_platform.queueLabel();
        m_platform.queueLabel(u"pdf"_qs, {{u"emit"_qs, false}});
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({99})});
        QTRY_COMPARE(int(c.queue().size()), seeded + 2);
        QCOMPARE(m_platform.release(u"/api/v1/label/queue-clear"_qs), 1);
        // One is queued once the clear has answered, while the queue is fetched again.
        QTRY_COMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QCOMPARE(requests(u"/api/v1/label/queue-list"_qs).at(0)["json"]["date"].toString(), QString());
        const qint64 kept = labelId(m_platform.queueLabel());
        QVERIFY(!cleared.has_value());
        QCOMPARE(m_platform.release(u"/api/v1/label/queue-list"_qs), 1);
        QTRY_VERIFY(cleared.has_value());
        QCOMPARE(*cleared, seeded + 2);
        QList<int> pending;
        for (const QJsonValue &l : m_platform.control("GET", u"/queue"_qs).toObject()["labels"].toArray())
            pending.append(l["id"].toInt());
        QCOMPARE(pending, QList<int>{int(kept)});
        QCOMPARE(ids(c), pending);
        QVERIFY(!c.loading());
        QTest::qWait(300); // no late reply brings anything back
        QCOMPARE(ids(c), pending);
    }

    void clearAllPendingFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("http 500") << 500 << R"({"status":500,"message":"x"})";
        QTest::newRow("refused in the envelope") << 200 << R"({"status":400,"message":"no","data":{"cleared":3}})";
        QTest::newRow("not json") << 200 << "oops";
        QTest::newRow("cleared not a number") << 200 << R"({"status":200,"data":{"cleared":"3"}})";
    }
    void clearAllPendingFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        HomeController c;
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({1, 2})});
        m_platform.failNext(u"/api/v1/label/queue-clear"_qs, status, SamplePlatform::Body::text, body);
        QCOMPARE(QCoro::waitFor(c.clearAllPending()), 0);
        QCOMPARE(ids(c), (QList<int>{1, 2}));
        QCOMPARE(g_console.filter(u"[home] clearAllPending failed: "_qs).size(), 1);
    }

    // The clear answered without a count; the queue is fetched again all the same, and a
    // failure of that fetch leaves the queue as the clear left it.
    void clearAllPendingWithoutCount_data()
    {
        QTest::addColumn<bool>("fetchFails");
        QTest::newRow("fetched again") << false;
        QTest::newRow("the fetch fails") << true;
    }
    void clearAllPendingWithoutCount()
    {
        QFETCH(bool, fetchFails);
        HomeController c;
        c.handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({1})});
        m_platform.failNext(u"/api/v1/label/queue-clear"_qs, 200, SamplePlatform::Body::json,
                            obj(R"({"status":"200","data":null})"));
        if (fetchFails)
            m_platform.failNext(u"/api/v1/label/queue-list"_qs, 200, SamplePlatform::Body::text, u"oops"_qs);
        QCOMPARE(QCoro::waitFor(c.clearAllPending()), 0);
        // The platform did not clear its seeded labels: they are still pending, and shown.
        const int pending = int(m_platform.control("GET", u"/queue"_qs).toObject()["labels"].toArray().size());
        QCOMPARE(int(c.queue().size()), fetchFails ? 0 : pending);
        QCOMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QCOMPARE(g_console.filter(u"[home] queue fetch after the clear failed"_qs).size(), fetchFails ? 1 : 0);
    }

    // ---------------------------------------------------------------- print queues

    void lpstatNames_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two")
            << "printer Zebra_ZD420 is idle.  enabled since Mon\n\tForm mounted:\nprinter QL800 disabled since x -\n"
            << QStringList{u"Zebra_ZD420"_qs, u"QL800"_qs};
        QTest::newRow("none") << "" << QStringList{};
        QTest::newRow("one word") << "printer\n" << QStringList{};
        QTest::newRow("indented") << "  printer A is idle\n" << QStringList{};
    }
    void lpstatNames()
    {
        QFETCH(QString, output);
        QTEST(HomeController::parseLpstatNames(output), "names");
    }

    void printersFromSpooler()
    {
        test::CaptureListener listener;
        QVERIFY(listener.listen());
        test::TestCupsd cupsd;
        QString error;
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        HomeController c;
        m_printing->asked = 0;
        m_printing->list = {PrinterRecord{u"FromFacility"_qs, u"ipp://x"_qs, u"Model X"_qs, true, true}};

        // No queue yet: lpstat fails ("No destinations added") and the facility answers.
        QCoro::waitFor(c.fetchPrinters());
        QCOMPARE(m_printing->asked, 1);
        QCOMPARE(c.printers().size(), 1);
        QCOMPARE(c.modelFor(u"FromFacility"_qs), u"Model X"_qs);
        QCOMPARE(c.selectedPrinter(), u"FromFacility"_qs);
        c.setSelectedPrinter(QString());

        QVERIFY2(cupsd.addQueue(u"Labels_A"_qs, test::TestCupsd::genericModel(), listener.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue(u"Labels_B"_qs, test::TestCupsd::genericModel(), listener.uri(), &error), qPrintable(error));
        QCoro::waitFor(c.fetchPrinters());
        QCOMPARE(c.printers().size(), 2);
        QCOMPARE(c.printers().at(0).name, u"Labels_A"_qs);
        QCOMPARE(c.printers().at(0).url, u"Labels_A"_qs);
        QCOMPARE(c.selectedPrinter(), u"Labels_A"_qs);
        QCOMPARE(c.modelFor(u"Labels_B"_qs), QString());
        QVERIFY(!c.modelFor(u"nope"_qs));
        QVERIFY(g_console.contains(u"[home] lpstat parsed names=[Labels_A, Labels_B]"_qs));

        // A listing that succeeds without any printer line (recorded output): nothing changes
        // and the facility is not asked.
        QTemporaryDir dir;
        const QString script = dir.filePath(u"lpstat"_qs);
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        c.setLpstatProgram(script);
        QCoro::waitFor(c.fetchPrinters());
        QCOMPARE(c.printers().size(), 2);
        QCOMPARE(m_printing->asked, 1);
    }

    void startUp()
    {
        Preferences::current()->setValue(prefs::printerName.name(), u"Chosen"_qs);
        HomeController c;
        c.setLpstatProgram(u"/nonexistent/lpstat"_qs);
        c.onInit();
        QCOMPARE(c.selectedPrinter(), u"Chosen"_qs);
        QCOMPARE(c.processTypes().size(), 2);
        QCOMPARE(c.processTypes().at(0), (ProcessTypeModel{u"62mm x 110mm"_qs, u"b1"_qs}));
        QCOMPARE(c.processTypes().at(1), (ProcessTypeModel{u"50mm x 60mm"_qs, u"b2"_qs}));
        QCOMPARE(c.selectedProcessType(), u"b1"_qs);
        QTest::qWait(100);
        QVERIFY(c.printers().isEmpty()); // lpstat missing: unchanged, no message
    }

    // ---------------------------------------------------------------- who started the work

    // A fetch the operator asked for holds the veil while it travels and nothing else; one of
    // the timers, a reconnection or the activation never puts the veil up and shows as
    // backgroundBusy instead. Either way both are gone once the reply is in.
    void fetchVeiledOnlyByHand_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("veiled");
        QTest::newRow("refresh by hand") << u"byHand"_qs << true;
        QTest::newRow("background fetch") << u"background"_qs << false;
        QTest::newRow("refresh tick") << u"poll"_qs << false;
        QTest::newRow("activation") << u"activation"_qs << false;
    }
    void fetchVeiledOnlyByHand()
    {
        QFETCH(QString, start);
        QFETCH(bool, veiled);
        RecordingLoader loader;
        LoaderOverlayHost::setCurrent(&loader);
        auto restore = qScopeGuard([] { LoaderOverlayHost::setCurrent(nullptr); });
        HomeController c;
        QSignalSpy busy(&c, &HomeController::backgroundBusyChanged);
        m_platform.delayNext(u"/api/v1/label/queue-list"_qs, 400);
        std::optional<QCoro::Task<void>> running;
        if (start == u"byHand")
            running.emplace(c.apiCallForLabelList(&m_screen));
        else if (start == u"background")
            running.emplace(c.apiCallForLabelList(&m_screen, QueueWork::background));
        else if (start == u"poll")
            c.onPollTick();
        else
            running.emplace(c.getLoginUserData(&m_screen));
        QTRY_COMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QCOMPARE(loader.shown, veiled);
        QCOMPARE(c.backgroundBusy(), !veiled);
        QTRY_VERIFY(!c.queue().isEmpty());
        QTRY_VERIFY(!c.loading());
        QVERIFY(!loader.shown);
        QVERIFY(!c.backgroundBusy());
        QCOMPARE(loader.shows, veiled ? 1 : 0);
        QCOMPARE(busy.count(), veiled ? 0 : 2);
        if (running)
            QCoro::waitFor(std::move(*running));
    }

    // An automatic run shows as backgroundBusy from start to end, a run by hand does not; a
    // close lets go of it, and of the veil of a fetch by hand still travelling.
    void runsAndCloseLetGo()
    {
        RecordingLoader loader;
        LoaderOverlayHost::setCurrent(&loader);
        auto restore = qScopeGuard([] { LoaderOverlayHost::setCurrent(nullptr); });
        auto *c = new HomeController;
        QList<bool> busyInRun;
        c->setPrintRun([&](HomeController &h, QObject *, QueueWork) -> QCoro::Task<void> {
            busyInRun.append(h.backgroundBusy());
            co_return;
        });
        c->handleEvent(u"print_label_queue_added"_qs, QJsonArray{batch({1, 2})});
        QCoro::waitFor(c->onAutoPrintTick());
        QCoro::waitFor(c->processSelectedLabels(&m_screen));
        QCOMPARE(busyInRun, (QList<bool>{true, false}));
        QVERIFY(!c->backgroundBusy());
        QCOMPARE(loader.shows, 0);

        c->beginWork(QueueWork::background);
        QVERIFY(c->backgroundBusy());
        m_platform.delayNext(u"/api/v1/label/queue-list"_qs, 300);
        bool done = false;
        auto run = [&](HomeController *h) -> QCoro::Task<void> {
            co_await h->apiCallForLabelList(&m_screen);
            done = true;
        };
        auto task = run(c);
        QTRY_COMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        QVERIFY(loader.shown);
        QSignalSpy busy(c, &HomeController::backgroundBusyChanged);
        c->onClose();
        QVERIFY(!loader.shown); // the sign-out's next screen is not veiled
        QVERIFY(!c->backgroundBusy());
        QCOMPARE(busy.count(), 1);
        c->endWork(QueueWork::background); // after the close: nothing
        QCOMPARE(busy.count(), 1);
        delete c;
        QTRY_VERIFY(done);
        QVERIFY(!loader.shown);
    }

    // ---------------------------------------------------------------- logout while in flight

    void closedWhileFetching()
    {
        m_platform.holdNext(u"/api/v1/label/queue-list"_qs);
        auto *c = new HomeController;
        bool done = false;
        auto run = [&](HomeController *h) -> QCoro::Task<void> {
            co_await h->apiCallForLabelList(&m_screen);
            done = true;
        };
        auto task = run(c);
        QTRY_COMPARE(requests(u"/api/v1/label/queue-list"_qs).size(), 1);
        c->onClose();
        delete c;
        QCOMPARE(m_platform.release(u"/api/v1/label/queue-list"_qs), 1);
        QTRY_VERIFY(done); // the reply arrives for a controller that is gone: nothing runs on it
    }
};

QTEST_MAIN(TestHomeController)
#include "tst_home_controller.moc"
