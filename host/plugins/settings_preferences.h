#pragma once

#include "platform/preferences.h"

#include <QSettings>

#include <memory>

namespace qv {

// The preference store over QSettings in its native format (an INI file under ~/.config on
// Linux, user defaults on macOS).
class SettingsPreferences final : public Preferences
{
public:
    SettingsPreferences();
    // A store in the given INI file (tests).
    explicit SettingsPreferences(const QString &iniPath);

    QVariant value(const QString &key) const override;
    bool contains(const QString &key) const override;
    bool setValue(const QString &key, const QVariant &value) override;
    bool remove(const QString &key) override;
    bool sync() override;

    QString fileName() const { return m_settings->fileName(); }

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace qv
