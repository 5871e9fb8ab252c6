/*
 * Builds one row of the print history: an icon tile, two lines of text, a result pill and, when
 * there is a PDF, a preview button. The constructor reads the entry once and decides which pieces
 * exist; nothing here changes them afterwards. The object names it sets are how secondLine finds
 * its labels again. A preview starts with a mouse release on IconButton, which calls trigger,
 * which runs the callback handed to the row.
 */
#include "ui/screens/history/history_row.h"

#include "i18n/app_translations.h"
#include "ui/design/elided_label.h"
#include "ui/design/glass_panel.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_icon_tile.h"
#include "ui/design/qv_icons.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_pill.h"
#include "ui/design/qv_theme.h"
#include "ui/screens/history/history_format.h"
#include "ui/shell/line_icons.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

const QColor kVehicle(0xA7, 0x8B, 0xFA);
const QColor kPart(0x9F, 0xD0, 0x5A);

QFont monoFont(int px)
{
    QFont f(u"Menlo"_qs);
    // Where Menlo is not installed, the hint makes Qt choose another fixed-width font.
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(px);
    return f;
}

// A one-line text as wide as its text while there is room (what follows it stays beside it),
// ending with an ellipsis when there is not, but never narrower than least.
ElidedLabel *fitting(const QString &text, int least, QWidget *parent)
{
    auto *label = new ElidedLabel(text, parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A short text asks for no more than its own width: with least at 80, a text 30 px wide gets a
    // minimum of 30.
    label->setMinimumRoom(std::min(least, label->sizeHint().width()));
    return label;
}

QLabel *plain(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    // Plain format shows the text literally; a QLabel would otherwise detect markup in it and
    // render it.
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// The icon arrives as an int and is turned back into a QvIconKind only when painted, so callers
// must pass a value of that enum.
IconButton::IconButton(int icon, const QColor &color, const QString &tooltip, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
    , m_action(std::move(action))
{
    setFixedSize(34, 34);
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
}

void IconButton::trigger()
{
    // The action can be empty, as in the sample row that HistoryList builds only to measure its
    // height.
    if (m_action)
        m_action();
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The disc appears only under the pointer; enterEvent and leaveEvent set the flag and ask for
    // the repaint.
    if (m_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 20));
        p.drawEllipse(QRectF(rect()));
    }
    // The 18 px icon is centred in the fixed 34 px square: 8 + 18 + 8.
    paintQvIcon(p, QvIconKind(m_icon), QRectF(8, 8, 18, 18), m_color);
}

void IconButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void IconButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void IconButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position test lets the user cancel by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        trigger();
}

HistoryRow::HistoryRow(const PrintHistoryEntry &entry, const QDateTime &now, std::function<void()> openPreview, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
{
    setObjectName(u"qv_history_row"_qs);
    // The one type tested for is vehicle; an entry of another type is drawn as a part, with the
    // wrench, the green tint and the part pill.
    const bool vehicle = entry.entityType == u"vehicle";
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new GlassPanel(this, 14);
    panel->setPadding(QMargins(14, 12, 14, 12));
    outer->addWidget(panel);

    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    panel->contentLayout()->addLayout(row);
    const LineIcon kind = vehicle ? LineIcon::car : LineIcon::wrench;
    const QColor tint = vehicle ? kVehicle : kPart;
    // The kind is captured by value because the tile keeps the painter and uses it after this
    // constructor has returned.
    row->addWidget(new QvIconTile([kind](QPainter &p, const QRectF &box, const QColor &c) { paintLineIcon(p, kind, box, c); },
                                  {40, 10, QvColors::withAlpha(tint, 0.15), QRectF(10, 10, 20, 20), tint}, panel));

    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *name = new ElidedLabel(entry.name.isEmpty() ? u"—"_qs : entry.name, panel);
    m_name = name;
    name->setObjectName(u"qv_history_name"_qs);
    QvTextStyle{15, 700, 0, std::nullopt, QvColors::text}.applyTo(name);
    // The pills follow the name; when room is short the name keeps at least 140 px.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A name narrower than 140 px has its own width as the minimum, so it reserves no empty space
    // before the pill.
    name->setMinimumRoom(std::min(140, name->sizeHint().width()));
    first->addWidget(name, 1);
    first->addWidget(vehicle ? new QvPill(trKey(u"home.entity.vehicle"_qs), QvPillTone::purple, std::nullopt, panel)
                             : new QvPill(trKey(u"home.entity.part"_qs), QvPillTone::green, std::nullopt, panel));
    if (entry.templateName) {
        auto *pill = new QvPill(*entry.templateName, QvPillTone::neutral, std::nullopt, panel);
        pill->setObjectName(u"qv_history_template"_qs);
        // A template name can be of any length, so this pill, unlike the others here, is set to be
        // elidable.
        pill->setElidable(true);
        first->addWidget(pill);
    }
    first->addStretch(0);
    lines->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    ElidedLabel *ref = fitting(u"#"_qs + entry.partsInternalId, 80, panel);
    ref->setObjectName(u"qv_history_ref"_qs);
    QvTextStyle{12, 400, 0, std::nullopt, QvColors::textMuted}.applyTo(ref);
    ref->setFont(monoFont(12));
    // Measured again because fitting took the width before the text style and the fixed-width font
    // were applied.
    ref->setMinimumRoom(std::min(80, ref->sizeHint().width()));
    second->addWidget(ref);
    QLabel *dot = plain(u"·"_qs, panel);
    QvTextStyle{12, 500, 0, std::nullopt, QColor(0x64, 0x74, 0x8B)}.applyTo(dot);
    second->addWidget(dot);
    QLabel *time = plain(history::formatTime(entry.at, now), panel);
    time->setMinimumWidth(time->sizeHint().width());
    time->setObjectName(u"qv_history_time"_qs);
    QvTextStyle{12, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(time);
    second->addWidget(time);
    // The message needs both a failed status and an error text. It then takes the free width of
    // the line; otherwise a stretch does, which keeps reference and time at the left.
    if (entry.status == PrintHistoryStatus::failed && entry.error) {
        auto *error = new ElidedLabel(*entry.error, panel);
        m_error = error;
        error->setObjectName(u"qv_history_error"_qs);
        QvTextStyle{12, 600, 0, std::nullopt, QvColors::danger}.applyTo(error);
        second->addSpacing(6);
        second->addWidget(error, 1);
    } else {
        second->addStretch(1);
    }
    lines->addLayout(second);
    row->addLayout(lines, 1);

    // Every status other than ok is shown as failed, whether or not the entry has an error text.
    if (entry.status == PrintHistoryStatus::ok)
        row->addWidget(new QvPill(u"Impressa"_qs, QvPillTone::green, QvIconKind::check, panel));
    else
        row->addWidget(new QvPill(u"Falhou"_qs, QvPillTone::danger, QvIconKind::cross, panel));
    // Without a stored PDF path there is no button, and openPreview is dropped unused.
    if (entry.pdfPath) {
        m_eye = new IconButton(int(QvIconKind::eye), QvColors::textMuted, u"Ver pré-visualização"_qs, std::move(openPreview),
                               panel);
        m_eye->setObjectName(u"qv_history_preview"_qs);
        row->addWidget(m_eye);
    }
}

QString HistoryRow::nameText() const { return m_name->fullText(); }

QString HistoryRow::secondLine() const
{
    // Both lookups go by the object names given in the constructor, which makes these labels for
    // every entry. The results are used without a null test, so a name must be changed in both
    // places. The reference is returned in full even when it is elided on screen.
    auto *ref = dynamic_cast<ElidedLabel *>(findChild<QLabel *>(u"qv_history_ref"_qs));
    return ref->fullText() + u" · "_qs + findChild<QLabel *>(u"qv_history_time"_qs)->text();
}

// Empty when the row shows no error label, which includes a failed entry that carries no message.
QString HistoryRow::errorText() const { return m_error ? m_error->fullText() : QString(); }

QStringList HistoryRow::pillTexts() const
{
    QStringList out;
    // The search covers all descendants, so it finds the entity pill, the template pill if there
    // is one, and the result pill.
    for (QvPill *p : findChildren<QvPill *>())
        out << p->label();
    return out;
}

} // namespace qv
