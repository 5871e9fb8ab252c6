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
