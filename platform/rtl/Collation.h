// Case mapping and comparison of text: the one place that decides order and
// case for the whole system (symbol tables, SQL, string indexes).
//
// Locale-aware ("Ansi..." names, as the platform calls them): ICU collation of
// the collation locale, "ru" unless SetCollationLocale chose another.
//  - AnsiCompareStr: case-sensitive; lower case sorts before upper case;
//    punctuation and blanks count (they are not skipped).  Texts equal to the
//    collator but not identical (ignorable characters) are ordered by code
//    units, so the result is 0 only for identical texts.
//  - AnsiCompareText: ignores case only (accents count, "е" and "ё" differ).
//    The result is 0 only when both texts are equal to the collator and
//    their AnsiUpperCase forms are identical, so AnsiUpperCase is a sound
//    hash key for AnsiSameText: texts that are the same share one key.
//  - AnsiUpperCase / AnsiLowerCase: simple (one-to-one) Unicode case mapping,
//    so the length never changes; characters without a case stay as they are.
// Results of comparisons are only signed: < 0, 0, > 0.
// ASCII-only input takes a table-driven path with the same results.
//
// AnsiString overloads read and write the process ANSI code page (CodePage.h);
// a character whose other case has no byte in the code page stays unchanged.
//
// ASCII-only ("UpperCase", "CompareStr", ...): only 'a'..'z' / 'A'..'Z' change
// case; comparison is by code unit (or byte), after ASCII upper-casing for the
// "Text" forms.  No locale, no ICU.
//
// All functions are thread-safe; each thread keeps its own collators.
#pragma once

#include <string>

#include "platform/rtl/UString.h"

namespace qd4 {

// The collation locale as an ICU locale id ("ru", "en_US", ...).  An id ICU
// does not know raises EArgumentException and keeps the current locale.
void SetCollationLocale(const std::string& locale);
std::string GetCollationLocale();

int AnsiCompareStr(UnicodeStringView a, UnicodeStringView b);
int AnsiCompareText(UnicodeStringView a, UnicodeStringView b);
bool AnsiSameStr(UnicodeStringView a, UnicodeStringView b);
bool AnsiSameText(UnicodeStringView a, UnicodeStringView b);
UnicodeString AnsiUpperCase(UnicodeStringView s);
UnicodeString AnsiLowerCase(UnicodeStringView s);
WideChar AnsiUpperChar(WideChar c);  // a lone surrogate stays as it is
WideChar AnsiLowerChar(WideChar c);

int AnsiCompareStr(AnsiStringView a, AnsiStringView b);
int AnsiCompareText(AnsiStringView a, AnsiStringView b);
bool AnsiSameStr(AnsiStringView a, AnsiStringView b);
bool AnsiSameText(AnsiStringView a, AnsiStringView b);
AnsiString AnsiUpperCase(AnsiStringView s);
AnsiString AnsiLowerCase(AnsiStringView s);
AnsiChar AnsiUpperChar(AnsiChar c);
AnsiChar AnsiLowerChar(AnsiChar c);

UnicodeString UpperCase(UnicodeStringView s);
UnicodeString LowerCase(UnicodeStringView s);
int CompareStr(UnicodeStringView a, UnicodeStringView b);
int CompareText(UnicodeStringView a, UnicodeStringView b);
bool SameText(UnicodeStringView a, UnicodeStringView b);

AnsiString UpperCase(AnsiStringView s);
AnsiString LowerCase(AnsiStringView s);
int CompareStr(AnsiStringView a, AnsiStringView b);
int CompareText(AnsiStringView a, AnsiStringView b);
bool SameText(AnsiStringView a, AnsiStringView b);

}  // namespace qd4
