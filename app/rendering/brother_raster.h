#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// A supported Brother QL printer (USB vendor 0x04F9) and the optional commands it accepts.
struct BrotherModel
{
    quint16 productId;
    const char *name;
    bool modeSwitch;
    bool expandedMode;
    bool compression;
    int headDots; // 720 (90-byte rows), 1296 on the wide models (162-byte rows)

    int bytesPerRow() const { return headDots / 8; }
    QString modelName() const { return QString::fromLatin1(name); }

    static const QList<BrotherModel> &all();
    static const BrotherModel *find(quint16 productId);
    static constexpr quint16 kVendorId = 0x04F9;
    // The 1296-dot heads place every tape this many dots further from their right edge.
    static constexpr int kWideHeadOffsetDots = 44;
};

// Where a tape's printable dots sit on the 300 dpi head: `printableDots` wide, `offsetDots`
// from the right edge of a 720-dot head as the label is drawn (before the raster is mirrored;
// the 1296-dot heads add BrotherModel::kWideHeadOffsetDots), and
// for die-cut labels `lengthDots`, the rows one label can take.
struct BrotherTape
{
    int widthMm;
    int lengthMm; // 0: continuous
    int printableDots;
    int offsetDots;
    int lengthDots = 0; // 0: continuous (as long as the label drawn)

    // The known tapes; a die-cut size not in the table takes its tape width's columns and the
    // label's length less the printer's unprintable 70 rows.
    static std::optional<BrotherTape> find(int widthMm, int lengthMm);
    static int dieCutLengthDots(int lengthMm);
};

// One-bit raster rows for the head: `rows` rows of `bytesPerRow` bytes, the first dot in the
// most significant bit of a row's first byte, a set bit prints black.
struct PackedRaster
{
    QByteArray bytes;
    int bytesPerRow = 90;
    int rows = 0;
    qint64 dotsSet = 0;
    int nonEmptyRows = 0;
};

// Builds the bytes of the QL raster command set.
class BrotherRaster
{
public:
    static constexpr quint8 kContinuous = 0x0A;
    static constexpr quint8 kDieCut = 0x0B;

    BrotherRaster &invalidate();
    BrotherRaster &initialize();
    BrotherRaster &requestStatus();
    BrotherRaster &switchToRasterMode();
    // 1B 69 7A CE, media type, width mm, length mm (die-cut; 0 for continuous tape),
    // rows (32-bit little-endian), 00, 00.
    BrotherRaster &setPrintInfo(quint8 mediaType, quint32 rows, quint8 widthMm, quint8 lengthMm = 0);
    BrotherRaster &setMode();
    BrotherRaster &setCutEvery();
    BrotherRaster &setExpandedMode();
    BrotherRaster &setFeedMargin();
    BrotherRaster &setCompressionMode();
    // Per row: 5A for a blank row when `compress`, else 67 00 N and the N bytes of the row.
    BrotherRaster &addBitmapRaster(bool compress, int bytesPerRow, const QByteArray &packed, int rows);
    BrotherRaster &printWithFeed();
    QByteArray toBytes() const { return m_bytes; }

    // 200 × 00, 1B 40, 1B 69 53.
    static QByteArray statusRequest();
    // One label's whole job for a model.
    static QByteArray buildJob(const BrotherModel &model, quint8 mediaType, int widthMm, int lengthMm,
                               const PackedRaster &raster);

    // Packs an RGBA bitmap (rows top to bottom, 4 bytes a pixel) for a head of `headDots`:
    // the bitmap is resampled onto `printableDots` dots placed `offsetDots` from the head's
    // right edge, then mirrored when `mirror`. Dots outside the tape stay blank.
    static PackedRaster packBitmap(bool mirror, const QByteArray &rgba, int rows, int widthPx, int headDots, int printableDots,
                                   int offsetDots);

private:
    QByteArray m_bytes;
};

// The printer's 32-byte status reply.
struct BrotherStatus
{
    quint8 width = 0;  // media width mm
    quint8 kind = 0;   // 0x0A continuous, 0x0B die-cut, other: no usable media
    quint8 length = 0; // media length mm (die-cut)
    quint8 status = 0; // status type
    quint8 phase = 0;
    quint8 err1 = 0;
    quint8 err2 = 0;

    enum StatusType : quint8 {
        kReply = 0x00,
        kPrintingCompleted = 0x01,
        kErrorOccurred = 0x02,
        kTurnedOff = 0x04,
        kNotification = 0x05,
        kPhaseChange = 0x06,
    };

    // None when shorter than 32 bytes or not starting with 0x80.
    static std::optional<BrotherStatus> parse(const QByteArray &bytes);
    QString toString() const;

    bool hasError() const { return err1 != 0 || err2 != 0 || status == kErrorOccurred; }
    // The operator's text for the error bits ("Tampa aberta", ...), empty when none is set.
    QString errorText() const;
};

} // namespace qv
