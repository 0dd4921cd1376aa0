// The format-string routine and its argument type.
//
// Format(fmt, {args...}) reads directives of the form
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with type (either case):
//   d  decimal integer; precision = minimum digits
//   u  unsigned decimal (32-bit values seen as unsigned)
//   x  upper-case hex; precision = minimum digits
//   e  scientific, precision = significant digits (default 15), "E+ddd"
//   f  fixed, precision = decimals (default 2)
//   g  shortest of fixed and scientific, precision = significant digits (15)
//   n  fixed with thousand separators, precision = decimals (default 2)
//   m  currency, precision = decimals (default CurrencyDecimals)
//   p  pointer, 16 hex digits
//   s  text; precision = maximum characters
// "%%" writes "%".  Width pads with blanks on the left, or on the right after
// "-".  Index, width and precision may be "*", taken from the next (integer)
// argument; an index moves the argument position, later directives go on
// from there.  A directive whose argument is missing raises EConvertError "No
// argument for format '%s'"; a malformed directive or an argument of the wrong
// kind raises EConvertError "Format '%s' invalid or incompatible with
// argument".  The format text is interpreted here only, never handed to a C
// library routine, so it may come from outside.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TFormatArg {
 public:
  enum TKind { fkInteger, fkInt64, fkUInt64, fkExtended, fkCurrency, fkString, fkChar, fkPointer, fkBoolean };

  // bool -> fkBoolean (accepted by no directive, as on the platform),
  // char16_t -> fkChar, signed types up to 32 bits and unsigned types below
  // 32 bits -> fkInteger, other signed and 32-bit unsigned -> fkInt64,
  // 64-bit unsigned -> fkUInt64.
  template <std::integral T>
  TFormatArg(T v) {
    if constexpr (std::same_as<T, bool>) {
      FKind = fkBoolean;
      FInt = v;
    } else if constexpr (std::same_as<T, char16_t>) {
      FKind = fkChar;
      FInt = v;
    } else if constexpr (std::is_signed_v<T> ? sizeof(T) <= 4 : sizeof(T) < 4) {
      FKind = fkInteger;
      FInt = v;
    } else if constexpr (std::is_signed_v<T> || sizeof(T) <= 4) {
      FKind = fkInt64;
      FInt = static_cast<int64_t>(v);
    } else {
      FKind = fkUInt64;
      FInt = static_cast<int64_t>(static_cast<uint64_t>(v));
    }
  }
  template <std::floating_point T>
  TFormatArg(T v) : FKind(fkExtended), FFloat(v) {}
  TFormatArg(Currency v) : FKind(fkCurrency), FInt(v.Value) {}
  TFormatArg(UnicodeStringView v) : FKind(fkString), FText(v) {}
  TFormatArg(const UnicodeString& v) : FKind(fkString), FText(v) {}
  TFormatArg(const char16_t* v) : FKind(fkString), FText(v ? v : u"") {}
  TFormatArg(const void* v) : FKind(fkPointer), FInt(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v))) {}
  TFormatArg(std::nullptr_t) : FKind(fkPointer) {}
  // Byte strings carry no code page; convert them first.
  TFormatArg(const char*) = delete;

  TKind Kind() const { return FKind; }
  int64_t AsInt64() const { return FInt; }  // integer, char, bool, currency (scaled), pointer
  uint64_t AsUInt64() const { return static_cast<uint64_t>(FInt); }
  Extended AsExtended() const { return FFloat; }
  Currency AsCurrency() const { return Currency{FInt}; }
  const UnicodeString& AsString() const { return FText; }

 private:
  TKind FKind = fkInteger;
  int64_t FInt = 0;
  Extended FFloat = 0;
  UnicodeString FText;
};

UnicodeString Format(UnicodeStringView fmt, std::span<const TFormatArg> args,
                     const TFormatSettings& fs = FormatSettings());
UnicodeString Format(UnicodeStringView fmt, std::initializer_list<TFormatArg> args,
                     const TFormatSettings& fs = FormatSettings());

}  // namespace qd4
