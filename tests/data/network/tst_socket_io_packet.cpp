#include "data/network/socket_io_client.h"
#include "data/network/socket_io_packet.h"

#include <QJsonDocument>
#include <QTest>

using namespace qv;
using namespace qv::socketio;

namespace {
QString compact(const QJsonValue &v) { return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)); }
} // namespace

class TestSocketIoPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void engineFrames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");
        QTest::newRow("open") << "0{\"sid\":\"a\"}" << true << 0 << "{\"sid\":\"a\"}";
        QTest::newRow("close") << "1" << true << 1 << "";
        QTest::newRow("ping") << "2" << true << 2 << "";
        QTest::newRow("ping probe") << "2probe" << true << 2 << "probe";
        QTest::newRow("message") << "42[\"x\"]" << true << 4 << "2[\"x\"]";
        QTest::newRow("noop") << "6" << true << 6 << "";
        QTest::newRow("empty") << "" << false << 0 << "";
        QTest::newRow("unknown type") << "7abc" << false << 0 << "";
        QTest::newRow("letter") << "x" << false << 0 << "";
    }
    void engineFrames()
    {
        QFETCH(QString, frame);
        QFETCH(bool, valid);
        const auto p = parseEngine(frame);
        QCOMPARE(p.has_value(), valid);
        if (!valid)
            return;
        QTEST(int(p->type), "type");
        QTEST(p->data, "data");
        QCOMPARE(encodeEngine(p->type, p->data), frame);
    }

    void openPacket()
    {
        const auto info = parseOpen(
            u"{\"sid\":\"abc\",\"upgrades\":[],\"pingInterval\":300,\"pingTimeout\":200,\"maxPayload\":1000000}"_qs);
        QVERIFY(info);
        QCOMPARE(info->sid, u"abc"_qs);
        QCOMPARE(info->pingIntervalMs, 300);
        QCOMPARE(info->pingTimeoutMs, 200);
        const auto defaults = parseOpen(u"{\"sid\":\"abc\"}"_qs);
        QCOMPARE(defaults->pingIntervalMs, 25000);
        QCOMPARE(defaults->pingTimeoutMs, 20000);
        // Absurd intervals cannot overflow the ping watch.
        QCOMPARE(parseOpen(u"{\"sid\":\"a\",\"pingInterval\":1e300}"_qs)->pingIntervalMs, 3600000);
        QVERIFY(!parseOpen(u"{\"sid\":1}"_qs));
        QVERIFY(!parseOpen(u"[1]"_qs));
        QVERIFY(!parseOpen(u"{"_qs));
    }

    void socketPackets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qint64>("ackId");    // -1: none
        QTest::addColumn<QString>("payload"); // compact JSON wrapped in [], "" for none
        QTest::newRow("connect") << "0" << true << 0 << "/" << qint64(-1) << "";
        QTest::newRow("connect reply") << "0{\"sid\":\"s1\"}" << true << 0 << "/" << qint64(-1) << "[{\"sid\":\"s1\"}]";
        QTest::newRow("disconnect") << "1" << true << 1 << "/" << qint64(-1) << "";
        QTest::newRow("event") << "2[\"hello\",1,{\"a\":\"b\"}]" << true << 2 << "/" << qint64(-1)
                               << "[[\"hello\",1,{\"a\":\"b\"}]]";
        QTest::newRow("event with ack") << "212[\"hello\"]" << true << 2 << "/" << qint64(12) << "[[\"hello\"]]";
        QTest::newRow("event namespace") << "2/admin,[\"x\"]" << true << 2 << "/admin" << qint64(-1) << "[[\"x\"]]";
        QTest::newRow("event ns ack") << "2/admin,7[\"x\"]" << true << 2 << "/admin" << qint64(7) << "[[\"x\"]]";
        QTest::newRow("ack") << "35[]" << true << 3 << "/" << qint64(5) << "[[]]";
        QTest::newRow("connect error") << "4{\"message\":\"nope\"}" << true << 4 << "/" << qint64(-1)
                                       << "[{\"message\":\"nope\"}]";
        QTest::newRow("binary event") << "51-[\"f\",{\"_placeholder\":true,\"num\":0}]" << true << 5 << "/" << qint64(-1)
                                      << "[[\"f\",{\"_placeholder\":true,\"num\":0}]]";
        QTest::newRow("unicode") << "2[\"n\",\"Notificação ✓\"]" << true << 2 << "/" << qint64(-1)
                                 << "[[\"n\",\"Notificação ✓\"]]";
        QTest::newRow("event without array") << "2{\"a\":1}" << false << 0 << "" << qint64(-1) << "";
        QTest::newRow("event empty array") << "2[]" << false << 0 << "" << qint64(-1) << "";
        QTest::newRow("event name not text") << "2[1,2]" << false << 0 << "" << qint64(-1) << "";
        QTest::newRow("broken json") << "2[\"a\"" << false << 0 << "" << qint64(-1) << "";
        QTest::newRow("two values") << "2[\"a\"],[1]" << false << 0 << "" << qint64(-1) << "";
        QTest::newRow("binary without count") << "5[\"a\"]" << false << 0 << "" << qint64(-1) << "";
        QTest::newRow("unknown type") << "9" << false << 0 << "" << qint64(-1) << "";
        QTest::newRow("empty") << "" << false << 0 << "" << qint64(-1) << "";
    }
    void socketPackets()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto p = parseSocket(text);
        QCOMPARE(p.has_value(), valid);
        if (!valid)
            return;
        QTEST(int(p->type), "type");
        QTEST(p->nsp, "nsp");
        QTEST(p->ackId.value_or(-1), "ackId");
        QTEST(p->payload.isUndefined() ? QString() : compact(p->payload), "payload");
        if (p->type != SocketType::BinaryEvent)
            QCOMPARE(encodeSocket(*p), text);
    }

    void eventEncoding()
    {
        QCOMPARE(encodeEvent(u"register_user"_qs, QJsonArray{42}), u"2[\"register_user\",42]"_qs);
        QCOMPARE(encodeEvent(u"x"_qs, {}), u"2[\"x\"]"_qs);
        QCOMPARE(encodeEvent(u"x"_qs, QJsonArray{u"a\"b"_qs}, 3), u"23[\"x\",\"a\\\"b\"]"_qs);
        // Wrapped in an Engine.IO message frame.
        QCOMPARE(encodeEngine(EngineType::Message, encodeEvent(u"register_user"_qs, QJsonArray{0})),
                 u"42[\"register_user\",0]"_qs);
    }

    void objectPayloads_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("isObject");
        QTest::newRow("object") << QJsonValue(QJsonObject{{u"a"_qs, 1}}) << true;
        QTest::newRow("json text") << QJsonValue(u"{\"a\":1}"_qs) << true;
        QTest::newRow("text of array") << QJsonValue(u"[1]"_qs) << false;
        QTest::newRow("not json") << QJsonValue(u"{a:1"_qs) << false;
        QTest::newRow("number") << QJsonValue(3) << false;
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << false;
        QTest::newRow("null") << QJsonValue() << false;
    }
    void objectPayloads()
    {
        QFETCH(QJsonValue, value);
        const auto o = objectPayload(value);
        QTEST(o.has_value(), "isObject");
        if (o)
            QCOMPARE(o->value(u"a"_qs).toInt(), 1);
    }

    void endpointAddress_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("url");
        QTest::newRow("https") << "https://api.example.com"
                               << "wss://api.example.com/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("http with port") << "http://127.0.0.1:4100"
                                        << "ws://127.0.0.1:4100/socket.io/?EIO=4&transport=websocket";
    }
    void endpointAddress()
    {
        QFETCH(QString, origin);
        QTEST(SocketIoClient::endpoint(QUrl(origin), u"/socket.io/"_qs).toString(), "url");
    }
};

QTEST_GUILESS_MAIN(TestSocketIoPacket)
#include "tst_socket_io_packet.moc"
