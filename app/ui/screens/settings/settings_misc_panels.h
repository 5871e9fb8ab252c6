#pragma once

#include "ui/screens/settings/settings_panel.h"

#include <QList>
#include <QMap>

namespace qv {

class SettingsChip;

// The language panel: six chips; a pick stores "app_locale", switches every text at once and,
// when the language changed, starts a full synchronisation of the local copy.
class LanguagePanel : public SettingsPanel
{
    Q_OBJECT

public:
    explicit LanguagePanel(const QString &lang, QWidget *parent = nullptr);

    QString lang() const { return m_lang; }
    void pickLanguage(const QString &code);
    QMap<QString, SettingsChip *> chips() const { return m_chips; }

private:
    void render();

    QString m_lang;
    QMap<QString, SettingsChip *> m_chips;
};

// Which availability states the parts search starts with: "all" and the four states; the set
// is never empty.
class DefaultAvailabilitySection : public SettingsPanel
{
    Q_OBJECT

public:
    explicit DefaultAvailabilitySection(QWidget *parent = nullptr);

    QList<int> selected() const { return m_selected; }
    // 0 is the "all" chip.
    SettingsChip *chip(int code) const { return m_chips.value(code); }
    void tapAll();
    void toggle(int code);

private:
    void save(QList<int> codes);
    void render();

    QList<int> m_selected;
    QMap<int, SettingsChip *> m_chips;
};

// The two notification switches (sound, desktop notification) on the preferences and the
// notifications service.
class NotificationsPrefsSection : public SettingsPanel
{
    Q_OBJECT

public:
    explicit NotificationsPrefsSection(QWidget *parent = nullptr);

    bool soundEnabled() const { return m_sound; }
    bool osEnabled() const { return m_os; }
    PrefRow *soundRow() const { return m_soundRow; }
    PrefRow *osRow() const { return m_osRow; }
    void save(std::optional<bool> sound, std::optional<bool> os);

private:
    bool m_sound = true;
    bool m_os = true;
    PrefRow *m_soundRow;
    PrefRow *m_osRow;
};

// The about panel: the orb, the product name and the version.
GlassPanel *buildAboutPanel();

} // namespace qv
