// Text and number helpers of the host: fixed-width fields, field lists,
// section tags, search codes, fuzzy matching, escapes, base 36, rounding.
// Scripts reach most of them under the same names.  Texts are UTF-16,
// positions 1-based; nothing here keeps state.
#pragma once

#include <cstdint>

#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

// The text between the AIndex-th "<Tag>" and the AIndex-th "</Tag>" of Tags,
// tags matched ignoring the case of Latin letters; Value keeps the case of
// Tags.  False (and Value empty) when either tag is missing, AIndex < 1, or
// the closing tag stands before the end of the opening one.
bool GetTagValue(UnicodeStringView Tag, UnicodeStringView Tags, int32_t AIndex, UnicodeString& Value);

// Search code: upper case, without blanks and punctuation, Cyrillic capitals
// that look like Latin ones (and a few more) written as Latin, "O" as "0".
UnicodeString GetSCode(UnicodeStringView str);

// The N-th field (from 1) of S split at WordDelims; empty fields count.
// Empty when N < 1 or beyond the last field.
UnicodeString ExtractWord(int32_t N, UnicodeStringView S, WideChar WordDelims);
// The count of WordDelims in S plus one: an empty text has one field.
int32_t WordCount(UnicodeStringView S, WideChar WordDelims);
int32_t CharCount(WideChar C, UnicodeStringView S);
// N copies of C; empty for N <= 0.
UnicodeString DupeChar(WideChar C, int32_t N);

// True when every character's code is 31 or less (an empty text included).
bool IsEmptyString(UnicodeStringView Str);

// Blanks added on the right (PadR) or the left (PadL) up to n characters; a
// text already n long or longer is returned whole, never cut.
UnicodeString PadR(UnicodeStringView s, int32_t n);
UnicodeString PadL(UnicodeStringView s, int32_t n);

// Fuzzy similarity in percent: the share of substrings of 1 to MaxMatching
// characters of each text that occur (ignoring case) in the other.  The two
// counters are 16-bit and wrap, as stored results expect.
int32_t IndistinctMatching(int32_t MaxMatching, UnicodeStringView strInputMatching, UnicodeStringView strInputStandart);

// Decodes "\uXXXX" (four hexadecimal digits) and "\\"; any other character is
// copied.  A "\u" without four hexadecimal digits raises Exception
// "Неверный код позиции %d" with the backslash's position.
UnicodeString UnescapeToString(UnicodeStringView s);

// Base-36 value: "0".."9" and "A".."Z" (lower-case letters count as capitals;
// characters below "A" count their code minus 48, as stored data expects).
// EConvertError for another character or a value outside 32 bits.
int32_t Convert36to10(UnicodeStringView Str);

// 0 for Null and for values that are neither integers nor Booleans; otherwise
// the value's text as a decimal integer (so a Boolean, whose text is not a
// number, raises EConvertError, as stored scripts have always seen).
int32_t VarToIntDef(const Variant& V);

// Flips bit BitNum of a 16-bit word; other bit numbers change nothing.
void ToggleBit(uint16_t& SetWord, int32_t BitNum);

// AValue rounded half away from zero to ADigit decimals (negative ADigit:
// tens, hundreds, ...).  The step is held in ten-thousandths, so beyond 4
// decimals it is 0 and the division raises EZeroDivide.
double RoundCommon(double AValue, int32_t ADigit);

}  // namespace qd4
