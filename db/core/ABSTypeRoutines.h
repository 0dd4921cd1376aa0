// Small routines many engine layers share: null-flag bits of record buffers,
// unique names for temporary objects, comparison-operator mirroring and
// negation, field-name lists, the fixed SQL date and time text forms, and
// SQL LIKE matching for ANSI and wide texts.
#pragma once

#include <cstdint>

#include "db/core/ABSTypes.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TStrings;

// Bit BitNo mod 8 of byte BitNo div 8, bit 0 the least significant
// (record null flags: a set bit means NULL).  BitNo is not negative.
bool GetBufferBit(int32_t BitNo, const void* Buffer);
void SetBufferBit(bool Value, int32_t BitNo, void* Buffer);

// Prefix followed by a new GUID in its braced 38-character upper-case form.
UnicodeString GenerateUniqueName(UnicodeStringView Prefix);

// The operator that holds once the operands are swapped / its negation;
// doUNDEFINED for anything but the six comparisons.
TABSDataOperator MirrorComparisonOperator(TABSDataOperator Op);
TABSDataOperator NegateComparisonOperator(TABSDataOperator Op);

// List := the ";"-separated pieces of Text, each trimmed (blanks and control
// characters) with ASCII letters upper-cased.  Empty pieces between two ";"
// are kept; a final ";" adds nothing; an empty Text gives an empty list.
void FieldNamesToList(TStrings& List, UnicodeStringView Text);
// The trimmed piece from Pos (0-based) up to the next ";" or the end; Pos
// moves behind the ";" when there is one, else to the end.
void ExtractNextName(UnicodeStringView Text, size_t& Pos, UnicodeString& Name);

// Digits from Pos on up to the first non-digit (or the end); Pos moves past
// that ending character (one past the end when the text ended).  True when
// exactly Count digits were read.
bool ReadDigitGroup(UnicodeStringView S, int Count, uint16_t& Value, size_t& Pos);
// YYYY-MM-DD, HH:NN:SS and YYYY-MM-DD HH:NN:SS, any one non-digit separating
// the groups, at most one character after the last group.  False when the
// text does not have the form; a form that names no real date or time (the
// 30th of February) raises EConvertError.
bool TryParseSQLDate(UnicodeStringView S, TDateTime& Value);
bool TryParseSQLTime(UnicodeStringView S, TDateTime& Value);
bool TryParseSQLDateTime(UnicodeStringView S, TDateTime& Value);

// SQL LIKE: "%" any run of characters (a pattern rest of only "%" also
// matches an empty rest), "_" one character, EscapeChar (with UseEscape) takes
// the next pattern character literally.  Characters compare by the system
// collation, case-insensitively on request.  Texts are zero-terminated.
bool MatchLikeAnsi(const char* Text, const char* Pattern, bool UseEscape, bool CaseInsensitive, char EscapeChar);
bool MatchLikeWide(const char16_t* Text, const char16_t* Pattern, bool UseEscape, bool CaseInsensitive,
                   char16_t EscapeChar);

}  // namespace qd4
