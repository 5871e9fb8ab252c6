/*
 * Paints the rounded frame of a clickable card and stacks a photo and a body layout in it. A
 * subclass can get its photo from thumbFor, then passes a photo to addPhotoAndBody and fills the
 * layout it returns. The mouse handlers keep the pressed flag that paintEvent reads, and a
 * completed click reaches the subclass through activate().
 */
#include "ui/widgets/result_card.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

ResultCard::ResultCard(const QString &objectName, int height, int restAlpha, QWidget *parent)
    : QWidget(parent)
    , m_restAlpha(restAlpha)
{
    setObjectName(objectName);
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 16);
    m_column->setSpacing(0);
}

QWidget *ResultCard::thumbFor(const CardThumbBuilder &builder, const std::optional<QString> &img, qint64 ownerId)
{
    const QString src = img.value_or(QString()).trimmed();
    if (src.isEmpty() || !builder)
        return nullptr;
    return builder(src, ownerId, this);
}

namespace {

// Keeps a card's photo inside the card's rounded top corners (radius 16).
class TopCornersMask : public QObject
{
public:
    // The photo is the parent, so the filter is deleted with it and needs no other owner.
    explicit TopCornersMask(QWidget *photo) : QObject(photo) { photo->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *photo = static_cast<QWidget *>(watched);
            QPainterPath shape;
            // The shape is 32 taller than the photo, so its lower corners fall outside and only
            // the top two are cut: for a photo 200 high the lower curves start at 216.
            shape.addRoundedRect(QRectF(0, 0, photo->width(), photo->height() + 32), 16, 16);
            photo->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
        // The event is only observed; the photo still handles it.
        return false;
    }
};

} // namespace

QVBoxLayout *ResultCard::addPhotoAndBody(QWidget *photo, int photoHeight)
{
    photo->setFixedHeight(photoHeight);
    // Attached before the layout sizes the photo, so that resize already sets the mask.
    new TopCornersMask(photo);
    m_column->addWidget(photo);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(16, 8, 16, 0);
    inner->setSpacing(0);
    m_column->addLayout(inner, 1);
    return inner;
}

void ResultCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the 1-pixel outline on whole pixels and keeps it inside the
    // widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(shape, QColor(0x16, 0x24, 0x32, m_pressed ? 220 : m_restAlpha));
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    p.drawPath(shape);
}

void ResultCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void ResultCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared wherever the button is released, so dragging off the card restores its look without
    // opening the row.
    m_pressed = false;
    update();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

} // namespace qv
