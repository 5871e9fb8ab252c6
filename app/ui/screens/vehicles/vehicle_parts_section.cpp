/*
 * Shows the parts of one vehicle as a list that can be searched, sorted and filtered by
 * availability and condition. The first show starts a single load, which stores the rows, counts
 * them for the chips and builds one line widget per row. After that everything works in memory:
 * each control changes its own piece of state (query, availability set, condition set or order)
 * and calls redraw. redraw asks visibleIndexes which rows pass and in what order, then lays out
 * the existing lines again. Rows and lines share their index, so the two lists have to be filled
 * together and in the same order.
 */
#include "ui/screens/vehicles/vehicle_parts_section.h"

#include "data/local/parts_repo.h"
#include "ui/design/elided_label.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/progress_view.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QActionGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qv {

namespace {

// The radio mark of a sort entry: a filled light-green ring with a dot for the current order, a
// faint empty ring for the others.
QIcon radioMark(bool current)
{
    // Drawn at 32 device pixels with a ratio of 2, so the coordinates below live in a 16 by 16
    // space: the ring spans 2.75 to 13.25 and the dot 5.5 to 10.5, both centred on 8.
    QPixmap pm(32, 32);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x9F, 0xD0, 0x5A);
    p.setPen(QPen(current ? green : QColor(255, 255, 255, 90), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.75, 2.75, 10.5, 10.5));
    if (current) {
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
    }
    // The painter has to let go of the pixmap before the icon takes it.
    p.end();
    QIcon icon;
    // The same picture serves unchecked, checked and hovered entries. The mark depends on the
    // current argument alone, so a change of the action's own state does not swap the icon.
    icon.addPixmap(pm, QIcon::Normal, QIcon::Off);
    icon.addPixmap(pm, QIcon::Normal, QIcon::On);
    icon.addPixmap(pm, QIcon::Active, QIcon::Off);
    icon.addPixmap(pm, QIcon::Active, QIcon::On);
    return icon;
}

const QString kTag = QStringLiteral("vehicle-parts");

// One availability state: the code compared with PartRow::avail, its UTF-8 text for chip and
// badge, and the colour both are tinted with.
struct AvailSpec
{
    int code;
    const char *label;
    QColor color;
};

// The chips are made in this order. hasActiveFilter, toggleAvail and clearAll spell out the same
// four codes, so an entry added here needs its code there too.
const AvailSpec kAvail[] = {
    {1, "Disponível", QColor(0x81, 0xBB, 0x42)},
    {2, "Sem stock", QColor(0xEF, 0x44, 0x44)},
    {3, "Reservado", QColor(0xF5, 0x9E, 0x0B)},
    {4, "Resíduo", QColor(0x64, 0x74, 0x8B)},
};
const QColor kOem(0xA7, 0x8B, 0xFA);
const QColor kAfter(0x06, 0xB6, 0xD4);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kViolet(0x8B, 0x5C, 0xF6);

// The menu lists the orders in this sequence, and the button takes its text from here through
// sortLabel. A mode without an entry would have no menu item and leave the button text empty.
const QList<QPair<PartsOfVehicleSection::SortMode, const char *>> kSorts{
    {PartsOfVehicleSection::SortMode::updatedDesc, "Mais recentes"}, {PartsOfVehicleSection::SortMode::nameAsc, "Nome A → Z"},
    {PartsOfVehicleSection::SortMode::priceDesc, "Preço ↓"},         {PartsOfVehicleSection::SortMode::priceAsc, "Preço ↑"},
    {PartsOfVehicleSection::SortMode::qtyDesc, "Stock ↓"},
};

// Null for a code outside the table; PartLine then shows a plain dash instead of a badge. The
// result points into the static table and belongs to nobody.
const AvailSpec *availSpec(int code)
{
    for (const AvailSpec &s : kAvail)
        if (s.code == code)
            return &s;
    return nullptr;
}

QString sortLabel(PartsOfVehicleSection::SortMode mode)
{
    for (const auto &[m, label] : kSorts)
        if (m == mode)
            return QString::fromUtf8(label);
    return QString();
}

// A style sheet colour whose alpha is on the 0 to 255 scale, cut to a whole number: an opacity of
// 0.45 gives 114.75, written as 114.
QString rgba(const QColor &c, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(opacity * 255));
}

QPixmap iconPixmap(LineIcon icon, const QColor &color, int px)
{
    QPixmap pm(px, px);
    // A new QPixmap starts with undefined content, so it is cleared before the icon is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintLineIcon(p, icon, QRectF(0, 0, px, px), color);
    return pm;
}

// An absent text and a blank one both become an empty string, which contains neither condition
// word.
QString lowered(const std::optional<QString> &s) { return s ? s->trimmed().toLower() : QString(); }

// An empty set means no condition filter at all. With both codes selected a row needs just one of
// the two words, so the chips widen each other's result instead of narrowing it.
bool matchesCond(const PartRow &row, const QSet<int> &conditions)
{
    if (conditions.isEmpty())
        return true;
    const QString c = lowered(row.cnm);
    return (conditions.contains(1) && c.contains(QLatin1String("oem")))
        || (conditions.contains(2) && c.contains(QLatin1String("after")));
}

// Expects q already trimmed and in lower case, as visibleIndexes passes it; a capital letter in q
// would match nothing, since the searched text is lowered here.
bool matchesQuery(const PartRow &row, const QString &q)
{
    if (q.isEmpty())
        return true;
    // The fields are joined by single spaces into one text, so a query may run from one field into
    // the next: the name "Porta" with the tag "A12" is found by "porta a12". Absent fields add an
    // empty piece.
    QStringList hay{row.nm.value_or(QString()), row.tag.value_or(QString())};
    hay << row.refs;
    hay << row.loc.value_or(QString()) << row.dsc.value_or(QString());
    return hay.join(QLatin1Char(' ')).toLower().contains(q);
}

// Start of 1970 for a row without a change time.
qint64 changedAt(const PartRow &row) { return row.u_at ? row.u_at->toMSecsSinceEpoch() : 0; }

// One line of the list; a tap hands its part's id to onOpen.
class PartLine : public QFrame
{
public:
    // Copies what it needs out of row into labels and m_sid, so the line keeps no reference to the
    // row. The tag, badge and price take their own width and the name gets what remains.
    PartLine(const PartRow &row, std::function<void(qint64)> onOpen, QWidget *parent)
        : QFrame(parent)
        , m_sid(row.sid)
        , m_onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("qv_vps_line"));
        setProperty("sid", row.sid);
        setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(12, 8, 10, 8);
        h->setSpacing(10);
        const bool hasTag = row.tag && !row.tag->isEmpty();
        // A column 90 wide: a longer tag ends with "…" (whole in the tool tip).
        auto *tag = new ElidedLabel(hasTag ? *row.tag : QStringLiteral("—"), this);
        tag->setObjectName(QStringLiteral("qv_vps_line_tag"));
        tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        tag->setFixedWidth(90);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setBold(true);
        mono.setPixelSize(12);
        tag->setFont(mono);
        tag->setStyleSheet(QStringLiteral("color: %1;").arg(kViolet.name()));
        h->addWidget(tag);
        const bool hasName = row.nm && !row.nm->isEmpty();
        auto *name = new ElidedLabel(hasName ? *row.nm : QStringLiteral("—"), this);
        name->setObjectName(QStringLiteral("qv_vps_line_name"));
        name->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 13px;"));
        name->setMinimumWidth(40);
        // Ignored makes the layout disregard the name's wanted width: a long name is squeezed,
        // down to 40, before it can push the badge and price out of the line.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(name, 1);
        auto *avail = new PlainLabel(this);
        avail->setObjectName(QStringLiteral("qv_vps_line_avail"));
        // The badge has three strengths of one colour: a lighter text, a background of 16 % and a
        // border of 45 %.
        if (const AvailSpec *s = availSpec(row.avail)) {
            avail->setText(QString::fromUtf8(s->label));
            avail->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                                " padding: 1px 8px; font-size: 11px; font-weight: 600;")
                                     .arg(s->color.lighter(120).name(), rgba(s->color, 0.16), rgba(s->color, 0.45)));
        } else {
            avail->setText(QStringLiteral("—"));
            avail->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px;"));
        }
        h->addWidget(avail);
        // A price of zero or less counts as not set and shows a dash; 12.5 is written "12.50 €".
        const double price = PartsOfVehicleSection::displayPrice(row);
        auto *priceLabel = new PlainLabel(price > 0 ? QString::number(price, 'f', 2) + QStringLiteral(" €") : QStringLiteral("—"),
                                          this);
        priceLabel->setObjectName(QStringLiteral("qv_vps_line_price"));
        priceLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        priceLabel->setStyleSheet(QStringLiteral("color: #E2E8F0; font-size: 13px; font-weight: 600;"));
        // A column 80 wide; a price that needs more widens its line's column rather than lose digits.
        priceLabel->ensurePolished();
        // The font size comes from the style sheet, which takes effect on polishing. A size hint
        // read before that would measure the text in the default font and fix the wrong width.
        priceLabel->setFixedWidth(std::max(80, priceLabel->sizeHint().width()));
        h->addWidget(priceLabel);
        auto *chevron = new PlainLabel(QStringLiteral("›"), this);
        chevron->setStyleSheet(QStringLiteral("color: #64748B; font-size: 18px;"));
        h->addWidget(chevron);
    }

protected:
    // Acts on release, and only if the pointer is still inside, so a press can be taken back by
    // dragging off the line. An empty onOpen makes the line inert.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onOpen)
            m_onOpen(m_sid);
    }

private:
    qint64 m_sid;
    std::function<void(qint64)> m_onOpen;
};

} // namespace

// ---------------------------------------------------------------------------------------

VehiclePartsChip::VehiclePartsChip(const QString &label, const QColor &color, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_onTap(std::move(onTap))
    , m_fade(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    m_label = new PlainLabel(label, this);
    row->addWidget(m_label);
    m_count = new PlainLabel(this);
    row->addWidget(m_count);
    m_fade->setDuration(120);
    // The animation's value lands in m_tint, which paintEvent reads: 0 is the unselected look, 1
    // the selected one. The labels do not take part in the fade; restyle switches them at once.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_tint = v.toDouble();
        update();
    });
    restyle();
}

// Called for every chip on each redraw, mostly with an unchanged selection. The fade is therefore
// touched just when the selection flips; otherwise any keystroke in the search would restart it.
void VehiclePartsChip::set(int count, bool selected)
{
    m_countValue = count;
    m_count->setText(QString::number(count));
    if (selected != m_selected) {
        m_selected = selected;
        m_fade->stop();
        // Starts from the tint reached so far rather than from the far end. A chip switched off
        // when its fade stands at 0.6 goes from 0.6 to 0 without a jump.
        m_fade->setStartValue(m_tint);
        m_fade->setEndValue(selected ? 1.0 : 0.0);
        // A chip out of sight takes its final tint directly, so it does not appear halfway through
        // a fade when it is shown later.
        if (isVisible())
            m_fade->start();
        else
            m_tint = selected ? 1.0 : 0.0;
    }
    restyle();
}

QString VehiclePartsChip::label() const { return m_label->text(); }

// Sets the text colours and weight from m_selected, then asks for a repaint because the pill
// behind the labels is drawn by paintEvent and not by a style sheet.
void VehiclePartsChip::restyle()
{
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: %2; background: transparent;")
                               .arg(m_selected ? m_color.lighter(140).name() : QStringLiteral("#94A3B8"))
                               .arg(m_selected ? 700 : 500));
    m_count->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 0 6px;"
                                          " font-size: 10px; font-weight: 700;")
                               .arg(m_selected ? m_color.lighter(140).name() : QStringLiteral("#94A3B8"),
                                    m_selected ? rgba(m_color, 0.30) : QStringLiteral("rgba(255,255,255,20)")));
    update();
}

void VehiclePartsChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pulled in by half a pixel so that the 1 pixel border falls inside the widget instead of
    // being cut at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Blends each channel, alpha included, in a straight line between the two looks: tint 0 gives
    // off, 1 gives on, and 0.5 the value halfway.
    const auto mix = [this](const QColor &off, const QColor &on) {
        const double t = m_tint;
        return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                                off.blueF() + (on.blueF() - off.blueF()) * t, off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    };
    p.setBrush(mix(QColor(255, 255, 255, 10), QvColors::withAlpha(m_color, 0.18)));
    p.setPen(QPen(mix(QColor(255, 255, 255, 22), QvColors::withAlpha(m_color, 0.55)), 1));
    // A corner radius of half the height turns the rectangle into a pill at any height.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// The same release rule as in PartLine. The chip does not change its own selection: the callback
// updates the section's filter, and redraw hands the result back through set.
void VehiclePartsChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

// ---------------------------------------------------------------------------------------

int PartsOfVehicleSection::conditionClass(const std::optional<QString> &cnm)
{
    // Gives 1 for OEM, 2 for aftermarket and 0 for neither, the same codes that m_conditions
    // holds. The words are looked for anywhere in the text, so " OEM usado" gives 1. OEM is tested
    // first, so a text with both words counts as 1.
    const QString c = lowered(cnm);
    if (c.contains(QLatin1String("oem")))
        return 1;
    if (c.contains(QLatin1String("after")))
        return 2;
    return 0;
}

// The price the two price orders compare: p2 stands in when p1 is exactly zero, so p1 = 0 with p2
// = 12.5 sorts as 12.5. For a p1 of zero or more this is the price the line displays.
double PartsOfVehicleSection::sortPrice(const PartRow &row) { return row.p1 == 0 ? row.p2 : row.p1; }

// Falls back to p2 for a negative p1 as well as for zero. The result may still be zero or less,
// which PartLine turns into a dash.
double PartsOfVehicleSection::displayPrice(const PartRow &row) { return row.p1 > 0 ? row.p1 : row.p2; }

// Builds all the widgets but reads no data; that waits for the first showEvent. The closing redraw
// goes through nearly every widget member, so each has to exist before it runs.
PartsOfVehicleSection::PartsOfVehicleSection(qint64 vid, std::function<void(qint64)> onOpen, QWidget *parent)
    : QWidget(parent)
    , m_vid(vid)
    , m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("qv_vehicle_parts"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("qv_vps_panel"));
    panel->setStyleSheet(QStringLiteral("#qv_vps_panel { background: rgba(255,255,255,8); border: 1px solid rgba(255,255,255,18);"
                                        " border-radius: 16px; }"));
    outer->addWidget(panel);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(10);

    // Header: icon, title, and a spinner or the count pill at the right.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new LineIconView(LineIcon::wrench, QvColors::greenLight, 16, panel));
    auto *title = sheetLabel(QStringLiteral("PEÇAS DESMANTELADAS"),
                             QStringLiteral("color: #94A3B8; font-size: 11px; font-weight: 700; background: transparent;"),
                             panel);
    QFont tf = title->font();
    tf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch(1);
    m_spinner = new ProgressView(panel, 14, 2);
    m_spinner->setObjectName(QStringLiteral("qv_vps_spinner"));
    m_spinner->setFixedSize(14, 14);
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_countPill = sheetLabel(
        QString(),
        QStringLiteral("color: #9FD05A; background: rgba(129,187,66,38); border: 1px solid rgba(129,187,66,90);"
                       " border-radius: 7px; padding: 1px 8px; font-size: 11px; font-weight: 700;"),
        panel);
    m_countPill->setObjectName(QStringLiteral("qv_vps_count"));
    header->addWidget(m_countPill, 0, Qt::AlignVCenter);
    col->addLayout(header);

    // Search, order and chips.
    m_controls = new QWidget(panel);
    m_controls->setObjectName(QStringLiteral("qv_vps_controls"));
    auto *ctl = new QVBoxLayout(m_controls);
    ctl->setContentsMargins(0, 0, 0, 0);
    ctl->setSpacing(8);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    searchRow->addWidget(buildSearchField(), 1);
    searchRow->addWidget(buildSortButton());
    ctl->addLayout(searchRow);
    auto *chips = new QWidget(m_controls);
    auto *flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const AvailSpec &s : kAvail) {
        // The callback outlives the loop, so it captures a copy of the code. The chip is also
        // filed under that code, which is how redraw finds its count and selection.
        const int code = s.code;
        auto *chip = new VehiclePartsChip(
            QString::fromUtf8(s.label), s.color, [this, code] { toggleAvail(code); }, chips);
        chip->setObjectName(QStringLiteral("qv_vps_chip_%1").arg(code));
        flow->addWidget(chip);
        m_availChips.insert(code, chip);
    }
    // The codes 1 and 2 passed to toggleCond have to agree with conditionClass and matchesCond.
    m_oemChip = new VehiclePartsChip(
        QStringLiteral("OEM"), kOem, [this] { toggleCond(1); }, chips);
    m_oemChip->setObjectName(QStringLiteral("qv_vps_chip_oem"));
    flow->addWidget(m_oemChip);
    m_afterChip = new VehiclePartsChip(
        QStringLiteral("Aftermarket"), kAfter, [this] { toggleCond(2); }, chips);
    m_afterChip->setObjectName(QStringLiteral("qv_vps_chip_after"));
    flow->addWidget(m_afterChip);
    auto *clear = new QToolButton(chips);
    clear->setObjectName(QStringLiteral("qv_vps_clear"));
    clear->setText(QStringLiteral("Limpar"));
    clear->setIcon(QIcon(iconPixmap(LineIcon::close, kRed, 12)));
    clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(QStringLiteral("QToolButton { color: #FCA5A5; background: %1; border: 1px solid %2; border-radius: 12px;"
                                        " padding: 2px 9px; font-size: 12px; font-weight: 700; }")
                             .arg(rgba(kRed, 0.14), rgba(kRed, 0.5)));
    connect(clear, &QToolButton::clicked, this, [this] { clearAll(); });
    flow->addWidget(clear);
    m_clearChip = clear;
    ctl->addWidget(chips);
    col->addWidget(m_controls);

    // The boxes in place of lines.
    m_empty = sheetLabel(QStringLiteral("Sem peças desmanteladas detetadas para esta viatura."),
                         QStringLiteral("color: #94A3B8; font-size: 13px; background: rgba(255,255,255,5); border-radius: 10px;"
                                        " padding: 14px;"),
                         panel);
    m_empty->setObjectName(QStringLiteral("qv_vps_empty"));
    m_empty->setWordWrap(true);
    col->addWidget(m_empty);

    // Shown when rows exist but the filters leave none, as opposed to m_empty, which is for a
    // vehicle without parts. It offers its own way to clear the filters.
    m_noMatch = new QWidget(panel);
    m_noMatch->setObjectName(QStringLiteral("qv_vps_nomatch"));
    auto *nm = new QHBoxLayout(m_noMatch);
    nm->setContentsMargins(14, 10, 10, 10);
    nm->addWidget(new LineIconView(LineIcon::search, QvColors::textMuted, 16, m_noMatch));
    m_noMatchText = sheetLabel(QString(), QStringLiteral("color: #94A3B8; font-size: 13px;"), m_noMatch);
    m_noMatchText->setObjectName(QStringLiteral("qv_vps_nomatch_text"));
    m_noMatchText->setWordWrap(true);
    nm->addWidget(m_noMatchText, 1);
    auto *clearFilters = new QToolButton(m_noMatch);
    clearFilters->setObjectName(QStringLiteral("qv_vps_clear_filters"));
    clearFilters->setText(QStringLiteral("Limpar filtros"));
    clearFilters->setCursor(Qt::PointingHandCursor);
    clearFilters->setStyleSheet(QStringLiteral("QToolButton { color: #9FD05A; background: transparent; border: none;"
                                               " font-size: 13px; font-weight: 600; }"));
    connect(clearFilters, &QToolButton::clicked, this, [this] { clearAll(); });
    nm->addWidget(clearFilters);
    col->addWidget(m_noMatch);

    m_error = sheetLabel(QString(), QStringLiteral("color: #94A3B8; font-size: 13px; background: transparent;"), panel);
    m_error->setObjectName(QStringLiteral("qv_vps_error"));
    m_error->setWordWrap(true);
    col->addWidget(m_error);

    m_linesBox = new QWidget(panel);
    m_linesBox->setObjectName(QStringLiteral("qv_vps_lines"));
    // One sheet for every line (a vehicle may have hundreds).
    m_linesBox->setStyleSheet(
        QStringLiteral("#qv_vps_line { background: rgba(255,255,255,6); border: 1px solid rgba(255,255,255,18);"
                       " border-radius: 10px; } #qv_vps_line:hover { background: rgba(255,255,255,12); }"
                       " #qv_vps_line QLabel { background: transparent; border: none; }"));
    m_linesLayout = new QVBoxLayout(m_linesBox);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(6);
    col->addWidget(m_linesBox);
    // Takes up the spare height, so that a short list stays at the top of the panel.
    col->addStretch(1);

    // Brings the new widgets in line with the initial state, so the boxes for empty, no match and
    // error do not all stand there before the load.
    redraw();
}

QWidget *PartsOfVehicleSection::buildSearchField()
{
    m_searchBox = new QFrame(this);
    m_searchBox->setObjectName(QStringLiteral("qv_vps_search_box"));
    auto *row = new QHBoxLayout(m_searchBox);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(6);
    row->addWidget(new LineIconView(LineIcon::search, QvColors::textMuted, 14, m_searchBox));
    m_search = new QLineEdit(m_searchBox);
    m_search->setObjectName(QStringLiteral("qv_vps_search"));
    m_search->setPlaceholderText(QStringLiteral("Pesquisar peça, ID, referência, localização…"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: #F1F5F9; border: none;"
                                           " font-size: 13px; padding: 6px 0; }"));
    row->addWidget(m_search, 1);
    m_searchClear = new QToolButton(m_searchBox);
    m_searchClear->setObjectName(QStringLiteral("qv_vps_search_clear"));
    m_searchClear->setText(QStringLiteral("×"));
    m_searchClear->setCursor(Qt::PointingHandCursor);
    // Without this a click on the cross could take the focus from the field, and the frame would
    // flicker between its two borders.
    m_searchClear->setFocusPolicy(Qt::NoFocus);
    m_searchClear->setStyleSheet(QStringLiteral("QToolButton { color: #94A3B8; background: transparent; border: none;"
                                                " font-size: 15px; padding: 0 4px; }"));
    row->addWidget(m_searchClear);
    // Runs on typing and on changes made by code alike; clearAll blocks the signal for that
    // reason. The query is kept as typed, and visibleIndexes trims and lowers it for the
    // comparison.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_query = t;
        redraw();
    });
    connect(m_searchClear, &QToolButton::clicked, this, [this] {
        m_search->clear();
        m_query.clear();
        redraw();
        m_search->setFocus(Qt::OtherFocusReason);
    });
    // The frame's border follows the field's focus.
    const auto style = [box = m_searchBox](bool focused) {
        // The box is captured as a pointer of its own, so the lambda can be copied into the event
        // filter without needing the section.
        box->setStyleSheet(QStringLiteral("#qv_vps_search_box { background: rgba(255,255,255,10); border-radius: 10px;"
                                          " border: %1; }")
                               .arg(focused ? QStringLiteral("1.5px solid rgba(129,187,66,140)")
                                            : QStringLiteral("1px solid rgba(255,255,255,22)")));
    };
    style(false);
    // Watches the focus of the field without subclassing QLineEdit.
    class FocusWatch : public QObject
    {
    public:
        FocusWatch(std::function<void(bool)> onFocus, QObject *parent) : QObject(parent), m_onFocus(std::move(onFocus)) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::FocusIn)
                m_onFocus(true);
            else if (e->type() == QEvent::FocusOut)
                m_onFocus(false);
            // False lets the event go on to the field, which still needs it for its cursor and
            // selection.
            return false;
        }

    private:
        std::function<void(bool)> m_onFocus;
    };
    // The field is the watcher's parent, so the two are freed together.
    m_search->installEventFilter(new FocusWatch(style, m_search));
    return m_searchBox;
}

// Makes the button and its menu with one action per entry of kSorts. Text, check mark, icon and
// bold font are left to redraw, which needs both members to exist.
QToolButton *PartsOfVehicleSection::buildSortButton()
{
    m_sortButton = new QToolButton(this);
    m_sortButton->setObjectName(QStringLiteral("qv_vps_sort"));
    m_sortButton->setFixedHeight(34);
    m_sortButton->setToolTip(QStringLiteral("Ordenar"));
    m_sortButton->setIcon(QIcon(iconPixmap(LineIcon::sort, QvColors::textMuted, 14)));
    m_sortButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setCursor(Qt::PointingHandCursor);
    m_sortButton->setStyleSheet(QStringLiteral("QToolButton { color: #E2E8F0; background: rgba(255,255,255,10);"
                                               " border: 1px solid rgba(255,255,255,22); border-radius: 10px;"
                                               " padding: 0 22px 0 10px; font-size: 12px; }"
                                               " QToolButton::menu-indicator { subcontrol-position: right center;"
                                               " subcontrol-origin: padding; right: 6px; }"));
    m_sortMenu = new QMenu(m_sortButton);
    m_sortMenu->setObjectName(QStringLiteral("qv_vps_sort_menu"));
    // The built-in check indicator is reduced to nothing because radioMark draws its own mark as
    // the action's icon.
    m_sortMenu->setStyleSheet(
        QStringLiteral("QMenu { background: #162432; color: #E2E8F0; border: 1px solid rgba(255,255,255,26); }"
                       " QMenu::item { min-height: 34px; padding: 0 16px 0 8px; }"
                       " QMenu::item:selected { background: rgba(255,255,255,16); }"
                       " QMenu::indicator { width: 0px; height: 0px; image: none; }"
                       " QMenu::icon { padding-left: 10px; }"));
    auto *group = new QActionGroup(m_sortMenu);
    group->setExclusive(true);
    for (const auto &[mode, label] : kSorts) {
        QAction *a = m_sortMenu->addAction(QString::fromUtf8(label));
        a->setCheckable(true);
        // redraw reads this number back to tell which action stands for the current order.
        a->setData(int(mode));
        group->addAction(a);
        // A plain copy for the lambda, since a structured binding cannot be captured before C++20.
        const SortMode m = mode;
        // Connected to triggered, not toggled: redraw calls setChecked on these actions, and
        // toggled would then lead back into setSort and redraw.
        connect(a, &QAction::triggered, this, [this, m] { setSort(m); });
    }
    m_sortButton->setMenu(m_sortMenu);
    return m_sortButton;
}

// A widget is shown again each time it returns from being hidden, for example after a part was
// open in its place. m_started keeps that from loading a second time and from losing the filters;
// a fresh load takes a new section.
void PartsOfVehicleSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Nobody waits for the task: load reports its own outcome by updating the section.
    detach(load());
}

// Reads the rows without blocking the window. Everything before the co_await and after the check
// on self may use members; between the two the section may be gone.
QCoro::Task<void> PartsOfVehicleSection::load()
{
    // Turns null when the section is deleted, which can happen during the wait if the card is
    // closed or the section is built anew.
    QPointer<PartsOfVehicleSection> self(this);
    m_loading = true;
    m_failure.clear();
    // Shows the spinner before the wait starts.
    redraw();
    const qint64 vid = m_vid;
    const int limit = PartsRepo::kVehiclePartsLimit;
    QList<PartRow> rows;
    // From here on an empty text means success. That is why an exception without a text becomes
    // "?" below: left empty, it would pass for a successful read of no rows.
    QString failure;
    try {
        rows = co_await PartsRepo::forVehicle(vid, limit);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("?");
    }
    // No member may be touched once the section is gone, so this has to come directly after the
    // wait.
    if (!self)
        co_return;
    m_loading = false;
    if (!failure.isEmpty()) {
        consoleLine(kTag, QStringLiteral("parts of vehicle %1 failed: %2").arg(vid).arg(failure));
        m_failure = failure;
    } else {
        m_rows = rows;
        // The counts cover all the rows and are taken once, not per filter: a chip shows how many
        // parts it stands for, whatever else is selected.
        m_availCounts.clear();
        m_oemCount = m_afterCount = 0;
        for (const PartRow &r : m_rows) {
            m_availCounts[r.avail] += 1;
            const int cls = conditionClass(r.cnm);
            if (cls == 1)
                ++m_oemCount;
            else if (cls == 2)
                ++m_afterCount;
        }
        // Has to follow the assignment of m_rows and come before redraw, which looks up a line for
        // every visible row.
        buildLines();
    }
    redraw();
}

// Makes one line per row, in row order, so m_lines.at(i) belongs to m_rows.at(i). It appends
// without clearing, which relies on the single load per section. Filtering and sorting then reuse
// these widgets rather than create new ones.
void PartsOfVehicleSection::buildLines()
{
    for (const PartRow &row : m_rows) {
        auto *line = new PartLine(row, m_onOpen, m_linesBox);
        // Hidden explicitly, so that showing m_linesBox does not bring up lines that redraw has
        // not placed.
        line->hide();
        m_lines.append(line);
    }
}

// Returns positions in m_rows, not rows, so that redraw can find the matching line widgets. A row
// has to pass availability, condition and query together.
QList<int> PartsOfVehicleSection::visibleIndexes() const
{
    // Prepared once here instead of for each row; matchesQuery depends on this form.
    const QString q = m_query.trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < m_rows.size(); ++i) {
        const PartRow &r = m_rows.at(i);
        if (m_availability.contains(r.avail) && matchesCond(r, m_conditions) && matchesQuery(r, q))
            out.append(i);
    }
    // The comparison is strict in every order: equal rows give false both ways, as the sort
    // requires.
    const auto cmp = [this](int a, int b) {
        const PartRow &x = m_rows.at(a);
        const PartRow &y = m_rows.at(b);
        switch (m_sort) {
        case SortMode::updatedDesc:
            return changedAt(x) > changedAt(y);
        case SortMode::nameAsc:
            // Compares by character code, so capitals come before small letters. A row without a
            // name counts as an empty one and comes first.
            return x.nm.value_or(QString()) < y.nm.value_or(QString());
        case SortMode::priceDesc:
            return sortPrice(x) > sortPrice(y);
        case SortMode::priceAsc:
            return sortPrice(x) < sortPrice(y);
        case SortMode::qtyDesc:
            return x.qty > y.qty;
        }
        return false;
    };
    // Stable, so ties keep the order in which the rows were loaded. With sort prices of 30, 50 and
    // 30 for rows 0, 1 and 2, price descending gives 1, 0, 2.
    std::stable_sort(out.begin(), out.end(), cmp);
    return out;
}

// Decides on the count text and the clear chip. The sort order is not a filter and does not count.
// The full availability set has four codes, so any other size means that some are switched off.
bool PartsOfVehicleSection::hasActiveFilter() const
{
    return !m_query.isEmpty() || m_availability.size() != 4 || !m_conditions.isEmpty();
}

// All four start out selected after a clear, so a first tap on a chip takes its state out of the
// list.
void PartsOfVehicleSection::toggleAvail(int code)
{
    QSet<int> next = m_availability;
    if (next.contains(code))
        next.remove(code);
    else
        next.insert(code);
    // The set is not left empty, as that would hide every row. With just {2} selected, a tap on 2
    // empties the set and brings back {1, 2, 3, 4}.
    if (next.isEmpty())
        next = {1, 2, 3, 4};
    m_availability = next;
    redraw();
}

// Unlike the availability set this one may become empty, which matchesCond takes as no
// restriction.
void PartsOfVehicleSection::toggleCond(int code)
{
    if (m_conditions.contains(code))
        m_conditions.remove(code);
    else
        m_conditions.insert(code);
    redraw();
}

// Resets the query and both sets but keeps the chosen order.
void PartsOfVehicleSection::clearAll()
{
    m_query.clear();
    {
        // Keeps textChanged from causing a redraw while the sets still hold their old values. As
        // the signal is blocked, m_query has to be cleared by hand above; the single redraw comes
        // at the end.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    m_availability = {1, 2, 3, 4};
    m_conditions.clear();
    redraw();
}

void PartsOfVehicleSection::setSort(SortMode mode)
{
    m_sort = mode;
    redraw();
}

// Derives the whole display from the state, so the methods that change state just set it and call
// this. It reads the state without changing it and may run at any time after construction.
void PartsOfVehicleSection::redraw()
{
    // Loading, failed and loaded exclude each other here; rows are examined in the loaded state
    // alone.
    const bool loaded = !m_loading && m_failure.isEmpty();
    const QList<int> visible = loaded ? visibleIndexes() : QList<int>();
    const bool active = hasActiveFilter();

    m_spinner->setVisible(m_loading);
    m_countPill->setVisible(loaded);
    // With a filter on, the pill reads for example "3 de 12", shown of total; without one it reads
    // "12 peças".
    if (loaded)
        m_countPill->setText(active ? QStringLiteral("%1 de %2").arg(visible.size()).arg(m_rows.size())
                                    : QStringLiteral("%1 peças").arg(m_rows.size()));

    m_error->setVisible(!m_failure.isEmpty());
    if (!m_failure.isEmpty())
        m_error->setText(QStringLiteral("Não foi possível carregar as peças desta viatura: ") + m_failure);

    // A vehicle without parts gets no search or chips, as there is nothing to filter.
    m_controls->setVisible(loaded && !m_rows.isEmpty());
    m_searchClear->setVisible(!m_query.isEmpty());
    m_sortButton->setText(sortLabel(m_sort));
    // Check mark, icon and font are set for every action, so the previous choice loses its mark in
    // the same pass.
    for (QAction *a : m_sortMenu->actions()) {
        const bool current = a->data().toInt() == int(m_sort);
        a->setChecked(current);
        a->setIcon(radioMark(current));
        QFont f = a->font();
        f.setBold(current);
        a->setFont(f);
    }
    // A code that no row has is missing from the counts, and value then gives 0. These four chips
    // stay in view even at 0, whereas the two condition chips below disappear.
    for (auto it = m_availChips.begin(); it != m_availChips.end(); ++it)
        it.value()->set(m_availCounts.value(it.key()), m_availability.contains(it.key()));
    m_oemChip->set(m_oemCount, m_conditions.contains(1));
    m_oemChip->setVisible(m_oemCount > 0);
    m_afterChip->set(m_afterCount, m_conditions.contains(2));
    m_afterChip->setVisible(m_afterCount > 0);
    m_clearChip->setVisible(active);

    m_empty->setVisible(loaded && m_rows.isEmpty());
    // Needs rows, so this box and m_empty cannot show together.
    const bool noMatch = loaded && !m_rows.isEmpty() && visible.isEmpty();
    m_noMatch->setVisible(noMatch);
    if (noMatch)
        m_noMatchText->setText(m_query.isEmpty()
                                   ? QStringLiteral("Nenhuma peça corresponde aos filtros.")
                                   : QStringLiteral("Nenhuma peça encontrada para \"") + m_query + QStringLiteral("\"."));

    // The lines, in the order shown; the others are taken out and hidden.
    while (m_linesLayout->count() > 0)
        delete m_linesLayout->takeAt(0);
    // Deleting a layout item does not delete its widget: the lines taken out above are still
    // children of m_linesBox and can be placed again.
    QSet<int> shown;
    for (int i : visible) {
        m_linesLayout->addWidget(m_lines.at(i));
        shown.insert(i);
    }
    // Runs over all the lines, since one that was visible before may have dropped out of the
    // result.
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines.at(i)->setVisible(shown.contains(i));
    // An empty box would still take part in the panel's layout and add its spacing.
    m_linesBox->setVisible(!visible.isEmpty());
}

} // namespace qv
