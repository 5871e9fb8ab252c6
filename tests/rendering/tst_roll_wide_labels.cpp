// Labels as wide as the roll (or, turned, as high) printed as PDF through queues of the real
// Brother QL driver in a private cupsd that take one roll by its own size name and no custom
// size. The driver gives that name a fixed page about 100 mm long: the label must come out of
// the driver's raster upright, whole and scanning, whether shorter or longer than that page.
#include "driver_page_check.h"
#include "label_test_support.h"
#include "ql_raster_reader.h"
#include "rendering/label_fonts.h"
#include "rendering/template_print_manager.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "support/wait_for.h"

#include <QtTest>

using namespace qv;

class TestRollWideLabels : public QObject
{
    Q_OBJECT
    test::TestCupsd cupsd;
    test::CaptureListener spool; // behind the spooler's queues: the driver's output
    QTemporaryDir ppdDir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LabelFonts::ensureLoaded());
        QVERIFY(spool.listen());
        QString error;
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        // The real driver's description, kept to one roll for each queue.
        QVERIFY2(cupsd.addQueue("Etiquetas", test::TestCupsd::brotherQl800Model(), spool.uri(), &error), qPrintable(error));
        QFile driverPpd(cupsd.serverRoot() + u"/ppd/Etiquetas.ppd"_qs);
        QVERIFY(driverPpd.open(QIODevice::ReadOnly));
        const QString ppdText = QString::fromUtf8(driverPpd.readAll());
        for (const auto &[name, roll, other] :
             {std::tuple{"Rolo62Fixo", "62mm", "29mm"}, std::tuple{"Rolo29Fixo", "29mm", "62mm"}}) {
            QFile f(ppdDir.filePath(QString::fromLatin1(name) + u".ppd"_qs));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(test::oneRollPpd(ppdText, QString::fromLatin1(roll), false).toUtf8());
            f.close();
            QVERIFY2(cupsd.addQueueWithPpd(QString::fromLatin1(name), f.fileName(), spool.uri(), &error), qPrintable(error));
            const QByteArray options = cupsd.run(u"/usr/bin/lpoptions"_qs, {u"-p"_qs, QString::fromLatin1(name), u"-l"_qs});
            QVERIFY2(options.contains(QByteArray("*") + roll) && !options.contains(other) && !options.contains("Custom"),
                     options.constData());
        }
    }

    void upright_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::newRow("62 mm roll, 62x40") << u"Rolo62Fixo"_qs << 62.0 << 40.0;
        QTest::newRow("62 mm roll, 62x110 past the page") << u"Rolo62Fixo"_qs << 62.0 << 110.0;
        QTest::newRow("62 mm roll, 100x62 turned") << u"Rolo62Fixo"_qs << 100.0 << 62.0;
        QTest::newRow("29 mm roll, 29x20") << u"Rolo29Fixo"_qs << 29.0 << 20.0;
    }
    void upright()
    {
        QFETCH(QString, queue);
        QFETCH(double, w);
        QFETCH(double, h);
        const int before = int(spool.jobs().size());
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::printPayload(test::cornerLabel(w, h), u"pdf"_qs, queue, std::nullopt));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or(QString())));
        QVERIFY(r.pdfBytes);
        QVERIFY(QTest::qWaitFor([&] { return spool.jobs().size() > before; }, 60000));
        const test::QlJob job = test::readQlJob(spool.jobs().at(before));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        const QImage sent = test::rasterOfPdf(*r.pdfBytes, 300);
        QVERIFY(!sent.isNull());
        const QString wrong = test::uprightAndWhole(sent, test::imageFromJob(job, 720, 720, 0),
                                                    {u"https://qv.pt/p/77"_qs, u"A-77"_qs}, QTest::currentDataTag());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_MAIN(TestRollWideLabels)
#include "tst_roll_wide_labels.moc"
