/*
 * Turns the image columns of a row into a list of addresses, and an address into a relative cache
 * name built from its kind, owner, position and extension, by text and URL parsing alone.
 */
#include "data/images/photo_layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace qv::PhotoLayout {

QStringList parseImageList(const QString &imgs, const QString &img)
{
    const QString thumb = img.trimmed();
    const QStringList single = thumb.isEmpty() ? QStringList() : QStringList{thumb};
    if (imgs.isEmpty())
        return single;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(imgs.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return single;
    // An empty JSON list gives the single image when there is one, and an empty result otherwise.
    const QJsonArray list = doc.array();
    if (list.isEmpty() && !thumb.isEmpty())
        return single;
    QStringList out;
    // An entry that isn't text still takes a place (null becomes an empty text), so the positions
    // of later entries don't shift.
    for (const QJsonValue &v : list)
        out.append(v.isString() ? v.toString() : v.toVariant().toString());
    return out;
}

QString extFromUrl(const QString &url)
{
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9]{2,5}$"));
    const QUrl parsed(url, QUrl::StrictMode);
    // The path leaves out the query, so "/a.PNG?x=1" gives "png".
    const QString path = parsed.isValid() ? parsed.path() : QString();
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= 0)
        return QStringLiteral("jpg");
    if (path.size() - dot > 5)
        return QStringLiteral("jpg");
    const QString ext = path.mid(dot + 1).toLower();
    // The pattern also rejects a dot in a folder name: "/a.b/c" yields "b/c", hence "jpg".
    return allowed.match(ext).hasMatch() ? ext : QStringLiteral("jpg");
}

QString seq(int index) { return QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')); }

QString relativeName(const QString &kind, qint64 ownerId, int index, const QString &src)
{
    return kind + u'/' + QString::number(ownerId) + u'-' + seq(index) + u'.' + extFromUrl(src);
}

bool isFetchable(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

} // namespace qv::PhotoLayout
