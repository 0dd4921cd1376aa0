// The format settings: separators, date and time formats, names and currency
// layout that every text conversion of the system reads.
//
// One process-wide record, taken at its first use from the locale that
// FormatLocaleName answers: the setting QD4_LOCALE (an ICU or POSIX locale
// name: "ru-RU", "en_US", "C"), else the user's locale as ICU reads it from
// the environment (LC_ALL, LC_MESSAGES, LANG).  Conversions take an optional
// settings argument; without it they read the process record.  The record is
// replaced only as a whole or field by field from the thread that owns the
// settings (start-up, scripts changing a separator); code that needs other
// settings for one call (a "." parse) passes its own copy instead of writing
// into the shared one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/rtl/UString.h"

namespace qd4 {

struct TFormatSettings {
  WideChar DecimalSeparator = u',';
  WideChar ThousandSeparator = u'\u00A0';
  WideChar DateSeparator = u'.';
  WideChar TimeSeparator = u':';
  WideChar ListSeparator = u';';

  // CurrencyFormat 0..3: "$1", "1$", "$ 1", "1 $".
  // NegCurrFormat 0..15: "($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$",
  // "1$-", "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)".
  UnicodeString CurrencyString;
  uint8_t CurrencyFormat = 3;
  uint8_t NegCurrFormat = 8;
  uint8_t CurrencyDecimals = 2;

  UnicodeString ShortDateFormat;
  UnicodeString LongDateFormat;
  UnicodeString ShortTimeFormat;
  UnicodeString LongTimeFormat;
  UnicodeString TimeAMString;
  UnicodeString TimePMString;
  // Two-digit years read by StrToDate fall within this many years before the
  // current year and (100 - this) after it; 0 means "the current century".
  int TwoDigitYearCenturyWindow = 50;

  // Month names are indexed 0 = January, day names 0 = Sunday.
  std::array<UnicodeString, 12> ShortMonthNames;
  std::array<UnicodeString, 12> LongMonthNames;
  // The forms used after a day number ("15 декабря"); equal to
  // LongMonthNames in languages without a genitive.
  std::array<UnicodeString, 12> GenitiveMonthNames;
  std::array<UnicodeString, 7> ShortDayNames;
  std::array<UnicodeString, 7> LongDayNames;

  // The system's own Russian settings, which every Russian locale gives.
  static TFormatSettings Russian();
  // The settings of a locale ("ru-RU", "de_DE", an optional ".encoding"
  // ignored): Russian() for the Russian language, Invariant() for "C" and
  // "POSIX", ICU's data for any other; a locale ICU has no data for gives its
  // default locale's.
  static TFormatSettings FromLocale(const std::string& name);
  // Culture-neutral settings: "." decimals, "," thousands, "MM/dd/yyyy",
  // "HH:mm:ss", English names.  For machine-readable text.
  static TFormatSettings Invariant();
};

// The locale the process record is taken from: QD4_LOCALE when it is set and
// not empty, else the user's locale (ICU's default, "en_US_POSIX" when the
// environment names none).
std::string FormatLocaleName();

// The process-wide record.
const TFormatSettings& FormatSettings();
// Changes the process-wide record; the reference stays valid for the life of
// the process.  Not synchronised with conversions running on other threads.
TFormatSettings& MutableFormatSettings();
void SetFormatSettings(const TFormatSettings& fs);

// Replaces the process-wide record for the life of the pin and restores the
// previous one afterwards (tests, exports that need "." decimals).
class TFormatSettingsPin {
 public:
  explicit TFormatSettingsPin(const TFormatSettings& fs);
  // Pins a copy of the current settings with the given decimal separator.
  explicit TFormatSettingsPin(WideChar decimalSeparator);
  ~TFormatSettingsPin();
  TFormatSettingsPin(const TFormatSettingsPin&) = delete;
  TFormatSettingsPin& operator=(const TFormatSettingsPin&) = delete;

 private:
  TFormatSettings FSaved;
};

}  // namespace qd4
