#pragma once

namespace qv {

// SQLCipher's own log, as it reaches standard error. Where memory may not be locked past a
// limit (RLIMIT_MEMLOCK, without CAP_IPC_LOCK), SQLCipher's memory security writes one line
// for every allocation its lock refuses, hundreds of thousands in a first synchronisation; the
// heap says so once instead (LockedHeap). There, install() routes SQLCipher's log through a
// pipe read by a thread of its own, which writes every other line to standard error as it
// came and leaves out only those "sqlcipher_mlock: mlock(...)" lines. Elsewhere it does
// nothing and SQLCipher writes to standard error itself.
namespace CipherLog {

// Once, when SQLite is set up (SqliteConnection::prepareLibrary).
void install();
// Whether the log goes through the filter.
bool isFiltered();
// Lines left out so far.
long long droppedLines();

} // namespace CipherLog

} // namespace qv
