#pragma once

#include <QString>

#include <stdexcept>

namespace qv {

class DioError;

// The one user-facing text of a transport failure ("No Internet", "Unauthorized", ...).
// Its text form (what()) is the message and nothing else.
class DioExceptions : public std::runtime_error
{
public:
    explicit DioExceptions(QString message);

    // Picks the text for a transport failure. A 401 ("Unauthorized") also starts onLogout()
    // without waiting: the stored sign-in data is cleared, nothing navigates.
    // An error reply's body is decoded only to read a text "message"; a body that is not JSON
    // (a proxy's HTML page, an empty 401) still gives its status's text.
    static DioExceptions fromDioError(const DioError &error);

    QString message() const { return m_message; }
    QString toString() const { return m_message; }

private:
    QString m_message;
};

} // namespace qv
