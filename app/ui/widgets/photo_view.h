#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace qv {

// How a photo fills its box: whole inside it (contain) or cropped to cover it (cover).
enum class PhotoFit { contain, cover };

// The photos of the galleries and viewers, beside the part card's thumbnail hook: installed at
// start-up by the photo cache (its cached image view for src, kind, owner and index). Every
// photo of those screens is built through it.
using PhotoViewBuilder =
    std::function<QWidget *(const QString &src, const QString &kind, qint64 ownerId, int index, PhotoFit fit, QWidget *parent)>;
void setPhotoViewBuilder(PhotoViewBuilder builder);

// The installed builder's view; without one a dark no-image tile (nothing is fetched).
QWidget *buildPhotoView(const QString &src, const QString &kind, qint64 ownerId, int index, PhotoFit fit, QWidget *parent);

} // namespace qv
