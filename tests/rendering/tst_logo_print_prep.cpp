// Logo preparation for thermal labels, on synthetic images.
#include "rendering/logo_print_prep.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace qv;

namespace {

// w x h straight RGBA pixels of one colour.
QByteArray fill(int w, int h, QRgb c)
{
    QByteArray px(qsizetype(w) * h * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < px.size(); i += 4) {
        px[i] = char(qRed(c));
        px[i + 1] = char(qGreen(c));
        px[i + 2] = char(qBlue(c));
        px[i + 3] = char(qAlpha(c));
    }
    return px;
}

void set(QByteArray &px, int w, int x, int y, QRgb c)
{
    const qsizetype i = (qsizetype(y) * w + x) * 4;
    px[i] = char(qRed(c));
    px[i + 1] = char(qGreen(c));
    px[i + 2] = char(qBlue(c));
    px[i + 3] = char(qAlpha(c));
}

int alphaAt(const QByteArray &px, int w, int x, int y) { return uchar(px.at((qsizetype(y) * w + x) * 4 + 3)); }
QRgb rgbAt(const QByteArray &px, int w, int x, int y)
{
    const qsizetype i = (qsizetype(y) * w + x) * 4;
    return qRgba(uchar(px[i]), uchar(px[i + 1]), uchar(px[i + 2]), uchar(px[i + 3]));
}

QByteArray encode(const QImage &img, const char *format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

} // namespace

class TstLogoPrintPrep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // On a dark (navy) border the luma rule applies; grey g has luma g.
    void lumaRamp_data()
    {
        QTest::addColumn<int>("grey");
        QTest::addColumn<int>("alpha");
        QTest::newRow("112 opaque") << 112 << 255;
        QTest::newRow("120") << 120 << 191;
        QTest::newRow("128 rounds up") << 128 << 128;
        QTest::newRow("143") << 143 << 8;
        QTest::newRow("144 transparent") << 144 << 0;
    }
    void lumaRamp()
    {
        QFETCH(int, grey);
        QFETCH(int, alpha);
        QByteArray px = fill(5, 5, qRgb(0, 0, 128));
        set(px, 5, 2, 2, qRgb(grey, grey, grey));
        const LogoPrepResult r = LogoPrintPrep::prepareLogoPixels(px, 5, 5);
        QCOMPARE(r.strategy, u"fundo-escuro"_qs);
        QCOMPARE(alphaAt(r.rgba, 5, 2, 2), alpha);
        QCOMPARE(alphaAt(r.rgba, 5, 0, 0), 255); // the navy background turns into ink
        if (alpha == 0)
            QCOMPARE(rgbAt(r.rgba, 5, 2, 2), qRgba(255, 255, 255, 0));
    }

    // On a white border the distance rule applies.
    void distanceRamp_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("alpha");
        QTest::newRow("24 transparent") << 24 << 0;
        QTest::newRow("30") << 30 << 48;
        QTest::newRow("40") << 40 << 128;
        QTest::newRow("56 opaque") << 56 << 255;
    }
    void distanceRamp()
    {
        QFETCH(int, distance);
        QFETCH(int, alpha);
        QByteArray px = fill(5, 5, qRgb(255, 255, 255));
        set(px, 5, 2, 2, qRgb(255, 255 - distance, 255));
        const LogoPrepResult r = LogoPrintPrep::prepareLogoPixels(px, 5, 5);
        QCOMPARE(r.strategy, u"fundo-removido"_qs);
        QCOMPARE(alphaAt(r.rgba, 5, 2, 2), alpha);
        QCOMPARE(alphaAt(r.rgba, 5, 0, 0), 0);
        if (alpha > 0)
            QCOMPARE(rgbAt(r.rgba, 5, 2, 2) & 0xffffff, qRgb(255, 255 - distance, 255) & 0xffffff);
    }

    void smallestRestoredRegion_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("pixels");
        QTest::newRow("1200") << 1200 << 24;
        QTest::newRow("900") << 900 << 14;
        QTest::newRow("600") << 600 << 6;
        QTest::newRow("300") << 300 << 4;
        QTest::newRow("10") << 10 << 4;
    }
    void smallestRestoredRegion()
    {
        QFETCH(int, side);
        QFETCH(int, pixels);
        QCOMPARE(LogoPrintPrep::smallestRestoredRegion(side, side / 2), pixels);
        QCOMPARE(LogoPrintPrep::smallestRestoredRegion(1, side), pixels);
    }

    void decodeCapped_data()
    {
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("wide") << QSize(2400, 1000) << QSize(1200, 500);
        QTest::newRow("tall") << QSize(1000, 2400) << QSize(500, 1200);
        QTest::newRow("at the cap") << QSize(1200, 1200) << QSize(1200, 1200);
        QTest::newRow("small") << QSize(30, 20) << QSize(30, 20);
    }
    void decodeCapped()
    {
        QFETCH(QSize, input);
        QFETCH(QSize, decoded);
        QImage img(input, QImage::Format_RGB32);
        img.fill(Qt::white);
        QCOMPARE(LogoPrintPrep::decodeCapped(encode(img, "PNG")).size(), decoded);
    }

    void strategies()
    {
        // A white JPEG with a black drawing: background removed, black stays, no restore.
        {
            QImage img(60, 40, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter(&img).fillRect(20, 10, 20, 20, Qt::black);
            const QImage decoded = QImage::fromData(encode(img, "JPG")).convertToFormat(QImage::Format_RGBA8888);
            const QByteArray px(reinterpret_cast<const char *>(decoded.constBits()), decoded.sizeInBytes());
            const LogoPrepResult r = LogoPrintPrep::prepareLogoPixels(px, 60, 40);
            QCOMPARE(r.strategy, u"fundo-removido"_qs);
            QCOMPARE(alphaAt(r.rgba, 60, 30, 20), 255);
            QCOMPARE(alphaAt(r.rgba, 60, 5, 5), 0);
            QCOMPARE(rgbAt(r.rgba, 60, 5, 5), qRgba(255, 255, 255, 0));
        }
        // A transparent logo with a white drawing: everything is removed, then the drawing is
        // repainted black.
        {
            QByteArray px = fill(40, 40, qRgba(0, 0, 0, 0));
            for (int y = 10; y < 30; ++y)
                for (int x = 10; x < 30; ++x)
                    set(px, 40, x, y, qRgba(255, 255, 255, 255));
            QByteArray prepared = LogoPrintPrep::prepareCore(px, 40, 40).rgba;
            QCOMPARE(LogoPrintPrep::restoreLightDrawing(px, prepared, 40, 40), 400);
            const LogoPrepResult r = LogoPrintPrep::prepareLogoPixels(px, 40, 40);
            QCOMPARE(r.strategy, u"desenho-claro-reposto"_qs);
            QCOMPARE(rgbAt(r.rgba, 40, 20, 20), qRgba(0, 0, 0, 255));
            QCOMPARE(alphaAt(r.rgba, 40, 2, 2), 0);
        }
        // A transparent logo with a dark drawing and white inner details that touch it: the
        // details stay transparent.
        {
            QByteArray px = fill(40, 40, qRgba(0, 0, 0, 0));
            for (int y = 5; y < 35; ++y)
                for (int x = 5; x < 35; ++x)
                    set(px, 40, x, y,
                        (x >= 15 && x < 25 && y >= 15 && y < 25) ? qRgba(255, 255, 255, 255) : qRgba(10, 10, 60, 255));
            const LogoPrepResult r = LogoPrintPrep::prepareLogoPixels(px, 40, 40);
            QCOMPARE(r.strategy, u"fundo-removido"_qs);
            QCOMPARE(alphaAt(r.rgba, 40, 8, 8), 255);
            QCOMPARE(alphaAt(r.rgba, 40, 20, 20), 0);
        }
        // A white drawing on navy: the background prints, the drawing does not.
        {
            QByteArray px = fill(30, 30, qRgb(0, 0, 128));
            for (int y = 10; y < 20; ++y)
                for (int x = 10; x < 20; ++x)
                    set(px, 30, x, y, qRgb(255, 255, 255));
            const LogoPrepResult r = LogoPrintPrep::prepareLogoPixels(px, 30, 30);
            QCOMPARE(r.strategy, u"fundo-escuro"_qs);
            QCOMPARE(alphaAt(r.rgba, 30, 0, 0), 255);
            QCOMPARE(alphaAt(r.rgba, 30, 15, 15), 0);
        }
        // A "photograph": no border colour holds 60 % and nothing is transparent.
        {
            QByteArray px(30 * 30 * 4, Qt::Uninitialized);
            QRandomGenerator rng(7);
            for (qsizetype i = 0; i < px.size(); i += 4) {
                px[i] = char(rng.bounded(256));
                px[i + 1] = char(rng.bounded(256));
                px[i + 2] = char(rng.bounded(256));
                px[i + 3] = char(255);
            }
            QVERIFY(!LogoPrintPrep::detectBackground(px, 30, 30));
            QCOMPARE(LogoPrintPrep::prepareLogoPixels(px, 30, 30).strategy, u"sem-fundo-detectado"_qs);
        }
    }

    void onePixel_data()
    {
        QTest::addColumn<int>("grey");
        QTest::addColumn<int>("alpha");
        QTest::newRow("light") << 200 << 0;
        QTest::newRow("dark") << 100 << 255;
    }
    void onePixel()
    {
        QFETCH(int, grey);
        QFETCH(int, alpha);
        const QByteArray px = fill(1, 1, qRgb(grey, grey, grey));
        QCOMPARE(LogoPrintPrep::detectBackground(px, 1, 1), (RgbColour{grey, grey, grey}));
        QCOMPARE(alphaAt(LogoPrintPrep::prepareLogoPixels(px, 1, 1).rgba, 1, 0, 0), alpha);
    }

    void backgroundBucketsAndTies()
    {
        // Half the border one colour, half another: no bucket reaches 60 %.
        QByteArray px = fill(4, 4, qRgb(255, 255, 255));
        for (int x = 0; x < 4; ++x)
            set(px, 4, x, 3, qRgb(0, 0, 0));
        set(px, 4, 0, 2, qRgb(0, 0, 0));
        set(px, 4, 3, 2, qRgb(0, 0, 0));
        QVERIFY(!LogoPrintPrep::detectBackground(px, 4, 4));
        // Near colours share a bucket; the mean is rounded.
        QByteArray near = fill(3, 3, qRgb(240, 240, 240));
        set(near, 3, 0, 0, qRgb(241, 241, 241));
        QCOMPARE(LogoPrintPrep::detectBackground(near, 3, 3), (RgbColour{240, 240, 240}));
    }

    void inputUnchanged()
    {
        QByteArray px = fill(8, 8, qRgba(255, 255, 255, 100));
        set(px, 8, 3, 3, qRgba(255, 255, 255, 255));
        const QByteArray copy = px;
        LogoPrintPrep::prepareLogoPixels(px, 8, 8);
        QCOMPARE(px, copy);
    }

    void encodedOutputs()
    {
        QImage img(40, 40, QImage::Format_RGBA8888);
        img.fill(Qt::transparent);
        QPainter(&img).fillRect(10, 10, 20, 20, Qt::black);
        const QByteArray png = encode(img, "PNG");

        const QImage flattened = QImage::fromData(LogoPrintPrep::preparePng(png));
        QCOMPARE(flattened.size(), QSize(40, 40));
        QCOMPARE(flattened.pixelColor(20, 20), QColor(Qt::black));
        QCOMPARE(flattened.pixelColor(2, 2), QColor(Qt::white));
        QVERIFY(!flattened.hasAlphaChannel() || flattened.pixelColor(2, 2).alpha() == 255);

        const auto mask = LogoPrintPrep::decodePrepared(png);
        QVERIFY(mask);
        QCOMPARE(mask->pixelColor(20, 20).alpha(), 255);
        QCOMPARE(mask->pixelColor(2, 2).alpha(), 0);

        const QByteArray junk("this is not an image at all");
        QCOMPARE(LogoPrintPrep::preparePng(junk), junk);
        QVERIFY(!LogoPrintPrep::decodePrepared(junk));
        QVERIFY(!LogoPrintPrep::decodePrepared(QByteArray()));
    }
};

QTEST_GUILESS_MAIN(TstLogoPrintPrep)
#include "tst_logo_print_prep.moc"
