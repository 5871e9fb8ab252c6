#include "plugins/settings_preferences.h"

#include "utils/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

// The preferences hold company data (the print history, part names): the file is the desktop
// user's only. Made empty and 0600 before the first write, so the writes that replace it
// keep that mode; one an earlier version left readable is made 0600.
void makePrivate(const QString &path)
{
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)) {
        makePrivateFile(path);
        return;
    }
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo::exists(folder))
        makePrivateFolder(folder);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

SettingsPreferences::SettingsPreferences() : m_settings(std::make_unique<QSettings>()) { makePrivate(m_settings->fileName()); }

SettingsPreferences::SettingsPreferences(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
    makePrivate(m_settings->fileName());
}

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
