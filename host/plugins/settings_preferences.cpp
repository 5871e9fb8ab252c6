#include "plugins/settings_preferences.h"

namespace qv {

SettingsPreferences::SettingsPreferences() : m_settings(std::make_unique<QSettings>()) {}

SettingsPreferences::SettingsPreferences(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{}

QVariant SettingsPreferences::value(const QString &key) const { return m_settings->value(key); }

bool SettingsPreferences::contains(const QString &key) const { return m_settings->contains(key); }

bool SettingsPreferences::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    return m_settings->status() == QSettings::NoError;
}

bool SettingsPreferences::remove(const QString &key)
{
    m_settings->remove(key);
    return m_settings->status() == QSettings::NoError;
}

bool SettingsPreferences::sync()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace qv
