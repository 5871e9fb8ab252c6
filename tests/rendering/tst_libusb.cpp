// The USB layer against the fake libusb: loading and binding, the order of libusb calls of
// each operation, its failures, and the combined query's endpoint and device rules.
#include "rendering/libusb.h"
#include "support/fake_usb.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QtTest>

using namespace qv;
using test::FakeUsb;

namespace {

QByteArray status32()
{
    QByteArray s(32, '\0');
    s[0] = char(0x80);
    return s;
}

} // namespace

class TestLibusb : public QObject
{
    Q_OBJECT
    std::unique_ptr<Libusb> usb;

    QByteArray query(QList<quint16> vendors = {0x04F9}, QList<quint8> in = {0x81}, Libusb::DeviceFilter accept = {})
    {
        return test::waitFor(usb->queryDevice(in, 0x02, QByteArray(5, 'q'), vendors, accept, 100, 0));
    }

private Q_SLOTS:
    void initTestCase()
    {
        usb = Libusb::load();
        QCOMPARE(usb->libraryPath(), QString("libusb-1.0.so.0"));
        QVERIFY2(FakeUsb::attach(), "the fake libusb is not the one found by name");
    }
    void init()
    {
        usb->dispose();
        FakeUsb::reset();
    }

    void candidates()
    {
        const QStringList c = Libusb::candidatePaths();
        QCOMPARE(c.size(), 2);
        QCOMPARE(c.at(0), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + "/lib/libusb-1.0.so.0");
        QCOMPARE(c.at(1), QString("libusb-1.0.so.0"));
    }

    void loadFailures()
    {
        try {
            Libusb::load({"/nonexistent/one.so", "/nonexistent/two.so"});
            QFAIL("no exception");
        } catch (const LibusbException &e) {
            QCOMPARE(e.code(), -99);
            QCOMPARE(e.op(), QString("load"));
            QVERIFY(e.message()->startsWith("libusb-1.0 não encontrado. macOS: brew install libusb. Tried: "
                                            "/nonexistent/one.so, /nonexistent/two.so. Last error: "));
            QVERIFY(e.message()->contains("two.so"));
            QVERIFY(e.text().startsWith("libusb error in load: -99 (libusb-1.0 não"));
        }
        // A library that lacks one of the bound functions is skipped like a missing file.
        try {
            Libusb::load({FakeUsb::noStrerrorPath()});
            QFAIL("no exception");
        } catch (const LibusbException &e) {
            QVERIFY2(e.message()->contains("libusb_strerror"), qPrintable(e.text()));
        }
        auto second = Libusb::load({FakeUsb::noStrerrorPath(), FakeUsb::libraryPath()});
        QCOMPARE(second->libraryPath(), FakeUsb::libraryPath());
    }

    void lifecycle()
    {
        usb->dispose(); // never initialised: nothing
        QCOMPARE(FakeUsb::calls(), QString());
        usb->initialise();
        usb->initialise();
        QCOMPARE(FakeUsb::outstanding("contexts"), 1);
        usb->dispose();
        usb->dispose();
        QCOMPARE(FakeUsb::calls(), QString("init;exit"));
        QCOMPARE(FakeUsb::outstanding("contexts"), 0);
        QVERIFY(!usb->initialised());
    }

    void errors_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("calls");
        QTest::newRow("init") << "init" << -3 << "libusb error in libusb_init: -3 (Access denied (insufficient permissions))"
                              << "init";
        QTest::newRow("list") << "get_device_list" << -99 << "libusb error in libusb_get_device_list: -99 (Other error)"
                              << "init;get_device_list";
        QTest::newRow("open") << "open" << -6 << "libusb error in libusb_open: -6 (Resource busy)"
                              << "init;get_device_list;open(0);free_device_list(1)";
        QTest::newRow("claim closes") << "claim_interface" << -6 << "libusb error in libusb_claim_interface: -6 (Resource busy)"
                                      << "init;get_device_list;open(0);auto_detach(1);claim(0);close;free_device_list(1)";
        QTest::newRow("write releases") << "bulk_out" << -7 << "libusb error in libusb_bulk_transfer: -7 (Operation timed out)"
                                        << "init;get_device_list;open(0);auto_detach(1);claim(0);bulk_out(0x02,5,3000);"
                                           "release(0);close;free_device_list(1)";
    }
    void errors()
    {
        QFETCH(QString, fn);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, calls);
        FakeUsb::addDevice(0x04F9, 0x209B);
        FakeUsb::fail(fn.toUtf8().constData(), code);
        try {
            query();
            QFAIL("no exception");
        } catch (const LibusbException &e) {
            QCOMPARE(e.text(), text);
            QCOMPARE(e.code(), code);
        }
        QCOMPARE(FakeUsb::calls(), calls);
        QCOMPARE(FakeUsb::outstanding("handles"), 0);
        QCOMPARE(FakeUsb::outstanding("lists"), 0);
        QCOMPARE(FakeUsb::outstanding("claimed"), 0);
    }

    void shortWrite()
    {
        FakeUsb::addDevice(0x04F9, 0x209B);
        const auto list = usb->listDevices();
        auto *h = usb->openAndClaim(list.devices.at(0).device);
        FakeUsb::shortWrite(3);
        try {
            usb->bulkOut(h, 0x02, QByteArray(10, 'x'), 30000);
            QFAIL("no exception");
        } catch (const LibusbException &e) {
            QCOMPARE(e.code(), -98);
            QCOMPARE(e.text(), QString("libusb error in libusb_bulk_transfer: -98 (short write: 3/10)"));
        }
        usb->releaseAndClose(h);
        usb->freeDeviceList(list.raw);
        QCOMPARE(FakeUsb::outstanding("handles"), 0);
        // libusb re-attaches the kernel driver on release because auto-detach was asked for.
        QCOMPARE(FakeUsb::outstanding("auto_detach"), 1);
    }

    void listing()
    {
        FakeUsb::addDevice(0x04F9, 0x209D);
        FakeUsb::addDevice(0x0A5F, 0x0001);
        FakeUsb::addDevice(0x1234, 0x5678);
        FakeUsb::fail("descriptor1", -1);
        const auto list = usb->listDevices();
        QCOMPARE(list.count, 3);
        QCOMPARE(list.devices.size(), 2);
        QCOMPARE(list.devices.at(0).vidPidHex(), QString("04f9:209d"));
        QCOMPARE(list.devices.at(1).vidPidHex(), QString("1234:5678"));
        QCOMPARE((UsbDeviceInfo{0x0A5F, 0x0001, nullptr}.vidPidHex()), QString("0a5f:0001"));
        usb->freeDeviceList(list.raw);
        QCOMPARE(FakeUsb::outstanding("lists"), 0);
    }

    void queryRules()
    {
        // No device of the vendor: nothing is opened.
        FakeUsb::addDevice(0x1234, 0x0001);
        QCOMPARE(query(), QByteArray());
        QVERIFY(!FakeUsb::calls().contains("open"));
        QCOMPARE(FakeUsb::outstanding("lists"), 0);

        // The first IN endpoint is silent, the second answers.
        FakeUsb::reset();
        FakeUsb::addDevice(0x0A5F, 0x0100);
        FakeUsb::queueIn(0x82, "second");
        QCOMPARE(query({0x0A5F}, {0x81, 0x82}), QByteArray("second"));
        QCOMPARE(FakeUsb::captured(0x02), QByteArray(5, 'q'));

        // When the first answers, the second is never read.
        FakeUsb::reset();
        FakeUsb::addDevice(0x0A5F, 0x0100);
        FakeUsb::queueIn(0x81, "first");
        FakeUsb::queueIn(0x82, "second");
        QCOMPARE(query({0x0A5F}, {0x81, 0x82}), QByteArray("first"));
        QVERIFY(!FakeUsb::calls().contains("bulk_in(0x82"));

        // Full 1024-byte reads: at most ten per endpoint.
        FakeUsb::reset();
        FakeUsb::addDevice(0x04F9, 0x209B);
        for (int i = 0; i < 12; ++i)
            FakeUsb::queueIn(0x81, QByteArray(1024, char('a' + i)));
        QCOMPARE(query().size(), 10240);

        // A device the filter refuses (a scanner of the same vendor) is never opened.
        FakeUsb::reset();
        FakeUsb::addDevice(0x05E0, 0x1200, 3);
        FakeUsb::addDevice(0x05E0, 0x1300, 7);
        FakeUsb::queueIn(0x81, "printer");
        const auto printersOnly = [](Libusb &u, const UsbDeviceInfo &d) { return u.hasPrinterInterface(d.device); };
        QCOMPARE(query({0x05E0}, {0x81}, printersOnly), QByteArray("printer"));
        QVERIFY(FakeUsb::calls().contains("open(1)"));
        QVERIFY(!FakeUsb::calls().contains("open(0)"));

        // The whole order of a successful query.
        usb->dispose();
        FakeUsb::reset();
        FakeUsb::addDevice(0x04F9, 0x209B);
        FakeUsb::queueIn(0x81, status32());
        QCOMPARE(query().size(), 32);
        QCOMPARE(FakeUsb::calls(),
                 QString("init;get_device_list;open(0);auto_detach(1);claim(0);"
                         "bulk_out(0x02,5,3000);bulk_in(0x81,100);release(0);close;"
                         "free_device_list(1)"));
    }
};

QTEST_GUILESS_MAIN(TestLibusb)
#include "tst_libusb.moc"
