#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// A label size in millimetres; either value may be unknown.
struct LabelSizeMm
{
    std::optional<double> heightMm;
    std::optional<double> widthMm;
};

// A printer's network address: "host", "host:port", "[v6]" or "[v6]:port" (9100 by default).
struct ZebraHost
{
    QString name;
    quint16 port = 9100;

    // None with `error` set for an empty host or a port outside 1–65535.
    static std::optional<ZebraHost> parse(const QString &text, QString *error = nullptr);
};

// A one-bit bitmap for a ZPL graphic field: 1 is black, the leftmost pixel of a byte is its
// most significant bit.
struct ZebraBitmap
{
    QByteArray bytes;
    int bytesPerRow = 0;
    int width = 0;
    int height = 0;
    qint64 dark = 0;
};

// How a template sits on the loaded media: scaled by `scale` to `printableW` across the media
// and `printableH` along it (a template drawn turned by 90 degrees lies across by its height),
// inside the media less the pads on every side, so the image with its pads fits the label.
struct ZebraFit
{
    double templateW = 0;
    double templateH = 0;
    double scale = 1;
    double printableW = 0;
    double printableH = 0;
};

// The pure parts of the Zebra output: names, sizes, packing and the job text.
class ZebraZpl
{
public:
    static bool looksLikeZebra(const QString &name);
    static int dpiFromName(const QString &name);

    // The blank drawn around the label on each of its four sides.
    static constexpr double kPadMm = 2;

    static ZebraFit fit(std::optional<double> templateW, std::optional<double> templateH, double mediaW, double mediaH,
                        bool rotate90);

    // RGBA rows top to bottom, 4 bytes a pixel, with the printer darkness rule.
    static ZebraBitmap packBitmap(const QByteArray &rgba, int width, int height);
    // The graphic field of a bitmap: "^GFA," its byte counts, its bytes per row and its bytes
    // in ASCII hex.
    static QByteArray graphicField(const ZebraBitmap &bitmap);
    // The whole job: ^PW is the bitmap width, ^LL its height.
    static QByteArray buildJob(const ZebraBitmap &bitmap);

    // The printer's "^HH" host information: print width, label length and dots per mm.
    static std::optional<LabelSizeMm> parseHostInfo(const QString &text);
    // The first "PageSize/" line with a (preferably starred) wNNNhNNN size, in points.
    static LabelSizeMm parseLpoptionsMedia(const QString &output);

    static QString mm1(double v); // one decimal
};

} // namespace qv
