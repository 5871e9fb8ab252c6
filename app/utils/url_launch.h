#pragma once

#include <QString>
#include <QUrl>

namespace qv {

// Whether url may be handed to the browser: an absolute http or https address with a host.
bool isWebUrl(const QUrl &url);

// Opens a web address (web application pages, update downloads, release notes) in the default
// browser. Anything but http and https is refused, and nothing happens when the system cannot
// open the address. Returns whether it was opened.
bool launchExternalUrl(const QUrl &url);

// Opens the page path ("/signup", "/forgot-password") of the web application (AppConfig).
bool openWebPage(const QString &path);

} // namespace qv

namespace qv {

// Opens an existing local folder in the system's file manager (a file: address through the
// URL launcher). False when the folder does not exist or nothing could open it.
bool openLocalFolder(const QString &path);

} // namespace qv
