#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace qv {

// The published state of the inventory synchronisation. Immutable: every change is a new
// value built with copyWith, and every new value is a change for the listeners.
class SyncStatus
{
public:
    SyncStatus() = default;
    SyncStatus(bool running, QString phase, qint64 fetched, qint64 total, std::optional<QDateTime> lastSyncAt,
               std::optional<QString> lastError)
        : m_running(running)
        , m_phase(std::move(phase))
        , m_fetched(fetched)
        , m_total(total)
        , m_lastSyncAt(std::move(lastSyncAt))
        , m_lastError(std::move(lastError))
    {}

    bool running() const { return m_running; }
    // "idle", "parts", "vehicles" or "reconcile".
    const QString &phase() const { return m_phase; }
    qint64 fetched() const { return m_fetched; }
    qint64 total() const { return m_total; }
    const std::optional<QDateTime> &lastSyncAt() const { return m_lastSyncAt; }
    const std::optional<QString> &lastError() const { return m_lastError; }

    // Each given field replaces the old one; clearError drops the error whatever was given.
    struct Change
    {
        std::optional<bool> running = std::nullopt;
        std::optional<QString> phase = std::nullopt;
        std::optional<qint64> fetched = std::nullopt;
        std::optional<qint64> total = std::nullopt;
        std::optional<QDateTime> lastSyncAt = std::nullopt;
        std::optional<QString> lastError = std::nullopt;
        bool clearError = false;
    };
    SyncStatus copyWith(const Change &c) const
    {
        SyncStatus s = *this;
        if (c.running)
            s.m_running = *c.running;
        if (c.phase)
            s.m_phase = *c.phase;
        if (c.fetched)
            s.m_fetched = *c.fetched;
        if (c.total)
            s.m_total = *c.total;
        if (c.lastSyncAt)
            s.m_lastSyncAt = c.lastSyncAt;
        if (c.lastError)
            s.m_lastError = c.lastError;
        if (c.clearError)
            s.m_lastError.reset();
        return s;
    }

private:
    bool m_running = false;
    QString m_phase = QStringLiteral("idle");
    qint64 m_fetched = 0;
    qint64 m_total = 0;
    std::optional<QDateTime> m_lastSyncAt;
    std::optional<QString> m_lastError;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SyncStatus)
