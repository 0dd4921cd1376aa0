/*
 * Checks the conversion of bytes to text formats and back, and the registry that finds a format by
 * number. EncodeToFormat and DecodeFromFormat look a format up and run it, with -1 standing for
 * the default, Base64. The registry is shared by the whole program, so the test that replaces an
 * entry puts the former one back.
 */
#include <gtest/gtest.h>

#include <random>

#include "db/core/ABSStringFormats.h"

namespace qd4 {
namespace {

AnsiString A(const char* s) { return AnsiString(s); }

TEST(ABSStringFormats, Base64MatchesRfc4648) {
  struct Case {
    const char* plain;
    const char* text;
  };
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    // Encoding uses the default number and decoding uses 4196, so the pair agrees only if both
    // lead to the same format. One leftover byte gives two characters and "==", two give three and
    // "=".
    EXPECT_EQ(EncodeToFormat(A(c.plain), -1), A(c.text)) << c.plain;
    EXPECT_EQ(DecodeFromFormat(A(c.text), 4196), A(c.plain)) << c.text;
  }
  EXPECT_EQ(DecodeFromFormat(A("Zm8"), 4196), A("fo"));  // missing "=" decodes alike
  EXPECT_EQ(DecodeFromFormat(A("Zg"), 4196), A("f"));
}

TEST(ABSStringFormats, Base64RoundTripsAllBytes) {
  std::mt19937 rng(3);
  // Lengths 0 to 39 cover each remainder modulo 3, and with it each form of padding.
  for (size_t n = 0; n < 40; ++n) {
    AnsiString s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
    AnsiString t = TStringFormat_MIME64.StrTo(s.data(), static_cast<int>(s.size()));
    // Every started group of 3 bytes takes 4 characters: for n = 4, (4 + 2) / 3 = 2 groups make 8
    // characters.
    EXPECT_EQ(t.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(TStringFormat_MIME64.ToStr(t.data(), static_cast<int>(t.size())), s);
  }
}

TEST(ABSStringFormats, RegistryAndErrors) {
  // Format 0 turns any input here into an empty string without an error, while format 1 passes the
  // bytes through unchanged.
  EXPECT_EQ(EncodeToFormat(A("abc"), 0), A(""));
  EXPECT_EQ(EncodeToFormat(A("abc"), 1), A("abc"));
  EXPECT_EQ(DecodeFromFormat(A("abc"), 1), A("abc"));
  EXPECT_EQ(EncodeToFormat("abc\0def", -1, 1), A("abc"));  // negative length: up to the zero byte
  try {
    EncodeToFormat(A("abc"), 99);
    FAIL();
  } catch (const EStringFormat& e) {
    EXPECT_EQ(e.Message(), u"String Format \"99\" not exists.");
  }
  try {
    // Line breaks inside the text are refused, not skipped, so wrapped Base64 must be joined
    // before it is decoded.
    DecodeFromFormat(A("Zm9v\r\nYmFy"), 4196);
    FAIL();
  } catch (const EStringFormat& e) {
    EXPECT_EQ(e.Message(), u"Input is not an valid MIME Base 64 Format.");
  }
  EXPECT_EQ(FindStringFormat(-1), &TStringFormat_MIME64);
  // Looking up an unknown number gives null, and only encoding or decoding with it raises an
  // exception. A caller of FindStringFormat must check the result.
  EXPECT_EQ(FindStringFormat(12345), nullptr);
}

TEST(ABSStringFormats, FormatsWithoutAlphabetRefuseData) {
  struct Case {
    const TStringFormatClass* cls;
    const char16_t* msg;
    int number;
  };
  const Case cases[] = {{&TStringFormat_HEX, u"Not Implemented 2", 16},
                        {&TStringFormat_HEXL, u"Not implemented 3", 1016},
                        {&TStringFormat_UU, u"Not implemented 5", 21845},
                        {&TStringFormat_XX, u"Not implemented 6", 22616}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.cls->Format(), c.number);
    // Empty input is answered with an empty string before the refusal, so only real data raises.
    EXPECT_EQ(c.cls->StrTo("", 0), A(""));
    try {
      c.cls->StrTo("ab", 2);
      FAIL() << c.number;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.msg);
    }
  }
}

TEST(ABSStringFormats, RegisteringSameNumberReplacesInPlace) {
  // The registry keeps the address of this object, as the lookup below returns the same pointer.
  // It is static so that it can't vanish while registered.
  static const TStringFormatClass Upper{"TStringFormat_Upper",
                                        &TStringFormat,
                                        [](const void* v, int n) { return AnsiString(static_cast<const char*>(v), n); },
                                        [](const void* v, int n) {
                                          AnsiString s(static_cast<const char*>(v), n);
                                          for (auto& c : s)
                                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                                          return s;
                                        },
                                        [] { return AnsiString("Upper"); },
                                        [] { return 16; },
                                        [](const void*, int, bool) { return true; },
                                        nullptr};
  // 16 is already the number of the HEX format. The later registration takes its place and doesn't
  // raise a duplicate error.
  RegisterStringFormats({&Upper});
  EXPECT_EQ(FindStringFormat(16), &Upper);
  EXPECT_EQ(EncodeToFormat(A("abc"), 16), A("ABC"));
  // Restores the shared entry. Without this, later tests in the same process would find Upper
  // under 16.
  RegisterStringFormats({&TStringFormat_HEX});
  EXPECT_EQ(FindStringFormat(16), &TStringFormat_HEX);
}

}  // namespace
}  // namespace qd4
