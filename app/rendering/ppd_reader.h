#pragma once

#include "rendering/device_resolution.h"
#include "rendering/page_margins.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The three values of a queue description file (PPD) that printer-kind detection reads.
struct PpdInfo
{
    std::optional<QString> manufacturer;
    std::optional<QString> modelName;
    std::optional<QString> nickName;
};

// Finds and reads a queue's description file. The folders are "/etc/cups/ppd/" and then
// "/private/etc/cups/ppd/"; when the environment names a CUPS server root (CUPS_SERVERROOT,
// as a private cupsd uses) its "ppd/" folder is tried first.
class PpdReader
{
public:
    static QStringList folders();
    // Replaces the folders (tests: an operator who cannot read the spooler's files); none
    // goes back to the usual ones.
    static void setFolders(std::optional<QStringList> folders);

    // Whether a queue name may be used in a file path: not empty, no "/", not "." or "..",
    // and no NUL character.
    static bool isSafeQueueName(const QString &queue);

    // None when the name is unsafe, or no folder holds a readable UTF-8 file for the queue.
    static std::optional<PpdInfo> read(const QString &queue);

    // The values of one file's text (first matching line of each key).
    static PpdInfo parse(const QString &text);

    // The margins a page size leaves unprinted on the queue, from its description file: a
    // named size by its "*ImageableArea" and "*PaperDimension", a "Custom." size by
    // "*HWMargins". None when the file is not readable or holds no usable values.
    static std::optional<PageMargins> printableMargins(const QString &queue, const QString &pageSize);
    static std::optional<PageMargins> parseMargins(const QString &text, const QString &pageSize);

    // The size in mm, width × length as the page lies upright, of a named page size
    // ("*PaperDimension"), which a roll's name may stand for. None when the file is not
    // readable or does not give the size.
    static std::optional<QSizeF> paperSize(const QString &queue, const QString &pageSize);
    static std::optional<QSizeF> parsePaperSize(const QString &text, const QString &pageSize);

    // A resolution choice as description files and the spooler name it: "300dpi", "300x600dpi"
    // (across × down) or the same in "dpcm"; none for anything else (a driver's own names such
    // as "High" say nothing about dots).
    static std::optional<DeviceResolution> parseResolution(const QString &choice);
    // The "*DefaultResolution" of a description file's text, or of a queue's file.
    static std::optional<DeviceResolution> parseDefaultResolution(const QString &text);
    static std::optional<DeviceResolution> defaultResolution(const QString &queue);
};

} // namespace qv
