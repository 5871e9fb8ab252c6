/*
 * Builds the template cards, their proportional previews and the grid that arranges them. The grid
 * asks each card for its height at the column width, makes a row as high as its tallest card and
 * gives every widget extra room for the glow. A card's content is built before its base class and
 * handed to it; after that a hover animation drives one value from which offset, outline and glow
 * are derived. Card and preview both draw into a pixmap and copy it until something they depend on
 * changes.
 */
#include "ui/screens/templates/template_card.h"

#include "ui/design/elided_label.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_pill.h"
#include "ui/design/qv_theme.h"
#include "ui/widgets/overview_icons.h"
#include "utils/size_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

namespace templates {

// Each limit belongs to the wider grid: 899 gives 1 column, 900 gives 2, and 1300 gives 3.
int gridColumns(int width) { return width < 900 ? 1 : width < 1300 ? 2 : 3; }

// The result is always positive and finite, so heightForWidth() can divide by it. 60 by 30 gives
// 2, 62 by 0 gives 62, and 50 by 400 gives 0.125, raised to 0.25.
double thumbnailRatio(double widthMm, double heightMm)
{
    const double r = widthMm / (heightMm == 0 ? 1.0 : heightMm);
    // Catches NaN and infinity as well as a zero width or a single negative side.
    if (!std::isfinite(r) || r <= 0)
        return 1.0;
    return std::max(r, 0.25);
}

namespace {
// Halves round away from zero, so 62.5 is shown as 63; only the text is rounded, the ratio uses
// the exact sizes.
QString wholeText(double mm) { return readableSize(std::round(mm)); }
} // namespace

QString sizeText(double widthMm, double heightMm) { return wholeText(widthMm) + QChar(0x00D7) + wholeText(heightMm) + u" mm"_qs; }

} // namespace templates

// ---------------------------------------------------------------- thumbnail

TemplateThumbnail::TemplateThumbnail(const PrintTemplateListItem &item, const QColor &accent, QWidget *parent)
    : QWidget(parent)
    , m_ratio(templates::thumbnailRatio(item.widthMm, item.heightMm))
    , m_text(templates::sizeText(item.widthMm, item.heightMm))
    , m_accent(accent)
{
    setObjectName(u"qv_template_thumbnail"_qs);
    // Says the same as the hasHeightForWidth() override, so code that looks at the policy also
    // learns that the height follows the width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// At ratio 2 a width of 240 gives 120. The minimum of 1 matters for very flat templates: ratio 62
// at width 20 would round to 0.
int TemplateThumbnail::heightForWidth(int width) const { return std::max(1, int(std::lround(width / m_ratio))); }

QSize TemplateThumbnail::sizeHint() const { return QSize(240, heightForWidth(240)); }

void TemplateThumbnail::paintEvent(QPaintEvent *)
{
    // The drawing depends on the size only: it is made once per size and copied after, as a
    // grid of cards repaints often (fade-ins, hovers, scrolling) and many thin antialiased
    // lines cost far more to rasterise than one copy.
    const qreal dpr = devicePixelRatioF();
    // The pixel ratio is compared too, since it can change without a resize when the window moves
    // to another screen.
    if (m_cache.isNull() || m_cache.deviceIndependentSize().toSize() != size() || m_cache.devicePixelRatio() != dpr) {
        // Allocated in device pixels, then tagged with the ratio so that drawing still uses widget
        // coordinates: 240 by 120 at 1.5 is stored as 360 by 180.
        m_cache = QPixmap((QSizeF(size()) * dpr).toSize());
        m_cache.setDevicePixelRatio(dpr);
        // A new pixmap has undefined contents, and the corners outside the rounded shape must let
        // the card show through.
        m_cache.fill(Qt::transparent);
        QPainter p(&m_cache);
        drawThumbnail(p);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_cache);
}

// Draws in widget coordinates from size, accent, text and font. It runs only when paintEvent()
// renews the cache, so a new input that can change later must also be checked there.
void TemplateThumbnail::drawThumbnail(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width, so the 0.5 px outline lies wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    p.fillPath(shape, QColor(255, 255, 255, 15));
    p.save();
    // Keeps the grid lines and the sketch inside the rounded corners.
    p.setClipPath(shape);
    p.setPen(QPen(QColor(255, 255, 255, 10), 0.5));
    // Collected first so that all grid lines go to the painter in one call.
    QList<QLineF> lines;
    for (int x = 0; x < width(); x += 14)
        lines << QLineF(x, 0, x, height());
    for (int y = 0; y < height(); y += 14)
        lines << QLineF(0, y, width(), y);
    p.drawLines(lines);
    p.setPen(Qt::NoPen);
    p.setBrush(QvColors::withAlpha(m_accent, 0.35));
    p.drawRoundedRect(QRectF(12, 12, width() - 24, 10), 2, 2);
    p.setBrush(QColor(255, 255, 255, 64));
    p.drawRect(QRectF(12, 26, 60, 5));
    p.setBrush(QColor(255, 255, 255, 51));
    p.drawRoundedRect(QRectF(12, height() - 16 - 18, width() - 24, 18), 2, 2);
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 153));
    p.drawText(rect(), Qt::AlignCenter, m_text);
    // Drops the clip before the outline is drawn; with it, the outer half of the stroke would be
    // cut away.
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 20), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// ---------------------------------------------------------------- card

namespace {

// A small chip: the text on a faint white rounded fill.
class Chip : public PlainLabel
{
public:
    Chip(const QString &text, QWidget *parent) : PlainLabel(text, parent)
    {
        setObjectName(u"qv_template_chip"_qs);
        setTextFormat(Qt::PlainText);
        // Fixed in both directions so the row cannot stretch the chip; the margins below are part
        // of the label's size hint and become the padding around the text.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setContentsMargins(8, 3, 8, 3);
        QvTextStyle{11, 600, 0, std::nullopt, QColor(0xCB, 0xD5, 0xE1)}.applyTo(this);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own, as a
            // widget can have only one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 15));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        QLabel::paintEvent(event);
    }
};

QWidget *chip(const QString &text, QWidget *parent) { return new Chip(text, parent); }

// Returns the card's content without a parent and hands out the preview and the button through
// thumb and button. The button pointer is cleared first and stays null for the current default,
// which gets the "Activo" row instead.
QWidget *buildContent(const PrintTemplateListItem &item, const QColor &accent, TemplateThumbnail **thumb, QvGhostButton **button,
                      const TemplateCard::Action &setDefault)
{
    *button = nullptr;
    auto *content = new QWidget;
    content->setObjectName(u"qv_template_card_content"_qs);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(6);
    pills->addWidget(item.isSystem ? new QvPill(u"Sistema"_qs, QvPillTone::neutral)
                                   : new QvPill(u"Personalizado"_qs, QvPillTone::green));
    // Any engine other than these two, an empty one included, is shown as "Universal".
    if (item.engine == u"zpl")
        pills->addWidget(new QvPill(u"Zebra"_qs, QvPillTone::purple));
    else if (item.engine == u"brother_raster")
        pills->addWidget(new QvPill(u"Brother"_qs, QvPillTone::warning));
    else
        pills->addWidget(new QvPill(u"Universal"_qs, QvPillTone::neutral));
    pills->addStretch(1);
    if (item.isCurrentDefault())
        pills->addWidget(new QvPill(u"PADRÃO"_qs, QvPillTone::green, QvIconKind::check));
    // The pills were made without a parent; joining the content's layout gives them one, and with
    // it an owner.
    col->addLayout(pills);

    auto *name = new ElidedLabel(item.name);
    name->setObjectName(u"qv_template_name"_qs);
    QvTextStyle{16, 700, 0, std::nullopt, QvColors::text}.applyTo(name);
    col->addWidget(name);

    // Without a description no label is added, so the column has no empty line with its own
    // spacing.
    if (item.description && !item.description->isEmpty()) {
        auto *desc = new ElidedLabel(*item.description);
        desc->setObjectName(u"qv_template_description"_qs);
        desc->setMaxLines(2);
        QvTextStyle{13, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(desc);
        col->addWidget(desc);
    }

    *thumb = new TemplateThumbnail(item, accent);
    col->addWidget(*thumb);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addWidget(chip(QString::number(item.elementCount) + u" elementos"_qs, content));
    chips->addWidget(chip(QString::number(item.dpi) + u" DPI"_qs, content));
    chips->addStretch(1);
    col->addLayout(chips);

    if (item.isCurrentDefault()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new OverviewIconView(OverviewIcon::checkCircleFilled, accent, 16));
        auto *active = new PlainLabel(u"Activo"_qs);
        active->setObjectName(u"qv_template_active"_qs);
        QvTextStyle{13, 700, 0, std::nullopt, accent}.applyTo(active);
        row->addWidget(active);
        row->addStretch(1);
        col->addLayout(row);
    } else {
        // The click comes long after this function has returned, so the lambda holds its own
        // copies of the item and the action, not references.
        const PrintTemplateListItem copy = item;
        *button = new QvGhostButton(
            u"Definir como padrão"_qs,
            [setDefault, copy] {
                // Calling an empty std::function throws, so a card made without an action simply
                // ignores the click.
                if (setDefault)
                    setDefault(copy);
            },
            QvIconKind::star);
        (*button)->setObjectName(u"qv_template_set_default"_qs);
        // The alignment keeps the button at its own width instead of filling the column.
        col->addWidget(*button, 0, Qt::AlignLeft);
    }
    col->addStretch(1); // a taller neighbour in the row leaves room at the bottom
    return content;
}

} // namespace

// buildContent() runs while the base is being built and writes m_thumb and m_button before the
// members' own turn. This works only because both are plain pointers without an initialiser: a
// default value in the class, or an entry in this list, would overwrite them afterwards.
TemplateCard::TemplateCard(const PrintTemplateListItem &item, const QColor &accent, Action setDefault, QWidget *parent)
    : SlideHolder(buildContent(item, accent, &m_thumb, &m_button, setDefault), parent, kGlow)
    , m_item(item)
    , m_accent(accent)
    , m_anim(new QVariantAnimation(this))
{
    setObjectName(u"qv_template_card"_qs);
    m_anim->setDuration(180);
    // m_hover feeds extraOffset(), outlineColor() and the glow, so each step both places the
    // content again and asks for a repaint.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hover = v.toDouble();
        placeContent();
        update();
    });
}

// m_hovered changes at once, while m_hover follows over 180 ms.
void TemplateCard::enterEvent(QEnterEvent *event)
{
    SlideHolder::enterEvent(event);
    m_hovered = true;
    m_anim->stop();
    // Starts from the present value, not from 0, so a pointer that returns halfway through the
    // fade-out causes no jump.
    m_anim->setStartValue(m_hover);
    m_anim->setEndValue(1.0);
    m_anim->start();
}

void TemplateCard::leaveEvent(QEvent *event)
{
    SlideHolder::leaveEvent(event);
    m_hovered = false;
    m_anim->stop();
    // Leaving at 0.4 fades from 0.4 to 0, still over the full duration.
    m_anim->setStartValue(m_hover);
    m_anim->setEndValue(0.0);
    m_anim->start();
}

// Goes from 0 at rest to -2 at full hover.
double TemplateCard::extraOffset() const { return -2.0 * m_hover; }

QColor TemplateCard::outlineColor() const
{
    // The current default keeps one outline, hovered or not.
    if (m_item.isCurrentDefault())
        return QvColors::withAlpha(m_accent, 0.6);
    const QColor faint(255, 255, 255, 20);
    const QColor hover = QvColors::withAlpha(m_accent, 0.3);
    // Each channel is mixed linearly: halfway, a red of 255 and an accent red of 155 give 205.
    const double t = m_hover;
    return QColor::fromRgbF(
        faint.redF() + (hover.redF() - faint.redF()) * t, faint.greenF() + (hover.greenF() - faint.greenF()) * t,
        faint.blueF() + (hover.blueF() - faint.blueF()) * t, faint.alphaF() + (hover.alphaF() - faint.alphaF()) * t);
}

void TemplateCard::paintEvent(QPaintEvent *)
{
    // Made once per box size, outline and glow and copied after (moved with the box as it
    // slides): cards repaint on every frame of a fade-in or a scroll, and the antialiased
    // rounded shapes are the costly part.
    const QRect contentBox = content()->geometry();
    const QColor outline = outlineColor();
    // Constant for the current default, so hovering it moves the box but reuses the pixmap. On
    // other cards glow and outline change with each animation step, and the pixmap is made again.
    const double glow = m_item.isCurrentDefault() ? 1.0 : m_hover;
    const qreal dpr = devicePixelRatioF();
    const int pad = kGlow + 3; // the glow reaches kGlow around the box and 2 lower
    const QSize cacheSize = contentBox.size() + QSize(2 * pad, 2 * pad);
    // Compares the box's size but not its position, so sliding alone never causes a redraw.
    // Anything new that affects the drawing must be added to this test.
    if (m_cache.isNull() || m_cache.deviceIndependentSize().toSize() != cacheSize || m_cache.devicePixelRatio() != dpr
        || m_cacheBox.size() != contentBox.size() || m_cacheOutline != outline.rgba() || m_cacheGlow != glow) {
        m_cache = QPixmap((QSizeF(cacheSize) * dpr).toSize());
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(Qt::transparent);
        m_cacheOutline = outline.rgba();
        m_cacheGlow = glow;
        QPainter p(&m_cache);
        p.setRenderHint(QPainter::Antialiasing);
        // The box starts at (pad, pad) inside the pixmap; the half-pixel inset centres the 1 px
        // outline on whole pixels.
        const QRectF box = QRectF(pad, pad, contentBox.width(), contentBox.height()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (glow > 0) {
            p.setPen(Qt::NoPen);
            // Draws filled shapes from the outermost inwards, so the layers add up towards the
            // box. At full glow the alpha of a layer rises from about 0.006 at i = 8 to 0.044 at i
            // = 1. Their overlap under the box is hidden by the opaque gradient, which must
            // therefore come last.
            for (int i = kGlow; i >= 1; --i) {
                QColor c = m_accent;
                c.setAlphaF(0.05 * glow * (1.0 - double(i) / (kGlow + 1)));
                p.setBrush(c);
                p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 16 + i, 16 + i);
            }
        }
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, QColor(0x1A, 0x2A, 0x3B));
        fill.setColorAt(1, QColor(0x0E, 0x18, 0x24));
        p.setBrush(fill);
        p.setPen(QPen(outline, 1));
        p.drawRoundedRect(box, 16, 16);
    }
    m_cacheBox = contentBox;
    QPainter p(this);
    // Shifted back by pad so that the box inside the pixmap lands exactly on the content.
    p.drawPixmap(contentBox.topLeft() - QPoint(pad, pad), m_cache);
}

// ---------------------------------------------------------------- grid

TemplateGridLayout::TemplateGridLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The layout owns its items and must delete them itself; the widgets inside them belong to their
// parent widget and are left alone.
TemplateGridLayout::~TemplateGridLayout()
{
    while (!m_items.isEmpty())
        delete m_items.takeFirst();
}

void TemplateGridLayout::addItem(QLayoutItem *item) { m_items.append(item); }
// value() gives nullptr for an index out of range, which QLayout expects as the end of the items.
QLayoutItem *TemplateGridLayout::itemAt(int index) const { return m_items.value(index); }
// The item leaves the list, and the caller becomes its owner.
QLayoutItem *TemplateGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// A trial run of place() that moves nothing, so the height promised here comes from the same
// arithmetic as the real placement.
int TemplateGridLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }
// Sets no lower limit, so the surrounding layout can narrow the grid until it falls back to fewer
// columns.
QSize TemplateGridLayout::minimumSize() const { return QSize(0, 0); }
QSize TemplateGridLayout::sizeHint() const { return QSize(900, heightForWidth(900)); }

void TemplateGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Goes through the items row by row and returns the total height; widgets are moved only when
// apply is true. An empty grid has height 0.
int TemplateGridLayout::place(const QRect &rect, bool apply) const
{
    const int w = rect.width();
    const int columns = templates::gridColumns(w);
    // Cards draw their glow around themselves: each one's widget reaches b beyond its box.
    const int b = TemplateCard::kGlow;
    // At 1300 wide, three columns and two gaps give (1300 - 32) / 3, about 422.67. The lower bound
    // covers widths too small for any card.
    const double cardW = std::max(0.0, (w - (columns - 1) * kGap) / double(columns));
    int y = rect.y();
    for (int start = 0; start < m_items.size(); start += columns) {
        int rowH = 0;
        const int end = std::min<int>(m_items.size(), start + columns);
        // A card's widget includes the glow margin, so it is asked at the box width plus 16, and
        // 16 is taken off the answer to get the height of the box alone.
        for (int i = start; i < end; ++i)
            rowH = std::max(rowH, m_items[i]->heightForWidth(int(cardW) + 2 * b) - 2 * b);
        if (apply)
            for (int i = start; i < end; ++i) {
                // Both edges are rounded from exact positions instead of adding up rounded widths,
                // so no error builds up. At 1300 the cards are 423, 422 and 423 wide and the last
                // ends at exactly 1300. As kGap equals twice kGlow, neighbouring widgets meet
                // without overlapping.
                const int x0 = rect.x() + int(std::lround((i - start) * (cardW + kGap)));
                const int x1 = rect.x() + int(std::lround((i - start) * (cardW + kGap) + cardW));
                {
                    // Straight to the widget: a layout item keeps its widget inside the layout's rect.
                    const QRect box(x0 - b, y - b, x1 - x0 + 2 * b, rowH + 2 * b);
                    if (QWidget *w = m_items[i]->widget())
                        w->setGeometry(box);
                    else
                        m_items[i]->setGeometry(box);
                }
            }
        // The gap is added only between rows: heights of 200 and 180 give 396, with nothing left
        // over at the bottom.
        y += rowH + (end < m_items.size() ? kGap : 0);
    }
    return y - rect.y();
}

} // namespace qv
