/*
 * Builds one card of the parts search from a row and keeps the texts it shows. The constructor
 * does the work in one pass from top to bottom: photo strip, name with quantity badge, ID and
 * reference badges, vehicle line, then location and price. The quantity, badge, vehicle, location
 * and price texts go into members as they are laid out, so the getters answer from those and from
 * the stored row without reading the labels. The photo comes from one builder shared by the whole
 * process, which must be installed before the cards are made, as a card asks for its photo just
 * once.
 */
#include "ui/screens/parts/part_card.h"

#include "i18n/app_translations.h"
#include "ui/design/elided_label.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/screens/parts/parts_format.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

namespace {

// Handed out by reference, so the setter replaces the very builder the next card reads. A static
// inside the function exists from its first use, whatever the order in which other globals start.
PartThumbBuilder &thumbBuilder()
{
    static PartThumbBuilder builder;
    return builder;
}

// One accent colour gives the whole look: icon and text at full strength, the background at alpha
// 36 of 255, about 14 %.
QWidget *badge(LineIcon icon, const QString &text, const QColor &color, QWidget *parent)
{
    auto *b = new QWidget(parent);
    b->setAttribute(Qt::WA_StyledBackground);
    b->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,36); border-radius: 8px;")
                         .arg(color.red())
                         .arg(color.green())
                         .arg(color.blue()));
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(4);
    row->addWidget(new LineIconView(icon, color, 11, b));
    auto *l = new PlainLabel(text, b);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600; background: transparent;").arg(color.name()));
    l->setMaximumWidth(200);
    // Cuts only what the label shows: the card's members keep the full text, so the badge getters
    // answer it without the ellipsis.
    l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, 200));
    row->addWidget(l);
    return b;
}

// The strip without a photo: a centred no-image icon on a dark background.
class NoImage : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The icon's place follows the current size: a strip of 300 by 130 puts the 32 px box at 134,
    // 49.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x0E, 0x17, 0x26));
        paintLineIcon(p, LineIcon::noImage, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), QColor(0x47, 0x55, 0x69));
    }
};

} // namespace

// Reaches only the cards built afterwards; those already there keep the strip they have.
void setPartThumbBuilder(PartThumbBuilder builder) { thumbBuilder() = std::move(builder); }

// The row is copied into m_row, so a later click can still hand it over when the list it came from
// is gone.
PartCard::PartCard(const PartRow &row, std::function<void(const PartRow &)> open, QWidget *parent)
    : ResultCard(QStringLiteral("qv_part_card"), kHeight, 170, parent)
    , m_row(row)
    , m_open(std::move(open))
{
    QWidget *thumb = thumbFor(thumbBuilder(), row.img, row.sid);
    // Noted before the fallback below fills thumb; after it the pointer is never null and the
    // answer would always be true.
    m_photoView = thumb != nullptr;
    if (!thumb)
        thumb = new NoImage(this);
    QVBoxLayout *inner = addPhotoAndBody(thumb, 130);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    // A missing name and an empty one both show the dash; nameText() repeats this test and has to
    // change with it.
    const QString name = row.nm && !row.nm->isEmpty() ? *row.nm : QStringLiteral("—");
    auto *nameLabel = new ElidedLabel(name, this);
    nameLabel->setObjectName(QStringLiteral("qv_part_name"));
    nameLabel->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 14px; font-weight: 700;"));
    nameRow->addWidget(nameLabel, 1);
    const bool empty = parts::qtyIsEmpty(row.qty, row.avail);
    m_qty = empty ? trKey(QStringLiteral("parts.qty.empty"))
                  : parts::qtyText(row.qty) + QLatin1Char(' ') + trKey(QStringLiteral("parts.qty.unit"));
    nameRow->addWidget(empty ? badge(LineIcon::minusCircle, m_qty, QColor(0x64, 0x74, 0x8B), this)
                             : badge(LineIcon::box, m_qty, QColor(0x81, 0xBB, 0x42), this));
    inner->addLayout(nameRow);
    inner->addSpacing(4);

    auto *badges = new QWidget(this);
    auto *flow = new FlowLayout(badges, 6, 4);
    if (row.tag && !row.tag->isEmpty()) {
        m_id = QStringLiteral("QV ") + *row.tag;
        flow->addWidget(badge(LineIcon::hash, m_id, QColor(0x8B, 0x5C, 0xF6), badges));
    }
    // Only the first reference is looked at; when it is empty the badge is left out and m_ref
    // stays empty.
    if (!row.refs.isEmpty() && !row.refs.first().isEmpty()) {
        m_ref = row.refs.first();
        QWidget *ref = badge(LineIcon::qrCode, m_ref, QColor(0x38, 0xBD, 0xF8), badges);
        ref->setToolTip(trKey(QStringLiteral("parts.filter.reference")));
        flow->addWidget(ref);
    }
    inner->addWidget(badges);
    inner->addSpacing(6);
    m_vehicle = parts::vehicleLine(row);
    auto *vehicle = new ElidedLabel(m_vehicle, this);
    vehicle->setObjectName(QStringLiteral("qv_part_vehicle"));
    vehicle->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px;"));
    inner->addWidget(vehicle);
    // Takes up the spare height, so location and price sit at the bottom of the card.
    inner->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(4);
    if (row.loc && !row.loc->isEmpty()) {
        m_location = *row.loc;
        bottom->addWidget(new LineIconView(LineIcon::place, QColor(0x94, 0xA3, 0xB8), 12, this));
        auto *loc = new ElidedLabel(m_location, this);
        loc->setObjectName(QStringLiteral("qv_part_location"));
        loc->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px;"));
        bottom->addWidget(loc, 1);
    } else {
        // Without a location nothing else would push the price to the right edge.
        bottom->addStretch(1);
    }
    // Stays empty for a part without a price; priceText() then answers the same translated words
    // as the label.
    m_price = parts::priceText(row.p1, row.p2);
    auto *price = new PlainLabel(this);
    if (m_price.isEmpty()) {
        price->setText(trKey(QStringLiteral("parts.no_price")));
        price->setStyleSheet(QStringLiteral("color: #64748B; font-style: italic; font-size: 13px;"));
    } else {
        price->setText(m_price);
        price->setStyleSheet(QStringLiteral("color: #F1F5F9; font-weight: 700; font-size: 14px;"));
    }
    bottom->addWidget(price);
    inner->addLayout(bottom);
}

QString PartCard::nameText() const { return m_row.nm && !m_row.nm->isEmpty() ? *m_row.nm : QStringLiteral("—"); }
QString PartCard::qtyText() const { return m_qty; }
bool PartCard::qtyEmpty() const { return parts::qtyIsEmpty(m_row.qty, m_row.avail); }
QString PartCard::idBadgeText() const { return m_id; }
QString PartCard::refBadgeText() const { return m_ref; }
QString PartCard::vehicleText() const { return m_vehicle; }
QString PartCard::priceText() const { return m_price.isEmpty() ? trKey(QStringLiteral("parts.no_price")) : m_price; }
QString PartCard::locationText() const { return m_location; }

void PartCard::activate()
{
    // Calling an empty std::function would throw, so a card made without open ignores the click.
    if (m_open)
        m_open(m_row);
}

} // namespace qv
