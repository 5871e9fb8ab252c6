#include "ui/screens/queue/label_card.h"

#include "i18n/app_translations.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_icon_tile.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_pill.h"
#include "ui/screens/queue/queue_format.h"
#include "ui/shell/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv {

const QColor LabelCard::kPartAccent{0x9F, 0xD0, 0x5A};
const QColor LabelCard::kVehicleAccent{0xA7, 0x8B, 0xFA};

namespace {

QFont monoFont(int px)
{
    QFont f(QStringLiteral("Menlo"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(px);
    return f;
}

} // namespace

LabelCard::LabelCard(const LabelListData &item, const QDateTime &now, std::function<void()> onTap, std::function<void()> onPrint,
                     QWidget *parent)
    : QWidget(parent)
    , m_accent(item.isVehicle() ? kVehicleAccent : kPartAccent)
    , m_selected(item.isSelected())
    , m_onTap(std::move(onTap))
    , m_look(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("qv_label_card"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16 + 24 + 14, 14, 16, 14); // room for the painted ring
    row->setSpacing(14);
    // The kind tile: a rounded square tinted with the accent and the kind's icon.
    const LineIcon kind = item.isVehicle() ? LineIcon::car : LineIcon::wrench;
    row->addWidget(new QvIconTile([kind](QPainter &p, const QRectF &box, const QColor &c) { paintLineIcon(p, kind, box, c); },
                                  {40, 10, QvColors::withAlpha(m_accent, 0.15), QRectF(10, 10, 20, 20), m_accent}, this));

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *first = new QHBoxLayout;
    m_first = first;
    first->setSpacing(8);
    m_name = item.partName.value_or(QString());
    if (m_name.isEmpty())
        m_name = QStringLiteral("—");
    m_nameLabel = new PlainLabel(m_name, this);
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont nf = m_nameLabel->font();
    nf.setPixelSize(15);
    nf.setWeight(QFont::DemiBold);
    m_nameLabel->setFont(nf);
    m_nameLabel->setStyleSheet(QStringLiteral("color: #F1F5F9;"));
    first->addWidget(m_nameLabel, 1);
    m_pill = new QvPill(trKey(item.isVehicle() ? QStringLiteral("home.entity.vehicle") : QStringLiteral("home.entity.part")),
                        item.isVehicle() ? QvPillTone::purple : QvPillTone::green, std::nullopt, this);
    first->addWidget(m_pill);
    first->addStretch(0);
    text->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    if (item.isVehicle() && item.plate && !item.plate->trimmed().isEmpty()) {
        m_plate = new PlainLabel(*item.plate, this);
        m_plate->setFont(monoFont(11));
        m_plate->setStyleSheet(QStringLiteral("color: #F1F5F9; background: rgba(255,255,255,20);"
                                              "border: 1px solid rgba(255,255,255,40); border-radius: 4px; padding: 1px 6px;"));
        second->addWidget(m_plate);
    }
    m_id = new PlainLabel(QLatin1Char('#') + item.partsInternalId.value_or(QString()), this);
    m_id->setFont(monoFont(12));
    m_id->setStyleSheet(QStringLiteral("color: #94A3B8;"));
    second->addWidget(m_id);
    auto *dot = new PlainLabel(QStringLiteral("·"), this);
    dot->setStyleSheet(QStringLiteral("color: #64748B;"));
    second->addWidget(dot);
    m_age = new PlainLabel(queue::relTime(item.createdAt, now), this);
    m_age->setStyleSheet(QStringLiteral("color: #94A3B8;"));
    second->addWidget(m_age);
    second->addStretch(1);
    text->addLayout(second);
    row->addLayout(text, 1);

    m_print = new QvGhostButton(QStringLiteral("Imprimir"), std::move(onPrint), std::nullopt, this);
    row->addWidget(m_print);

    m_look->setDuration(180);
    m_look->setStartValue(0.0);
    m_look->setEndValue(1.0);
    connect(m_look, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void LabelCard::setSelected(bool on)
{
    if (on == m_selected)
        return;
    m_selected = on;
    m_look->stop();
    m_look->start();
    update();
}

QString LabelCard::nameText() const { return m_name; }
QString LabelCard::idText() const { return m_id->text(); }
QString LabelCard::ageText() const { return m_age->text(); }
QString LabelCard::plateText() const { return m_plate ? m_plate->text() : QString(); }
QString LabelCard::kindText() const { return m_pill->label(); }

void LabelCard::setMayHavePrinted(bool on)
{
    if (on && !m_held) {
        m_held = new QvPill(trKey(QStringLiteral("home.held_mark")), QvPillTone::warning, std::nullopt, this);
        m_held->setObjectName(QStringLiteral("qv_label_card_held"));
        m_held->setAccessibleName(m_held->label());
        m_first->insertWidget(m_first->indexOf(m_pill) + 1, m_held);
    }
    if (m_held)
        m_held->setVisible(on);
}

QString LabelCard::mayHavePrintedText() const { return m_held && !m_held->isHidden() ? m_held->label() : QString(); }

void LabelCard::tap()
{
    if (m_onTap)
        m_onTap();
}

void LabelCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void LabelCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Cut again only when the room for the name changed (a card's height changes it not).
    const int room = std::max(0, m_nameLabel->width());
    if (room == m_nameRoom)
        return;
    m_nameRoom = room;
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(m_name, Qt::ElideRight, room));
}

void LabelCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_look->state() == QAbstractAnimation::Running ? m_look->currentValue().toDouble() : 1.0;
    const double s = m_selected ? t : 1.0 - t;
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (s > 0) {
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QvColors::withAlpha(m_accent, 0.05 * s));
            p.drawRoundedRect(r.adjusted(-i, -i, i, i), 16 + i, 16 + i);
        }
    }
    QColor fill(0x16, 0x24, 0x32, 153);
    p.setBrush(fill);
    p.setPen(QPen(s > 0 ? QvColors::withAlpha(m_accent, 0.6 * s + 0.1 * (1 - s)) : QColor(255, 255, 255, 26), 1));
    p.drawRoundedRect(r, 16, 16);
    if (s > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QvColors::withAlpha(m_accent, 0.06 * s));
        p.drawRoundedRect(r, 16, 16);
    }
    // Selection ring.
    const QRectF ring(4 + 16, (height() - 24) / 2.0, 24, 24);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_accent);
        p.drawEllipse(ring);
        paintLineIcon(p, LineIcon::check, ring.adjusted(4, 4, -4, -4), QColor(0x0B, 0x12, 0x20));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1.5));
        p.drawEllipse(ring.adjusted(1, 1, -1, -1));
    }
}

} // namespace qv
