#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

using namespace qd4;

namespace {

AnsiString AllBytes() {
  AnsiString s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Restores the process code page after a test that changes it.
struct CodePageGuard {
  unsigned Saved = GetAnsiCodePage();
  ~CodePageGuard() { SetAnsiCodePage(Saved); }
};

// One byte decoded by ICU's converter, or 0 when ICU has no mapping.
char16_t IcuDecode(const char* name, int b) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << name;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  char in = static_cast<char>(b);
  UChar out[4];
  int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &err);
  ucnv_close(cnv);
  return U_SUCCESS(err) && n == 1 ? out[0] : 0;
}

}  // namespace

TEST(CodePage, DefaultIs1251) { EXPECT_EQ(GetAnsiCodePage(), CP_WIN1251); }

TEST(CodePage, EveryByteRoundTrips) {
  const AnsiString all = AllBytes();
  for (unsigned cp : {CP_WIN1251, CP_OEM866}) {
    UnicodeString w = AnsiToUnicode(all, cp);
    ASSERT_EQ(w.size(), 256u);
    EXPECT_EQ(UnicodeToAnsi(w, cp), all) << cp;
    EXPECT_TRUE(CanEncodeAnsi(w, cp)) << cp;
    // Distinct bytes give distinct characters, or the way back could not work.
    std::u16string sorted = w;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << cp;
  }
  CodePageGuard g;
  SetAnsiCodePage(CP_OEM866);
  EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(all)), all);
}

TEST(CodePage, TablesAgreeWithIcu) {
  for (int b = 0; b < 256; ++b) {
    char16_t w = AnsiToUnicode(AnsiString(1, static_cast<char>(b)), CP_WIN1251)[0];
    if (b == 0x98)  // undefined in 1251: private code point
      EXPECT_EQ(w, UnmappedByteBase + 0x98);
    else EXPECT_EQ(w, IcuDecode("windows-1251", b)) << b;
    // The lower half of 866 is plain ASCII (ICU's IBM table swaps a few controls).
    char16_t o = AnsiToUnicode(AnsiString(1, static_cast<char>(b)), CP_OEM866)[0];
    EXPECT_EQ(o, b < 0x80 ? b : IcuDecode("ibm-866", b)) << b;
  }
}

TEST(CodePage, KnownCharacters) {
  struct {
    const char* utf8;
    unsigned cp;
    const char* ansi;
  } cases[] = {
      {"Привет", CP_WIN1251, "\xCF\xF0\xE8\xE2\xE5\xF2"}, {"Ёё№€", CP_WIN1251, "\xA8\xB8\xB9\x88"},
      {"Привет", CP_OEM866, "\x8F\xE0\xA8\xA2\xA5\xE2"},  {"Ёё№", CP_OEM866, "\xF0\xF1\xFC"},
      {"abc 123\r\n", CP_OEM866, "abc 123\r\n"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(UnicodeToAnsi(U8(c.utf8), c.cp), AnsiString(c.ansi)) << c.utf8;
    EXPECT_EQ(AnsiToUnicode(c.ansi, c.cp), U8(c.utf8)) << c.utf8;
  }
}

TEST(CodePage, UnencodableBecomesQuestionMark) {
  struct {
    UnicodeString in;
    const char* out;
  } cases[] = {
      {u"caf\u00E9", "caf?"},    // no Latin accents in 1251
      {u"a\U0001F600b", "a?b"},  // a surrogate pair is one character
      {u"x\xD800y", "x?y"},      // lone surrogate
      {u"\uF041", "?"},          // private code point of a byte that is defined
      {u"\u2554", "?"},          // box drawing: in 866 only
  };
  for (auto& c : cases) {
    EXPECT_EQ(UnicodeToAnsi(c.in, CP_WIN1251), AnsiString(c.out));
    EXPECT_FALSE(CanEncodeAnsi(c.in, CP_WIN1251));
  }
  EXPECT_EQ(UnicodeToAnsi(u"\u2554", CP_OEM866), AnsiString("\xC9"));
}

TEST(CodePage, ProcessSetting) {
  CodePageGuard g;
  AnsiString b("\xE0");
  EXPECT_EQ(AnsiToUnicode(b), U8("а"));
  EXPECT_EQ(AnsiCharToWide('\xE0'), U8("а")[0]);
  SetAnsiCodePage(CP_OEM866);
  EXPECT_EQ(GetAnsiCodePage(), CP_OEM866);
  EXPECT_EQ(AnsiToUnicode(b), U8("р"));
  EXPECT_EQ(Utf8ToAnsi("Ёж"), AnsiString("\xF0\xA6"));
  EXPECT_EQ(AnsiToUtf8(AnsiString("\xF0\xA6")), "Ёж");

  EXPECT_FALSE(IsCodePageSupported(65001));
  EXPECT_THROW(SetAnsiCodePage(12345), EArgumentException);
  EXPECT_EQ(GetAnsiCodePage(), CP_OEM866);  // unchanged after the failure
  EXPECT_THROW(AnsiToUnicode(b, 0), EArgumentException);
  EXPECT_THROW(UnicodeToAnsi(u"x", 437), EArgumentException);
}

TEST(CodePage, Utf8Conveniences) {
  EXPECT_EQ(Utf8ToAnsi("Счёт №5"), AnsiString("\xD1\xF7\xB8\xF2 \xB9"
                                              "5"));
  EXPECT_EQ(AnsiToUtf8(AnsiString("\xD1\xF7\xB8\xF2")), "Счёт");
  EXPECT_EQ(AnsiToUtf8(AnsiString("\x98")), "\xEF\x82\x98");  // U+F098 survives UTF-8
  EXPECT_EQ(Utf8ToAnsi("\xEF\x82\x98"), AnsiString("\x98"));
}
