// Case mapping and collation of the engine.  Every engine comparison of texts
// (values, keys, LIKE) and the SQL case functions go through these entry
// points, which answer with the system's one collation module, so indexes,
// SQL and symbol tables agree on order.  The comparison keeps the contract of
// the system string comparison that stored indexes were built with: answers
// 1 less, 2 equal, 3 greater (0 failure).
//
// The locale argument is accepted for callers that pass one; the process
// collation locale decides (SetCollationLocale).  No library is looked up by
// relative name: the bindings are fixed when the engine loads.
#pragma once

#include <cstdint>

#include "platform/rtl/UString.h"

namespace qd4 {

using TLCID = uint32_t;
constexpr TLCID LOCALE_USER_DEFAULT = 0x0400;
constexpr uint32_t NORM_IGNORECASE = 0x00000001;
constexpr uint32_t SORT_STRINGSORT = 0x00001000;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Lengths count characters; -1 means up to the zero terminator.  A length
// beyond the terminator stops at it.
int ZEVCompareStringW(TLCID Locale, uint32_t Flags, const char16_t* S1, int32_t Len1, const char16_t* S2, int32_t Len2);
int ZEVCompareStringA(TLCID Locale, uint32_t Flags, const char* S1, int32_t Len1, const char* S2, int32_t Len2);

// Copies of S with every character upper- or lower-cased by the system's
// rules (not only a to z); the length never changes.
UnicodeString ZEVWideUpperCase(UnicodeStringView S);
UnicodeString ZEVWideLowerCase(UnicodeStringView S);

}  // namespace qd4
