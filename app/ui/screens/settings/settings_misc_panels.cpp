/*
 * Builds the language, default availability and notification panels, and the about panel. The
 * first three keep their current choice in members, and a click updates the member, redraws the
 * controls and starts a preference write without waiting for it. The language panel also switches
 * the translations and may start a synchronisation, while the notification panel passes its values
 * on to the running service. Services are looked up when needed and may be absent, in which case
 * the preference is still stored.
 */
#include "ui/screens/settings/settings_misc_panels.h"

#include "data/notifications/notifications_service.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "sp_util.h"
#include "ui/design/breathing_orb.h"
#include "ui/design/qv_colors.h"
#include "ui/screens/login/lang_switcher.h"
#include "ui/screens/parts/parts_default_availability.h"
#include "ui/screens/settings/settings_chip.h"
#include "ui/shell/flow_layout.h"
#include "utils/app_version.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// Runs detached, so nobody awaits its result and a failure is only logged here. The QPointer is a
// by-value parameter and lives in the coroutine's frame. It reads as null if the service is
// destroyed before the call, and the service isn't touched again after the await.
QCoro::Task<void> fullSyncAfterLanguage(QPointer<SyncService> sync)
{
    try {
        if (sync)
            co_await sync->syncParts(true);
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("settings"), QStringLiteral("post-language full sync failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

LanguagePanel::LanguagePanel(const QString &lang, QWidget *parent)
    : SettingsPanel(iconPaint(SettingsIcon::globe), QvColors::greenLight, true, parent)
    , m_lang(lang)
{
    setObjectName(QStringLiteral("qv_settings_language"));
    setTitleKey(QStringLiteral("settings.language"));
    setHintKey(QStringLiteral("settings.language_hint"));
    auto *row = new QWidget;
    auto *flow = new FlowLayout(row, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    ChipLook look;
    look.accent = QvColors::primary;
    look.fillAlpha = 0.16;
    look.outlineAlpha = 0.50;
    look.selectedText = QColor(0x9F, 0xD0, 0x5A);
    look.pt = 14;
    look.selectedWeight = 600;
    look.weight = 600;
    look.animMs = 180;
    look.radius = 12;
    look.trailingCheck = true;
    for (const LangSwitcher::Entry &e : LangSwitcher::entries()) {
        auto *chip = new SettingsChip(e.name, look, row);
        chip->setObjectName(QStringLiteral("qv_lang_chip_") + e.code);
        chip->setLeadText(e.flag, 18);
        // The code is copied into the closure because the loop's reference is gone by the time of
        // a click.
        connect(chip, &SettingsChip::clicked, this, [this, code = e.code] { pickLanguage(code); });
        flow->addWidget(chip);
        m_chips.insert(e.code, chip);
    }
    body()->addWidget(row);
    // Marks the initial language, which needs the chips to be in m_chips already. A code without a
    // chip leaves them all unselected.
    render();
}

// Applies a choice in a fixed order: remember the old code, store the new one, switch the
// translations, then redraw. The old code has to be saved before m_lang is overwritten, or the
// comparison below would always find them equal.
void LanguagePanel::pickLanguage(const QString &code)
{
    const QString previous = m_lang;
    detach(SpUtil::putString(prefs::appLocale.name(), code));
    // Only the translations get the resolved code. The preference and m_lang keep the code as it
    // was picked, which is what render() compares with the chips' keys.
    AppTranslations::instance().setLanguage(AppTranslations::resolveLanguage(code));
    m_lang = code;
    render();
    // Picking the current language again still stores it and redraws the chips but doesn't start
    // another full synchronisation.
    if (code == previous)
        return;
    if (auto *sync = getIt().find<SyncService>())
        detach(fullSyncAfterLanguage(sync));
}

void LanguagePanel::render()
{
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setSelected(it.key() == m_lang);
}

DefaultAvailabilitySection::DefaultAvailabilitySection(QWidget *parent)
    : SettingsPanel(iconPaint(LineIcon::tune), QvColors::greenLight, false, parent)
    , m_selected(readDefaultAvailability())
{
    setObjectName(QStringLiteral("qv_settings_default_avail"));
    setTitleKey(QStringLiteral("settings.section.default_avail"));
    setPill(QStringLiteral("PEÇAS"), QvPillTone::green);
    setHintKey(QStringLiteral("settings.section.default_avail_hint"));
    struct Def
    {
        int code;
        const char *key;
        LineIcon icon;
        QColor color;
    };
    // Codes 1 to 4 are the states that get stored. Code 0 stands for the "all" chip, whose click
    // goes to tapAll(), so it doesn't enter the selection.
    const Def defs[] = {
        {0, "parts.state.all", LineIcon::allInclusive, QColor(0xA7, 0x8B, 0xFA)},
        {1, "parts.state.available", LineIcon::checkCircle, QColor(0x81, 0xBB, 0x42)},
        {2, "parts.state.out_of_stock", LineIcon::box, QColor(0xEF, 0x44, 0x44)},
        {3, "parts.state.reserved", LineIcon::bookmark, QColor(0xF5, 0x9E, 0x0B)},
        {4, "parts.state.waste", LineIcon::bin, QColor(0x64, 0x74, 0x8B)},
    };
    auto *row = new QWidget;
    auto *flow = new FlowLayout(row, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Def &d : defs) {
        ChipLook look;
        look.accent = d.color;
        look.selectedText = QvColors::text;
        look.pt = 12;
        auto *chip = new SettingsChip(QString(), look, row);
        chip->setObjectName(QStringLiteral("qv_avail_chip_%1").arg(d.code));
        chip->setLeadIcon(iconPaint(d.icon), 13);
        const QString key = QString::fromLatin1(d.key);
        // Translated texts differ in width. updateGeometry() tells the flow layout that the chip's
        // size hint is out of date, so the chips can wrap anew.
        onLanguageChanged(chip, [chip, key] {
            chip->setText(trKey(key));
            chip->updateGeometry();
        });
        // Copied out of the table because defs is local to the constructor and the click handler
        // outlives it.
        const int code = d.code;
        connect(chip, &SettingsChip::clicked, this, [this, code] { code == 0 ? tapAll() : toggle(code); });
        flow->addWidget(chip);
        m_chips.insert(code, chip);
    }
    body()->addWidget(row);
    // Has to follow the loop: render() looks up codes 0 to 4 and dereferences the chips without a
    // null check.
    render();
}

// Selects all four states whatever was chosen before. Tapping it again changes nothing; it doesn't
// clear the set.
void DefaultAvailabilitySection::tapAll() { save({1, 2, 3, 4}); }

// Works on a copy and leaves the change of m_selected to save(). With all four selected, toggling
// 3 gives 1, 2, 4 and the "all" chip goes dark.
void DefaultAvailabilitySection::toggle(int code)
{
    QList<int> next = m_selected;
    if (next.contains(code))
        next.removeAll(code);
    else
        next.append(code);
    // Removing the last state falls back to code 1. From {2}, toggling 2 gives {1}; from {1},
    // toggling 1 leaves {1}, so that chip can't be switched off alone.
    if (next.isEmpty())
        next.append(1);
    save(next);
}

void DefaultAvailabilitySection::save(QList<int> codes)
{
    if (codes.isEmpty())
        return;
    // Sorting makes the stored list independent of the click order: choosing 3 and then 1 is saved
    // as 1, 3.
    std::sort(codes.begin(), codes.end());
    m_selected = codes;
    render();
    detach(writeDefaultAvailability(codes));
}

void DefaultAvailabilitySection::render()
{
    // The count alone decides whether "all" is lit, which relies on the selection holding distinct
    // codes from 1 to 4. When it is lit, the four state chips are lit as well.
    m_chips.value(0)->setSelected(m_selected.size() == 4);
    for (int code = 1; code <= 4; ++code)
        m_chips.value(code)->setSelected(m_selected.contains(code));
}

NotificationsPrefsSection::NotificationsPrefsSection(QWidget *parent)
    : SettingsPanel(iconPaint(LineIcon::bell), QvColors::greenLight, false, parent)
{
    setObjectName(QStringLiteral("qv_settings_notifications"));
    setTitleKey(QStringLiteral("settings.section.notifications"));
    setHintKey(QStringLiteral("settings.section.notifications_hint"));
    m_sound = SpUtil::getBool(NotificationsService::soundSetting.name(), NotificationsService::soundSetting.defaultValue);
    m_os = SpUtil::getBool(NotificationsService::osSetting.name(), NotificationsService::osSetting.defaultValue);
    // Hands the stored values to the service as soon as the panel is built, so that the service
    // and the switches agree before the first click.
    if (auto *service = getIt().find<NotificationsService>()) {
        service->setSoundEnabled(m_sound);
        service->setOsEnabled(m_os);
    }
    // Each row reports only its own switch and passes nullopt for the other. m_sound and m_os must
    // be read before the rows are built, as they set the switches' first position.
    m_soundRow = new PrefRow(iconPaint(SettingsIcon::speaker), QString(), QString(), m_sound,
                             [this](bool on) { save(on, std::nullopt); });
    m_soundRow->setObjectName(QStringLiteral("qv_notif_sound_row"));
    m_osRow = new PrefRow(iconPaint(SettingsIcon::windowTab), QString(), QString(), m_os,
                          [this](bool on) { save(std::nullopt, on); });
    m_osRow->setObjectName(QStringLiteral("qv_notif_os_row"));
    // Registered after both rows exist, because the callback dereferences them.
    onLanguageChanged(this, [this] {
        m_soundRow->setTitle(trKey(QStringLiteral("settings.notif.sound")));
        m_soundRow->setHint(trKey(QStringLiteral("settings.notif.sound_hint")));
        m_osRow->setTitle(trKey(QStringLiteral("settings.notif.os")));
        m_osRow->setHint(trKey(QStringLiteral("settings.notif.os_hint")));
    });
    body()->addWidget(m_soundRow);
    body()->addSpacing(8);
    body()->addWidget(m_osRow);
}

// An absent argument leaves that setting alone: save(false, nullopt) turns the sound off, stores
// it and tells the service, while the desktop setting is neither written nor sent.
void NotificationsPrefsSection::save(std::optional<bool> sound, std::optional<bool> os)
{
    auto *service = getIt().find<NotificationsService>();
    if (sound) {
        m_sound = *sound;
        detach(SpUtil::putBool(NotificationsService::soundSetting.name(), m_sound));
        if (service)
            service->setSoundEnabled(m_sound);
    }
    if (os) {
        m_os = *os;
        detach(SpUtil::putBool(NotificationsService::osSetting.name(), m_os));
        if (service)
            service->setOsEnabled(m_os);
    }
    // Sets both switches from the members, so a call to save() from code shows up on screen just
    // as a click does.
    m_soundRow->setValue(m_sound);
    m_osRow->setValue(m_os);
}

// The panel is created without a parent, so the caller has to put it into a layout or otherwise
// take ownership.
GlassPanel *buildAboutPanel()
{
    // No header: the orb and the product's name stand for it.
    auto *panel = new GlassPanel(nullptr, 24, 16);
    panel->setObjectName(QStringLiteral("qv_settings_about"));
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new BreathingOrb(40), 0, Qt::AlignVCenter);
    auto *col = new QVBoxLayout;
    col->setSpacing(4);
    QLabel *title = settingsText(QString(), 16, 600, QvColors::text);
    title->setObjectName(QStringLiteral("qv_settings_about_title"));
    onLanguageChanged(title, [title] { title->setText(trKey(QStringLiteral("settings.section.about"))); });
    QLabel *version = settingsText(AppVersion::pretty(), 12, 400, QvColors::textMuted);
    version->setObjectName(QStringLiteral("qv_settings_version"));
    col->addWidget(title);
    col->addWidget(version);
    row->addLayout(col, 1);
    // Adding the row to the panel's layout gives the orb and both labels their parent; until then
    // they have none.
    panel->contentLayout()->addLayout(row);
    return panel;
}

} // namespace qv
