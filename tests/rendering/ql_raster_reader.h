#pragma once
// A small reader of Brother QL raster jobs, written from Brother's published QL raster command
// reference (not from the application's builder): it walks the command stream, keeps the print
// information and turns the raster lines back into rows of dots.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace qv::test {

struct QlJob
{
    int invalidateBytes = 0;
    bool initialized = false;
    bool statusRequested = false;
    std::optional<int> commandMode; // ESC i a
    int validFlags = -1;            // ESC i z n1
    int mediaType = -1, mediaWidth = -1, mediaLength = -1;
    qint64 rasterNumber = -1;
    int mode = -1, cutEvery = -1, expanded = -1, feedMargin = -1;
    std::optional<int> compression;        // M n
    std::optional<int> statusNotification; // ESC i ! n (automatic status notification)
    QList<QByteArray> rows;                // each as sent (before un-mirroring)
    int blankRows = 0;
    bool printed = false;
    QString error; // what the reader could not understand
};

inline QlJob readQlJob(const QByteArray &bytes)
{
    QlJob job;
    const auto u = [&bytes](qsizetype i) { return int(quint8(bytes.at(i))); };
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && bytes.at(i) == 0) {
        ++job.invalidateBytes;
        ++i;
    }
    while (i < n && job.error.isEmpty()) {
        const int c = u(i);
        if (c == 0x1B && i + 1 < n) {
            const int c1 = u(i + 1);
            if (c1 == 0x40) {
                job.initialized = true;
                i += 2;
                continue;
            }
            if (c1 != 0x69 || i + 2 >= n) {
                job.error = QStringLiteral("unknown ESC at %1").arg(i);
                break;
            }
            const int c2 = u(i + 2);
            switch (c2) {
            case 0x53:
                job.statusRequested = true;
                i += 3;
                break;
            case 0x61:
                job.commandMode = u(i + 3);
                i += 4;
                break;
            case 0x7A:
                if (i + 13 > n) {
                    job.error = QStringLiteral("short print information");
                    break;
                }
                job.validFlags = u(i + 3);
                job.mediaType = u(i + 4);
                job.mediaWidth = u(i + 5);
                job.mediaLength = u(i + 6);
                job.rasterNumber = qint64(u(i + 7)) | qint64(u(i + 8)) << 8 | qint64(u(i + 9)) << 16 | qint64(u(i + 10)) << 24;
                i += 13;
                break;
            case 0x4D:
                job.mode = u(i + 3);
                i += 4;
                break;
            case 0x41:
                job.cutEvery = u(i + 3);
                i += 4;
                break;
            case 0x4B:
                job.expanded = u(i + 3);
                i += 4;
                break;
            case 0x64:
                job.feedMargin = u(i + 3) | u(i + 4) << 8;
                i += 5;
                break;
            case 0x21:
                job.statusNotification = u(i + 3);
                i += 4;
                break; // ESC i ! n
            default:
                job.error = QStringLiteral("unknown ESC i %1 at %2").arg(c2, 2, 16).arg(i);
            }
            continue;
        }
        if (c == 0x4D) {
            job.compression = u(i + 1);
            i += 2;
            continue;
        }
        if (c == 0x67) {
            // g 0x00 n: n bytes of raster data follow.
            if (i + 3 > n || u(i + 1) != 0x00) {
                job.error = QStringLiteral("bad raster line at %1").arg(i);
                break;
            }
            const int len = u(i + 2);
            if (i + 3 + len > n) {
                job.error = QStringLiteral("short raster line at %1").arg(i);
                break;
            }
            job.rows << bytes.mid(i + 3, len);
            i += 3 + len;
            continue;
        }
        if (c == 0x5A) {
            job.rows << QByteArray();
            ++job.blankRows;
            ++i;
            continue;
        }
        if (c == 0x1A) {
            job.printed = true;
            ++i;
            if (i != n)
                job.error = QStringLiteral("bytes after print");
            break;
        }
        if (c == 0x0C) {
            ++i;
            continue;
        }
        job.error = QStringLiteral("unknown byte %1 at %2").arg(c, 2, 16).arg(i);
    }
    return job;
}

// Whether dot `dot` (0 = the first bit sent) of a row is set; a blank row has none.
inline bool qlDot(const QByteArray &row, int dot)
{
    if (row.isEmpty() || dot / 8 >= row.size())
        return false;
    return quint8(row.at(dot / 8)) & (0x80 >> (dot % 8));
}

// The label as the printer lays it on the tape: dots [offset, offset + printable) of each
// sent row, turned back (the rows are mirrored).
inline QImage imageFromJob(const QlJob &job, int headDots, int printable, int offset)
{
    QImage img(printable, int(job.rows.size()), QImage::Format_RGBA8888);
    img.fill(Qt::white);
    for (int y = 0; y < job.rows.size(); ++y)
        for (int x = 0; x < printable; ++x)
            if (qlDot(job.rows[y], headDots - 1 - (headDots - offset - printable + x)))
                img.setPixelColor(x, y, Qt::black);
    return img;
}

} // namespace qv::test
