#pragma once

#include <QCoroTask>
#include <QString>

namespace qv {

// What the desktop's Secret Service needs before an entry can be filed in its default
// collection. QtKeychain files new entries under the "default" alias; GNOME Keyring answers
// that alias with its "login" keyring even where none was ever made (a session that did not
// start through the desktop's log-in), and the store is refused ("Object does not exist at
// path …/collection/login"), also right after its own prompt made a new keyring.
struct DefaultCollection
{
    enum class State { ready, mended, failed };
    State state = State::ready;
    QString error; // when failed, in the operator's words
};

// Makes the "default" alias name a collection: the one keyring there is, or else a new one made
// through the desktop's own prompt (the operator chooses its password there). Ready when the
// alias already names one, or when no Secret Service answers (the store then says so itself).
QCoro::Task<DefaultCollection> ensureDefaultCollection();

} // namespace qv
