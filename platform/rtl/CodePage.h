// ANSI code pages: one-byte text (AnsiString) <-> UTF-16 (UnicodeString).
//
// The process has one ANSI code page, Windows-1251 unless SetAnsiCodePage
// chose another.  Conversions use fixed tables and never throw:
//  - every byte value has a UTF-16 form; a byte the code page leaves
//    undefined (0x98 in 1251) becomes the private-use code point
//    UnmappedByteBase + byte, which converts back to that byte, so binary
//    data carried in strings survives AnsiString -> UnicodeString -> AnsiString;
//  - a character the code page cannot hold becomes '?' (one per code point,
//    a surrogate pair counts as one).
// Bytes 0x00..0x7F are ASCII in every supported code page.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/UString.h"

namespace qd4 {

inline constexpr unsigned CP_WIN1251 = 1251;  // Cyrillic (Windows), the default
inline constexpr unsigned CP_OEM866 = 866;    // Cyrillic (DOS/OEM)

// Private-use block that carries the bytes a code page does not define.
inline constexpr WideChar UnmappedByteBase = 0xF000;

// Character written for text the code page cannot hold.
inline constexpr AnsiChar AnsiDefaultChar = '?';

bool IsCodePageSupported(unsigned cp);

// The process-wide ANSI code page.  SetAnsiCodePage raises EArgumentException
// for a code page that is not supported and then leaves the setting as it was.
// Safe to call from any thread; conversions already running finish with the
// table they started with.
void SetAnsiCodePage(unsigned cp);
unsigned GetAnsiCodePage();

// In the process ANSI code page.
UnicodeString AnsiToUnicode(AnsiStringView s);
AnsiString UnicodeToAnsi(UnicodeStringView s);
WideChar AnsiCharToWide(AnsiChar c);

// In an explicit code page (EArgumentException when it is not supported).
UnicodeString AnsiToUnicode(AnsiStringView s, unsigned cp);
AnsiString UnicodeToAnsi(UnicodeStringView s, unsigned cp);

// Lossless test: true when every character of s has a byte in code page cp
// (the process code page when cp is 0).
bool CanEncodeAnsi(UnicodeStringView s, unsigned cp = 0);

// UTF-8 (operating-system text) <-> process ANSI code page.
AnsiString Utf8ToAnsi(std::string_view s);
std::string AnsiToUtf8(AnsiStringView s);

// Views between AnsiString and std::string of the same bytes (no conversion),
// for handing ANSI bytes to byte-oriented code such as streams and sockets.
inline std::string_view AnsiBytes(AnsiStringView s) { return {s.data(), s.size()}; }
inline AnsiString AnsiFromBytes(std::string_view s) { return AnsiString(s.data(), s.size()); }

}  // namespace qd4
