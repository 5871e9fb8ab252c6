#include "printing/print_journal_lines.h"

#include <QList>
#include <QString>

namespace qv::journal {

namespace {

QByteArray encoded(const QString &text) { return text.toUtf8().toPercentEncoding(); }
QString decoded(const QByteArray &field) { return QString::fromUtf8(QByteArray::fromPercentEncoding(field)); }

QByteArray stateWord(State s)
{
    switch (s) {
    case State::sending:
        return "sending";
    case State::printed:
        return "printed";
    case State::held:
        return "held";
    case State::done:
        return "done";
    }
    return "printed";
}

} // namespace

QByteArray lineOf(State state, const PrintJournal::Label &l, qint64 at)
{
    QByteArray line = stateWord(state) + ' ' + QByteArray::number(l.id) + " t" + QByteArray::number(at);
    line += " c" + encoded(l.account.companyId) + ' ' + QByteArray::number(l.account.userId);
    if (state == State::sending || state == State::held) {
        line += " u" + encoded(l.uuid);
        line += " n" + encoded(l.name);
    }
    return line + " .\n";
}

namespace {

// The account in the fields at..at+1 ("cCOMPANY USER"), if they hold one.
std::optional<PrintAccount> accountAt(const QList<QByteArray> &fields, qsizetype at)
{
    if (fields.size() < at + 2 || !fields.at(at).startsWith('c'))
        return std::nullopt;
    bool ok = false;
    const qint64 user = fields.at(at + 1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return PrintAccount{decoded(fields.at(at).mid(1)), user};
}

std::optional<qint64> idIn(const QByteArray &field)
{
    bool ok = false;
    const qint64 id = field.toLongLong(&ok);
    if (!ok || id < 0)
        return std::nullopt;
    return id;
}

} // namespace

std::optional<Parsed> parseLine(const QByteArray &text, bool whole)
{
    const QList<QByteArray> fields = text.trimmed().split(' ');
    const QByteArray first = fields.value(0);
    if (first.isEmpty())
        return std::nullopt;
    Parsed p;
    if (first.at(0) >= '0' && first.at(0) <= '9') {
        // An earlier version's line: a printed label. Its id is read even when the line was
        // cut (a stray id only costs one more report); its account only from the whole line.
        const std::optional<qint64> id = idIn(first);
        if (!id)
            return std::nullopt;
        p.label.id = *id;
        if (whole && fields.size() == 3)
            p.label.account = accountAt(fields, 1).value_or(PrintAccount());
        return p;
    }
    if (first == "sending")
        p.state = State::sending;
    else if (first == "printed")
        p.state = State::printed;
    else if (first == "held")
        p.state = State::held;
    else if (first == "done")
        p.state = State::done;
    else
        return std::nullopt;
    const bool named = p.state == State::sending || p.state == State::held;
    const std::optional<qint64> id = idIn(fields.value(1));
    if (!id)
        return std::nullopt;
    p.label.id = *id;
    qsizetype next = 2;
    if (fields.value(2).startsWith('t')) {
        // This version's line: whole only with all its fields and the closing ".".
        if (fields.size() != (named ? 8 : 6) || fields.last() != ".")
            return std::nullopt;
        const std::optional<qint64> at = idIn(fields.at(2).mid(1));
        if (!at)
            return std::nullopt;
        p.at = at;
        next = 3;
    } else if (!whole || p.state == State::done || fields.size() != (named ? 6 : 4)) {
        return std::nullopt; // the previous version's lines: exactly their fields
    }
    const std::optional<PrintAccount> account = accountAt(fields, next);
    if (!account)
        return std::nullopt;
    p.label.account = *account;
    if (named) {
        const QByteArray &u = fields.at(next + 2);
        const QByteArray &n = fields.at(next + 3);
        if (!u.startsWith('u') || !n.startsWith('n'))
            return std::nullopt;
        p.label.uuid = decoded(u.mid(1));
        p.label.name = decoded(n.mid(1));
    }
    return p;
}

} // namespace qv::journal
