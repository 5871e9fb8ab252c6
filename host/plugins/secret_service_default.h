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
    // declined: the desktop's prompt for a new keyring was dismissed (or could not be shown), or
    // it was not to be shown again.
    enum class State { ready, mended, failed, declined };
    State state = State::ready;
    QString error; // when failed or declined, in the operator's words
};

// Whether the desktop may be asked, through its prompt, to make a new keyring.
enum class KeyringPrompt { allowed, never };

// Makes the "default" alias name a collection: the one keyring there is, or else a new one made
// through the desktop's own prompt (the operator chooses its password there). Ready when the
// alias already names one, or when no Secret Service answers (the store then says so itself).
QCoro::Task<DefaultCollection> ensureDefaultCollection(KeyringPrompt prompt = KeyringPrompt::allowed);

// True when the Secret Service answers and has no keyring at all (no default collection and no
// persistent one): no entry can be kept there yet. Asking shows no prompt and makes nothing.
QCoro::Task<bool> noKeyringYet();

} // namespace qv
