#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace qv {

// The release channel whose manifest is checked; its name is the manifest's file name.
enum class UpdateChannel { stable, beta };

inline QString updateChannelName(UpdateChannel channel)
{
    return channel == UpdateChannel::beta ? QStringLiteral("beta") : QStringLiteral("stable");
}

// The result of one successful update check. Immutable.
struct UpdateInfo
{
    QString current;                        // the running version (no build number)
    QString latest;                         // the channel's latest version
    QString downloadUrl;                    // the installer of this build target; may be empty
    std::optional<QString> releaseNotesUrl; // absent when the manifest names none
    bool forceRequired = false;             // the running version is below the minimum
    bool updateAvailable = false;           // the running version is below latest

    bool operator==(const UpdateInfo &) const = default;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::UpdateInfo)
