// The card body of the part detail: identity block, origin vehicle card, section groups,
// location block, references, damages, images, videos and footer.
#include "i18n/app_translations.h"
#include "route/navigator.h"
#include "ui/design/qv_label.h"
#include "ui/screens/media/photo_galleries.h"
#include "ui/screens/parts/detail_icons.h"
#include "ui/screens/parts/part_detail_view.h"
#include "ui/screens/parts/parts_format.h"
#include "ui/screens/vehicles/vehicle_detail_view.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"
#include "ui/widgets/photo_view.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

using detail::Section;

const QColor kGreen(0x81, 0xBB, 0x42);
const QColor kViolet(0x8B, 0x5C, 0xF6);
const QColor kGrey(0x94, 0xA3, 0xB8);
const QColor kCyan(0x06, 0xB6, 0xD4);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kRed(0xEF, 0x44, 0x44);

// Closed by its own semicolon, so it can be added to the end of a style whose last declaration is
// closed too.
const QString kMono = QStringLiteral("font-family: 'Menlo', 'DejaVu Sans Mono', monospace;");
const QString kNoLocation = QStringLiteral("Sem localização definida");

// Alpha runs from 0 to 255, not in percent: tint(kGreen, 30) gives "rgba(129,187,66,30)", about 12
// % opaque.
QString tint(const QColor &c, int alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// A styled box with an object name of its own, so its style stays off its children.
QWidget *box(const QString &name, const QString &style, QWidget *parent = nullptr)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    // Has a bare QWidget paint the background and border its style sheet asks for.
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QLatin1Char('#') + name + QStringLiteral(" { ") + style + QStringLiteral(" }"));
    return w;
}

// Missing and empty count alike; a text of spaces alone is not blank here, so callers that want it
// to be trim first.
bool blank(const std::optional<QString> &v) { return !v || v->isEmpty(); }

// Turns an empty text into no value at all, so a suffix never stands alone and detail::kv gets a
// single form of "missing".
std::optional<QString> opt(const std::optional<QString> &v, const QString &suffix = QString())
{
    if (blank(v))
        return std::nullopt;
    return *v + suffix;
}

// Only a missing value is left out; zero is a value, so 0 with " cm³" gives "0 cm³".
template<typename T>
std::optional<QString> num(const std::optional<T> &v, const QString &suffix = QString())
{
    if (!v)
        return std::nullopt;
    return QString::number(*v) + suffix;
}

// Rounds to no decimals: 73.6 with " kW" gives "74 kW".
std::optional<QString> whole(const std::optional<double> &v, const QString &suffix = QString())
{
    if (!v)
        return std::nullopt;
    return QString::number(*v, 'f', 0) + suffix;
}

// The unit is joined only to a value that exists; the digits are left to detail::measure.
std::optional<QString> measured(const std::optional<double> &v, const QString &suffix)
{
    if (!v)
        return std::nullopt;
    return detail::measure(*v) + suffix;
}

// Translates the key and adds the number of entries, so three entries end the title in " (3)".
// Since the count is part of the title, section() finds such a section only when asked with it.
QString titled(const char *key, qsizetype count)
{
    return trKey(QString::fromUtf8(key)) + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

// The photo tile without a picture: a dark square with the no-image icon.
class NoPhoto : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Corners of radius 14 match the mask buildIdentity puts on a real photo, so both tiles have
    // the same outline. At 96 by 96 the icon's box starts at 32, 32.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(path, QColor(0x0E, 0x17, 0x26));
        paintLineIcon(p, LineIcon::noImage, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), QColor(0x47, 0x55, 0x69));
    }
};

// Answers null for a missing or empty text, so that no heading stands over nothing; the caller has
// to test for it before adding the section.
QWidget *textSection(const char *key, const std::optional<QString> &value)
{
    if (blank(value))
        return nullptr;
    auto *body = clearSheetLabel(*value, QStringLiteral("color: #E2E8F0; font-size: 13px;"));
    body->setObjectName(QStringLiteral("qv_section_text"));
    body->setWordWrap(true);
    // Lets the operator select the text with the mouse and copy it.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return new Section(trKey(QString::fromUtf8(key)), {body});
}

// One reference with its code, and its condition and type as pills. The main one differs in two
// ways: a green box and a label in front. The flow layout takes the parts in the order they are
// added, so the label has to come first.
QWidget *refRow(const PartReference &ref)
{
    QWidget *row = ref.is_main
        ? box(
            QStringLiteral("qv_ref_row"),
            QStringLiteral("background: %1; border: 1px solid %2; border-radius: 10px;").arg(tint(kGreen, 30), tint(kGreen, 80)))
        : box(QStringLiteral("qv_ref_row"),
              QStringLiteral("background: rgba(255,255,255,8); border: 1px solid rgba(255,255,255,20);"
                             " border-radius: 10px;"));
    // The reference's data stays readable on the row itself, without going through its labels.
    row->setProperty("main", ref.is_main);
    row->setProperty("code", ref.code);
    auto *flow = new FlowLayout(row, 8, 6);
    flow->setContentsMargins(10, 8, 10, 8);
    if (ref.is_main) {
        auto *main = clearSheetLabel(trKey(QStringLiteral("parts.ref.main")),
                                     QStringLiteral("color: white; font-size: 10px; font-weight: 800;"), row);
        main->setObjectName(QStringLiteral("qv_ref_main"));
        main->setStyleSheet(QStringLiteral(
            "color: white; font-size: 10px; font-weight: 800; background: #81BB42; border-radius: 6px; padding: 2px 6px;"));
        flow->addWidget(main);
    }
    flow->addWidget(new LineIconView(LineIcon::qrCode, kGrey, 16, row));
    auto *code = clearSheetLabel(ref.code, QStringLiteral("color: #F1F5F9; font-size: 13px; font-weight: 700; ") + kMono, row);
    code->setObjectName(QStringLiteral("qv_ref_code"));
    flow->addWidget(code);
    // Condition first, then type; one that comes back as an empty text gets no pill.
    for (const QString &meta : {detail::referenceCondition(ref.cnd), detail::referenceType(ref.typ)})
        if (!meta.isEmpty())
            flow->addWidget(detail::metaPill(meta, row));
    return row;
}

// A missing key and a value that is not a string both give an empty text, since
// QJsonValue::toString() converts nothing. Callers therefore need one test only, isEmpty(), and a
// text of spaces fails it as well.
QString jsonText(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString().trimmed(); }

// Every part of a damage is optional: heading, description and rating are each added only when the
// object has them, so an object with none of them still gives a row with just the warning icon.
QWidget *damageRow(const QJsonObject &damage)
{
    QWidget *row = box(
        QStringLiteral("qv_damage_row"),
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 10px;").arg(tint(kRed, 26), tint(kRed, 70)));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(10);
    h->addWidget(new detail::DetailIconView(detail::DetailIcon::warning, kRed, 18, row), 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    QStringList head;
    // The separator appears only between two texts: "A" and "B" give "A · B", while "B" alone
    // gives "B".
    for (const char *key : {"location", "type"}) {
        const QString t = jsonText(damage, key);
        if (!t.isEmpty())
            head.append(t);
    }
    if (!head.isEmpty()) {
        auto *l = clearSheetLabel(head.join(QStringLiteral(" · ")),
                                  QStringLiteral("color: #F1F5F9; font-size: 13px; font-weight: 700;"), row);
        l->setObjectName(QStringLiteral("qv_damage_head"));
        l->setWordWrap(true);
        col->addWidget(l);
    }
    const QString description = jsonText(damage, "description");
    if (!description.isEmpty()) {
        auto *l = clearSheetLabel(description, QStringLiteral("color: #94A3B8; font-size: 12px;"), row);
        l->setObjectName(QStringLiteral("qv_damage_description"));
        l->setWordWrap(true);
        col->addWidget(l);
    }
    h->addLayout(col, 1);
    // A rating of another kind than a number is left out.
    const QJsonValue rating = damage.value(QStringLiteral("rating"));
    if (rating.isDouble()) {
        // One decimal is kept even for whole numbers, so 3 shows as "3.0".
        auto *pill = clearSheetLabel(QString::number(rating.toDouble(), 'f', 1), QString(), row);
        pill->setObjectName(QStringLiteral("qv_damage_rating"));
        pill->setStyleSheet(
            QStringLiteral(
                "color: #FCA5A5; background: %1; border-radius: 9px; padding: 2px 8px; font-size: 12px; font-weight: 700;")
                .arg(tint(kRed, 50)));
        h->addWidget(pill, 0, Qt::AlignTop);
    }
    return row;
}

} // namespace

// Lays out the whole body once, from its own copy of the part. m_part is set before the body runs
// because the build methods read it instead of taking arguments. Blocks whose data is missing are
// left out altogether, so which sections exist depends on the part.
PartDetailBody::PartDetailBody(const PartRow &part, QWidget *parent) : QWidget(parent), m_part(part)
{
    setObjectName(QStringLiteral("qv_part_detail_body"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addWidget(buildIdentity());
    if (QWidget *origin = buildOrigin())
        col->addWidget(origin);

    // Each value passes through opt, num or whole on its way to detail::kv, so a missing one
    // arrives as no value and never as a lone unit.
    auto *engine = new Section(trKey(QStringLiteral("det.engine")),
                               {detail::kv(QStringLiteral("Motorização"), opt(m_part.mot)),
                                detail::kv(QStringLiteral("Código motor"), opt(m_part.ec)),
                                detail::kv(QStringLiteral("Fabricante motor"), opt(m_part.em)),
                                detail::kv(QStringLiteral("CC"), num(m_part.cc, QStringLiteral(" cm³"))),
                                detail::kv(QStringLiteral("Potência"), whole(m_part.kw, QStringLiteral(" kW"))),
                                detail::kv(QStringLiteral("CV"), whole(m_part.cv))});
    auto *dimensions = new Section(trKey(QStringLiteral("det.dimensions")),
                                   {detail::kv(QStringLiteral("Peso"), measured(m_part.wt, QStringLiteral(" kg"))),
                                    detail::kv(QStringLiteral("Comprimento"), measured(m_part.lx, QStringLiteral(" mm"))),
                                    detail::kv(QStringLiteral("Largura"), measured(m_part.wx, QStringLiteral(" mm"))),
                                    detail::kv(QStringLiteral("Altura"), measured(m_part.hx, QStringLiteral(" mm")))});
    // IVA, like Activa further down, comes from a plain yes or no, so its row has a text for every
    // part.
    auto *prices = new Section(
        trKey(QStringLiteral("det.prices")),
        {detail::kv(QStringLiteral("Custo"), detail::money(m_part.p0)),
         detail::kv(QStringLiteral("Preço 1"), detail::money(m_part.p1)),
         detail::kv(QStringLiteral("Preço 2"), detail::money(m_part.p2)),
         detail::kv(QStringLiteral("IVA"), m_part.vat ? QStringLiteral("Incluído") : QStringLiteral("Não incluído"))});
    // The location row is built by hand rather than by detail::kv, because it may hold several
    // lines with badges.
    auto *state = new Section(trKey(QStringLiteral("det.location_state")),
                              {buildLocation(), detail::kv(QStringLiteral("Condição"), opt(m_part.cnm)),
                               detail::kv(QStringLiteral("Estado"), opt(m_part.snm)),
                               detail::kv(QStringLiteral("Activa"), m_part.act ? QStringLiteral("Sim") : QStringLiteral("Não"))});
    // buildReferences() answers null for a part without references, so the second group's list can
    // hold a null entry.
    m_groups = new detail::TwoGroups(new detail::SectionGroup({engine, dimensions}),
                                     new detail::SectionGroup({prices, state, buildReferences()}), this);
    col->addWidget(m_groups);

    // The null test is needed because a Qt layout refuses a null widget with a warning.
    for (QWidget *w : {textSection("det.description", m_part.dsc), textSection("det.internal_notes", m_part.nin),
                       textSection("det.extra_notes", m_part.nex)})
        if (w)
            col->addWidget(w);
    if (!m_part.attrs.isEmpty()) {
        auto *attrs = new Section(trKey(QStringLiteral("det.extra_attrs")));
        for (const auto &entry : m_part.attrs) {
            // Tells an entry without "value" from one whose value is empty: the first goes to
            // detail::kv as no value, the second as an empty text.
            const auto value = entry.contains(QStringLiteral("value"))
                ? std::optional<QString>(entry.value(QStringLiteral("value")))
                : std::nullopt;
            attrs->add(detail::kv(entry.value(QStringLiteral("label")), value));
        }
        col->addWidget(attrs);
    }
    if (!m_part.dmgs.isEmpty()) {
        auto *damages = new Section(titled("det.damages", m_part.dmgs.size()));
        for (const QJsonObject &d : m_part.dmgs)
            damages->add(damageRow(d));
        col->addWidget(damages);
    }
    // The gallery gets the same kind "stock" and owner id as the photo in the identity block.
    if (!m_part.imgs.isEmpty())
        col->addWidget(new Section(titled("det.images", m_part.imgs.size()),
                                   {new ImageGallery(m_part.imgs, QStringLiteral("stock"), m_part.sid)}));
    if (!m_part.vids.isEmpty())
        col->addWidget(new Section(titled("det.videos", m_part.vids.size()), {new VideoLinks(m_part.vids)}));

    col->addSpacing(16);
    const QString tag = m_part.tag ? *m_part.tag : QStringLiteral("—");
    // Kept in a member because footerText() reads the label back; this has to be set by the end of
    // the constructor.
    m_footer = clearSheetLabel(trKey(QStringLiteral("det.last_update")) + QStringLiteral(": ") + detail::iso(m_part.u_at)
                                   + QStringLiteral("  ·  ID QV: ") + tag,
                               QStringLiteral("color: #94A3B8; font-size: 11px;"), this);
    m_footer->setObjectName(QStringLiteral("qv_detail_footer"));
    m_footer->setAlignment(Qt::AlignHCenter);
    m_footer->setWordWrap(true);
    col->addWidget(m_footer);
}

// Builds the top block: photo tile, name, tag and chips. It also sets m_photo and m_chips, and
// chipTexts() uses the latter without a null test, so the constructor has to call this for every
// part.
QWidget *PartDetailBody::buildIdentity()
{
    QWidget *panel = box(QStringLiteral("qv_identity"),
                         QStringLiteral("background: rgba(255,255,255,10); border: 1px solid rgba(255,255,255,20);"
                                        " border-radius: 16px;"),
                         this);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    // Trimmed first, so an image text made of spaces gets the no-photo tile instead of a photo
    // view with nothing to load.
    const QString img = m_part.img.value_or(QString()).trimmed();
    if (img.isEmpty()) {
        m_photo = new NoPhoto(panel);
    } else {
        m_photo = buildPhotoView(img, QStringLiteral("stock"), m_part.sid, 1, PhotoFit::cover, panel);
        // The mask cuts the photo view to rounded corners, whatever it paints itself. Its 96 by 96
        // is written out because the widget gets its size only afterwards; change the two
        // together, or the photo is cropped or loses its round corners.
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 96, 96), 14, 14);
        m_photo->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    m_photo->setObjectName(QStringLiteral("qv_detail_photo"));
    m_photo->setFixedSize(96, 96);
    row->addWidget(m_photo, 0, Qt::AlignTop);

    auto *col = new QVBoxLayout;
    col->setSpacing(4);
    auto *name = clearSheetLabel(m_part.nm ? *m_part.nm : QStringLiteral("—"),
                                 QStringLiteral("color: #F1F5F9; font-size: 18px; font-weight: 800;"), panel);
    name->setObjectName(QStringLiteral("qv_identity_name"));
    name->setWordWrap(true);
    col->addWidget(name);
    if (m_part.tag) {
        auto *tag = clearSheetLabel(*m_part.tag, QStringLiteral("color: #A78BFA; font-size: 13px; font-weight: 600; ") + kMono,
                                    panel);
        tag->setObjectName(QStringLiteral("qv_identity_tag"));
        col->addWidget(tag);
    }
    col->addSpacing(4);
    m_chips = new QWidget(panel);
    auto *flow = new FlowLayout(m_chips, 6, 6);
    // The stock chip is there for every part, so m_chips is never empty; price, condition and
    // state follow only when there is something to show.
    flow->addWidget(detail::chip(QStringLiteral("Stock: ") + parts::qtyText(m_part.qty), kGreen, m_chips));
    const QString price = parts::priceText(m_part.p1, m_part.p2);
    if (!price.isEmpty())
        flow->addWidget(detail::chip(price, kViolet, m_chips));
    for (const auto &v : {m_part.cnm, m_part.snm})
        if (!blank(v))
            flow->addWidget(detail::chip(*v, kGrey, m_chips));
    col->addWidget(m_chips);
    // Keeps name, tag and chips together at the top when the photo is taller than they are.
    col->addStretch(1);
    row->addLayout(col, 1);
    return panel;
}

// Answers null, and leaves m_origin unset, when mk, md, vr and fl are blank and yr is missing. vid
// is not part of the test: a part with nothing but vid gets no card, and so no button either.
QWidget *PartDetailBody::buildOrigin()
{
    const PartRow &p = m_part;
    if (blank(p.mk) && blank(p.md) && blank(p.vr) && blank(p.fl) && !p.yr)
        return nullptr;
    QWidget *card = box(
        QStringLiteral("qv_origin_card"),
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 16px;").arg(tint(kCyan, 22), tint(kCyan, 72)), this);
    m_origin = card;
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    QWidget *tile = box(QStringLiteral("qv_origin_tile"),
                        QStringLiteral("background: %1; border-radius: 12px;").arg(tint(kCyan, 46)), card);
    // The 24 px icon is placed by hand, not by a layout: (44 - 24) / 2 = 10 is the offset that
    // centres it. A new tile or icon size needs a new offset.
    tile->setFixedSize(44, 44);
    (new LineIconView(LineIcon::car, kCyan, 24, tile))->move(10, 10);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto *col = new QVBoxLayout;
    col->setSpacing(3);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *caption = clearSheetLabel(QStringLiteral("VIATURA DE ORIGEM"),
                                    QStringLiteral("color: #22D3EE; font-size: 10px; font-weight: 800;"), card);
    // font() gives the label's font to read; the copy with the wider spacing has to be set back to
    // take effect.
    QFont cf = caption->font();
    cf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    caption->setFont(cf);
    top->addWidget(caption);
    if (p.vid) {
        auto *id = clearSheetLabel(QStringLiteral("ID #") + QString::number(*p.vid), QString(), card);
        id->setObjectName(QStringLiteral("qv_origin_id"));
        id->setStyleSheet(
            QStringLiteral(
                "color: #67E8F9; background: %1; border-radius: 6px; padding: 1px 6px; font-size: 10px; font-weight: 700; ")
                .arg(tint(kCyan, 40))
            + kMono);
        top->addWidget(id);
    }
    top->addStretch(1);
    col->addLayout(top);
    // Blank parts are dropped before joining, so md alone gives no leading space; with both blank
    // the dash stands in, which happens when only vr, yr or fl is known.
    QStringList name;
    for (const auto &v : {p.mk, p.md})
        if (!blank(v))
            name.append(*v);
    auto *title = clearSheetLabel(name.isEmpty() ? QStringLiteral("—") : name.join(QLatin1Char(' ')),
                                  QStringLiteral("color: #F1F5F9; font-size: 15px; font-weight: 700;"), card);
    title->setObjectName(QStringLiteral("qv_origin_title"));
    col->addWidget(title);
    // Same rule for the second line: vr "X" and yr 2014 without fl give "X · 2014". With none of
    // the three there is no label at all, rather than an empty one taking up height.
    QStringList line;
    if (!blank(p.vr))
        line.append(*p.vr);
    if (p.yr)
        line.append(QString::number(*p.yr));
    if (!blank(p.fl))
        line.append(*p.fl);
    if (!line.isEmpty()) {
        auto *sub = clearSheetLabel(line.join(QStringLiteral(" · ")), QStringLiteral("color: #94A3B8; font-size: 12px;"), card);
        sub->setObjectName(QStringLiteral("qv_origin_line"));
        col->addWidget(sub);
    }
    row->addLayout(col, 1);

    // The button needs a vehicle to open, so it depends on vid just as the ID label above does;
    // without it the card only informs.
    if (p.vid) {
        auto *open = new QPushButton(detail::detailIcon(detail::DetailIcon::openInNew, QColor(0x67, 0xE8, 0xF9), 16),
                                     trKey(QStringLiteral("det.open_card")), card);
        open->setObjectName(QStringLiteral("qv_open_card"));
        open->setCursor(Qt::PointingHandCursor);
        open->setStyleSheet(
            QStringLiteral("QPushButton { color: #67E8F9; background: %1; border: 1px solid %2; border-radius: 10px;"
                           " padding: 7px 12px; font-size: 13px; font-weight: 600; }"
                           "QPushButton:hover { background: %3; }")
                .arg(tint(kCyan, 30), tint(kCyan, 90), tint(kCyan, 60)));
        connect(open, &QPushButton::clicked, this, &PartDetailBody::openVehicle);
        m_open = open;
        row->addWidget(open, 0, Qt::AlignVCenter);
    }
    return card;
}

// Builds the location row by one of three rules, in this order: a line per unit when some unit
// says anything, else the part's own loc, else an amber notice. It bears the name qv_kv and the
// properties kvLabel and kvValue, so it can be found and read by them whichever rule applied.
QWidget *PartDetailBody::buildLocation()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("qv_kv"));
    const QString label = trKey(QStringLiteral("det.location"));
    row->setProperty("kvLabel", label);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 3, 0, 3);
    h->setSpacing(8);
    auto *l = clearSheetLabel(label, QStringLiteral("color: #94A3B8; font-size: 12px;"), row);
    // The shared label width keeps this row's value in line with any other that uses
    // detail::kLabelWidth.
    l->setFixedWidth(detail::kLabelWidth);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(l, 0, Qt::AlignTop);

    // A unit counts when it has a quantity, even zero, or a location. One such unit is enough to
    // list them all, including units that have neither; if none counts, the list is passed over
    // and loc decides.
    bool anyUnit = false;
    for (const PartUnit &u : m_part.units)
        anyUnit = anyUnit || u.qty || !u.location.isEmpty();
    // Used only when no unit says anything; a text of spaces counts as no location.
    const QString loc = m_part.loc.value_or(QString()).trimmed();
    QStringList shown;
    if (anyUnit) {
        auto *lines = new QVBoxLayout;
        lines->setSpacing(4);
        for (const PartUnit &u : m_part.units) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            // An unknown quantity is shown as such instead of being hidden: a unit at "A1" without
            // a quantity reads "x? A1".
            const QString count = u.qty ? QStringLiteral("x") + parts::qtyText(*u.qty) : QStringLiteral("x?");
            auto *badge = clearSheetLabel(count, QString(), row);
            badge->setObjectName(QStringLiteral("qv_unit_qty"));
            badge->setStyleSheet(
                QStringLiteral("color: #9FD05A; background: rgba(129,187,66,40); border-radius: 6px; padding: 1px 6px;"
                               " font-size: 11px; font-weight: 700; ")
                + kMono);
            line->addWidget(badge, 0, Qt::AlignTop);
            // The amber italics and the separate object name set a unit without a place apart from
            // one whose place is known.
            QLabel *where = u.location.isEmpty()
                ? clearSheetLabel(kNoLocation, QStringLiteral("color: #F59E0B; font-size: 13px; font-style: italic;"), row)
                : clearSheetLabel(u.location, QStringLiteral("color: #F1F5F9; font-size: 13px;"), row);
            where->setObjectName(u.location.isEmpty() ? QStringLiteral("qv_unit_no_location")
                                                      : QStringLiteral("qv_unit_location"));
            where->setWordWrap(true);
            line->addWidget(where, 1);
            lines->addLayout(line);
            // Repeats what badge and label show, so any change to their texts has to be made here
            // as well.
            shown.append(count + QLatin1Char(' ') + (u.location.isEmpty() ? kNoLocation : u.location));
        }
        h->addLayout(lines, 1);
    } else if (!loc.isEmpty()) {
        auto *v = clearSheetLabel(loc, QStringLiteral("color: #F1F5F9; font-size: 13px;"), row);
        v->setWordWrap(true);
        h->addWidget(v, 1, Qt::AlignTop);
        shown.append(loc);
    } else {
        QWidget *placeholder = box(
            QStringLiteral("qv_location_placeholder"),
            QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;").arg(tint(kAmber, 30), tint(kAmber, 70)),
            row);
        auto *ph = new QHBoxLayout(placeholder);
        ph->setContentsMargins(8, 5, 10, 5);
        ph->setSpacing(6);
        ph->addWidget(new detail::DetailIconView(detail::DetailIcon::help, kAmber, 14, placeholder));
        ph->addWidget(clearSheetLabel(kNoLocation, QStringLiteral("color: #F59E0B; font-size: 12px;"), placeholder));
        h->addWidget(placeholder, 0, Qt::AlignTop);
        h->addStretch(1);
        shown.append(kNoLocation);
    }
    // One line per unit, in the order shown; the other two cases give a single line.
    row->setProperty("kvValue", shown.join(QLatin1Char('\n')));
    return row;
}

// The detailed references win: the plain codes in refs are shown only when refs_obj is empty, so
// the two lists never appear together. Without either the answer is null and the group gets no
// section.
QWidget *PartDetailBody::buildReferences()
{
    if (!m_part.refs_obj.isEmpty()) {
        auto *section = new Section(trKey(QStringLiteral("det.references")));
        for (const PartReference &ref : m_part.refs_obj)
            section->add(refRow(ref));
        return section;
    }
    if (!m_part.refs.isEmpty()) {
        auto *chips = new QWidget;
        chips->setObjectName(QStringLiteral("qv_ref_chips"));
        auto *flow = new FlowLayout(chips, 6, 6);
        for (const QString &ref : m_part.refs)
            flow->addWidget(detail::chip(ref, kGrey, chips));
        return new Section(trKey(QStringLiteral("det.references")), {chips});
    }
    return nullptr;
}

// Looks only below m_chips, so the reference chips, made by the same detail::chip, are not among
// the answers.
QStringList PartDetailBody::chipTexts() const
{
    QStringList out;
    for (QLabel *l : m_chips->findChildren<QLabel *>(QStringLiteral("qv_chip")))
        out.append(l->text());
    return out;
}

// Searches the whole tree below the body, so sections inside the two groups are found as well as
// those added directly to the column.
QList<detail::Section *> PartDetailBody::sections() const { return findChildren<detail::Section *>(); }

// Compares the whole title as shown, that is, translated and with its count where it has one.
// Answers the first match, or null when the part has no such section.
detail::Section *PartDetailBody::section(const QString &title) const
{
    for (detail::Section *s : sections())
        if (s->title() == title)
            return s;
    return nullptr;
}

QString PartDetailBody::footerText() const { return m_footer->text(); }

// Opens the origin vehicle on a page of its own. It does nothing without vid, which is read again
// here because the value is dereferenced below.
void PartDetailBody::openVehicle()
{
    if (!m_part.vid)
        return;
    // The navigator around this widget comes first, so the page opens in the same stack; the root
    // one serves when the body stands outside any.
    Navigator *nav = Navigator::of(this);
    if (!nav)
        nav = Navigator::root();
    // Leaving here comes before the page is made: it has no parent, so a page created earlier
    // would have to be deleted by hand.
    if (!nav)
        return;
    // A page of its own on the application's background; its back button closes it.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("qv_vehicle_page"));
    page->setAttribute(Qt::WA_StyledBackground);
    // The selector names the page alone, so the dark background is not handed down to the widgets
    // of the vehicle view.
    page->setStyleSheet(QStringLiteral("#qv_vehicle_page { background: #0B1220; }"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new VehicleDetailView(*m_part.vid, {}, page));
    nav->pushPage(page, true, 300);
}

} // namespace qv
