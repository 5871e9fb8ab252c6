/*
 * Makes photo widgets through one process-wide builder that setPhotoViewBuilder replaces.
 * buildPhotoView falls back to a painted placeholder when no builder is installed or the installed
 * one returns null, so its callers get a widget either way.
 */
#include "ui/widgets/photo_view.h"

#include "ui/shell/line_icons.h"

#include <QPainter>

namespace qv {

namespace {

PhotoViewBuilder &photoBuilder()
{
    // Constructed on first use, so it is ready however early a builder is installed.
    static PhotoViewBuilder builder;
    return builder;
}

// No photo view installed: a centred no-image icon on a dark background.
class NoPhotoTile : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x0E, 0x17, 0x26));
        // Half the shorter side, at most 32: a 40 by 100 tile gets a 20-pixel icon.
        const qreal s = qMin<qreal>(32, qMin(width(), height()) / 2.0);
        paintLineIcon(p, LineIcon::noImage, QRectF(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s),
                      QColor(0x47, 0x55, 0x69));
    }
};

} // namespace

void setPhotoViewBuilder(PhotoViewBuilder builder) { photoBuilder() = std::move(builder); }

QWidget *buildPhotoView(const QString &src, const QString &kind, qint64 ownerId, int index, PhotoFit fit, QWidget *parent)
{
    QWidget *view = nullptr;
    if (photoBuilder())
        view = photoBuilder()(src, kind, ownerId, index, fit, parent);
    if (!view) {
        view = new NoPhotoTile(parent);
        view->setObjectName(QStringLiteral("qv_no_photo"));
    }
    return view;
}

} // namespace qv
