/*
 * Hands addresses to the current UrlLauncher, asking whether it can open one before telling it to.
 * Web pages go through launchExternalUrl and so through isWebUrl; a local folder takes a path of
 * its own, because its file: address would be refused there.
 */
#include "utils/url_launch.h"

#include "platform/url_launcher.h"
#include "utils/app_config.h"
#include "utils/console.h"

namespace qv {

bool isWebUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

bool launchExternalUrl(const QUrl &url)
{
    if (!isWebUrl(url)) {
        consoleLine(u"url"_qs, u"refused to open a non-web address"_qs);
        return false;
    }
    UrlLauncher *launcher = UrlLauncher::current();
    if (!launcher || !launcher->canLaunch(url))
        return false;
    return launcher->launch(url);
}

bool openWebPage(const QString &path)
{
    QString base = AppConfig::webBaseUrl();
    // The path brings its own slash: a base ending in "/" with "/signup" would otherwise give
    // "//signup".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return launchExternalUrl(QUrl(base + path));
}

} // namespace qv

#include <QFileInfo>

namespace qv {

bool openLocalFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    UrlLauncher *launcher = UrlLauncher::current();
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    if (!launcher || !launcher->canLaunch(url))
        return false;
    return launcher->launch(url);
}

} // namespace qv
