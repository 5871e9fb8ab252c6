/*
 * Supplies the common frame and the controls from which the settings panels are built.
 * SettingsPanel stacks header, hint and body in the glass panel's layout; subclasses fill body()
 * and set the texts through keys or plain strings. PrefRow joins an icon tile, two labels and a
 * switch, and reports clicks through a callback. Labels in both come from settingsText, so their
 * font and colour handling is set in one place.
 */
#include "ui/screens/settings/settings_panel.h"

#include "i18n/app_translations.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_icon_tile.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

QFont weighted(QFont f, double pt, int weight)
{
    f.setPointSizeF(pt);
    // Qt 6 weights run from 1 to 1000 like CSS weights, so 400 and 600 can be cast as they are.
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

QLabel *settingsText(const QString &text, double pt, int weight, const QColor &color, bool wrap, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setFont(weighted(l->font(), pt, weight));
    // Changes a copy of the label's palette in the one role that QLabel draws its text with and
    // leaves the other roles as they were.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(wrap);
    // Without this QLabel guesses the format, and a text with tags in it would be rendered as rich
    // text instead of being shown literally.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLineEdit *settingsField(const QString &hint, bool mono, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setPlaceholderText(hint);
    e->setObjectName(QStringLiteral("qv_settings_field"));
    if (mono) {
        QFont f(QStringLiteral("Menlo"));
        f.setStyleHint(QFont::Monospace);
        // The families are tried in order, and the style hint steers Qt to another monospaced font
        // when none of them is installed.
        f.setFamilies({QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        f.setPointSizeF(13);
        e->setFont(f);
    }
    e->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,10); border: 1px solid rgba(255,255,255,26);"
                                    " border-radius: 10px; padding: 8px 12px; color: #F1F5F9; }"
                                    "QLineEdit:focus { border: 1px solid #81BB42; }"));
    // The style sheet above sets only the typed text's colour, so the placeholder gets its grey
    // through the palette.
    QPalette pal = e->palette();
    pal.setColor(QPalette::PlaceholderText, QvColors::textMuted);
    e->setPalette(pal);
    return e;
}

SettingsPanel::SettingsPanel(IconPaint icon, const QColor &iconColor, bool topHighlight, QWidget *parent)
    : GlassPanel(parent, 24, 16, std::nullopt, topHighlight)
{
    QVBoxLayout *outer = contentLayout();
    outer->setSpacing(0);
    m_header = new QHBoxLayout;
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(0);
    m_header->addWidget(new PaintedIcon(std::move(icon), iconColor, 18, this));
    m_header->addSpacing(8);
    m_title = settingsText(QString(), 16, 600, QvColors::text, false, this);
    m_title->setObjectName(QStringLiteral("qv_settings_panel_title"));
    m_header->addWidget(m_title);
    // The stretch takes up the free width. Whatever is appended to the header later lands behind
    // it, at the right end.
    m_header->addStretch(1);
    outer->addLayout(m_header);
    outer->addSpacing(4);
    m_hint = settingsText(QString(), 12, 400, QvColors::textMuted, true, this);
    m_hint->setObjectName(QStringLiteral("qv_settings_panel_hint"));
    outer->addWidget(m_hint);
    outer->addSpacing(16);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    outer->addLayout(m_body);
}

void SettingsPanel::setTitleKey(const QString &key)
{
    // The key is copied into the callback and looked up again at each language switch. A text set
    // with setTitle() after this lasts only until the next switch, and the hint behaves the same
    // way.
    onLanguageChanged(m_title, [this, key] { m_title->setText(trKey(key)); });
}

void SettingsPanel::setTitle(const QString &text) { m_title->setText(text); }

void SettingsPanel::setHintKey(const QString &key)
{
    onLanguageChanged(m_hint, [this, key] { m_hint->setText(trKey(key)); });
}

void SettingsPanel::setHint(const QString &text) { m_hint->setText(text); }

QvPill *SettingsPanel::setPill(const QString &text, QvPillTone tone)
{
    // The first call creates the pill and later calls only change its text and tone, so a pointer
    // returned earlier stays the current one.
    if (!m_pill) {
        m_pill = new QvPill(text, tone, std::nullopt, this);
        // The header holds icon, gap and title at 0, 1 and 2, so the new gap goes to 3 and the
        // pill to 4. The stretch moves behind them, which keeps the pill beside the title.
        const int at = m_header->indexOf(m_title) + 1;
        m_header->insertSpacing(at, 8);
        m_header->insertWidget(at + 1, m_pill);
    } else {
        m_pill->setLabel(text);
        m_pill->setTone(tone);
    }
    return m_pill;
}

// The panel becomes the widget's parent and so its owner. Several trailing widgets stand in the
// order of the calls and touch each other, as the header's spacing is 0.
void SettingsPanel::addTrailing(QWidget *widget)
{
    widget->setParent(this);
    m_header->addWidget(widget);
}

PrefRow::PrefRow(IconPaint icon, const QString &title, const QString &hint, bool value, std::function<void(bool)> onChange,
                 QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The rounded green tile behind the row's icon.
    row->addWidget(
        new QvIconTile(std::move(icon),
                       {36, 10, QvColors::withAlpha(QvColors::primary, 0.14), QRectF(9, 9, 18, 18), QvColors::greenLight}, this),
        0, Qt::AlignVCenter);
    row->addSpacing(12);
    auto *col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    m_title = settingsText(title, 13, 600, QvColors::text, true, this);
    m_hint = settingsText(hint, 11.5, 400, QvColors::textMuted, true, this);
    // Measured after settingsText has set the font, so the reserved height is that of one 11.5 pt
    // line. Rows with and without a hint then line up.
    m_hint->setMinimumHeight(m_hint->fontMetrics().height());
    col->addWidget(m_title);
    col->addWidget(m_hint);
    // The text column takes the spare width, which pushes the switch to the right edge and lets
    // long texts wrap.
    row->addLayout(col, 1);
    row->addSpacing(12);
    m_switch = new QvSwitch(value, this);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Without a callback the switch still works but reports nothing. The connection is to clicked,
    // so onChange can itself lead to setValue(), as in NotificationsPrefsSection::save(), without
    // being called again.
    if (onChange)
        connect(m_switch, &QvSwitch::clicked, this, [onChange = std::move(onChange)](bool on) { onChange(on); });
}

void PrefRow::setTitle(const QString &title) { m_title->setText(title); }
void PrefRow::setHint(const QString &hint) { m_hint->setText(hint); }
void PrefRow::setValue(bool on) { m_switch->setChecked(on); }

} // namespace qv
