#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace qv {

// The photo of a result card, built only when the card is: the cached image view with src and
// the row's id as owner, covering the photo area.
using CardThumbBuilder = std::function<QWidget *(const QString &src, qint64 ownerId, QWidget *parent)>;

// The frame the search result cards share: a dark card rounded 16 at the corners, its photo
// area on top and its body under it, that darkens while pressed and opens its row on a left
// click released inside it.
class ResultCard : public QWidget
{
public:
    void click() { activate(); }

protected:
    // restAlpha: the card's opacity when not pressed (220 pressed).
    ResultCard(const QString &objectName, int height, int restAlpha, QWidget *parent);

    // The builder's view of img (trimmed), or nullptr when there is no img, no builder or the
    // builder built none.
    QWidget *thumbFor(const CardThumbBuilder &builder, const std::optional<QString> &img, qint64 ownerId);
    // Puts photo on top, photoHeight high; answers the layout of the body under it.
    QVBoxLayout *addPhotoAndBody(QWidget *photo, int photoHeight);
    virtual void activate() = 0;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QVBoxLayout *m_column = nullptr;
    int m_restAlpha;
    bool m_pressed = false;
};

} // namespace qv
