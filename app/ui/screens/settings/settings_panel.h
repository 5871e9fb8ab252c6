#pragma once

#include "ui/design/glass_panel.h"
#include "ui/design/qv_pill.h"
#include "ui/screens/settings/settings_icons.h"

#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace qv {

class QvSwitch;

// The look every panel of the settings screens shares: a glass panel (inner margin 24, corners
// of 16) that opens with a header row (an 18 px icon, 8 px, the title at 16 pt weight 600 and,
// when given, a pill 8 px after it; trailing widgets at the right end), 4 px below it a hint
// line in grey 12 pt, then 16 px before the panel's content (body()).
class SettingsPanel : public GlassPanel
{
    Q_OBJECT

public:
    SettingsPanel(IconPaint icon, const QColor &iconColor, bool topHighlight = false, QWidget *parent = nullptr);

    // A title or hint from the translation table follows language switches.
    void setTitleKey(const QString &key);
    void setTitle(const QString &text);
    void setHintKey(const QString &key);
    void setHint(const QString &text);
    QvPill *setPill(const QString &text, QvPillTone tone);
    void addTrailing(QWidget *widget);

    QLabel *titleLabel() const { return m_title; }
    QLabel *hintLabel() const { return m_hint; }
    QVBoxLayout *body() const { return m_body; }

private:
    QHBoxLayout *m_header;
    QLabel *m_title;
    QLabel *m_hint;
    QVBoxLayout *m_body;
    QvPill *m_pill = nullptr;
};

// A switch row: a 36 x 36 green-tinted tile with the 18 px icon, 12 px, the title (13 pt, 600)
// over the hint (11.5 pt grey; an empty hint keeps its empty line), 12 px, the switch. Only the
// operator's click calls onChange.
class PrefRow : public QWidget
{
    Q_OBJECT

public:
    PrefRow(IconPaint icon, const QString &title, const QString &hint, bool value, std::function<void(bool)> onChange,
            QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setHint(const QString &hint);
    void setValue(bool on);
    QLabel *titleLabel() const { return m_title; }
    QLabel *hintLabel() const { return m_hint; }
    QvSwitch *toggle() const { return m_switch; }

private:
    QLabel *m_title;
    QLabel *m_hint;
    QvSwitch *m_switch;
};

// A label in the given size (pt), weight (CSS) and colour; wraps when asked.
QLabel *settingsText(const QString &text, double pt, int weight, const QColor &color, bool wrap = false,
                     QWidget *parent = nullptr);
// The text-field look of the settings screens: a lightly filled box with a thin outline that
// turns green with the focus, the hint text in grey; monospaced when asked.
QLineEdit *settingsField(const QString &hint, bool mono = false, QWidget *parent = nullptr);

} // namespace qv
