#pragma once

namespace qv {

// SQL functions the search statements of the read worker use, registered on every connection
// opened after the first call (once per process).
//
// qv_lower_like(pattern, a, b, ...): the same answer as
// "(LOWER(a) LIKE pattern OR LOWER(b) LIKE pattern OR ...)" with this application's LOWER,
// in one call and without copying ASCII values (LIKE already folds ASCII case).
void registerSearchFunctions();

} // namespace qv
