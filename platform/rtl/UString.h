// Text types of the whole system.
//
// UnicodeString is the text type inside the system (UTF-16; positions and
// lengths count code units).  AnsiString holds bytes in the process ANSI code
// page (see CodePage.h); it is used only where one byte per character is
// stored or sent.  Text to and from the operating system is UTF-8 std::string.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace qd4 {

using UnicodeString = std::u16string;
using UnicodeStringView = std::u16string_view;
using WideChar = char16_t;

// Bytes in the ANSI code page.  A distinct type from std::string (which carries
// UTF-8) so the two cannot be mixed up silently.
using AnsiChar = char;
struct AnsiCharTraits : std::char_traits<char> {};
using AnsiString = std::basic_string<char, AnsiCharTraits>;
using AnsiStringView = std::basic_string_view<char, AnsiCharTraits>;

// UTF-8 <-> UTF-16.  Malformed UTF-8 sequences and unpaired surrogates become
// U+FFFD; neither direction throws.
UnicodeString Utf8ToUnicode(std::string_view s);
std::string UnicodeToUtf8(UnicodeStringView s);

// Short spelling for tests and messages: U8("текст") gives a UnicodeString.
inline UnicodeString U8(std::string_view s) { return Utf8ToUnicode(s); }

// Whether a and b hold the same code units, compared as memory: the
// character-wise compare of == costs several times as much on hot paths.
inline bool SameCodeUnits(UnicodeStringView a, UnicodeStringView b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// ASCII-only helpers that need no locale.
UnicodeString AsciiToUnicode(std::string_view s);

}  // namespace qd4
