// Printer kinds: from the description files that real drivers give queues of a private
// cupsd, and from queue names, descriptions and models when there is no such file.
#include "rendering/ppd_reader.h"
#include "rendering/printer_detect.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"

#include <QCoroTask>
#include <QFile>
#include <QtTest>

using namespace qv;

Q_DECLARE_METATYPE(qv::PrinterKind)

class TestPrinterDetect : public QObject
{
    Q_OBJECT
    test::TestCupsd cupsd;
    test::CaptureListener listener;

    PrinterKind detect(const QString &q, std::optional<QString> d = {}, std::optional<QString> m = {})
    {
        return QCoro::waitFor(PrinterDetect::detect(q, d, m));
    }

    void writePpd(const QString &queue, const QByteArray &bytes)
    {
        QFile f(cupsd.serverRoot() + "/ppd/" + queue + ".ppd");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY(listener.listen());
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        // Names that say the opposite of the driver: the description file decides.
        QVERIFY2(cupsd.addQueue("Office_Labels", test::TestCupsd::brotherQl800Model(), listener.uri(), &error),
                 qPrintable(error));
        QVERIFY2(cupsd.addQueue("Brother_QL_820NWB", test::TestCupsd::zebraZplModel(), listener.uri(), &error),
                 qPrintable(error));
        QVERIFY2(cupsd.addQueue("ql_front_desk", test::TestCupsd::genericModel(), listener.uri(), &error), qPrintable(error));
    }
    void init() { PrinterDetect::invalidate(); }

    void fromRealPpd_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<PrinterKind>("kind");
        QTest::newRow("brother driver, plain name") << "Office_Labels" << PrinterKind::brother;
        QTest::newRow("zebra driver, brother name") << "Brother_QL_820NWB" << PrinterKind::zebra;
        QTest::newRow("generic driver, ql_ name") << "ql_front_desk" << PrinterKind::generic;
    }
    void fromRealPpd()
    {
        QFETCH(QString, queue);
        QFETCH(PrinterKind, kind);
        QVERIFY(PpdReader::read(queue));
        QCOMPARE(detect(queue, QString("Zebra"), QString("Brother")), kind);
    }

    void fromText_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("model");
        QTest::addColumn<PrinterKind>("kind");
        QTest::newRow("zebra in name") << "Zebra_ZD421"
                                       << ""
                                       << "" << PrinterKind::zebra;
        QTest::newRow("zd needs a space") << "ZD421"
                                          << ""
                                          << "" << PrinterKind::generic;
        QTest::newRow("zd after space") << "ZD421"
                                        << "Zebra ZD421"
                                        << "" << PrinterKind::zebra;
        QTest::newRow("brother name") << "Brother_QL_820NWB_NoPpd"
                                      << ""
                                      << "" << PrinterKind::brother;
        QTest::newRow("tsc model") << "Shipping"
                                   << ""
                                   << "TSC TE200" << PrinterKind::zebra;
        QTest::newRow("both lists") << "brother zpl"
                                    << ""
                                    << "" << PrinterKind::zebra;
        QTest::newRow("p-touch") << "Desk"
                                 << "P-Touch Cube"
                                 << "" << PrinterKind::brother;
        QTest::newRow("plain") << "HP_Laser"
                               << ""
                               << "" << PrinterKind::generic;
        QTest::newRow("postscript is not tsc") << "Office"
                                               << "Generic PostScript Printer"
                                               << "" << PrinterKind::generic;
        QTest::newRow("tsc after underscore") << "Label_TSC_TE200"
                                              << ""
                                              << "" << PrinterKind::zebra;
        // Unsafe names never reach a path; they are judged by their text only.
        QTest::newRow("parent folder") << "../ppd/Office_Labels"
                                       << ""
                                       << "" << PrinterKind::generic;
        QTest::newRow("slash") << "x/Brother_QL_820NWB"
                               << ""
                               << "" << PrinterKind::brother;
    }
    void fromText()
    {
        QFETCH(QString, queue);
        QFETCH(QString, description);
        QFETCH(QString, model);
        QFETCH(PrinterKind, kind);
        QCOMPARE(detect(queue, description.isEmpty() ? std::nullopt : std::optional(description),
                        model.isEmpty() ? std::nullopt : std::optional(model)),
                 kind);
    }

    void unsafeNamesNeverRead()
    {
        QVERIFY(!PpdReader::isSafeQueueName(""));
        QVERIFY(!PpdReader::isSafeQueueName(".."));
        QVERIFY(!PpdReader::isSafeQueueName("a/b"));
        QVERIFY(!PpdReader::read("../ppd/Office_Labels"));
        QVERIFY(PpdReader::isSafeQueueName("Office_Labels"));
    }

    void cacheAndEmpty()
    {
        QCOMPARE(detect("ZD421"), PrinterKind::generic);
        QCOMPARE(detect("ZD421", QString("Zebra ZD421")), PrinterKind::generic); // cached
        PrinterDetect::invalidate();
        QCOMPARE(detect("ZD421", QString("Zebra ZD421")), PrinterKind::zebra);
        QCOMPARE(detect(""), PrinterKind::generic);
        QCOMPARE(printerKindText(PrinterKind::zebra), QString("PrinterKind.zebra"));

        const auto all = QCoro::waitFor(
            PrinterDetect::detectAll({"Office_Labels", "ZD421", "Desk"}, {{"Desk", "Brother QL-700"}}, {}));
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0], std::pair(QString("Office_Labels"), PrinterKind::brother));
        QCOMPARE(all[1].second, PrinterKind::zebra);
        QCOMPARE(all[2].second, PrinterKind::brother);
    }

    void unreadableFiles()
    {
        // Not UTF-8: counts as absent, the name decides.
        writePpd("Zebra_Bad", "*PPD-Adobe: \"4.3\"\n*Manufacturer: \"Brother\xff\"\n");
        QCOMPARE(detect("Zebra_Bad"), PrinterKind::zebra);
        // Readable without the three keys: generic, whatever the name.
        writePpd("Zebra_Empty", "*PPD-Adobe: \"4.3\"\n*Manufacturer:\"\"\n");
        QCOMPARE(detect("Zebra_Empty"), PrinterKind::generic);
    }

    void parse()
    {
        const PpdInfo info = PpdReader::parse(
            " *Manufacturer: \"Indented\"\n*Manufacturer:\t\"Zebra Technologies\"\n*Manufacturer: \"Later\"\n"
            "*ModelName: \"ZD421\"\n*NickName: \"Has \"quote\"\n*NickName: \"ZD421 ZPL\"\n");
        QCOMPARE(info.manufacturer.value_or(""), QString("Zebra Technologies"));
        QCOMPARE(info.modelName.value_or(""), QString("ZD421"));
        QCOMPARE(info.nickName.value_or(""), QString("Has "));
    }

    // The margins a page size leaves unprinted: named sizes from their imageable area and paper
    // dimension, custom sizes from the hardware margins; anything unusable gives none.
    void printableMargins_data()
    {
        QTest::addColumn<QByteArray>("ppd");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<QList<double>>("margins"); // left, top, right, bottom in points; empty: none
        const QByteArray named = "*ImageableArea 62x29mm-x/Other: \"0 0 10 10\"\n"
                                 "*ImageableArea 62x29mm/62mm x 29mm: \"4.32 8.40 171.68 73.60\"\n"
                                 "*PaperDimension 62x29mm/62mm x 29mm: \"176 82\"\n"
                                 "*HWMargins: 1 2 3 4\r\n";
        QTest::newRow("named size") << named << "62x29mm" << QList<double>{4.32, 8.40, 4.32, 8.40};
        QTest::newRow("custom size, bare margins") << named << "Custom.62x52mm" << QList<double>{1, 4, 3, 2};
        QTest::newRow("size not listed") << named << "62x100mm" << QList<double>{};
        QTest::newRow("prefix of another size") << named << "62x29" << QList<double>{};
        QTest::newRow("no paper dimension") << QByteArray("*ImageableArea A: \"1 1 9 9\"\n") << "A" << QList<double>{};
        QTest::newRow("area outside the paper")
            << QByteArray("*ImageableArea A: \"1 1 90 9\"\n*PaperDimension A: \"10 10\"\n") << "A" << QList<double>{};
        QTest::newRow("negative") << QByteArray("*HWMargins: -1 0 0 0\n") << "Custom.10x10mm" << QList<double>{};
        QTest::newRow("not numbers") << QByteArray("*HWMargins: a b c d\n") << "Custom.10x10mm" << QList<double>{};
        QTest::newRow("three numbers") << QByteArray("*HWMargins: 1 2 3\n") << "Custom.10x10mm" << QList<double>{};
    }
    void printableMargins()
    {
        QFETCH(QByteArray, ppd);
        QFETCH(QString, pageSize);
        QFETCH(QList<double>, margins);
        const auto m = PpdReader::parseMargins(QString::fromUtf8(ppd), pageSize);
        QCOMPARE(m.has_value(), !margins.isEmpty());
        if (!m)
            return;
        const double k = 25.4 / 72;
        QVERIFY(qAbs(m->left - margins[0] * k) < 1e-9);
        QVERIFY(qAbs(m->top - margins[1] * k) < 1e-9);
        QVERIFY(qAbs(m->right - margins[2] * k) < 1e-9);
        QVERIFY(qAbs(m->bottom - margins[3] * k) < 1e-9);
        // The same files give the paper's own size for a named size only.
        const auto paper = PpdReader::parsePaperSize(QString::fromUtf8(ppd), pageSize);
        if (pageSize == u"62x29mm")
            QVERIFY(paper && qAbs(paper->width() - 176 * k) < 1e-9 && qAbs(paper->height() - 82 * k) < 1e-9);
        else
            QVERIFY(!paper);
    }

    // Resolution choices in the forms description files and the spooler write; anything else,
    // 0 and absurd values give none.
    void resolutions_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<double>("x"); // 0: none
        QTest::addColumn<double>("y");
        QTest::newRow("square") << "300dpi" << 300.0 << 300.0;
        QTest::newRow("across by down") << "300x600dpi" << 300.0 << 600.0;
        QTest::newRow("dots per cm") << "80dpcm" << 203.2 << 203.2;
        QTest::newRow("driver's own name") << "High" << 0.0 << 0.0;
        QTest::newRow("no unit") << "300" << 0.0 << 0.0;
        QTest::newRow("zero") << "0dpi" << 0.0 << 0.0;
        QTest::newRow("absurd") << "99999dpi" << 0.0 << 0.0;
        QTest::newRow("fraction") << "300.5dpi" << 0.0 << 0.0;
    }
    void resolutions()
    {
        QFETCH(QString, choice);
        QFETCH(double, x);
        QFETCH(double, y);
        const auto r = PpdReader::parseResolution(choice);
        QCOMPARE(r.has_value(), x > 0);
        if (r) {
            QVERIFY(qAbs(r->xDpi - x) < 1e-9);
            QVERIFY(qAbs(r->yDpi - y) < 1e-9);
        }
        // As a description file's default.
        const auto d = PpdReader::parseDefaultResolution(u"*Resolution 300dpi/300 dpi: \"\"\r\n*DefaultResolution: "_qs + choice
                                                         + u"\r\n"_qs);
        QCOMPARE(d, r);
    }

    // The real driver's description file of a queue; an unreadable one gives none.
    void printableMarginsOfQueue()
    {
        const auto m = PpdReader::printableMargins("Office_Labels", "62x29mm");
        QVERIFY(m);
        QVERIFY(qAbs(m->left - 1.524) < 1e-6 && qAbs(m->top - 2.9633) < 1e-3);
        QVERIFY(!PpdReader::printableMargins("No_Such_Queue", "62x29mm"));
        QVERIFY(!PpdReader::printableMargins("../Office_Labels", "62x29mm"));
        QCOMPARE(PpdReader::defaultResolution("Office_Labels"), std::optional(DeviceResolution{300, 300}));
        QVERIFY(!PpdReader::defaultResolution("No_Such_Queue"));
    }
};

QTEST_GUILESS_MAIN(TestPrinterDetect)
#include "tst_printer_detect.moc"
