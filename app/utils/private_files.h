#pragma once

#include <QString>

namespace qv {

// Company data (the local copy, the print journal, the preferences, the application's folder)
// is the signed-in desktop user's alone: folders 0700, files 0600, also when an earlier
// version left them readable by others.

// Makes the folder (with its parents) when missing and leaves it, the folder itself, 0700.
// Answers whether it exists.
bool makePrivateFolder(const QString &path);
// Leaves the file, when it exists, 0600.
void makePrivateFile(const QString &path);

} // namespace qv
