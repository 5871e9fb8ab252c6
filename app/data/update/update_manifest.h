#pragma once

#include "data/update/update_info.h"

#include <QByteArray>
#include <QString>

namespace qv::update_manifest {

// The build target whose entry of "platforms" names the installer: "linux" on Linux,
// "macos" on macOS, none elsewhere (only "download_url" counts then).
QString buildTarget();

// Compares two versions: negative when a is lower than b, 0 when equal, positive when higher.
// Build metadata after "+" is ignored; the pieces between "." count as whole numbers (any
// other piece counts as 0); the first three numbers decide.
int compareVersions(const QString &a, const QString &b);

// What a manifest says, read strictly: a body that is not a JSON object or a known key
// holding a value of the wrong kind throws std::runtime_error.
struct Manifest
{
    QString latest;  // trimmed "latest_version", or the running version
    QString minimum; // trimmed "min_required_version", or "0.0.0"
    QString downloadUrl;
    std::optional<QString> releaseNotesUrl;
};
Manifest read(const QByteArray &body, const QString &current, const QString &target = buildTarget());

// The UpdateInfo of a manifest for the running version.
UpdateInfo evaluate(const Manifest &manifest, const QString &current);

} // namespace qv::update_manifest
