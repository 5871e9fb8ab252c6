#pragma once

// Included ahead of every test source (see tests/CMakeLists.txt). The QTRY_* forms without a
// limit wait 5 s, which a sanitizer build on two busy cores can spend on one round trip to the
// sample platform, cupsd, the keyring or the encrypted copy. Here they wait up to 30 s: a wait
// that holds ends as soon as its state is reached, so only a failure takes longer to report.
#include <QtTest/qtestcase.h>

#define QV_TRY_DEFAULT_MS 30000

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, QV_TRY_DEFAULT_MS)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, QV_TRY_DEFAULT_MS)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, QV_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, QV_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, QV_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, QV_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, QV_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, QV_TRY_DEFAULT_MS)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, QV_TRY_DEFAULT_MS)
