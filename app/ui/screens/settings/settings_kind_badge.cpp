/*
 * Measures and paints the printer-kind badge, both as a widget and inside the rows of a queue
 * list. kindBadgeSize and paintKindBadge share one font helper and the same paddings, so a change
 * to one must be made in the other. KindBadge calls them with its own font, while
 * QueueItemDelegate reads the name, description and kind from the item roles, lays out the text
 * and then places the badge after it.
 */
#include "ui/screens/settings/settings_kind_badge.h"

#include "ui/screens/settings/settings_icons.h"
#include "ui/screens/settings/settings_printers.h"

#include <QApplication>

namespace qv {

namespace {

QFont badgeFont(QFont f)
{
    f.setPointSizeF(10);
    f.setWeight(QFont::Black);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return f;
}

QFont monoFont(QFont f)
{
    f.setFamilies({QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(10.5);
    return f;
}

// The generic kind leaves the switch and gets the printOff icon. A number cast to PrinterKind that
// matches no case ends there too, so the badge always has an icon.
void paintKindIcon(QPainter &p, PrinterKind kind, const QRectF &box, const QColor &c)
{
    switch (kind) {
    case PrinterKind::brother:
        paintLineIcon(p, LineIcon::printer, box, c);
        return;
    case PrinterKind::zebra:
        paintLineIcon(p, LineIcon::qrCode, box, c);
        return;
    case PrinterKind::generic:
        break;
    }
    paintSettingsIcon(p, SettingsIcon::printOff, box, c);
}

} // namespace

QSize kindBadgeSize(const QFont &base, PrinterKind kind)
{
    const QFontMetrics fm(badgeFont(base));
    // Left padding 8, icon 11, gap 4, text, right padding 8: a 40 px text gives a width of 71. The
    // height is the font height plus 4 but at least 18, so a 13 px font still gets 18.
    return {8 + 11 + 4 + fm.horizontalAdvance(kindBadgeText(kind)) + 8, std::max(18, fm.height() + 4)};
}

void paintKindBadge(QPainter &p, const QRect &box, const QFont &base, PrinterKind kind)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = kindColor(kind);
    QColor fill = c;
    fill.setAlphaF(0.14);
    QColor line = c;
    line.setAlphaF(0.30);
    p.setPen(QPen(line, 0.5));
    p.setBrush(fill);
    // Half the pen width is taken off each side, so the 0.5 px outline falls inside the box and
    // isn't clipped.
    const QRectF r = QRectF(box).adjusted(0.25, 0.25, -0.25, -0.25);
    // A radius of half the height turns both ends into half circles.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // QRect::center() rounds down to a whole pixel, and the added 0.5 makes up for it. In a box of
    // height 19 at top 0 the centre is 9, so the icon runs from 4 to 15 with 4 px above and below.
    paintKindIcon(p, kind, QRectF(box.left() + 8, box.center().y() - 5.5 + 0.5, 11, 11), c);
    p.setPen(c);
    p.setFont(badgeFont(base));
    // The 23 is the 8 + 11 + 4 already used to the left of the text. The rectangle runs on into
    // the right padding.
    p.drawText(QRect(box.left() + 8 + 11 + 4, box.top(), box.width() - 23, box.height()), Qt::AlignVCenter, kindBadgeText(kind));
    p.restore();
}

KindBadge::KindBadge(PrinterKind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString KindBadge::text() const { return kindBadgeText(m_kind); }

QSize KindBadge::sizeHint() const { return kindBadgeSize(font(), m_kind); }

void KindBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintKindBadge(p, rect(), font(), m_kind);
}

void QueueItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The option is const, so a copy is filled with the item's own font and state before anything
    // is measured.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString name = index.data(kQueueNameRole).toString();
    const QString description = index.data(kQueueDescriptionRole).toString();
    const auto kind = PrinterKind(index.data(kQueueKindRole).toInt());
    painter->save();
    // The base class's paint isn't called, so selection and hover need their own tint here. Both
    // get the same faint white.
    if (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(opt.rect, QColor(255, 255, 255, 20));
    const QSize badge = kindBadgeSize(opt.font, kind);
    const QRect content = opt.rect.adjusted(12, 4, -12, -4);
    // Width left for text after the gap and the badge. A 300 px row has 276 px of content, and a
    // 71 px badge leaves 197. In a very narrow row it stops at 0 instead of going negative.
    const int room = std::max(0, content.width() - 8 - badge.width());
    const QString label = index.data(Qt::DisplayRole).toString();
    QFont main = opt.font;
    main.setPointSizeF(14);
    const QFontMetrics fm(main);
    const QFont mono = monoFont(opt.font);
    const QFontMetrics mm(mono);
    // The badge follows the label 8 px after it; long labels are cut to leave it room.
    int natural = fm.horizontalAdvance(description.isEmpty() ? label : description);
    if (!description.isEmpty())
        natural = std::max(natural, mm.horizontalAdvance(name));
    // The spare pixel keeps a text that just fits from being cut by rounding. A natural width of
    // 120 gives 121 here, while one of 400 is held to the room of 197.
    const int textWidth = std::min(room, natural + 1);
    painter->setPen(QColor(0xF1, 0xF5, 0xF9));
    if (!description.isEmpty()) {
        // Centres both lines as one block: with line heights 22 and 16 plus 2, a content height of
        // 50 leaves 10, so the block starts 5 px down.
        const int top = content.top() + (content.height() - fm.height() - mm.height() - 2) / 2;
        painter->setFont(main);
        painter->drawText(QRect(content.left(), top, textWidth, fm.height()), Qt::AlignVCenter,
                          fm.elidedText(description, Qt::ElideRight, textWidth));
        painter->setFont(mono);
        painter->setPen(QColor(0x64, 0x74, 0x8B));
        painter->drawText(QRect(content.left(), top + fm.height(), textWidth, mm.height() + 2), Qt::AlignVCenter,
                          mm.elidedText(name, Qt::ElideRight, textWidth));
    } else {
        painter->setFont(main);
        painter->drawText(QRect(content.left(), content.top(), textWidth, content.height()), Qt::AlignVCenter,
                          fm.elidedText(label, Qt::ElideRight, textWidth));
    }
    // When the text uses the whole room, the badge ends exactly at the content's right edge: 12 +
    // 197 + 8 + 71 = 288 in a 300 px row.
    const QRect badgeBox(content.left() + textWidth + 8, content.center().y() - badge.height() / 2, badge.width(),
                         badge.height());
    paintKindBadge(*painter, badgeBox, opt.font, kind);
    painter->restore();
}

QSize QueueItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QFont main = option.font;
    main.setPointSizeF(14);
    const QFontMetrics fm(main);
    const bool twoLines = !index.data(kQueueDescriptionRole).toString().isEmpty();
    const int h = twoLines ? fm.height() + QFontMetrics(monoFont(option.font)).height() + 2 : fm.height();
    const auto kind = PrinterKind(index.data(kQueueKindRole).toInt());
    const int w = fm.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 8 + kindBadgeSize(option.font, kind).width();
    // The 24 covers the 12 px margins that paint() takes at the left and right. Of the 12 px in
    // height, paint() takes 4 above and 4 below, and the rest is air.
    return {w + 24, h + 12};
}

} // namespace qv
