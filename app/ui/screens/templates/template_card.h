#pragma once

#include "services/templates_service.h"
#include "ui/widgets/slide_in.h"

#include <QColor>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QPainter;
class QVariantAnimation;

namespace qv {

class QvGhostButton;

namespace templates {

// Columns of a group's grid for the width available to it: 1 below 900, 2 below 1300, else 3.
int gridColumns(int width);
// Width over height of a template's thumbnail: widthMm / heightMm (a height of 0 counts as
// 1), 1 (a square) when that is not a positive finite number, and never below 0.25 (a box at
// most four times as tall as it is wide).
double thumbnailRatio(double widthMm, double heightMm);
// "62×0 mm": both sizes rounded to whole numbers.
QString sizeText(double widthMm, double heightMm);

} // namespace templates

// The proportional preview of a template: a box of the template's ratio, as wide as it is
// given, with a sketch of a label and the size text.
class TemplateThumbnail : public QWidget
{
    Q_OBJECT

public:
    TemplateThumbnail(const PrintTemplateListItem &item, const QColor &accent, QWidget *parent = nullptr);

    double ratio() const { return m_ratio; }
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawThumbnail(QPainter &p) const;

    double m_ratio;
    QString m_text;
    QColor m_accent;
    QPixmap m_cache; // the drawing at the current size
};

// One template as a card; the set-default action runs for it from its button.
class TemplateCard : public SlideHolder
{
    Q_OBJECT

public:
    using Action = std::function<void(const PrintTemplateListItem &)>;

    TemplateCard(const PrintTemplateListItem &item, const QColor &accent, Action setDefault, QWidget *parent = nullptr);

    const PrintTemplateListItem &item() const { return m_item; }
    bool isHovered() const { return m_hovered; }
    TemplateThumbnail *thumbnail() const { return m_thumb; }
    // The "Definir como padrão" button (nullptr on the current default).
    QvGhostButton *setDefaultButton() const { return m_button; }
    // Outline colour as drawn now.
    QColor outlineColor() const;

    static constexpr int kGlow = 8;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    double extraOffset() const override;

private:
    PrintTemplateListItem m_item;
    QColor m_accent;
    bool m_hovered = false;
    double m_hover = 0; // 0..1, animated
    QVariantAnimation *m_anim;
    TemplateThumbnail *m_thumb;
    QvGhostButton *m_button; // both set while the base is built
    QPixmap m_cache;         // the drawing below, made again when one of its inputs changes
    QRect m_cacheBox;
    QRgb m_cacheOutline = 0;
    double m_cacheGlow = -1;
};

// The grid of a group: columns by width (templates::gridColumns), cards equally wide, 16 px
// apart both ways, wrapping in order; each row as high as its tallest card.
class TemplateGridLayout : public QLayout
{
public:
    explicit TemplateGridLayout(QWidget *parent = nullptr);
    ~TemplateGridLayout() override;

    static constexpr int kGap = 16;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
};

} // namespace qv
