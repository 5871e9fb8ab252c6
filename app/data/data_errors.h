#pragma once

#include <QString>

#include <stdexcept>

namespace qv {

// A failure of the data layer that carries one message. text() is the form shown to the user
// and kept as a synchronisation's last error.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }
    virtual QString text() const = 0;

private:
    QString m_message;
};

// A failed check of the data layer's own ("Exception: " + message).
class DataException : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("Exception: ") + message(); }
};

// An operation asked in a state that cannot serve it ("Bad state: " + message).
class StateError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("Bad state: ") + message(); }
};

} // namespace qv
