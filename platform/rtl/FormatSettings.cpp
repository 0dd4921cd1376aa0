/*
 * Fills a settings record from a locale name and keeps the process-wide copy. FromLocale uses
 * built-in tables for Russian and for C or POSIX; for other languages it starts from the invariant
 * table and lays ICU's symbols, patterns and names over it. Date patterns pass through Picture and
 * the currency pattern through CurrencyLayout, because the settings use a different notation from
 * ICU's. Process owns the shared record, and the accessors, the setter and the pins work on that
 * same object, so a change through one is seen through the others.
 */
#include "platform/rtl/FormatSettings.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace qd4 {

namespace {

// N comes from the braced list, so a month list with eleven names would not compile when assigned
// to a twelve-element field.
template <size_t N>
std::array<UnicodeString, N> Names(const char* const (&utf8)[N]) {
  std::array<UnicodeString, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = U8(utf8[i]);
  return out;
}

TFormatSettings& Process() {
  // The initialiser runs once, on the first call, even when several threads arrive together. A
  // later change of QD4_LOCALE has no effect on the record.
  static TFormatSettings fs = TFormatSettings::FromLocale(FormatLocaleName());
  return fs;
}

// ---- reading a locale's settings from ICU ----

struct TCloseNumber {
  void operator()(UNumberFormat* f) const { unum_close(f); }
};
struct TCloseDate {
  void operator()(UDateFormat* f) const { udat_close(f); }
};
using TNumberFormat = std::unique_ptr<UNumberFormat, TCloseNumber>;
using TDateFormat = std::unique_ptr<UDateFormat, TCloseDate>;

// ICU's answer through a buffer of the usual size, "" on failure.
template <class F>
UnicodeString Text(F&& read) {
  UChar buf[256];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = read(buf, int32_t(std::size(buf)), &err);
  // An answer of exactly 256 units comes back unterminated with a mere warning, which U_FAILURE
  // lets pass, so the copy is bounded by n and not by a terminator.
  if (U_FAILURE(err) || n <= 0 || n > int32_t(std::size(buf))) return UnicodeString();
  return UnicodeString(reinterpret_cast<const char16_t*>(buf), size_t(n));
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F'; }

// An ICU date pattern in the picture letters of FormatDateTime.  With sep,
// the first ASCII mark between two fields is the pattern's separator: it is
// recorded in sep and written as sepToken ("/" or ":"), the picture letter of
// the settings' separator.
UnicodeString Picture(const UnicodeString& p, char16_t* sep = nullptr, char16_t sepToken = 0) {
  // Text between fields gathers in literal and is written only when the next kept field, a
  // separator or the end is reached. With sep given, "dd.MM.y" becomes "dd/mm/yyyy" and records
  // ".".
  UnicodeString out, literal;
  bool sepFound = false, field = false;
  auto flush = [&] {
    if (literal.empty()) return;
    // Our picture would read letters and separators in it: quote them.
    const bool plain = std::all_of(literal.begin(), literal.end(), [](char16_t c) {
      return !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'/' || c == u':' || c == u'\'' ||
               c == u'"');
    });
    if (plain) out += literal;
    else if (literal.find(u'"') == UnicodeString::npos) out += u'"' + literal + u'"';
    else out += u'\'' + literal + u'\'';
    literal.clear();
  };
  for (size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'\'') {
      // 'text', '' for a quote.
      size_t j = i + 1;
      // A doubled quote outside quoted text stands for one apostrophe and opens nothing.
      if (j < p.size() && p[j] == u'\'') {
        literal += u'\'';
        i = j + 1;
        continue;
      }
      for (; j < p.size(); ++j) {
        if (p[j] != u'\'') {
          literal += p[j];
        } else if (j + 1 < p.size() && p[j + 1] == u'\'') {
          literal += u'\'';
          ++j;
        } else {
          break;
        }
      }
      // If the closing quote is missing, j stops at p.size() and i lands one past it, which still
      // ends the loop.
      i = j + 1;
      continue;
    }
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
      // Requiring a field first keeps a leading mark from being taken as the separator; blanks and
      // non-ASCII marks stay literal text.
      if (sep && field && !sepFound && c > u' ' && c < 0x80) {
        *sep = c;
        sepFound = true;
      }
      // sep is dereferenced only once sepFound is set, which cannot happen with a null sep. The
      // pending text is flushed first to keep its place, and the token goes out unquoted so that
      // it stays a picture letter.
      if (sepFound && c == *sep) {
        flush();
        out += sepToken;
      } else {
        literal += c;
      }
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    i += n;
    UnicodeString piece;
    switch (c) {
      case u'd': piece = n == 1 ? u"d" : u"dd"; break;
      case u'M':
      // Five letters, ICU's narrow form, fall back to the short name like three.
      case u'L': piece = n == 1 ? u"m" : n == 2 ? u"mm" : n == 4 ? u"mmmm" : u"mmm"; break;
      case u'y':
      case u'Y':
      // Only a run of exactly two gives a two-digit year; ICU's single "y" means the full year and
      // so becomes "yyyy".
      case u'u': piece = n == 2 ? u"yy" : u"yyyy"; break;
      case u'E': piece = n >= 4 ? u"dddd" : u"ddd"; break;
      case u'c':
      case u'e':
        // One or two letters mean a weekday number, which has no picture here, so piece stays
        // empty and the field is dropped.
        if (n >= 3) piece = n >= 4 ? u"dddd" : u"ddd";
        break;
      case u'H':
      case u'k':
      case u'h':
      // ICU's 12-hour and 24-hour letters all end up as "h"; the "ampm" made from the day-period
      // field is what still marks a 12-hour clock.
      case u'K': piece = n == 1 ? u"h" : u"hh"; break;
      // Minutes become "n" because "m" is already the month in the picture.
      case u'm': piece = n == 1 ? u"n" : u"nn"; break;
      case u's': piece = n == 1 ? u"s" : u"ss"; break;
      case u'S': piece = n == 1 ? u"z" : u"zzz"; break;
      case u'a':
      case u'b':
      case u'B': piece = u"ampm"; break;
      default: break;  // eras, zones, quarters, weeks: not in the settings' formats
    }
    // A dropped field leaves literal unflushed, so the text on both sides of it joins up. In
    // "h:mm:ss z" the blank before the zone is written by the final flush and then trimmed.
    if (piece.empty()) continue;
    flush();
    out += piece;
    field = true;
  }
  flush();
  // A field dropped at either end leaves its separating blank behind.
  while (!out.empty() && IsSpace(out.back())) out.pop_back();
  while (!out.empty() && IsSpace(out.front())) out.erase(0, 1);
  return out;
}

// The currency layout of a positive and negative ICU currency pattern, in
// CurrencyFormat and NegCurrFormat numbering.
void CurrencyLayout(const UnicodeString& pattern, TFormatSettings& fs) {
  const size_t semi = pattern.find(u';');
  const UnicodeString pos = pattern.substr(0, semi);
  const size_t c = pos.find(u'\u00A4');
  const size_t d = pos.find_first_of(u"#0");
  // Without a currency sign or a digit place there is no layout to read, and fs keeps the values
  // it came with.
  if (c == UnicodeString::npos || d == UnicodeString::npos) return;
  const bool prefix = c < d;
  // The blank counts only on the side of the sign that faces the number.
  const bool space = prefix ? c + 1 < pos.size() && IsSpace(pos[c + 1]) : c > 0 && IsSpace(pos[c - 1]);
  // For "#,##0.00 ¤" the sign is at 9 and the first digit place at 0, so it is a suffix with a
  // blank: 1 + 2 = 3, "1 $". With no negative part, NegCurrFormat then becomes 8, "-1 $".
  fs.CurrencyFormat = uint8_t((prefix ? 0 : 1) + (space ? 2 : 0));
  if (semi == UnicodeString::npos) {
    // The minus goes in front of the positive form.
    fs.NegCurrFormat = prefix ? (space ? 9 : 1) : (space ? 8 : 5);
    return;
  }
  const UnicodeString neg = pattern.substr(semi + 1);
  if (neg.find(u'(') != UnicodeString::npos) {
    fs.NegCurrFormat = prefix ? (space ? 14 : 0) : (space ? 15 : 4);
    return;
  }
  // Only the place of the minus is read from the negative part; the side of the sign and the blank
  // are carried over from the positive one.
  const size_t nc = neg.find(u'\u00A4'), nd = neg.find_first_of(u"#0"), nm = neg.find(u'-');
  if (nc == UnicodeString::npos || nd == UnicodeString::npos || nm == UnicodeString::npos) return;
  if (prefix) {
    if (nm < nc) fs.NegCurrFormat = space ? 9 : 1;        // -$1
    else if (nm < nd) fs.NegCurrFormat = space ? 12 : 2;  // $-1
    else fs.NegCurrFormat = space ? 11 : 3;               // $1-
  } else {
    if (nm < nd) fs.NegCurrFormat = space ? 8 : 5;        // -1$
    else if (nm < nc) fs.NegCurrFormat = space ? 13 : 6;  // 1-$
    else fs.NegCurrFormat = space ? 10 : 7;               // 1$-
  }
}

// The ICU name of a locale name as the setting or the environment writes it;
// ICU's default for a name that is none (ICU is not given other text).
std::string IcuLocale(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));  // "ru_RU.UTF-8", "de_DE@euro"
  const bool word = !name.empty() && name.size() < 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!word) return uloc_getDefault();
  char out[ULOC_FULLNAME_CAPACITY];
  UErrorCode err = U_ZERO_ERROR;
  // A hyphen marks a language tag such as "ru-RU", which ICU must convert to its own "ru_RU" form;
  // names with underscores only need canonicalising.
  if (name.find('-') != std::string::npos) {
    uloc_forLanguageTag(name.c_str(), out, sizeof out, nullptr, &err);
  } else {
    uloc_canonicalize(name.c_str(), out, sizeof out, &err);
  }
  // The unterminated warning is not a failure to U_FAILURE, but returning out as a string would
  // then read past the array.
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING || !out[0]) return uloc_getDefault();
  return out;
}

}  // namespace

std::string FormatLocaleName() {
  const char* set = std::getenv("QD4_LOCALE");
  if (set && *set) return set;
  return uloc_getDefault();
}

TFormatSettings TFormatSettings::FromLocale(const std::string& name) {
  // The encoding is cut off before the comparison so that "C.UTF-8" also gives the invariant
  // settings.
  const std::string plain = name.substr(0, name.find_first_of(".@"));
  if (plain == "C" || plain == "POSIX") return Invariant();
  const std::string loc = IcuLocale(name);
  char lang[ULOC_LANG_CAPACITY];
  UErrorCode err = U_ZERO_ERROR;
  uloc_getLanguage(loc.c_str(), lang, sizeof lang, &err);
  if (U_SUCCESS(err) && std::string(lang) == "ru") return Russian();

  // Starting from a complete record means that a symbol or name ICU cannot supply still has a
  // usable value.
  TFormatSettings fs = Invariant();
  err = U_ZERO_ERROR;
  TNumberFormat num(unum_open(UNUM_DECIMAL, nullptr, 0, loc.c_str(), nullptr, &err));
  if (U_SUCCESS(err)) {
    UnicodeString s = Text([&](UChar* b, int32_t n, UErrorCode* e) {
      return unum_getSymbol(num.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL, b, n, e);
    });
    // The field holds a single UTF-16 unit, so a longer or empty symbol leaves the invariant one
    // in place.
    if (s.size() == 1) fs.DecimalSeparator = s[0];
    s = Text([&](UChar* b, int32_t n, UErrorCode* e) {
      return unum_getSymbol(num.get(), UNUM_GROUPING_SEPARATOR_SYMBOL, b, n, e);
    });
    if (s.size() == 1) fs.ThousandSeparator = s[0];
  }
  // The list separator is derived, not asked of ICU: where the comma marks decimals, lists need
  // another mark.
  fs.ListSeparator = fs.DecimalSeparator == u',' ? u';' : u',';
  err = U_ZERO_ERROR;
  TNumberFormat cur(unum_open(UNUM_CURRENCY, nullptr, 0, loc.c_str(), nullptr, &err));
  if (U_SUCCESS(err)) {
    UnicodeString s = Text(
        [&](UChar* b, int32_t n, UErrorCode* e) { return unum_getSymbol(cur.get(), UNUM_CURRENCY_SYMBOL, b, n, e); });
    if (!s.empty()) fs.CurrencyString = s;
    const int32_t digits = unum_getAttribute(cur.get(), UNUM_FRACTION_DIGITS);
    if (digits >= 0 && digits <= 18) fs.CurrencyDecimals = uint8_t(digits);
    // The false asks for the unlocalised pattern, whose "¤", "#", "0" and ";" are the characters
    // CurrencyLayout searches for.
    CurrencyLayout(Text([&](UChar* b, int32_t n, UErrorCode* e) { return unum_toPattern(cur.get(), false, b, n, e); }),
                   fs);
  }

  // ICU takes the time style before the date style. A failed open yields an empty pointer, so
  // callers need only test the result.
  auto open = [&](UDateFormatStyle time, UDateFormatStyle date) {
    UErrorCode e = U_ZERO_ERROR;
    TDateFormat f(udat_open(time, date, loc.c_str(), nullptr, 0, nullptr, 0, &e));
    if (U_FAILURE(e)) f.reset();
    return f;
  };
  auto pattern = [](const TDateFormat& f) {
    return f ? Text([&](UChar* b, int32_t n, UErrorCode* e) { return udat_toPattern(f.get(), false, b, n, e); })
             : UnicodeString();
  };
  // Picture overwrites these only when it finds a separator; otherwise the invariant ones are
  // stored back at the end.
  char16_t dateSep = fs.DateSeparator, timeSep = fs.TimeSeparator;
  if (TDateFormat f = open(UDAT_NONE, UDAT_SHORT)) fs.ShortDateFormat = Picture(pattern(f), &dateSep, u'/');
  if (TDateFormat f = open(UDAT_NONE, UDAT_LONG)) fs.LongDateFormat = Picture(pattern(f));
  if (TDateFormat f = open(UDAT_SHORT, UDAT_NONE)) fs.ShortTimeFormat = Picture(pattern(f), &timeSep, u':');
  if (TDateFormat f = open(UDAT_MEDIUM, UDAT_NONE)) {
    char16_t longSep = timeSep;
    fs.LongTimeFormat = Picture(pattern(f), &longSep, u':');
    // The record has one TimeSeparator, taken from the short pattern. If the long pattern uses
    // another mark, ":" would print the wrong one, so the pattern is read again with its marks
    // kept as literal text.
    if (longSep != timeSep) fs.LongTimeFormat = Picture(pattern(f));
    // Symbols: months 0 = January, weekdays 1 = Sunday.
    auto symbol = [&](UDateFormatSymbolType type, int32_t i) {
      return Text([&](UChar* b, int32_t n, UErrorCode* e) { return udat_getSymbols(f.get(), type, i, b, n, e); });
    };
    auto keep = [](UnicodeString& field, UnicodeString v) {
      if (!v.empty()) field = std::move(v);
    };
    keep(fs.TimeAMString, symbol(UDAT_AM_PMS, 0));
    keep(fs.TimePMString, symbol(UDAT_AM_PMS, 1));
    for (int i = 0; i < 12; ++i) {
      keep(fs.ShortMonthNames[i], symbol(UDAT_SHORT_MONTHS, i));
      // The standalone form is the name on its own; UDAT_MONTHS below gives the form used inside a
      // date.
      keep(fs.LongMonthNames[i], symbol(UDAT_STANDALONE_MONTHS, i));
      keep(fs.GenitiveMonthNames[i], symbol(UDAT_MONTHS, i));
    }
    for (int i = 0; i < 7; ++i) {
      keep(fs.ShortDayNames[i], symbol(UDAT_SHORT_WEEKDAYS, i + 1));
      keep(fs.LongDayNames[i], symbol(UDAT_WEEKDAYS, i + 1));
    }
  }
  fs.DateSeparator = dateSep;
  fs.TimeSeparator = timeSep;
  return fs;
}

TFormatSettings TFormatSettings::Russian() {
  TFormatSettings fs;
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'\u00A0';
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u':';
  fs.ListSeparator = u';';
  fs.CurrencyString = U8("₽");
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  fs.CurrencyDecimals = 2;
  // The dots are literal text, not the "/" token, so changing DateSeparator does not alter this
  // format.
  fs.ShortDateFormat = u"dd.MM.yyyy";
  fs.LongDateFormat = U8("d MMMM yyyy 'г.'");
  fs.ShortTimeFormat = u"H:mm";
  fs.LongTimeFormat = u"H:mm:ss";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  fs.ShortMonthNames = Names({"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"});
  fs.LongMonthNames = Names({"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
                             "Октябрь", "Ноябрь", "Декабрь"});
  fs.GenitiveMonthNames = Names({"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября",
                                 "октября", "ноября", "декабря"});
  fs.ShortDayNames = Names({"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"});
  fs.LongDayNames = Names({"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"});
  return fs;
}

TFormatSettings TFormatSettings::Invariant() {
  // FromLocale builds on this record, so a change here also alters what other locales fall back
  // to.
  TFormatSettings fs;
  fs.DecimalSeparator = u'.';
  fs.ThousandSeparator = u',';
  fs.DateSeparator = u'/';
  fs.TimeSeparator = u':';
  fs.ListSeparator = u',';
  fs.CurrencyString = u"\u00A4";
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  fs.CurrencyDecimals = 2;
  fs.ShortDateFormat = u"MM/dd/yyyy";
  fs.LongDateFormat = u"dddd, dd MMMM yyyy";
  fs.ShortTimeFormat = u"HH:mm";
  fs.LongTimeFormat = u"HH:mm:ss";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  fs.ShortMonthNames = Names({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
  fs.LongMonthNames = Names({"January", "February", "March", "April", "May", "June", "July", "August", "September",
                             "October", "November", "December"});
  fs.GenitiveMonthNames = fs.LongMonthNames;
  fs.ShortDayNames = Names({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"});
  fs.LongDayNames = Names({"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"});
  return fs;
}

const TFormatSettings& FormatSettings() { return Process(); }
TFormatSettings& MutableFormatSettings() { return Process(); }
// The contents are assigned into the existing object, so references handed out earlier stay valid
// and show the new values.
void SetFormatSettings(const TFormatSettings& fs) { Process() = fs; }

// FSaved is copied before the body overwrites the record; the destructor depends on that order.
TFormatSettingsPin::TFormatSettingsPin(const TFormatSettings& fs) : FSaved(Process()) { Process() = fs; }

TFormatSettingsPin::TFormatSettingsPin(WideChar decimalSeparator) : FSaved(Process()) {
  Process().DecimalSeparator = decimalSeparator;
}

// The whole record is put back, so changes made to it meanwhile are lost, and nested pins must end
// in reverse order of creation.
TFormatSettingsPin::~TFormatSettingsPin() { Process() = FSaved; }

}  // namespace qd4
