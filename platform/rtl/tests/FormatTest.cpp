/*
 * Tables of format strings, arguments and expected text drive Format, first with directives that
 * succeed, then with ones that must raise EConvertError with an exact message. A last table checks
 * which kind a C++ type becomes as a TFormatArg, because the kind decides which directives accept
 * it. The table calls pass their settings; the few calls without settings use the process's own,
 * which must have a decimal comma.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace qd4;

namespace {

// Passed explicitly so that these results don't hang on the locale of the process.
const TFormatSettings kRu = TFormatSettings::Russian();
const TFormatSettings kDot = TFormatSettings::Invariant();

}  // namespace

// Halves round away from zero on the decimal value: 2.5 gives 3, and 2.675 gives 2,68 although its
// binary form lies slightly below. An integer's precision counts digits without the sign, so -5
// under "%.3d" is -005. Under "%x" the argument's width counts: -1 gives 8 digits as an int and 16
// as an int64_t. Currency{15000} holds ten-thousandths, hence 1,50.
TEST(Format, DirectiveTable) {
  struct {
    const char16_t* fmt;
    // A star takes its number from the list before the value, so {4, 7} is width 4, value 7. An
    // index moves the position: after "%1:s" a plain "%s" takes argument 2, giving "b c".
    std::vector<TFormatArg> args;
    const char* ru;
  } cases[] = {
      {u"%d", {5}, "5"},
      {u"%D", {5}, "5"},
      {u"%5d", {42}, "   42"},
      {u"%-5d|", {42}, "42   |"},
      {u"%.3d", {-5}, "-005"},
      {u"%d", {int64_t{3000000000}}, "3000000000"},
      {u"%d", {~uint64_t{0}}, "18446744073709551615"},
      {u"%u", {-1}, "4294967295"},
      {u"%x", {255}, "FF"},
      {u"%.4x", {255}, "00FF"},
      {u"%x", {-1}, "FFFFFFFF"},
      {u"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {u"%s", {u"abc"}, "abc"},
      {u"%s", {UnicodeString(U8("текст"))}, "текст"},
      {u"%.2s", {u"abc"}, "ab"},
      {u"%5s", {u"ab"}, "   ab"},
      {u"%s", {u'x'}, "x"},
      {u"%f", {1.5}, "1,50"},
      {u"%.3f", {2.0 / 3}, "0,667"},
      {u"%.0f", {2.5}, "3"},
      {u"%.2f", {2.675}, "2,68"},
      {u"%f", {Currency{15000}}, "1,50"},
      {u"%e", {1.5}, "1,50000000000000E+000"},
      {u"%.3e", {-1234.5}, "-1,23E+003"},
      {u"%g", {1.5}, "1,5"},
      {u"%g", {1e20}, "1E20"},
      {u"%.3g", {1234.5}, "1,23E3"},
      {u"%n", {1234567.891}, "1\u00A0234\u00A0567,89"},
      {u"%.0n", {-1234.5}, "-1\u00A0235"},
      {u"%m", {1234.5}, "1\u00A0234,50 ₽"},
      {u"%m", {Currency{-12355}}, "-1,24 ₽"},
      {u"%p", {nullptr}, "0000000000000000"},
      {u"%1:s %0:s", {u"a", u"b"}, "b a"},
      {u"%1:s %s", {u"a", u"b", u"c"}, "b c"},
      {u"%*d", {4, 7}, "   7"},
      {u"%-*s|", {3, u"a"}, "a  |"},
      {u"%.*f", {1, 2.25}, "2,3"},
      {u"100%%", {}, "100%"},
      {u"%d-%s", {5, u"x"}, "5-x"},
      {u"", {}, ""},
  };
  for (auto& c : cases) {
    UnicodeString expected = U8(c.ru);
    EXPECT_EQ(Format(c.fmt, std::span<const TFormatArg>(c.args), kRu), expected) << UnicodeToUtf8(c.fmt);
  }
  EXPECT_EQ(Format(u"%.2f|%n", {1.5, 1234.5}, kDot), u"1.50|1,234.50");
  {
    // The pin replaces the decimal separator for calls without settings until the block ends; the
    // same call after it must give a comma again.
    TFormatSettingsPin pin(u'.');
    EXPECT_EQ(Format(u"%.1f", {0.25}), u"0.3");
  }
  EXPECT_EQ(Format(u"%.1f", {0.25}), u"0,3");
}

TEST(Format, BadFormatsAndArgumentsRaise) {
  // The message quotes the whole format string, not the failing directive. Kinds are not
  // converted: 5 is refused by "%f" and true by "%d". A huge width raises instead of padding, and
  // running out of arguments has its own message.
  struct {
    const char16_t* fmt;
    std::vector<TFormatArg> args;
    const char16_t* message;
  } cases[] = {
      {u"%d", {1.5}, u"Format '%d' invalid or incompatible with argument"},
      {u"%f", {5}, u"Format '%f' invalid or incompatible with argument"},
      {u"%s", {5}, u"Format '%s' invalid or incompatible with argument"},
      {u"%d", {u"x"}, u"Format '%d' invalid or incompatible with argument"},
      {u"%d", {true}, u"Format '%d' invalid or incompatible with argument"},
      {u"%p", {5}, u"Format '%p' invalid or incompatible with argument"},
      {u"%z", {5}, u"Format '%z' invalid or incompatible with argument"},
      {u"abc %", {}, u"Format 'abc %' invalid or incompatible with argument"},
      {u"%5", {5}, u"Format '%5' invalid or incompatible with argument"},
      {u"%*d", {1.5, 5}, u"Format '%*d' invalid or incompatible with argument"},
      {u"%99999999d", {1}, u"Format '%99999999d' invalid or incompatible with argument"},
      {u"%d %d", {5}, u"No argument for format '%d %d'"},
      {u"%3:d", {1}, u"No argument for format '%3:d'"},
      {u"%s%s%s%s", {}, u"No argument for format '%s%s%s%s'"},
  };
  for (auto& c : cases) {
    try {
      Format(c.fmt, std::span<const TFormatArg>(c.args), kRu);
      ADD_FAILURE() << UnicodeToUtf8(c.fmt);
    } catch (const EConvertError& e) {
      // An exception of another type is not caught here and so fails the test.
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Format, ArgumentKinds) {
  struct {
    // Pins which converting constructor a type picks. 1u becomes fkInt64 because a 32-bit signed
    // integer can't hold all its values, and true must not slip in as an integer.
    TFormatArg arg;
    TFormatArg::TKind kind;
  } cases[] = {
      {int8_t{1}, TFormatArg::fkInteger},
      {uint16_t{1}, TFormatArg::fkInteger},
      {1, TFormatArg::fkInteger},
      {1u, TFormatArg::fkInt64},
      {int64_t{1}, TFormatArg::fkInt64},
      {uint64_t{1}, TFormatArg::fkUInt64},
      {1.0f, TFormatArg::fkExtended},
      {Extended{1}, TFormatArg::fkExtended},
      {Currency{1}, TFormatArg::fkCurrency},
      {u'a', TFormatArg::fkChar},
      {true, TFormatArg::fkBoolean},
      {u"s", TFormatArg::fkString},
      {static_cast<const void*>(&cases), TFormatArg::fkPointer},
  };
  for (auto& c : cases) EXPECT_EQ(c.arg.Kind(), c.kind);
  // 4000000000 is above 2147483647 and still prints whole, as it travels as fkInt64.
  EXPECT_EQ(Format(u"%u", {4000000000u}, kRu), u"4000000000");
  // A null string pointer formats as empty text. The cast picks the string constructor; a bare
  // nullptr is a pointer argument, as in the "%p" row.
  EXPECT_EQ(Format(u"%s", {static_cast<const char16_t*>(nullptr)}, kRu), u"");
}
