#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace qv {

// Why a photo could not be stored: the disk is full, or the folder cannot be written.
enum class PhotoWriteProblem { none, diskFull, notWritable, other };

// What the last or current photo run reports. failed marks a run that was refused or ended
// by an error, so a reader does not take its final "done" for a success.
struct ImageCacheProgress
{
    QString phase = QStringLiteral("idle"); // "idle", "download", "resolving", "cleanup", "done"
    int done = 0;
    int total = 0;
    std::optional<QString> lastError;
    bool failed = false;
    // The first reason of this download run for which a photo did not reach the disk.
    PhotoWriteProblem writeProblem = PhotoWriteProblem::none;

    ImageCacheProgress copyWith(std::optional<QString> newPhase = std::nullopt, std::optional<int> newDone = std::nullopt,
                                std::optional<QString> newError = std::nullopt, bool clearError = false) const
    {
        ImageCacheProgress next = *this;
        if (newPhase)
            next.phase = *newPhase;
        if (newDone)
            next.done = *newDone;
        if (clearError)
            next.lastError.reset();
        else if (newError)
            next.lastError = newError;
        return next;
    }
};

} // namespace qv

Q_DECLARE_METATYPE(qv::ImageCacheProgress)
