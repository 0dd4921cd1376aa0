/*
 * Parses a date format once into a list of tokens, then walks that list to write a date-time as
 * text, read one back, bound the text's length or tell the data type. The constructor fills the
 * list through ParseFormat and no other method changes it. ToDate moves a position through the
 * text token by token, so the text must follow the order of the format. Month and day names are
 * fetched from the format settings at each call, not when the format is parsed.
 */
#include "db/core/ABSDateFormat.h"

#include <algorithm>
#include <cmath>

#include "db/core/ABSException.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// The format words, indexed by kind (dfText has none).
const char16_t* const kWords[] = {
    u"YYYY", u"YY", u"YEAR", u"Q",    u"MONTH", u"MON", u"MM",  u"M", u"RM", u"DDD", u"DD", u"DAY", u"DY",
    u"DW",   u"D",  u"HH12", u"HH24", u"HH",    u"H12", u"H24", u"H", u"NN", u"N",   u"SS", u"S",   u"AMPM",
};
constexpr int kWordCount = int(std::size(kWords));
// ParseFormat casts the index of a word to its kind, so kWords and TDateFormatType must also agree
// in order; this checks only the count.
static_assert(kWordCount == dfText);

const size_t kMaxWordLength = [] {
  size_t n = 0;
  for (const char16_t* w : kWords) n = std::max(n, std::char_traits<char16_t>::length(w));
  return n;
}();

const char16_t* const kRoman[] = {u"I", u"II", u"III", u"IV", u"V", u"VI", u"VII", u"VIII", u"IX", u"X", u"XI", u"XII"};

// Both range tests depend on the enum's order: date kinds run from dfYYYY to dfD, time kinds from
// dfHH12 to dfAMPM. A new kind has to be placed inside its own range.
bool IsDateKind(TDateFormatType t) { return t <= dfD; }
bool IsTimeKind(TDateFormatType t) { return t >= dfHH12 && t <= dfAMPM; }

UnicodeString Num(int v, int digits) {
  UnicodeString s = IntToStr(v);
  if (int(s.size()) < digits) s.insert(0, size_t(digits) - s.size(), u'0');
  return s;
}

int Hour12(int h) { return h % 12 == 0 ? 12 : h % 12; }

[[noreturn]] void UnknownKind() { throw Exception(u"Unknown DateFormatType"); }

// The longest of the names that the text at pos starts with (ignoring case),
// as its index; -1 when none.
template <size_t N>
int MatchName(UnicodeStringView s, size_t pos, const std::array<UnicodeString, N>& names, size_t& length) {
  int best = -1;
  length = 0;
  for (size_t i = 0; i < N; ++i) {
    const UnicodeString& n = names[i];
    // Names no longer than the best match are skipped, so the first of two equally long names
    // wins. The last test keeps the comparison inside the text.
    if (n.empty() || n.size() <= length || pos + n.size() > s.size()) continue;
    if (AnsiSameText(s.substr(pos, n.size()), n)) {
      best = int(i);
      length = n.size();
    }
  }
  return best;
}

}  // namespace

TDateFormater::TDateFormater(UnicodeStringView DateFormat) { ParseFormat(DateFormat); }

// The variable start marks where literal text not yet stored begins, and i is the scan position.
// DD.MM becomes dfDD, a dfText holding the point, and dfMM.
void TDateFormater::ParseFormat(UnicodeStringView f) {
  size_t start = 0, i = 0;
  char16_t quote = 0;
  auto emitPending = [&](size_t end) {
    if (end > start) FDateFormat.push_back({dfText, UnicodeString(f.substr(start, end - start))});
  };
  while (i < f.size()) {
    char16_t c = f[i];
    if (quote) {
      if (c == quote) {
        // Inside quotes only the same quote character ends the literal, so the other kind can be
        // part of it. An empty pair still adds an empty token.
        FDateFormat.push_back({dfText, UnicodeString(f.substr(start, i - start))});
        quote = 0;
        start = i + 1;
      }
      ++i;
      continue;
    }
    if (c == u'\'' || c == u'"') {
      emitPending(i);
      quote = c;
      start = ++i;
      continue;
    }
    bool matched = false;
    // Going from long to short keeps MONTH from being taken as MON or M. Words are found inside
    // other letters too: an unquoted AND gives the literal A, then dfN and dfD.
    for (size_t len = std::min(kMaxWordLength, f.size() - i); len >= 1 && !matched; --len) {
      UnicodeString cand(f.substr(i, len));
      for (char16_t& ch : cand)
        if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - 32);
      for (int k = 0; k < kWordCount; ++k)
        if (cand == kWords[k]) {
          emitPending(i);
          FDateFormat.push_back({TDateFormatType(k), UnicodeString(f.substr(i, len))});
          i += len;
          start = i;
          matched = true;
          break;
        }
    }
    if (!matched) ++i;
  }
  // Stores the literal text at the end, including whatever follows a quote that was never closed.
  emitPending(f.size());
}

UnicodeString TDateFormater::ToString(TDateTime dt) const {
  const TFormatSettings& fs = FormatSettings();
  uint16_t y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  int dow = DayOfWeek(dt);  // 1 = Sunday
  UnicodeString r;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR: r += Num(y, 4); break;
      case dfYY: r += Num(y % 100, 2); break;
      // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
      case dfQ: r += IntToStr((m - 1) / 3 + 1); break;
      case dfMONTH: r += fs.LongMonthNames[m - 1]; break;
      case dfMON: r += fs.ShortMonthNames[m - 1]; break;
      case dfMM: r += Num(m, 2); break;
      case dfM: r += IntToStr(int(m)); break;
      case dfRM: r += kRoman[m - 1]; break;
      case dfDDD: r += fs.ShortDayNames[dow - 1]; break;
      case dfDD: r += Num(d, 2); break;
      case dfDAY: r += fs.LongDayNames[dow - 1]; break;
      // Day of the year counted from 1; trunc drops the time of day. For 1 February the difference
      // is 31, so the result is 32.
      case dfDY: {
        TDateTime jan1 = EncodeDate(y, 1, 1);
        r += IntToStr(int(std::trunc(dt) - jan1) + 1);
        break;
      }
      // Turns the Sunday-first number into a Monday-first one: Sunday 1 becomes 7, Monday 2
      // becomes 1.
      case dfDW: r += IntToStr(dow == 1 ? 7 : dow - 1); break;
      case dfD: r += IntToStr(int(d)); break;
      case dfHH12:
      case dfHH: r += Num(Hour12(h), 2); break;
      case dfHH24: r += Num(h, 2); break;
      case dfH12:
      case dfH: r += IntToStr(Hour12(h)); break;
      case dfH24: r += IntToStr(int(h)); break;
      case dfNN: r += Num(n, 2); break;
      case dfN: r += IntToStr(int(n)); break;
      case dfSS: r += Num(s, 2); break;
      case dfS: r += IntToStr(int(s)); break;
      case dfAMPM: r += h >= 12 ? u"PM" : u"AM"; break;
      case dfText: r += t.Text; break;
      default: UnknownKind();
    }
  }
  return r;
}

TDateTime TDateFormater::ToDate(UnicodeStringView str) const {
  const TFormatSettings& fs = FormatSettings();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  size_t p = 0;
  // Past the end of the text the piece is empty, and StrToInt raises for it. A piece cut short by
  // the end is parsed as it stands.
  auto field = [&](size_t len) {
    UnicodeStringView piece = p < str.size() ? str.substr(p, len) : UnicodeStringView();
    p += len;
    return StrToInt(piece);
  };
  // Takes two characters when the second is a digit, otherwise one: with D.M the text 5.12 gives
  // day 5 and month 12.
  auto flexible = [&] {
    bool two = p + 1 < str.size() && str[p + 1] >= u'0' && str[p + 1] <= u'9';
    return field(two ? 2 : 1);
  };
  // Returns the index of the name found at p and steps over it. The secondary list wins only with
  // a longer match, so a genitive month name is consumed whole when the plain name is just its
  // beginning.
  auto nameAt = [&](auto& primary, auto* secondary, const char16_t* what) {
    size_t len;
    int k = MatchName(str, p, primary, len);
    if (secondary) {
      size_t len2;
      int k2 = MatchName(str, p, *secondary, len2);
      if (k2 >= 0 && len2 > len) k = k2, len = len2;
    }
    if (k < 0)
      throw EConvertError(UnicodeString(what) + u" expected, but '" +
                          UnicodeString(p < str.size() ? str.substr(p, 12) : UnicodeStringView()) + u"' found");
    p += len;
    return k;
  };
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR: year = field(4); break;
      case dfYY: {
        int v = field(2);
        // Two-digit years cover 1930 to 2029: 29 gives 2029 and 30 gives 1930.
        year = v < 30 ? 2000 + v : 1900 + v;
        break;
      }
      case dfQ: month = 3 * (field(1) - 1) + 1; break;  // the quarter's first month
      case dfMM: month = field(2); break;
      case dfDD: day = field(2); break;
      case dfHH24: hour = field(2); break;
      case dfNN: minute = field(2); break;
      case dfSS: second = field(2); break;
      case dfM: month = flexible(); break;
      case dfD: day = flexible(); break;
      case dfHH12:
      case dfHH:
      case dfH12:
      case dfH24:
      case dfH: hour = flexible(); break;
      case dfN: minute = flexible(); break;
      case dfS: second = flexible(); break;
      case dfMONTH: month = nameAt(fs.LongMonthNames, &fs.GenitiveMonthNames, u"Month name") + 1; break;
      case dfMON:
        month =
            nameAt(fs.ShortMonthNames, static_cast<const std::array<UnicodeString, 12>*>(nullptr), u"Month name") + 1;
        break;
      case dfDDD:
        // The day name has to be present, but its index is dropped and does not affect the date.
        nameAt(fs.ShortDayNames, static_cast<const std::array<UnicodeString, 7>*>(nullptr), u"Day name");
        break;
      case dfDAY:
        nameAt(fs.LongDayNames, static_cast<const std::array<UnicodeString, 7>*>(nullptr), u"Day name");
        break;
      // Changes the hour read so far, so the hour token must come earlier in the format: 7
      // followed by PM gives 19.
      case dfAMPM: {
        UnicodeString w(p < str.size() ? str.substr(p, 2) : UnicodeStringView());
        for (char16_t& c : w)
          if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        if (w == u"PM") {
          if (hour >= 1 && hour <= 11) hour += 12;
        } else if (w == u"AM") {
          if (hour == 12) hour = 0;
        } else {
          throw EABSException(ABSErr::AMPMWordExpected, {w});
        }
        p += 2;
        break;
      }
      case dfRM:
      case dfDY:
      case dfDW:
      case dfText: p += t.Text.size(); break;
      default: UnknownKind();
    }
  }
  // With a part missing EncodeDate is not called, so a format of time words alone yields just the
  // time. Milliseconds have no format word and are set to 0.
  TDateTime date = year == 0 || month == 0 || day == 0 ? 0 : EncodeDate(year, month, day);
  return ComposeDateTime(date, EncodeTime(hour, minute, second, 0));
}

// Adds a fixed width for each token without looking at a date: DD.MM.YYYY gives 2 + 1 + 2 + 1 + 4
// = 10.
int32_t TDateFormater::GetStringMaxSize() const {
  int32_t n = 0;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR:
      case dfRM:
      case dfDY: n += 4; break;
      case dfQ: n += 1; break;
      case dfMONTH: n += 9; break;
      case dfMON:
      case dfDDD: n += 3; break;
      case dfDAY: n += 12; break;
      case dfText: n += int32_t(t.Text.size()); break;
      default:
        // The kinds left over are written with at most two characters.
        if (t.TokenType > dfText) UnknownKind();
        n += 2;
    }
  }
  return n;
}

TABSAdvancedFieldType TDateFormater::GetDataType() const {
  bool date = false, time = false;
  for (const TDateFormatToken& t : FDateFormat) {
    date = date || IsDateKind(t.TokenType);
    time = time || IsTimeKind(t.TokenType);
  }
  // A format with both kinds, or with literal text alone, falls through to aftDateTime.
  if (date && !time) return aftDate;
  if (time && !date) return aftTime;
  return aftDateTime;
}

UnicodeString TDateFormater::DebugGetTotenList() const {
  UnicodeString r;
  int i = 0;
  for (const TDateFormatToken& t : FDateFormat) {
    r += IntToStr(++i);
    // Literal tokens are handled apart because kWords has no entry for dfText.
    r += t.TokenType == dfText ? UnicodeString(u" <dfText> = '")
                               : u" <df" + UnicodeString(kWords[t.TokenType]) + u"> = '";
    r += t.Text + u"'\r\n";
  }
  return r;
}

}  // namespace qd4
