#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Names and lists of the photo cache's files, free of any state.
namespace PhotoLayout {

// The photo list of an inventory row from its "imgs" (JSON list text) and "img" columns.
QStringList parseImageList(const QString &imgs, const QString &img);
// The file extension an address's path gives ("jpg" unless 2 to 5 letters or digits).
QString extFromUrl(const QString &url);
// The 1-based position padded to 3 digits ("001", ..., "999", "1000").
QString seq(int index);
// kind + "/" + ownerId + "-" + seq + "." + extension.
QString relativeName(const QString &kind, qint64 ownerId, int index, const QString &src);
// Only absolute http(s) addresses with a host are ever fetched.
bool isFetchable(const QString &url);

} // namespace PhotoLayout

} // namespace qv
