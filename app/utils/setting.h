#pragma once

#include "platform/preferences.h"

#include <QString>
#include <QVariant>

namespace qv {

// One preference key, declared once with its type and default beside the code that owns it.
// Reads go straight to the preference store; before the store exists they give the default.
template<typename T>
struct Setting
{
    const char *key;
    T defaultValue;

    T get() const
    {
        Preferences *prefs = Preferences::current();
        if (!prefs)
            return defaultValue;
        const QVariant v = prefs->value(QString::fromUtf8(key));
        if (!v.isValid() || v.isNull())
            return defaultValue;
        if constexpr (std::is_same_v<T, bool>) {
            // The preference file keeps booleans as text; accept the usual spellings.
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString().trimmed().toLower();
                if (s == u"true" || s == u"1")
                    return true;
                if (s == u"false" || s == u"0")
                    return false;
                return defaultValue;
            }
            return v.toBool();
        } else {
            if (!v.canConvert<T>())
                return defaultValue;
            bool ok = true;
            T out;
            if constexpr (std::is_integral_v<T>) {
                out = T(v.toLongLong(&ok));
            } else if constexpr (std::is_floating_point_v<T>) {
                out = T(v.toDouble(&ok));
            } else {
                out = v.value<T>();
            }
            return ok ? out : defaultValue;
        }
    }

    void set(const T &value) const
    {
        if (Preferences *prefs = Preferences::current())
            prefs->setValue(QString::fromUtf8(key), QVariant::fromValue(value));
    }

    void remove() const
    {
        if (Preferences *prefs = Preferences::current())
            prefs->remove(QString::fromUtf8(key));
    }

    QString name() const { return QString::fromUtf8(key); }
};

} // namespace qv
