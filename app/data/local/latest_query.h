#pragma once

#include <QtGlobal>

namespace qv {

// Drops stale answers of queries that overlap: take a ticket before a query, and apply its
// answer only while the ticket is still the newest.
//
//   const quint64 ticket = m_latest.next();
//   const PartsSearchResult r = co_await PartsRepo::search(q);
//   if (!m_latest.isCurrent(ticket)) co_return; // a newer query was started meanwhile
class LatestQuery
{
public:
    quint64 next() { return ++m_last; }
    bool isCurrent(quint64 ticket) const { return ticket == m_last; }

private:
    quint64 m_last = 0;
};

} // namespace qv
