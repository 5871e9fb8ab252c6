// Every platform request the application sends, through the client against the sample
// platform, and the real-time channel's handshake, register_user and events.
#include "data/network/dio_error.h"
#include "data/network/dio_exceptions.h"
#include "data/network/endpoints.h"
#include "data/network/login_model.h"
#include "data/network/reply_envelope.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace qv;

namespace {

QJsonObject object(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not a JSON object: %s", qPrintable(text.left(200)));
    return doc.object();
}

QJsonObject dataOf(const QString &text) { return object(text).value(u"data").toObject(); }

const QStringList kPartColumns =
    QString("sid uid tag nm qty p0 p1 p2 vat cnd cnm stt snm inv act mk md vr fl yr mot cc kw cv ec em loc dsc nin nex "
            "refs cat vid wt lx wx hx img imgs vids dmgs attrs refs_obj units avail del c_at u_at")
        .split(u' ');
const QStringList kVehicleColumns =
    QString("vid uid tag plate vin mk md vr fl yr kms col mot eng ec drs cyl inv inv_lbl dep dep_lbl dis dis_lbl park shelf "
            "loc cat cert arr_at ps_at pe_at neut_at dec_at img imgs vids parts_count del c_at u_at vtype proc_type prov "
            "gross_w tare int_ref ext_ref exp_val body_w steer state_park brand booklet approval owner_name owner_nif "
            "owner_email owner_phone")
        .split(u' ');

// A minimal Socket.IO (Engine.IO 4) client over one WebSocket, enough to check the channel.
struct RealtimeProbe
{
    QWebSocket socket;
    QStringList messages;

    RealtimeProbe()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &m) {
            if (m == u"2")
                socket.sendTextMessage(QStringLiteral("3")); // answer the server's ping
            else
                messages << m;
        });
    }
    void open(const QString &baseUrl, const QByteArray &auth)
    {
        QUrl url(baseUrl + QStringLiteral("/socket.io/?EIO=4&transport=websocket"));
        url.setScheme(QStringLiteral("ws"));
        QNetworkRequest request(url);
        request.setRawHeader("auth", auth);
        socket.open(request);
    }
    bool has(const QString &prefix) const { return !first(prefix).isNull(); }
    // The first packet of a type (its prefix); a null text when none came.
    QString first(const QString &prefix) const
    {
        for (const QString &m : messages)
            if (m.startsWith(prefix))
                return m;
        return QString();
    }
    QJsonValue eventData(const QString &event) const
    {
        for (const QString &m : messages) {
            if (!m.startsWith(u"42"))
                continue;
            const QJsonArray packet = QJsonDocument::fromJson(m.mid(2).toUtf8()).array();
            if (packet.at(0).toString() == event)
                return packet.at(1);
        }
        return {};
    }
};

} // namespace

class TestPlatformCalls : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    QString m_token;

    QString post(const QString &path, const QJsonObject &body)
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        return test::waitFor(stack.api.loadPostData(path, body));
    }

    QByteArray plainGet(const QString &url, int *status)
    {
        QNetworkAccessManager http;
        QNetworkReply *reply = http.get(QNetworkRequest(QUrl(url)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(5000);
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_token = m_platform.operatorToken();
    }

    void init()
    {
        m_platform.reset();
        setTestToken(m_token);
    }

    void login_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<int>("status");      // LoginModel status of a 2xx reply, 0 for a failure
        QTest::addColumn<QString>("message"); // reply message or the failure text
        QTest::newRow("signed in") << "operador@sucatas-demo.pt" << true << 200 << "Login success";
        QTest::newRow("e-mail in other case, blanks") << "  OPERADOR@sucatas-demo.pt " << true << 200 << "Login success";
        QTest::newRow("wrong password") << "operador@sucatas-demo.pt" << false << 401 << "Email or Password are invalid!";
        QTest::newRow("unknown e-mail") << "ninguem@sucatas-demo.pt" << true << 0 << "Email not found.";
        QTest::newRow("blocked") << "bloqueado@sucatas-demo.pt" << true << 403 << "Your account has been blocked.";
        QTest::newRow("not verified") << "porverificar@sucatas-demo.pt" << true << 403 << "Your account is not verified.";
        QTest::newRow("no desktop access") << "semacesso@sucatas-demo.pt" << true << 0
                                           << "Este utilizador não tem acesso à aplicação desktop DA Vezuvedi. "
                                              "Contacta o administrador da empresa.";
    }
    void login()
    {
        QFETCH(QString, email);
        QFETCH(bool, rightPassword);
        QFETCH(int, status);
        QFETCH(QString, message);
        setTestToken(QString());
        ApiTestStack stack(m_platform.apiBaseUrl());
        QJsonObject body = Endpoints::getCommonParam();
        body.insert(QStringLiteral("email"), email.trimmed());
        body.insert(QStringLiteral("password"),
                    rightPassword ? m_platform.operatorAccount().value(u"password").toString() : QStringLiteral("errada"));
        try {
            const QString reply = test::waitFor(stack.repository.loginRequested(body));
            const LoginModel model = LoginModel::fromJson(object(reply));
            QCOMPARE(model.status.value_or(-1), qint64(status));
            QCOMPARE(model.message.value_or(QString()), message);
            if (status == 200) {
                QVERIFY(model.data.has_value());
                QCOMPARE(model.data->id.value_or(0), qint64(42));
                QCOMPARE(model.data->accessToken.value_or(QString()), m_token);
                QVERIFY(model.data->companyDetails.has_value());
            }
        } catch (const DioExceptions &e) {
            QCOMPARE(0, status);
            QCOMPARE(e.message(), message);
        }
        const QJsonArray seen = m_platform.requests(QStringLiteral("/api/v1/login"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).toObject().value(u"json").toObject().value(u"client_type").toString(), QStringLiteral("desktop"));
    }

    void syncKey()
    {
        const QString first = dataOf(post(QStringLiteral("/sync/key"), {{"install_id", "install-a"}})).value(u"key").toString();
        QCOMPARE(first.size(), 64);
        QCOMPARE(dataOf(post(QStringLiteral("/sync/key"), {{"install_id", "install-a"}})).value(u"key").toString(), first);
        QVERIFY(dataOf(post(QStringLiteral("/sync/key"), {{"install_id", "install-b"}})).value(u"key").toString() != first);
        try {
            post(QStringLiteral("/sync/key"), {});
            QFAIL("a key without an installation id");
        } catch (const DioError &e) {
            QCOMPARE(e.statusCode(), 400);
        }
    }

    void syncPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("parts") << "/sync/parts" << 450 << kPartColumns;
        QTest::newRow("vehicles") << "/sync/vehicles" << 60 << kVehicleColumns;
    }
    void syncPages()
    {
        QFETCH(QString, path);
        QFETCH(int, rows);
        QFETCH(QStringList, columns);
        int fetched = 0;
        QString cursor;
        for (int page = 1;; ++page) {
            const QJsonObject reply = object(post(path, {{"page", page}, {"limit", 200}}));
            QVERIFY(ReplyEnvelope::isSuccess(reply));
            const QJsonObject data = reply.value(u"data").toObject();
            QCOMPARE(data.value(u"total").toInt(), rows);
            const QJsonArray items = data.value(u"items").toArray();
            for (const QJsonValue &item : items) {
                const QJsonObject row = item.toObject();
                QCOMPARE(row.keys().size(), columns.size());
                for (const QString &column : columns)
                    QVERIFY2(row.contains(column), qPrintable(column));
                for (const char *jsonColumn : {"imgs", "vids"})
                    QVERIFY(QJsonDocument::fromJson(row.value(QLatin1String(jsonColumn)).toString().toUtf8()).isArray());
                QVERIFY(row.value(u"u_at").toString() > cursor);
                cursor = row.value(u"u_at").toString();
            }
            fetched += items.size();
            if (!data.value(u"has_more").toBool())
                break;
            QCOMPARE(items.size(), 200);
        }
        QCOMPARE(fetched, rows);

        // An incremental run asks with the cursor and gets only what changed since.
        const QJsonObject touched = m_platform
                                        .control("POST", QStringLiteral("/inventory/touch"),
                                                 {{"kind", path.endsWith(u"parts") ? "parts" : "vehicles"},
                                                  {"ids", QJsonArray{path.endsWith(u"parts") ? 10005 : 5003}}})
                                        .toObject();
        QCOMPARE(touched.value(u"touched").toInt(), 1);
        const QJsonObject since = dataOf(post(path, {{"page", 1}, {"limit", 200}, {"since", cursor}}));
        QCOMPARE(since.value(u"total").toInt(), 1);
        QCOMPARE(since.value(u"has_more").toBool(), false);
    }

    void partColumnsHoldTheirJson()
    {
        const QJsonArray items =
            dataOf(post(QStringLiteral("/sync/parts"), {{"page", 1}, {"limit", 200}})).value(u"items").toArray();
        bool sawDamage = false, sawNullAvail = false;
        for (const QJsonValue &item : items) {
            const QJsonObject row = item.toObject();
            const auto parsed = [&](const char *column) {
                return QJsonDocument::fromJson(row.value(QLatin1String(column)).toString().toUtf8()).array();
            };
            QVERIFY(!parsed("refs").isEmpty());
            const QJsonObject ref = parsed("refs_obj").at(0).toObject();
            QCOMPARE(ref.value(u"m").toInt(), 1);
            QVERIFY(!ref.value(u"c").toString().isEmpty());
            QVERIFY(parsed("units").at(0).toObject().contains(u"location"));
            QVERIFY(parsed("attrs").at(0).toObject().contains(u"label"));
            if (!parsed("dmgs").isEmpty()) {
                sawDamage = true;
                QVERIFY(parsed("dmgs").at(0).toObject().value(u"rating").isDouble());
            }
            sawNullAvail |= row.value(u"avail").isNull();
            QVERIFY(row.value(u"sid").isDouble());
        }
        QVERIFY(sawDamage);
        QVERIFY(sawNullAvail);
    }

    void reconcile()
    {
        QJsonObject data = dataOf(
            post(QStringLiteral("/sync/reconcile"), {{"kind", "parts"}, {"ids", QJsonArray{10001, 10002, 99999}}}));
        QCOMPARE(data.value(u"missing").toArray(), (QJsonArray{99999}));
        m_platform.control("POST", QStringLiteral("/inventory/remove"), {{"kind", "parts"}, {"ids", QJsonArray{10002}}});
        data = dataOf(post(QStringLiteral("/sync/reconcile"), {{"kind", "parts"}, {"ids", QJsonArray{10001, 10002, 99999}}}));
        QCOMPARE(data.value(u"missing").toArray(), (QJsonArray{10002, 99999}));
        data = dataOf(post(QStringLiteral("/sync/reconcile"), {{"kind", "vehicles"}, {"ids", QJsonArray{5001, 1}}}));
        QCOMPARE(data.value(u"missing").toArray(), (QJsonArray{1}));
    }

    void labelQueue()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        QJsonObject body = Endpoints::getCommonParam();
        body.insert(QStringLiteral("date"), QString());
        QJsonObject reply = object(test::waitFor(stack.repository.labelQueueListRequested(body)));
        const QJsonArray labels = reply.value(u"data").toArray();
        QCOMPARE(labels.size(), 8);
        QSet<QString> engines;
        int legacy = 0, vehicles = 0;
        for (const QJsonValue &value : labels) {
            const QJsonObject label = value.toObject();
            QVERIFY(label.value(u"id").isDouble());
            QVERIFY(label.value(u"printer_json").isString());
            const QJsonObject payload = object(label.value(u"printer_json").toString());
            if (payload.contains(u"labels")) {
                ++legacy;
                QVERIFY(payload.value(u"labels").isObject());
                QVERIFY(!payload.contains(u"template"));
            } else {
                engines << payload.value(u"template").toObject().value(u"engine").toString();
                QVERIFY(payload.value(u"template").toObject().value(u"layout_json").toObject().value(u"elements").isArray());
            }
            vehicles += label.value(u"entity_type").toString() == u"vehicle";
        }
        QCOMPARE(engines, (QSet<QString>{"pdf", "zpl", "brother_raster"}));
        QCOMPARE(legacy, 3);
        QCOMPARE(vehicles, 1);

        const QString lastDate = reply.value(u"last_date").toString();
        QVERIFY(!lastDate.isEmpty());
        body.insert(QStringLiteral("date"), lastDate);
        QCOMPARE(object(test::waitFor(stack.repository.labelQueueListRequested(body))).value(u"data").toArray().size(), 0);
        const qint64 queued = m_platform.queueLabel(QStringLiteral("zpl")).value(u"label").toObject().value(u"id").toInteger();
        reply = object(test::waitFor(stack.repository.labelQueueListRequested(body)));
        QCOMPARE(reply.value(u"data").toArray().size(), 1);
        QCOMPARE(reply.value(u"data").toArray().at(0).toObject().value(u"id").toInteger(), queued);

        QJsonObject report = Endpoints::getCommonParam();
        report.insert(QStringLiteral("id"), labels.at(0).toObject().value(u"id"));
        QVERIFY(ReplyEnvelope::isSuccess(object(test::waitFor(stack.repository.labelUpdateStatusRequested(report)))));
        const QJsonObject clear = dataOf(
            test::waitFor(stack.repository.apiCall(QStringLiteral("/label/queue-clear"), Endpoints::getCommonParam())));
        QCOMPARE(clear.value(u"cleared").toInt(), 8); // 8 seeded + 1 queued - 1 printed
    }

    void templates()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        const auto list = [&] {
            return dataOf(test::waitFor(stack.repository.apiCall(QStringLiteral("/templates/list"), Endpoints::getCommonParam())))
                .value(u"templates")
                .toArray();
        };
        QJsonArray templates = list();
        QVERIFY(templates.size() >= 2);
        QStringList names;
        for (const QJsonValue &t : templates)
            names << t.toObject().value(u"name").toString();
        QVERIFY(names.contains(u"Peça - Template"));
        QVERIFY(names.contains(u"Viatura - Template"));

        QJsonObject body = Endpoints::getCommonParam();
        body.insert(QStringLiteral("template_id"), QStringLiteral("3"));
        body.insert(QStringLiteral("entity_type"), QStringLiteral("part"));
        test::waitFor(stack.repository.apiCall(QStringLiteral("/templates/set-default"), body));
        for (const QJsonValue &t : list()) {
            const QJsonObject item = t.toObject();
            if (item.value(u"entity_type").toString() == u"part")
                QCOMPARE(item.value(u"is_default_part").toBool(), item.value(u"id").toString() == u"3");
        }
    }

    void notifications()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        const QJsonArray rows = dataOf(
                                    test::waitFor(stack.api.loadGetData(QStringLiteral("/user/notifications/recent?limit=50"))))
                                    .value(u"rows")
                                    .toArray();
        QVERIFY(!rows.isEmpty());
        for (const char *key : {"id", "title", "message", "alert_type", "read_at"})
            QVERIFY2(rows.at(0).toObject().contains(QLatin1String(key)), key);
        const QString id = QString::number(rows.at(0).toObject().value(u"id").toInteger());
        test::waitFor(stack.api.loadDeleteData(QStringLiteral("/user/notifications/") + id));
        const QJsonArray after = dataOf(
                                     test::waitFor(stack.api.loadGetData(QStringLiteral("/user/notifications/recent?limit=50"))))
                                     .value(u"rows")
                                     .toArray();
        QCOMPARE(after.size(), rows.size() - 1);
    }

    // The image source, manifests, photos and logos are fetched without the API client.
    void plainRoutes()
    {
        QNetworkAccessManager http;
        QNetworkRequest request(QUrl(m_platform.baseUrl() + QStringLiteral("/api/v2/sync/image-source")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("auth", m_token.toUtf8());
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        const QString photo = m_platform.baseUrl() + QStringLiteral("/photos/stk/10001_1.png");
        QNetworkReply *reply = http.post(request,
                                         QJsonDocument(QJsonObject{{"id", 10001}, {"photo_url", photo}, {"type", 1}}).toJson());
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        QCOMPARE(answer.value(u"success").toBool(), true);
        const QJsonObject data = answer.value(u"data").toObject();
        QCOMPARE(data.value(u"found").toBool(), true);
        const QJsonArray seen = m_platform.requests(QStringLiteral("/api/v2/sync/image-source"));
        QCOMPARE(seen.size(), 1);
        QVERIFY(!seen.at(0).toObject().value(u"headers").toObject().contains(u"lg"));

        int status = 0;
        for (const QString &url : {data.value(u"wasabi_url").toString(), data.value(u"thumbnail").toString(), photo,
                                   m_platform.baseUrl() + QStringLiteral("/logos/company.png")}) {
            const QByteArray bytes = plainGet(url, &status);
            QCOMPARE(status, 200);
            QVERIFY2(!QImage::fromData(bytes, "PNG").isNull(), qPrintable(url));
        }
        for (const char *channel : {"stable", "beta"}) {
            const QByteArray bytes = plainGet(
                m_platform.baseUrl() + QStringLiteral("/updates/%1.json").arg(QLatin1String(channel)), &status);
            QCOMPARE(status, 200);
            QVERIFY(!QJsonDocument::fromJson(bytes).object().value(u"latest_version").toString().isEmpty());
        }
    }

    void sameSeedSameData()
    {
        SamplePlatform again({1, 450, 60});
        SamplePlatform other({2, 450, 60});
        QVERIFY2(again.start() && other.start(), qPrintable(again.errorString() + other.errorString()));
        const auto firstPage = [](SamplePlatform &platform) {
            setTestToken(platform.operatorToken());
            ApiTestStack stack(platform.apiBaseUrl());
            QJsonArray items =
                dataOf(test::waitFor(stack.api.loadPostData(QStringLiteral("/sync/parts"), {{"page", 1}, {"limit", 5}})))
                    .value(u"items")
                    .toArray();
            for (qsizetype i = 0; i < items.size(); ++i) { // addresses carry the port
                QJsonObject row = items.at(i).toObject();
                for (const char *column : {"img", "imgs", "vids"})
                    row.insert(QLatin1String(column),
                               row.value(QLatin1String(column)).toString().replace(platform.baseUrl(), QString()));
                items[i] = row;
            }
            return items;
        };
        const QJsonArray mine = firstPage(m_platform);
        QCOMPARE(firstPage(again), mine);
        QVERIFY(firstPage(other) != mine);
    }

    // The real-time channel checks "auth", records every register_user and carries the
    // events the control API sends.
    void realtime()
    {
        RealtimeProbe probe;
        probe.open(m_platform.baseUrl(), m_token.toUtf8());
        QTRY_VERIFY(probe.has(QStringLiteral("0{")));
        probe.socket.sendTextMessage(QStringLiteral("40"));
        QTRY_VERIFY(probe.has(QStringLiteral("40{")));
        probe.socket.sendTextMessage(QStringLiteral("42[\"register_user\",42]"));
        QTRY_COMPARE(m_platform.registerCalls().size(), 1);
        const QJsonObject call = m_platform.registerCalls().at(0).toObject();
        QCOMPARE(call.value(u"user_id").toInt(), 42);
        QCOMPARE(call.value(u"auth").toString(), m_token);

        const QJsonObject queued = m_platform.queueLabel(QStringLiteral("legacy_b2"));
        QTRY_VERIFY(probe.eventData(QStringLiteral("print_label_queue_added")).isObject());
        const QJsonObject event = probe.eventData(QStringLiteral("print_label_queue_added")).toObject();
        QCOMPARE(event.value(u"data").toArray().at(0).toObject().value(u"id"), queued.value(u"label").toObject().value(u"id"));
        QVERIFY(!event.value(u"last_date").toString().isEmpty());

        m_platform.sendNotification({{"title", "Teste"}, {"message", "Olá"}, {"id", 555}});
        QTRY_VERIFY(probe.eventData(QStringLiteral("notification:new")).isObject());
        QCOMPARE(probe.eventData(QStringLiteral("notification:new")).toObject().value(u"title").toString(),
                 QStringLiteral("Teste"));
        m_platform.deleteNotifications({555, QStringLiteral("4")});
        QTRY_VERIFY(probe.eventData(QStringLiteral("notification:deleted")).isObject());
        QCOMPARE(probe.eventData(QStringLiteral("notification:deleted")).toObject().value(u"ids").toArray(),
                 (QJsonArray{555, QStringLiteral("4")}));

        QSignalSpy closed(&probe.socket, &QWebSocket::disconnected);
        m_platform.dropSockets();
        QTRY_VERIFY(closed.count() >= 1);
    }

    void realtimeRefusesABadToken_data()
    {
        QTest::addColumn<QByteArray>("auth");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong token") << QByteArray("not-a-token") << "Token invalid!";
        QTest::newRow("empty token") << QByteArray("") << "Token must be required.";
    }
    void realtimeRefusesABadToken()
    {
        QFETCH(QByteArray, auth);
        QFETCH(QString, reason);
        RealtimeProbe probe;
        probe.open(m_platform.baseUrl(), auth);
        QTRY_VERIFY(probe.has(QStringLiteral("0{")));
        probe.socket.sendTextMessage(QStringLiteral("40"));
        QTRY_VERIFY(probe.has(QStringLiteral("44")));
        // The refusal packet itself: the handshake's random session id may hold "44" too.
        QVERIFY2(probe.first(QStringLiteral("44")).contains(reason), qPrintable(probe.messages.join(u'\n')));
        probe.socket.sendTextMessage(QStringLiteral("42[\"register_user\",7]"));
        QVERIFY(m_platform.sockets().isEmpty());
        QVERIFY(m_platform.registerCalls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlatformCalls)
#include "tst_platform_calls.moc"
