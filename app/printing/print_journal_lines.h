#pragma once

#include "printing/print_journal.h"

#include <QByteArray>

#include <optional>

namespace qv::journal {

// The lines of the print journal (see PrintJournal): what each says, written and read.
enum class State { sending, printed, held, done };

struct Parsed
{
    State state = State::printed;
    PrintJournal::Label label;
    std::optional<qint64> at; // none for the lines of earlier versions
};

// The line (with its line feed) saying the label is in state since at (seconds since the epoch).
QByteArray lineOf(State state, const PrintJournal::Label &label, qint64 at);
// One line of the file; nothing unless it is whole. whole: a line feed follows it.
std::optional<Parsed> parseLine(const QByteArray &text, bool whole);

} // namespace qv::journal
