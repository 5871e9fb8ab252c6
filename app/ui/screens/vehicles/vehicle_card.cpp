#include "ui/screens/vehicles/vehicle_card.h"

#include "ui/design/elided_label.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/screens/vehicles/vehicles_format.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

namespace {

VehicleThumbBuilder &thumbBuilder()
{
    static VehicleThumbBuilder builder;
    return builder;
}

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255 + 0.5));
}

// A pill with a 10-point icon and a small semi-bold text, in one colour. As wide as its text
// while there is room; narrower, the text ends with "…" and the whole text is its tool tip.
QWidget *smallBadge(LineIcon icon, const QString &text, const QColor &color, QWidget *parent)
{
    auto *b = new QWidget(parent);
    b->setObjectName(QStringLiteral("qv_small_badge"));
    b->setAttribute(Qt::WA_StyledBackground);
    b->setStyleSheet(QStringLiteral("#qv_small_badge { background: %1; border: 1px solid %2; border-radius: 7px; }")
                         .arg(rgba(color, 0.12), rgba(color, 0.35)));
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(6, 1, 7, 1);
    row->setSpacing(4);
    row->addWidget(new LineIconView(icon, color, 10, b));
    if (!text.isEmpty()) {
        auto *l = new ElidedLabel(text, b);
        l->setObjectName(QStringLiteral("qv_small_badge_text"));
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        l->setMinimumRoom(24);
        l->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600; background: transparent; border: none;")
                             .arg(color.name()));
        row->addWidget(l, 1);
    }
    return b;
}

// The title row: the make and model cut with "…", then the plate chip. Both keep their whole
// width while it fits; when it does not, the plate gives way first down to kPlateShare of the
// row (its text then ends with "…" too) and the title has the rest.
class TitleRow : public QWidget
{
public:
    static constexpr double kPlateShare = 0.4;
    static constexpr int kGap = 8;

    TitleRow(ElidedLabel *title, QWidget *plate, QWidget *parent) : QWidget(parent), m_title(title), m_plate(plate)
    {
        title->setParent(this);
        if (plate)
            plate->setParent(this);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        ensurePolished();
        const QSize t = m_title->sizeHint();
        const QSize p = m_plate ? m_plate->sizeHint() : QSize();
        return {t.width() + (m_plate ? kGap + p.width() : 0), std::max(t.height(), p.height())};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool event(QEvent *e) override
    {
        // A child's size hint changed (its text, its font): ask for room again and place anew.
        if (e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }

private:
    void place()
    {
        const int h = height();
        if (!m_plate) {
            m_title->setGeometry(0, 0, width(), h);
            return;
        }
        const int room = std::max(0, width() - kGap);
        const int plateWanted = m_plate->sizeHint().width();
        const int titleWanted = m_title->sizeHint().width();
        const int plateW = std::min(plateWanted, std::max(int(room * kPlateShare), room - titleWanted));
        const int plateH = m_plate->sizeHint().height();
        m_title->setGeometry(0, 0, room - plateW, h);
        m_plate->setGeometry(width() - plateW, (h - plateH) / 2, plateW, plateH);
    }

    ElidedLabel *m_title;
    QWidget *m_plate;
};

// The photo area without a photo: a dark tile with a grey car icon in its centre.
class NoPhoto : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Rounded at the top, with the card.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, 16), 16, 16);
        p.setClipRect(rect());
        p.fillPath(shape, QColor(0x0F, 0x1A, 0x26));
        paintLineIcon(p, LineIcon::car, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), QColor(0x47, 0x55, 0x69));
    }
};

bool given(const std::optional<QString> &s) { return s && !s->isEmpty(); }

} // namespace

void setVehicleThumbBuilder(VehicleThumbBuilder builder) { thumbBuilder() = std::move(builder); }

VehicleCard::VehicleCard(const VehicleRow &row, std::function<void(const VehicleRow &)> open, QWidget *parent)
    : ResultCard(QStringLiteral("qv_vehicle_card"), kHeight, 140, parent)
    , m_row(row)
    , m_open(std::move(open))
{
    QWidget *thumb = thumbFor(thumbBuilder(), row.img, row.vid);
    m_photoView = thumb != nullptr;
    if (!thumb)
        thumb = new NoPhoto(this);
    QVBoxLayout *inner = addPhotoAndBody(thumb, 110);

    auto *title = new ElidedLabel(vehicles::titleText(row), this);
    title->setObjectName(QStringLiteral("qv_vehicle_title"));
    title->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 14px; font-weight: 700;"));
    QWidget *plateChip = nullptr;
    if (given(row.plate)) {
        m_plate = *row.plate;
        plateChip = new QWidget(this);
        plateChip->setObjectName(QStringLiteral("qv_vehicle_plate_chip"));
        plateChip->setAttribute(Qt::WA_StyledBackground);
        plateChip->setStyleSheet(
            QStringLiteral("#qv_vehicle_plate_chip { background: %1; border: 1px solid %2; border-radius: 6px; }")
                .arg(rgba(vehicles::kAccent, 0.16), rgba(vehicles::kAccent, 0.40)));
        auto *chipRow = new QHBoxLayout(plateChip);
        chipRow->setContentsMargins(7, 2, 7, 2);
        auto *plate = new ElidedLabel(m_plate, plateChip);
        plate->setObjectName(QStringLiteral("qv_vehicle_plate"));
        plate->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QFont mono(QStringLiteral("Menlo"));
        mono.setStyleHint(QFont::Monospace);
        plate->setFont(mono);
        plate->setStyleSheet(QStringLiteral("color: #67E8F9; background: transparent; border: none; font-size: 11px;"
                                            " font-weight: 700;"));
        chipRow->addWidget(plate);
    }
    inner->addWidget(new TitleRow(title, plateChip, this));
    inner->addSpacing(4);

    auto *badges = new QWidget(this);
    auto *flow = new FlowLayout(badges, 6, 4);
    // The card's height holds two lines of badges here and two of state badges below; past
    // them, the badges share the last line, shortened with "…".
    flow->setMaximumLines(2);
    if (given(row.tag)) {
        m_badges << QStringLiteral("QV ") + *row.tag;
        flow->addWidget(smallBadge(LineIcon::tag, m_badges.last(), QColor(0x8B, 0x5C, 0xF6), badges));
    }
    if (row.yr) {
        m_badges << QString::number(*row.yr);
        flow->addWidget(smallBadge(LineIcon::clock, m_badges.last(), QColor(0x94, 0xA3, 0xB8), badges));
    }
    if (row.parts_count > 0) {
        m_badges << QString::number(row.parts_count) + QStringLiteral(" peças");
        flow->addWidget(smallBadge(LineIcon::wrench, m_badges.last(), QColor(0x81, 0xBB, 0x42), badges));
    }
    inner->addWidget(badges);
    inner->addSpacing(6);
    auto *detail = new ElidedLabel(vehicles::detailLine(row), this);
    detail->setObjectName(QStringLiteral("qv_vehicle_detail_line"));
    detail->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px;"));
    inner->addWidget(detail);
    inner->addStretch(1);

    auto *states = new QWidget(this);
    auto *stateFlow = new FlowLayout(states, 4, 4);
    stateFlow->setMaximumLines(2);
    const struct
    {
        const char *group;
        LineIcon icon;
        std::optional<qint64> code;
        std::optional<QString> label;
    } kStates[] = {{"inv", LineIcon::place, row.inv, row.inv_lbl},
                   {"dep", LineIcon::bookmark, row.dep, row.dep_lbl},
                   {"dis", LineIcon::wrench, row.dis, row.dis_lbl}};
    for (const auto &s : kStates) {
        if (!s.code)
            continue;
        const QColor color = vehicles::stateColor(QString::fromLatin1(s.group), s.code);
        m_stateTexts << s.label.value_or(QString());
        m_stateColors << color;
        stateFlow->addWidget(smallBadge(s.icon, m_stateTexts.last(), color, states));
    }
    inner->addWidget(states);
    if (given(row.loc)) {
        m_location = *row.loc;
        inner->addSpacing(4);
        auto *locRow = new QHBoxLayout;
        locRow->setSpacing(4);
        locRow->addWidget(new LineIconView(LineIcon::place, QColor(0x64, 0x74, 0x8B), 11, this));
        auto *loc = new ElidedLabel(m_location, this);
        loc->setObjectName(QStringLiteral("qv_vehicle_location"));
        loc->setStyleSheet(QStringLiteral("color: #64748B; font-size: 11px;"));
        locRow->addWidget(loc, 1);
        inner->addLayout(locRow);
    }
}

QString VehicleCard::titleText() const { return vehicles::titleText(m_row); }
QString VehicleCard::detailText() const { return vehicles::detailLine(m_row); }

void VehicleCard::activate()
{
    if (m_open)
        m_open(m_row);
}

} // namespace qv
