// Page sizes read from the spooler and the choice of page size for a template: the size
// table and the matching stages as tables, and lpoptions against a private cupsd with queues
// made from real drivers.
#include "rendering/printer_caps.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"

#include <QCoroTask>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>

using namespace qv;

Q_DECLARE_METATYPE(std::optional<double>)

class TestPrinterCaps : public QObject
{
    Q_OBJECT
    test::TestCupsd cupsd;
    test::CaptureListener listener;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY(listener.listen());
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("QL800", test::TestCupsd::brotherQl800Model(), listener.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("ZebraZPL", test::TestCupsd::zebraZplModel(), listener.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("Office", test::TestCupsd::genericModel(), listener.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("RawQueue", "raw", listener.uri(), &error), qPrintable(error));
    }
    void init() { PrinterCaps::invalidate(); }

    void token_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::optional<double>>("width");
        QTest::addColumn<std::optional<double>>("height");
        QTest::addColumn<bool>("continuous");
        const std::optional<double> none;
        QTest::newRow("points") << "w144h72"
                                << "50.8×25.4mm" << std::optional(50.8) << std::optional(25.4) << false;
        QTest::newRow("points 4x6") << "w288h432"
                                    << "101.6×152.4mm" << std::optional(101.6) << std::optional(152.39999999999998) << false;
        QTest::newRow("roll") << "62mm"
                              << "62mm contínuo" << std::optional(62.0) << none << true;
        QTest::newRow("roll fraction") << "29.5mm"
                                       << "29.5mm contínuo" << std::optional(29.5) << none << true;
        QTest::newRow("columns") << "62mmx2"
                                 << "62mm × 2 colunas" << none << none << false;
        QTest::newRow("columns fraction") << "62.12345mmx2"
                                          << "62.12mm × 2 colunas" << none << none << false;
        QTest::newRow("inches by size") << "4x6"
                                        << "101.6×152.4mm" << std::optional(101.6) << std::optional(152.39999999999998) << false;
        // Shown with at most two decimals; the size itself is kept as read.
        QTest::newRow("inch fractions") << "1.5x0.25in"
                                        << "38.1×6.35mm" << std::optional(1.5 * 25.4) << std::optional(0.25 * 25.4) << false;
        QTest::newRow("mm by size") << "62x100"
                                    << "62×100mm" << std::optional(62.0) << std::optional(100.0) << false;
        QTest::newRow("inches fraction") << "2.25x1.25"
                                         << "57.15×31.75mm" << std::optional(57.15) << std::optional(31.75) << false;
        QTest::newRow("mm suffix") << "62x29mm"
                                   << "62×29mm" << std::optional(62.0) << std::optional(29.0) << false;
        QTest::newRow("out of range") << "100x700mm"
                                      << "100x700mm" << none << none << false;
        QTest::newRow("A4") << "A4"
                            << "A4" << none << none << false;
        QTest::newRow("Letter") << "Letter"
                                << "Letter" << none << none << false;
        QTest::newRow("custom sized") << "Custom.50x30mm"
                                      << "50×30mm" << std::optional(50.0) << std::optional(30.0) << false;
        QTest::newRow("custom no range check") << "Custom.1000x2"
                                               << "1000×2mm" << std::optional(1000.0) << std::optional(2.0) << false;
        QTest::newRow("in x in") << "2inx1in"
                                 << "50.8×25.4mm" << std::optional(50.8) << std::optional(25.4) << false;
        QTest::newRow("roll inches") << "Roll_2_x_1"
                                     << "50.8×25.4mm" << std::optional(50.8) << std::optional(25.4) << false;
        QTest::newRow("named by size") << "DK_62x29"
                                       << "62×29mm" << std::optional(62.0) << std::optional(29.0) << false;
        QTest::newRow("underscored mm") << "62_x_29_mm"
                                        << "62×29mm" << std::optional(62.0) << std::optional(29.0) << false;
    }
    void token()
    {
        QFETCH(QString, token);
        QFETCH(QString, label);
        QFETCH(std::optional<double>, width);
        QFETCH(std::optional<double>, height);
        QFETCH(bool, continuous);
        const MediaOption o = PrinterCaps::optionForToken(token);
        QCOMPARE(o.id, token);
        QCOMPARE(o.label, label);
        QCOMPARE(o.widthMm, width);
        QCOMPARE(o.heightMm, height);
        QCOMPARE(o.continuous, continuous);
    }

    void parseLines()
    {
        const auto caps = PrinterCaps::parseLpoptions(
            "Q", "Resolution/Resolution: *203dpi\n  PageSize/Media Size: *w144h72 w288h432 Custom.WIDTHxHEIGHT  \n");
        QCOMPARE(caps.queue, QString("Q"));
        QCOMPARE(caps.media.size(), 2);
        QVERIFY(caps.acceptsCustom);
        QVERIFY(caps.defaultMedia());
        QCOMPARE(caps.defaultMedia(), &caps.media.at(0));
        QCOMPARE(caps.defaultMedia()->label, QString("50.8×25.4mm"));
        QCOMPARE(caps.resolution.value_or(""), QString("203dpi"));
        QVERIFY(!PrinterCaps::parseLpoptions("Q", "Resolution/Resolution: 203dpi 300dpi\n").resolution);

        // A second starred token is marked too but the first stays the default; "*" alone is skipped.
        const auto two = PrinterCaps::parseLpoptions("Q", "PageSize/Size: 62mm *62x29mm * *62x100mm\n");
        QCOMPARE(two.media.size(), 3);
        QCOMPARE(two.defaultMedia()->id, QString("62x29mm"));

        // Nothing usable: no options, no custom, no default; lowercase key is not the line.
        const auto none = PrinterCaps::parseLpoptions("Q", "pagesize/x: 62mm\nPageSize/no colon\n\xff\xfe garbage");
        QVERIFY(none.media.isEmpty());
        QVERIFY(!none.acceptsCustom);
        QVERIFY(!none.defaultMedia());
    }

    void pick_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<QString>("pageSize"); // empty: no match
        QTest::addColumn<int>("orient");       // 0: absent
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<double>("targetW"); // 0: absent
        QTest::addColumn<double>("targetH");
        QTest::addColumn<bool>("rescale");
        QTest::addColumn<bool>("rotate");
        QTest::newRow("exact") << "PageSize/S: 62mm 62x29mm" << 62.4 << 29.0 << "62x29mm" << 0 << "exact 62×29mm" << 0.0 << 0.0
                               << false << false;
        QTest::newRow("rotated") << "PageSize/S: 29x62mm" << 62.0 << 29.0 << "29x62mm" << 4 << "rotated 29×62mm" << 0.0 << 0.0
                                 << false << false;
        QTest::newRow("continuous") << "PageSize/S: 62mm" << 60.0 << 100.0 << "62mm" << 0 << "continuous 62mm contínuo" << 0.0
                                    << 0.0 << false << false;
        QTest::newRow("continuous rotated") << "PageSize/S: 62mm" << 100.0 << 62.0 << "62mm" << 0
                                            << "continuous-rotated 62mm contínuo (rotate+rescale)" << 62.0 << 0.0 << true << true;
        QTest::newRow("fallback default over custom")
            << "PageSize/S: *w144h72 Custom.WIDTHxHEIGHT" << 80.0 << 80.0 << "w144h72" << 0
            << "fallback-default 50.8×25.4mm (rescale)" << 50.8 << 25.4 << true << false;
        QTest::newRow("fallback default roll") << "PageSize/S: *62mm" << 100.0 << 30.0 << "62mm" << 0
                                               << "fallback-default 62mm contínuo (rescale)" << 62.0 << 0.0 << true << false;
        QTest::newRow("custom rounded") << "PageSize/S: A4 Custom.WIDTHxHEIGHT" << 62.5 << 29.0 << "Custom.63x29mm" << 0
                                        << "custom" << 0.0 << 0.0 << false << false;
        QTest::newRow("unsized default passed over")
            << "PageSize/S: *A4" << 62.0 << 29.0 << "" << 0 << "" << 0.0 << 0.0 << false << false;
        QTest::newRow("zero width") << "PageSize/S: 62x29mm Custom.WIDTHxHEIGHT" << 0.0 << 29.0 << "" << 0 << "" << 0.0 << 0.0
                                    << false << false;
        QTest::newRow("zero height") << "PageSize/S: *62mm" << 62.0 << 0.0 << "" << 0 << "" << 0.0 << 0.0 << false << false;
    }
    void pick()
    {
        QFETCH(QString, line);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(QString, pageSize);
        QFETCH(int, orient);
        QFETCH(QString, strategy);
        QFETCH(double, targetW);
        QFETCH(double, targetH);
        QFETCH(bool, rescale);
        QFETCH(bool, rotate);
        const auto caps = PrinterCaps::parseLpoptions("Q", line);
        const auto m = PrinterCaps::pickMatch(caps, h, w);
        if (pageSize.isEmpty()) {
            QVERIFY(!m);
            return;
        }
        QVERIFY(m);
        QCOMPARE(m->pageSize, pageSize);
        QCOMPARE(m->orient.value_or(0), orient);
        QCOMPARE(m->strategy, strategy);
        QCOMPARE(m->targetW.value_or(0), targetW);
        QCOMPARE(m->targetH.value_or(0), targetH);
        QCOMPARE(m->rescale, rescale);
        QCOMPARE(m->rotate90, rotate);
    }

    // Where the queue takes custom sizes a roll is asked for at the length of the page drawn
    // (the label and its pads), since a roll's own name may be a fixed page; a die-cut size
    // goes with the queue's "Labels" media type when it has one.
    void rollAndDieCutPages()
    {
        const auto caps = PrinterCaps::parseLpoptions(
            "Q", "PageSize/Media Size: *62mm 62x29mm 29x90mm Custom.WIDTHxHEIGHT\nMediaType/Media Type: *Tape Labels\n");
        QCOMPARE(caps.mediaTypes, (QStringList{"Tape", "Labels"}));
        const auto roll = PrinterCaps::pickMatch(caps, 46, 62, 6);
        QCOMPARE(roll->pageSize, QString("Custom.62x52mm"));
        QCOMPARE(roll->strategy, QString("continuous 62mm contínuo"));
        QVERIFY(!roll->mediaType && !roll->rescale);
        QCOMPARE(PrinterCaps::pickMatch(caps, 46.5, 61, 0)->pageSize, QString("Custom.62x47mm"));
        // Turned onto the roll and scaled to its width: 100 mm becomes 100 × 62 / 62.
        const auto turned = PrinterCaps::pickMatch(caps, 61, 100, 6);
        QCOMPARE(turned->pageSize, QString("Custom.62x108mm"));
        QVERIFY(turned->rotate90 && turned->rescale);
        QCOMPARE(turned->targetW.value_or(0), 62.0);
        const auto die = PrinterCaps::pickMatch(caps, 29, 62, 6);
        QCOMPARE(die->pageSize, QString("62x29mm"));
        QCOMPARE(die->mediaType.value_or(""), QString("Labels"));
        const auto dieTurned = PrinterCaps::pickMatch(caps, 29, 90, 6);
        QCOMPARE(dieTurned->pageSize, QString("29x90mm"));
        QCOMPARE(dieTurned->mediaType.value_or(""), QString("Labels"));
        // A label of no roll's size on the default roll: the roll at the label's length scaled
        // to its width with the pads, rounded up to whole mm, and the page drawn that long.
        for (const auto &[w, h, page, drawn] :
             {std::tuple{100.0, 70.0, "Custom.62x50mm", 44.0}, std::tuple{80.0, 45.0, "Custom.62x41mm", 35.0},
              std::tuple{100.0, 50.0, "Custom.62x37mm", 31.0}}) {
            const auto fallback = PrinterCaps::pickMatch(caps, h, w, 6);
            QVERIFY(fallback->strategy.startsWith("fallback-default 62mm"));
            QCOMPARE(fallback->pageSize, QString(page));
            QCOMPARE(fallback->targetW.value_or(0), 62.0);
            QCOMPARE(fallback->targetH.value_or(0), drawn);
            QVERIFY(fallback->rescale && !fallback->rotate90 && !fallback->mediaType);
        }
        // Without custom sizes the roll keeps its name; without the media type none is sent.
        const auto plain = PrinterCaps::parseLpoptions("Q", "PageSize/Media Size: *62mm 62x29mm\n");
        QCOMPARE(PrinterCaps::pickMatch(plain, 46, 62, 6)->pageSize, QString("62mm"));
        QCOMPARE(PrinterCaps::pickMatch(plain, 70, 100, 6)->pageSize, QString("62mm"));
        QVERIFY(!PrinterCaps::pickMatch(plain, 70, 100, 6)->targetH);
        QVERIFY(!PrinterCaps::pickMatch(plain, 29, 62, 6)->mediaType);
    }

    // The real driver's page sizes through the real lpoptions.
    void queryRealQueues()
    {
        auto ql = QCoro::waitFor(PrinterCaps::query("QL800"));
        QCOMPARE(ql->queue, QString("QL800"));
        QVERIFY(ql->acceptsCustom);
        QVERIFY(ql->defaultMedia());
        QCOMPARE(ql->defaultMedia()->id, QString("62mm"));
        QVERIFY(ql->defaultMedia()->continuous);
        QVERIFY(ql->mediaTypes.contains("Labels"));
        QCOMPARE(ql->resolution.value_or(""), QString("300dpi"));
        const auto m = PrinterCaps::pickMatch(*ql, 29, 62);
        QVERIFY(m);
        QCOMPARE(m->pageSize, QString("62x29mm"));
        const auto rot = PrinterCaps::pickMatch(*ql, 29, 90);
        QCOMPARE(rot->pageSize, QString("29x90mm"));
        QCOMPARE(rot->orient.value_or(0), 4);

        auto zebra = QCoro::waitFor(PrinterCaps::query("ZebraZPL"));
        QVERIFY(zebra->defaultMedia());
        QCOMPARE(zebra->defaultMedia()->id, QString("w288h360"));
        QCOMPARE(*zebra->defaultMedia()->widthMm, 101.6);

        auto office = QCoro::waitFor(PrinterCaps::query("Office"));
        QCOMPARE(office->defaultMedia()->id, QString("Letter"));
        QVERIFY(!office->defaultMedia()->widthMm);

        // A raw queue has no description file: no sizes, and that answer is kept as well.
        auto raw = QCoro::waitFor(PrinterCaps::query("RawQueue"));
        QVERIFY(raw.get() != PrinterCapabilities::fallback().get());
        QVERIFY(raw->media.isEmpty());
        QVERIFY(!raw->acceptsCustom);
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("RawQueue")).get(), raw.get());

        // Cached for the process: the same object until invalidate.
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("QL800")).get(), ql.get());
        PrinterCaps::invalidate();
        QVERIFY(QCoro::waitFor(PrinterCaps::query("QL800")).get() != ql.get());
    }

    // A PDF job goes through the real filters of each queue to the printer behind it: a QL
    // raster job for the Brother driver, PostScript for the generic one.
    void pdfJobReachesPrinter()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("label.pdf");
        {
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QSizeF(62, 29), QPageSize::Millimeter));
            writer.setResolution(300);
            QPainter p(&writer);
            p.fillRect(QRect(50, 50, 400, 200), Qt::black);
        }
        const int before = listener.jobs().size();
        int code = -1;
        const QByteArray out = cupsd.run("/usr/bin/lp", {"-d", "QL800", "-o", "PageSize=62x29mm", pdf}, &code);
        QVERIFY2(code == 0, out.constData());
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), before + 1, 30000);
        const QByteArray ql = listener.jobs().last();
        QVERIFY(ql.startsWith(QByteArray(100, '\0')));
        QVERIFY(ql.contains("\x1b\x40"));
        QVERIFY(ql.contains("\x1b\x69\x7a"));

        cupsd.run("/usr/bin/lp", {"-d", "Office", pdf}, &code);
        QCOMPARE(code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), before + 2, 30000);
        QVERIFY(listener.jobs().last().startsWith("%!PS"));
    }

    void failures()
    {
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("")).get(), PrinterCapabilities::fallback().get());
        // An unknown queue: lpoptions complains on its error output (with status 0): the
        // fallback, not kept.
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("NoSuchQueue")).get(), PrinterCapabilities::fallback().get());

        const QByteArray server = qgetenv("CUPS_SERVER");
        // A server that is not there: the fallback, and the queue is asked again once the
        // server is back.
        qputenv("CUPS_SERVER", "127.0.0.1:1");
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("QL800")).get(), PrinterCapabilities::fallback().get());
        qputenv("CUPS_SERVER", server);
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("QL800"))->media.size(), 16);

        // A server that never answers: the call times out and is not cached, so the next
        // query asks again.
        test::CaptureListener silent;
        QVERIFY(silent.listen());
        qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(silent.port()));
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("ZebraZPL")).get(), PrinterCapabilities::fallback().get());
        const int first = silent.connections();
        QVERIFY(first > 0);
        QCOMPARE(QCoro::waitFor(PrinterCaps::query("ZebraZPL")).get(), PrinterCapabilities::fallback().get());
        QVERIFY(silent.connections() > first);
        qputenv("CUPS_SERVER", server);
        PrinterCaps::invalidate();
        QVERIFY(!QCoro::waitFor(PrinterCaps::query("ZebraZPL"))->media.isEmpty());
    }
};

QTEST_MAIN(TestPrinterCaps)
#include "tst_printer_caps.moc"
