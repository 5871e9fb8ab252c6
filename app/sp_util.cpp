#include "sp_util.h"

#include "data/network/login_model.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "utils/async_mutex.h"
#include "utils/console.h"
#include "utils/json_reader.h"
#include "utils/preference_keys.h"

#include <stdexcept>

namespace qv {

namespace {

const QString kAccessToken = prefs::accessToken.name();
const QString kLoginUser = prefs::loginUser.name();
// Secure entries whose deletion failed; retried before the entries are read at the next start.
// Holds entry names only, never values.
const QString kPendingDeletes = prefs::securePendingDeletes.name();

SpUtil *g_instance = nullptr;
AsyncMutex *g_initLock = nullptr;

AsyncMutex &initLock()
{
    if (!g_initLock)
        g_initLock = new AsyncMutex; // created at its first use, kept for the process
    return *g_initLock;
}

// Decodes a user record left by an earlier version and encodes it the way setUser would.
std::optional<QString> normaliseUserRecord(const QString &text)
{
    if (text.isEmpty() || text == u"null")
        return std::nullopt;
    const auto object = json::parseObject(text.toUtf8());
    if (!object)
        return std::nullopt;
    try {
        return QString::fromUtf8(LoginModel::fromJson(*object).toJsonText());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

bool SpUtil::isSignInKey(const QString &key) { return key == kAccessToken || key == kLoginUser; }

bool SpUtil::isReady() { return g_instance && g_instance->m_prefs; }

QCoro::Task<SpUtil *> SpUtil::getInstance()
{
    if (g_instance)
        co_return g_instance;
    auto guard = co_await initLock().lock();
    if (!g_instance) {
        auto *util = new SpUtil;
        util->m_prefs = Preferences::current();
        util->m_secure = SecureStorage::current();
        if (!util->m_prefs) {
            delete util;
            throw std::runtime_error("no preference store is registered");
        }
        co_await util->retryPendingDeletes();
        co_await util->loadSignInEntries();
        g_instance = util;
    }
    co_return g_instance;
}

void SpUtil::resetForTests()
{
    delete g_instance;
    g_instance = nullptr;
}

QStringList SpUtil::pendingDeletes() const { return m_prefs->value(kPendingDeletes).toStringList(); }

void SpUtil::markPendingDelete(const QString &key, bool pending)
{
    QStringList list = pendingDeletes();
    const bool has = list.contains(key);
    if (pending == has)
        return;
    if (pending)
        list << key;
    else
        list.removeAll(key);
    if (list.isEmpty())
        m_prefs->remove(kPendingDeletes);
    else
        m_prefs->setValue(kPendingDeletes, list);
    m_prefs->sync();
}

QCoro::Task<void> SpUtil::retryPendingDeletes()
{
    for (const QString &key : pendingDeletes()) {
        if (co_await removeSecure(key)) {
            markPendingDelete(key, false);
        } else {
            // Still there and still undeletable: it must not sign anyone in.
            m_undeletable << key;
        }
    }
}

QCoro::Task<bool> SpUtil::removeSecure(const QString &key)
{
    if (!m_secure) {
        consoleLine(u"prefs"_qs, u"no secure store: could not delete \"%1\""_qs.arg(key));
        co_return false;
    }
    const SecureResult r = co_await m_secure->remove(key);
    if (!r.ok) {
        consoleLine(u"prefs"_qs,
                    u"could not delete \"%1\" from the secure store (%2); it is deleted at the next start"_qs.arg(key, r.error));
        markPendingDelete(key, true);
        co_return false;
    }
    markPendingDelete(key, false);
    co_return true;
}

QCoro::Task<void> SpUtil::loadSignInEntries()
{
    for (const QString &key : {kAccessToken, kLoginUser}) {
        std::optional<QString> *copy = key == kAccessToken ? &m_accessToken : &m_loginUser;
        if (m_undeletable.contains(key))
            continue;
        if (m_secure) {
            const SecureResult r = co_await m_secure->read(key);
            if (r.ok && r.value) {
                *copy = r.value;
                continue;
            }
        }
        // An earlier version kept the entry in the preference store: move it.
        if (!m_prefs->contains(key))
            continue;
        std::optional<QString> old = m_prefs->value(key).toString();
        if (key == kLoginUser)
            old = normaliseUserRecord(*old);
        else if (old->isEmpty())
            old.reset();
        if (!old) {
            m_prefs->remove(key);
            m_prefs->sync();
            continue;
        }
        *copy = old;
        const SecureResult w = m_secure ? co_await m_secure->write(key, *old) : SecureResult{false, {}, u"no secure store"_qs};
        if (w.ok) {
            m_prefs->remove(key);
            m_prefs->sync();
        } else {
            consoleLine(u"prefs"_qs, u"could not move \"%1\" into the secure store (%2); kept where it was"_qs.arg(key, w.error));
        }
    }
}

QString SpUtil::secureStoreError() { return isReady() ? g_instance->m_secureError : QString(); }

QString SpUtil::getString(const QString &key, const QString &defValue)
{
    if (!isReady())
        return defValue;
    if (key == kAccessToken)
        return g_instance->m_accessToken.value_or(defValue);
    if (key == kLoginUser)
        return g_instance->m_loginUser.value_or(defValue);
    const QVariant v = g_instance->m_prefs->value(key);
    return v.isValid() && !v.isNull() ? v.toString() : defValue;
}

QCoro::Task<std::optional<bool>> SpUtil::putString(QString key, QString value)
{
    if (!isReady())
        co_return std::nullopt;
    SpUtil *self = g_instance;
    if (isSignInKey(key)) {
        (key == kAccessToken ? self->m_accessToken : self->m_loginUser) = value;
        self->m_undeletable.removeAll(key);
        if (!self->m_secure) {
            self->m_secureError = u"no secure store"_qs;
            co_return false;
        }
        const SecureResult r = co_await self->m_secure->write(key, value);
        if (!r.ok) {
            consoleLine(u"prefs"_qs, u"could not store \"%1\" in the secure store (%2)"_qs.arg(key, r.error));
            self->m_secureError = r.error.isEmpty() ? u"unknown failure"_qs : r.error;
            co_return false;
        }
        self->m_secureError.clear();
        self->markPendingDelete(key, false);
        co_return true;
    }
    const bool ok = self->m_prefs->setValue(key, value);
    co_return ok;
}

bool SpUtil::getBool(const QString &key, bool defValue)
{
    if (!isReady())
        return defValue;
    const QVariant v = g_instance->m_prefs->value(key);
    if (!v.isValid() || v.isNull())
        return defValue;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed().toLower();
    if (s == u"true")
        return true;
    if (s == u"false")
        return false;
    return defValue;
}

QCoro::Task<std::optional<bool>> SpUtil::putBool(QString key, bool value)
{
    if (!isReady())
        co_return std::nullopt;
    co_return g_instance->m_prefs->setValue(key, value);
}

QCoro::Task<std::optional<bool>> SpUtil::remove(QString key)
{
    if (!isReady())
        co_return std::nullopt;
    SpUtil *self = g_instance;
    if (isSignInKey(key)) {
        (key == kAccessToken ? self->m_accessToken : self->m_loginUser).reset();
        self->m_prefs->remove(key); // a copy an earlier version may have left
        co_return co_await self->removeSecure(key);
    }
    co_return self->m_prefs->remove(key);
}

QCoro::Task<std::optional<bool>> SpUtil::removeEverywhere(QString key)
{
    if (!isReady())
        co_return std::nullopt;
    SpUtil *self = g_instance;
    if (isSignInKey(key))
        co_return co_await remove(key);
    const bool prefsOk = self->m_prefs->remove(key);
    const bool secureOk = co_await self->removeSecure(key);
    co_return prefsOk &&secureOk;
}

} // namespace qv
