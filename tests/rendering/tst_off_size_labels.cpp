// A label whose size is no roll's and no die-cut size, sent as a PDF through a private cupsd's
// queue of the real Brother QL driver: on the queue's default roll and on queues whose only
// medium is the 29 mm roll (taking custom sizes or not), the driver's raster holds it upright,
// whole and at the size sent, and its barcodes scan.
#include "driver_page_check.h"
#include "label_test_support.h"
#include "ql_raster_reader.h"
#include "rendering/label_fonts.h"
#include "rendering/template_print_manager.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

using namespace qv;
using test::cornerLabel;
using test::oneRollPpd;
using test::rasterOfPdf;

class TestOffSizeLabels : public QObject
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
        // The real Brother QL driver (300 dpi) under a name that asks for no probe or USB job.
        QVERIFY2(cupsd.addQueue("Etiquetas", test::TestCupsd::brotherQl800Model(), spool.uri(), &error), qPrintable(error));
        // The same driver with the 29 mm roll as its only medium, with and without custom sizes.
        QFile driverPpd(cupsd.serverRoot() + u"/ppd/Etiquetas.ppd"_qs);
        QVERIFY(driverPpd.open(QIODevice::ReadOnly));
        const QString ppdText = QString::fromUtf8(driverPpd.readAll());
        for (const auto &[name, custom] : {std::pair{"Rolo29", true}, std::pair{"Rolo29Fixo", false}}) {
            QFile f(ppdDir.filePath(QString::fromLatin1(name) + u".ppd"_qs));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(oneRollPpd(ppdText, u"29mm"_qs, custom).toUtf8());
            f.close();
            QVERIFY2(cupsd.addQueueWithPpd(QString::fromLatin1(name), f.fileName(), spool.uri(), &error), qPrintable(error));
            const QByteArray options = cupsd.run(u"/usr/bin/lpoptions"_qs, {u"-p"_qs, QString::fromLatin1(name), u"-l"_qs});
            QVERIFY2(options.contains("*29mm") && !options.contains("62mm") && options.contains("Custom") == custom,
                     options.constData());
        }
    }

    // A label whose size is no roll's and no die-cut size, on the queue's default roll and on a
    // queue whose only medium is the 29 mm roll (taking custom sizes or not): the driver's
    // raster holds it upright, at the size sent, every quarter with at least 90 % of the ink
    // the PDF sent there, and its barcodes scan.
    void offSizeLabelsUpright_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        for (const char *queue : {"Etiquetas", "Rolo29", "Rolo29Fixo"}) {
            for (const auto &[w, h] : {std::pair{100.0, 70.0}, std::pair{80.0, 45.0}, std::pair{90.0, 60.0}})
                QTest::addRow("%s %gx%g", queue, w, h) << QString::fromLatin1(queue) << w << h;
        }
    }
    void offSizeLabelsUpright()
    {
        QFETCH(QString, queue);
        QFETCH(double, w);
        QFETCH(double, h);
        const TemplatePayload label = cornerLabel(w, h);
        const int before = int(spool.jobs().size());
        const TemplatePrintResult r = test::waitFor(TemplatePrintManager::printPayload(label, u"pdf"_qs, queue, std::nullopt));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or(QString())));
        QVERIFY(QTest::qWaitFor([&] { return spool.jobs().size() > before; }, 60000));
        const test::QlJob job = test::readQlJob(spool.jobs().at(before));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        const QImage printed = test::imageFromJob(job, 720, 720, 0);
        const QImage sent = rasterOfPdf(*r.pdfBytes, 300);
        QVERIFY(!sent.isNull());
        const QString wrong = test::uprightAndWhole(sent, printed, {u"https://qv.pt/p/77"_qs, u"A-77"_qs},
                                                    QTest::currentDataTag());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_MAIN(TestOffSizeLabels)
#include "tst_off_size_labels.moc"
