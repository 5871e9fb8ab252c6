#pragma once

#include "rendering/brother_raster.h"
#include "rendering/template_payload.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

class Libusb;

struct BrotherUsbResult
{
    bool ok = false;
    std::optional<QString> error;
    std::optional<QString> model;
};

// Prints one label straight to a Brother QL on USB and reads the printer's status.
class BrotherUsbDispatcher
{
public:
    static constexpr quint8 kOutEndpoint = 0x02;
    static constexpr quint8 kInEndpoint = 0x81;
    static constexpr int kDpi = 300;
    static constexpr double kSideMarginMm = 1.5;
    static constexpr int kWriteTimeoutMs = 30000;
    static constexpr int kStatusReadMs = 1500;
    static constexpr int kStatusSettleMs = 250;

    // Whether libusb loads; decided once per process.
    static bool isAvailable();
    static void resetAvailabilityForTests();

    // The loaded media of the first supported QL, or none.
    static QCoro::Task<std::optional<BrotherStatus>> queryStatus();

    // mediaType 0x0A continuous tape or 0x0B die-cut labels; labelLengthMm is the die-cut
    // label's length (from the printer's status), 0 for continuous tape.
    static QCoro::Task<BrotherUsbResult> print(quint8 mediaType, TemplatePayload payload, int tapeWidthMm, bool rotate90,
                                               double bottomPadMm, double topPadMm, int labelLengthMm = 0);

    // Everything after rendering: pack the bitmap onto the tape's dots, build the job for
    // the model found, write it and wait for the printer's verdict.
    static QCoro::Task<BrotherUsbResult> printRaster(quint8 mediaType, QByteArray rgba, int widthPx, int heightPx,
                                                     int tapeWidthMm, int labelLengthMm, quint16 productId);

    // Where a tape's dots sit; unknown tapes use their own width from the head's right edge.
    static BrotherTape tapeFor(int tapeWidthMm, int labelLengthMm, int headDots);

    // The outcome of the status replies a job provokes: empty when printed (or when the
    // printer stays silent), else the operator's error text.
    static QString verdictFromReplies(const QByteArray &replies, bool *completed = nullptr);
};

} // namespace qv
