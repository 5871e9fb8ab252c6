#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

// One page size offered by a print queue.
struct MediaOption
{
    QString id;    // the spooler's page-size name, without the default's "*"
    QString label; // shown to the operator
    std::optional<double> widthMm;
    std::optional<double> heightMm; // absent for a continuous roll
    bool continuous = false;

    bool operator==(const MediaOption &) const = default;
};

// What one queue offers. `defaultIndex` points into `media` (the spooler's marked default).
struct PrinterCapabilities
{
    QString queue;
    QList<MediaOption> media;
    bool acceptsCustom = false;
    std::optional<qsizetype> defaultIndex;
    QStringList mediaTypes; // the "MediaType" choices of the queue's description, if any
    // The marked "Resolution" choice: the one a job is sent at ("300dpi"), if the queue has one.
    std::optional<QString> resolution;

    const MediaOption *defaultMedia() const { return defaultIndex ? &media.at(*defaultIndex) : nullptr; }

    // Returned whenever nothing better is known: no queue, no media, custom sizes accepted.
    static std::shared_ptr<const PrinterCapabilities> fallback();
};

// The page size chosen for a template.
struct MediaMatch
{
    QString pageSize;
    std::optional<int> orient; // "orientation-requested" (4 = landscape), absent = not sent
    QString strategy;          // for the console only
    std::optional<double> targetW;
    std::optional<double> targetH;
    bool rescale = false;
    bool rotate90 = false;
    std::optional<QString> mediaType; // "MediaType" to send with the page size
    // The page asked for is a roll's own size name (the queue takes no custom size), which a
    // description file may give a fixed length: the page drawn should be that page.
    bool rollByName = false;
};

// Asks the spooler which page sizes a queue offers (kept per queue for the life of the
// process) and picks the page size for a template.
class PrinterCaps
{
public:
    // Never fails: every failure answers the fallback capabilities.
    static QCoro::Task<std::shared_ptr<const PrinterCapabilities>> query(QString queue);
    static void invalidate();

    // Template height and width in millimetres; none when nothing fits. continuousExtraMm: what
    // the page drawn for a continuous roll adds to the label's length (its pads).
    static std::optional<MediaMatch> pickMatch(const PrinterCapabilities &caps, double heightMm, double widthMm,
                                               double continuousExtraMm = 0);

    // Turns the output of "lpoptions -p QUEUE -l" into capabilities for that queue.
    static PrinterCapabilities parseLpoptions(const QString &queue, const QString &output);

    // One page-size token (without "*") as an option; exposed for the size-table tests.
    static MediaOption optionForToken(const QString &token);

    // A number as the labels write it: no decimal point when whole, else the shortest
    // form that reads back as the same double.
    static QString formatNumber(double v);

private:
    static QHash<QString, std::shared_ptr<const PrinterCapabilities>> &cache();
};

} // namespace qv
