// The QL raster commands, jobs per model, the model and tape tables, packing onto the head
// and the status reply, read back by an independent QL raster reader.
#include "ql_raster_reader.h"
#include "rendering/brother_raster.h"
#include "rendering/brother_usb_dispatcher.h"

#include <QtTest>

using namespace qv;

namespace {

// fromHex skips characters that aren't hex digits, so a space inside a literal adds no byte.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// The smallest raster that exercises both row encodings: row 0 has a single dot, the top bit of
// its first byte, and row 1 is blank. bytesPerRow has to match the model the job is built for, 90
// or 162 in these tests.
PackedRaster twoRows(int bytesPerRow)
{
    PackedRaster p;
    p.bytesPerRow = bytesPerRow;
    p.rows = 2;
    // Zero-filled, so row 1 needs no further writes to be blank.
    p.bytes = QByteArray(2 * bytesPerRow, '\0');
    p.bytes[0] = char(0x80);
    return p;
}

// Builds a printer reply with the fields at the offsets the parser reads. The defaults give a
// well-formed reply, 32 bytes starting with 0x80; the last two arguments exist to break that rule
// one part at a time.
QByteArray reply(int width, int kind, int length, int status, int phase, int err1, int err2, int size = 32, int first = 0x80)
{
    QByteArray r(size, '\0');
    r[0] = char(first);
    // Offsets up to 19 are written below, so a short reply carries only its first byte. The
    // 31-byte case must therefore be refused for its length, not for its contents.
    if (size >= 32) {
        r[8] = char(err1);
        r[9] = char(err2);
        r[10] = char(width);
        r[11] = char(kind);
        r[17] = char(length);
        r[18] = char(status);
        r[19] = char(phase);
    }
    return r;
}

// A solid RGBA bitmap of w × h with one black column at x.
QByteArray columnBitmap(int w, int h, int x)
{
    // The cast widens the product before it can overflow int. Filling with 0xff makes each pixel
    // opaque white.
    QByteArray rgba(qsizetype(w) * h * 4, char(0xff));
    for (int y = 0; y < h; ++y) {
        char *p = rgba.data() + (qsizetype(y) * w + x) * 4;
        // Alpha keeps its 0xff, so the column is opaque black. x must lie in 0..w-1, or the write
        // lands in another row or past the end.
        p[0] = p[1] = p[2] = 0;
    }
    return rgba;
}

} // namespace

// Qt Test runs the private slots as tests. A slot named with a _data suffix supplies the rows for
// its namesake, which then runs once per row.
class TestBrotherRaster : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Sends one raster through several models. The first job is compared byte for byte, which pins
    // the command order; the others go through the reader and check only what differs by model.
    void jobPerModel()
    {
        const PackedRaster raster = twoRows(90);
        const QByteArray row0 = raster.bytes.left(90);
        // QL-820NWB: mode switch, expanded mode, compression; the blank row is one byte.
        const QByteArray ql820 = BrotherRaster::buildJob(*BrotherModel::find(0x209D), 0x0A, 62, 0, raster);
        // In the information command 3e is the width, 62, and 02000000 the row count, low byte
        // first. The value 5a occurs twice with different meanings: in 67005a it is the length of
        // the row that follows, 90 bytes, and after row0 it is the whole blank row.
        QCOMPARE(ql820,
                 QByteArray(200, '\0')
                     + hex("1b40"
                           "1b6953"
                           "1b696101"
                           "1b697ace0a3e000200000000 00")
                           .replace(' ', "")
                     + hex("1b694d40"
                           "1b694101"
                           "1b694b08"
                           "1b69642300"
                           "4d00"
                           "67005a")
                     + row0
                     + hex("5a"
                           "1a"));
        // Reading the same bytes back also checks the reader, whose answers the remaining models
        // depend on.
        const test::QlJob job = test::readQlJob(ql820);
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        QCOMPARE(job.invalidateBytes, 200);
        QCOMPARE(job.validFlags, 0xCE);
        QCOMPARE(job.mediaWidth, 62);
        QCOMPARE(job.mediaLength, 0);
        QCOMPARE(job.rasterNumber, 2);
        // Blank rows count here too: two rows in total, one of them blank.
        QCOMPARE(job.rows.size(), 2);
        QCOMPARE(job.blankRows, 1);
        QVERIFY(job.printed);

        // QL-500: none of the three; the blank row is sent whole.
        const test::QlJob ql500 = test::readQlJob(BrotherRaster::buildJob(*BrotherModel::find(0x2015), 0x0A, 62, 0, raster));
        QVERIFY(ql500.error.isEmpty());
        QVERIFY(!ql500.commandMode);
        // -1 means the job held no expanded mode command, which differs from one sent with value
        // 0.
        QCOMPARE(ql500.expanded, -1);
        QVERIFY(!ql500.compression);
        QCOMPARE(ql500.blankRows, 0);
        // Together with a blank count of 0, this shows that row 1 travelled as 90 real zero bytes.
        QCOMPARE(ql500.rows.at(1), QByteArray(90, '\0'));

        // QL-700: expanded mode only.
        const test::QlJob ql700 = test::readQlJob(BrotherRaster::buildJob(*BrotherModel::find(0x2042), 0x0A, 62, 0, raster));
        // 0x08 is the argument of 1b694b in the QL-820NWB bytes above.
        QCOMPARE(ql700.expanded, 0x08);
        QVERIFY(!ql700.commandMode);
        QVERIFY(!ql700.compression);

        // A wide model: 162-byte lines.
        const test::QlJob wide = test::readQlJob(
            BrotherRaster::buildJob(*BrotherModel::find(0x20A7), 0x0A, 102, 0, twoRows(162)));
        QVERIFY2(wide.error.isEmpty(), qPrintable(wide.error));
        QCOMPARE(wide.rows.at(0).size(), 162);
    }

    void printInformation()
    {
        // 1000 rows don't fit in one byte, so the row count shows its byte order: 1000 is 0x03e8,
        // sent as e8030000.
        PackedRaster many;
        many.rows = 1000;
        many.bytes = QByteArray(1000 * 90, '\0');
        const QByteArray job = BrotherRaster::buildJob(*BrotherModel::find(0x209B), 0x0A, 62, 0, many);
        QVERIFY(job.contains(hex("1b697ace0a3e00e8030000")));
        // Die-cut labels carry their length; continuous tape sends 0 whatever is passed.
        const test::QlJob dieCut = test::readQlJob(
            BrotherRaster::buildJob(*BrotherModel::find(0x209B), 0x0B, 62, 29, twoRows(90)));
        QCOMPARE(dieCut.mediaType, 0x0B);
        QCOMPARE(dieCut.mediaLength, 29);
        // Same length argument as the die-cut job, 29, but media type 0x0A makes the builder drop
        // it.
        const test::QlJob roll = test::readQlJob(BrotherRaster::buildJob(*BrotherModel::find(0x209B), 0x0A, 62, 29, twoRows(90)));
        QCOMPARE(roll.mediaLength, 0);
        // The request opens with the same 200 zero bytes and the same two commands as a QL-820NWB
        // job.
        QCOMPARE(BrotherRaster::statusRequest(), QByteArray(200, '\0') + hex("1b401b6953"));
    }

    // Row bytes are head dots divided by 8: 90 for 720 dots, 162 for 1296. The rows without a name
    // are ids that the lookup must refuse, among them 0x20A9, which sits between two supported
    // ids.
    void models_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("name"); // empty: not a supported printer
        QTest::addColumn<int>("rowBytes");
        QTest::newRow("QL-800") << 0x209B << "QL-800" << 90;
        QTest::newRow("QL-820NWB") << 0x209D << "QL-820NWB" << 90;
        QTest::newRow("QL-1050") << 0x2020 << "QL-1050" << 162;
        QTest::newRow("QL-1060N") << 0x202A << "QL-1060N" << 162;
        QTest::newRow("QL-1100") << 0x20A7 << "QL-1100" << 162;
        QTest::newRow("QL-1110NWB") << 0x20A8 << "QL-1110NWB" << 162;
        QTest::newRow("QL-1115NWB") << 0x20AB << "QL-1115NWB" << 162;
        QTest::newRow("QL-1100 mass storage") << 0x20A9 << "" << 0;
        QTest::newRow("old 0x2021") << 0x2021 << "" << 0;
        QTest::newRow("scanner") << 0x0282 << "" << 0;
    }
    void models()
    {
        QFETCH(int, pid);
        QFETCH(QString, name);
        QFETCH(int, rowBytes);
        // The column is int because the hex literals in the rows are, and a row's values must
        // match the column type exactly.
        const BrotherModel *m = BrotherModel::find(quint16(pid));
        if (name.isEmpty()) {
            QVERIFY(!m);
            return;
        }
        // QVERIFY leaves the slot on failure, so m is not null below.
        QVERIFY(m);
        QCOMPARE(m->modelName(), name);
        QCOMPARE(m->bytesPerRow(), rowBytes);
    }

    // Dots are the printable width and offset is the gap before it on the head. In these rows a
    // die-cut label gets the same pair as continuous tape of its width: 62 and 62x29 both give 696
    // and 12.
    void tapes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("dots");
        QTest::addColumn<int>("offset");
        QTest::newRow("62") << 62 << 0 << 696 << 12;
        QTest::newRow("50") << 50 << 0 << 554 << 12;
        QTest::newRow("38") << 38 << 0 << 413 << 12;
        QTest::newRow("29") << 29 << 0 << 306 << 6;
        QTest::newRow("12") << 12 << 0 << 106 << 29;
        QTest::newRow("62x29") << 62 << 29 << 696 << 12;
        QTest::newRow("29x90") << 29 << 90 << 306 << 6;
        QTest::newRow("17x54") << 17 << 54 << 165 << 0;
        QTest::newRow("23x23") << 23 << 23 << 202 << 42;
        // A width without its own entry still gets a usable tape: 40 mm at 300 dots per inch is 40
        // / 25.4 * 300 = 472.4, cut to 472, with no offset.
        QTest::newRow("unknown 40") << 40 << 0 << 472 << 0;
    }
    void tapes()
    {
        QFETCH(int, width);
        QFETCH(int, length);
        QFETCH(int, dots);
        QFETCH(int, offset);
        const BrotherTape t = BrotherUsbDispatcher::tapeFor(width, length, 720);
        QCOMPARE(t.printableDots, dots);
        QCOMPARE(t.offsetDots, offset);
    }

    // With equal widths, dot = offset + printable - 1 - column, so column 0 of a 62 mm label lands
    // on 12 + 696 - 1 = 707.
    void columnMap_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("printable");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("column"); // the one black source column
        QTest::addColumn<int>("dot");    // where it lands in the sent row (-1: nowhere)
        QTest::newRow("whole head mirror") << 720 << 720 << 0 << 0 << 719;
        QTest::newRow("whole head last") << 720 << 720 << 0 << 719 << 0;
        // Halving the width: source column 1428 scales to 714, and mirroring gives 719 - 714 = 5.
        QTest::newRow("1440 wide") << 1440 << 720 << 0 << 2 * (719 - 5) << 5;
        // Each dot picks one source column. Dot 0 takes 719 * 732 / 720 = 730.98, cut to 730, so
        // column 730 is the one expected here and not the last column, 731.
        QTest::newRow("732 wide first dot") << 732 << 720 << 0 << 730 << 0;
        QTest::newRow("732 wide last dot") << 732 << 720 << 0 << 0 << 719;
        // 62 mm tape: the label's right edge lands on dot 12, its left edge on dot 707.
        QTest::newRow("62mm left edge") << 696 << 696 << 12 << 0 << 707;
        QTest::newRow("62mm right edge") << 696 << 696 << 12 << 695 << 12;
        // 29 mm tape sits 6 dots from the right edge: dots 6..311.
        QTest::newRow("29mm left edge") << 306 << 306 << 6 << 0 << 311;
        QTest::newRow("29mm right edge") << 306 << 306 << 6 << 305 << 6;
    }
    // Paints one black column, packs it and collects the dots it sets. The final limit on dotsSet
    // covers both rows: for width 1440 the integer division gives 0, so at most 2 dots, and for
    // 696 it gives 1, so at most 4.
    void columnMap()
    {
        QFETCH(int, width);
        QFETCH(int, printable);
        QFETCH(int, offset);
        QFETCH(int, column);
        QFETCH(int, dot);
        // With true as the first argument column 0 lands at the far end of the row; darkness()
        // passes false and finds pixel 0 on dot 0.
        const PackedRaster p = BrotherRaster::packBitmap(true, columnBitmap(width, 2, column), 2, width, 720, printable, offset);
        QCOMPARE(p.bytesPerRow, 90);
        QList<int> set;
        // Both bitmap rows are identical, so reading the first 90 bytes is enough.
        for (int i = 0; i < 720; ++i)
            if (test::qlDot(p.bytes.left(90), i))
                set << i;
        QVERIFY2(set.contains(dot),
                 qPrintable(QString("dots %1").arg(QStringList([&] {
                                                       QStringList s;
                                                       for (int d : set)
                                                           s << QString::number(d);
                                                       return s;
                                                   }())
                                                       .join(','))));
        // Nothing outside the tape's dots (mirrored: `offset` dots from the start of the row).
        for (int d : set)
            QVERIFY(d >= offset && d < offset + printable);
        // Pixels of the bitmap outside its column never print.
        QVERIFY(p.dotsSet <= 2 * qMax(1, 720 / width + 1));
    }

    // Grey prints up to 127 and stops at 128. Alpha only matters when it is 0: black with alpha 1
    // still prints, which it would not if it were first blended onto white.
    void darkness_data()
    {
        QTest::addColumn<int>("grey");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("dark");
        QTest::newRow("transparent black") << 0 << 0 << false;
        QTest::newRow("120 opaque") << 120 << 255 << true;
        QTest::newRow("127") << 127 << 255 << true;
        QTest::newRow("128") << 128 << 255 << false;
        QTest::newRow("faint alpha") << 0 << 1 << true;
    }
    void darkness()
    {
        QFETCH(int, grey);
        QFETCH(int, alpha);
        QFETCH(bool, dark);
        // One white row as wide as the head, so pixels and dots match one to one. Only the first
        // pixel varies, and a dotsSet of 0 or 1 shows that the other 719 stay white.
        QByteArray px(720 * 4, char(0xff));
        px[0] = px[1] = px[2] = char(grey);
        px[3] = char(alpha);
        const PackedRaster p = BrotherRaster::packBitmap(false, px, 1, 720, 720, 720, 0);
        QCOMPARE(test::qlDot(p.bytes, 0), dark);
        QCOMPARE(p.dotsSet, dark ? 1 : 0);
        // A zero-width bitmap packs blank rows instead of failing.
        QCOMPARE(BrotherRaster::packBitmap(true, {}, 3, 0, 720, 696, 12).bytes, QByteArray(270, '\0'));
    }

    // The arguments of reply() run width, kind, length, status, phase, then the two error bytes.
    // The error texts are Portuguese, as shown to the user.
    void status_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // empty: no status
        QTest::addColumn<QString>("error");
        QTest::newRow("62 continuous") << reply(
            62, 0x0A, 0, 0, 0, 0,
            0) << "BrotherStatus(width=62mm, kind=continuous, length=0mm, status=0x0, phase=0x0, err=0x0/0x0)"
                                       << "";
        QTest::newRow("die-cut") << reply(29, 0x0B, 90, 1, 0, 0, 0)
                                 << "BrotherStatus(width=29mm, kind=die-cut, length=90mm, status=0x1, phase=0x0, err=0x0/0x0)"
                                 << "";
        // Bit 0x01 in the first error byte means no labels; the same bit in the second byte, in
        // the wrong media row, means something else, so the two must not be merged.
        QTest::newRow("no media") << reply(0, 0, 0, 2, 0, 0x01, 0)
                                  << "BrotherStatus(width=0mm, kind=none(0x0), length=0mm, status=0x2, phase=0x0, err=0x1/0x0)"
                                  << "sem etiquetas";
        QTest::newRow("cover open") << reply(
            62, 0x0A, 0, 2, 0, 0,
            0x10) << "BrotherStatus(width=62mm, kind=continuous, length=0mm, status=0x2, phase=0x0, err=0x0/0x10)"
                                    << "tampa aberta";
        QTest::newRow("wrong media") << reply(
            62, 0x0A, 0, 2, 0, 0,
            0x01) << "BrotherStatus(width=62mm, kind=continuous, length=0mm, status=0x2, phase=0x0, err=0x0/0x1)"
                                     << "etiquetas erradas para este trabalho";
        // Extra bytes after the first 32 are tolerated, while one byte fewer makes the reply
        // unusable.
        QTest::newRow("longer") << reply(62, 0x0A, 0, 0, 0, 0, 0, 40)
                                << "BrotherStatus(width=62mm, kind=continuous, length=0mm, status=0x0, phase=0x0, err=0x0/0x0)"
                                << "";
        QTest::newRow("31 bytes") << reply(62, 0x0A, 0, 0, 0, 0, 0, 31) << ""
                                  << "";
        QTest::newRow("first 0x81") << reply(62, 0x0A, 0, 0, 0, 0, 0, 32, 0x81) << ""
                                    << "";
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
    }
    void status()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const auto s = BrotherStatus::parse(bytes);
        if (text.isEmpty()) {
            // A malformed reply gives no status at all, so the error column is not looked at for
            // these rows.
            QVERIFY(!s);
            return;
        }
        QVERIFY(s);
        QCOMPARE(s->toString(), text);
        QCOMPARE(s->errorText(), error);
    }

    // Covers replies that arrive back to back in one buffer, which the dispatcher has to split
    // before judging them.
    void verdicts()
    {
        bool done = false;
        // Three replies, 96 bytes: a plain one, one with status 6 and phase 1, and one with status
        // 1. After them the job counts as done with no error text.
        const QByteArray ok = reply(62, 0x0A, 0, 0, 0, 0, 0) + reply(62, 0x0A, 0, 6, 1, 0, 0) + reply(62, 0x0A, 0, 1, 0, 0, 0);
        QCOMPARE(BrotherUsbDispatcher::verdictFromReplies(ok, &done), QString());
        QVERIFY(done);
        const QString err = BrotherUsbDispatcher::verdictFromReplies(
            reply(62, 0x0A, 0, 0, 0, 0, 0) + reply(62, 0x0A, 0, 2, 0, 0, 0x10), &done);
        // Tests for containment because the verdict may wrap the status text in a longer message.
        QVERIFY(err.contains("tampa aberta"));
        // Bytes that hold no reply also give an empty verdict, as a good job does. Only done tells
        // the two apart, so a caller must check it before taking an empty string as success.
        QCOMPARE(BrotherUsbDispatcher::verdictFromReplies("garbage", &done), QString());
        QVERIFY(!done);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestBrotherRaster)
#include "tst_brother_raster.moc"
