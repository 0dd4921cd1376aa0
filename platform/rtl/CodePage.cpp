/*
 * Converts between one-byte text and UTF-16 with two fixed tables, one per supported code page.
 * Each TCodePage expands its 128-entry upper half into a direct array for decoding and a sorted
 * list for encoding. The public functions choose a page, either by number through PageOrThrow or
 * the process-wide one through CurrentPage, and pass it to Decode or Encode. UTF-8 conversions
 * take the same route with UTF-16 as the middle step. The pages do not change once built, so
 * switching the process code page only replaces one atomic pointer.
 */
#include "platform/rtl/CodePage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

// Upper halves (bytes 0x80..0xFF); 0 marks a byte the code page leaves undefined.
// clang-format off
constexpr char16_t Cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

// clang-format off
constexpr char16_t Cp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
// clang-format on

struct TCodePage {
  unsigned Cp;
  std::array<char16_t, 256> ToWide;
  // Non-ASCII characters sorted by code unit, for the way back.
  std::array<std::pair<char16_t, uint8_t>, 128> FromWide;

  // Taking the table by reference to an array of exactly 128 makes a table of another length a
  // compile error.
  TCodePage(unsigned cp, const char16_t (&high)[128]) : Cp(cp) {
    for (int b = 0; b < 128; ++b) ToWide[b] = static_cast<char16_t>(b);
    for (int b = 128; b < 256; ++b) {
      char16_t w = high[b - 128];
      // For byte 0x98 of 1251, high[0x18] is 0, so the byte gets 0xF000 + 0x98 = 0xF098. Every
      // upper byte thus has a character, and FromWide has no gaps.
      ToWide[b] = w ? w : static_cast<char16_t>(UnmappedByteBase + b);
      FromWide[b - 128] = {ToWide[b], static_cast<uint8_t>(b)};
    }
    // Pairs order by character first, which the binary search in Find relies on.
    std::sort(FromWide.begin(), FromWide.end());
  }

  // Byte for one code unit of the BMP, or -1.
  int Find(char16_t w) const {
    // ASCII is the same in both pages and is not stored in FromWide, so it has to be answered
    // here.
    if (w < 0x80) return w;
    // Paired with byte 0, the key sorts before any entry for w, as stored bytes start at 0x80; the
    // search therefore lands on that entry if there is one. In 1251, 0x0410 finds byte 0xC0; in
    // 866 it finds 0x80.
    auto it = std::lower_bound(FromWide.begin(), FromWide.end(), std::pair<char16_t, uint8_t>{w, 0});
    return it != FromWide.end() && it->first == w ? it->second : -1;
  }
};

const TCodePage Page1251(CP_WIN1251, Cp1251High);
const TCodePage Page866(CP_OEM866, Cp866High);

const TCodePage* FindPage(unsigned cp) {
  switch (cp) {
    case CP_WIN1251: return &Page1251;
    case CP_OEM866: return &Page866;
    default: return nullptr;
  }
}

// Holds only addresses of the static pages above and is never null, so readers need no check and
// no lock.
std::atomic<const TCodePage*> CurrentPage{&Page1251};

// Throws before a caller has used or stored anything, which lets SetAnsiCodePage fail without
// changing the setting.
const TCodePage& PageOrThrow(unsigned cp) {
  const TCodePage* p = FindPage(cp);
  if (!p)
    throw EArgumentException(UnicodeString(u"Code page ") + AsciiToUnicode(std::to_string(cp)) + u" is not supported");
  return *p;
}

// The acquire load pairs with the release store in SetAnsiCodePage. Conversions call this once and
// keep the reference, so one text is never split between two pages.
const TCodePage& Current() { return *CurrentPage.load(std::memory_order_acquire); }

UnicodeString Decode(const TCodePage& p, AnsiStringView s) {
  // Each byte yields exactly one code unit, so lengths and positions match between the two forms.
  UnicodeString out(s.size(), u'\0');
  // Without the cast, bytes from 0x80 up would be negative where char is signed and index before
  // the array.
  for (size_t i = 0; i < s.size(); ++i) out[i] = p.ToWide[static_cast<unsigned char>(s[i])];
  return out;
}

// Calls put(byte) per code point, -1 for one that has no byte; stops early when put returns false.
template <class Put>
void Encode(const TCodePage& p, UnicodeStringView s, Put put) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t w = s[i];
    int b;
    // Only a complete high and low pair is taken as one code point. A lone surrogate, including a
    // high one at the very end, goes to Find, which has no entry for it and returns -1.
    if (w >= 0xD800 && w <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;  // no code page here holds characters beyond the BMP
      b = -1;
    } else {
      b = p.Find(w);
    }
    if (!put(b)) return;
  }
}

AnsiString EncodeLossy(const TCodePage& p, UnicodeStringView s) {
  AnsiString out;
  // An upper bound: a code unit gives at most one byte, and a surrogate pair's two units give a
  // single '?'.
  out.reserve(s.size());
  Encode(p, s, [&](int b) {
    out.push_back(b < 0 ? AnsiDefaultChar : static_cast<AnsiChar>(b));
    return true;
  });
  return out;
}

}  // namespace

bool IsCodePageSupported(unsigned cp) { return FindPage(cp) != nullptr; }

// PageOrThrow runs before the store, so an unsupported number leaves the old page in place.
void SetAnsiCodePage(unsigned cp) { CurrentPage.store(&PageOrThrow(cp), std::memory_order_release); }

unsigned GetAnsiCodePage() { return Current().Cp; }

UnicodeString AnsiToUnicode(AnsiStringView s) { return Decode(Current(), s); }
AnsiString UnicodeToAnsi(UnicodeStringView s) { return EncodeLossy(Current(), s); }
WideChar AnsiCharToWide(AnsiChar c) { return Current().ToWide[static_cast<unsigned char>(c)]; }

UnicodeString AnsiToUnicode(AnsiStringView s, unsigned cp) { return Decode(PageOrThrow(cp), s); }
AnsiString UnicodeToAnsi(UnicodeStringView s, unsigned cp) { return EncodeLossy(PageOrThrow(cp), s); }

bool CanEncodeAnsi(UnicodeStringView s, unsigned cp) {
  bool ok = true;
  // The lambda assigns ok and returns it, so the scan stops at the first character without a byte.
  // An empty text makes no call and stays true. Both arms of the conditional are references, so no
  // table is copied.
  Encode(cp ? PageOrThrow(cp) : Current(), s, [&](int b) { return ok = b >= 0; });
  return ok;
}

AnsiString Utf8ToAnsi(std::string_view s) { return UnicodeToAnsi(Utf8ToUnicode(s)); }
// A byte without a character in the page goes out as its private-use code point, 0x98 as U+F098,
// and Utf8ToAnsi turns that back into the byte as long as the same page is set.
std::string AnsiToUtf8(AnsiStringView s) { return UnicodeToUtf8(AnsiToUnicode(s)); }

}  // namespace qd4
