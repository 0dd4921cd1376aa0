/*
 * Converts a date value, whose whole part counts days and whose fraction is the time of day, to
 * and from calendar fields and text. Decoding, formatting and month arithmetic pass through
 * SplitDateTime, which yields a day number and milliseconds, and then DayNumberToDate; encoding
 * goes back through TryEncodeDate, TryEncodeTime and ComposeDateTime. Formatting decodes the value
 * once and walks a picture that may pull in further pictures from the settings. Parsing moves one
 * TScanner over the text, with ScanDate and ScanTime taking their parts in turn. The Try forms
 * return false on bad input, and their throwing counterparts raise EConvertError.
 */
#include "platform/rtl/DateTime.h"

#include <cmath>
#include <ctime>

#include "platform/rtl/ConvertConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
constexpr int64_t kMaxDayNumber = 3652059;  // 9999-12-31

// Counts the days of all years before y, adding one per leap year by the Gregorian rule. For 2024
// it works on 2023: 738395 + 505 - 20 + 5 = 738885, so 2024-01-01 is day 738886.
int64_t DaysBeforeYear(int64_t y) {
  --y;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

// Day number (0001-01-01 = 1) and time of day in milliseconds; false when
// the value lies outside years 1..9999.
bool SplitDateTime(TDateTime dt, int64_t& dayNumber, int64_t& ms) {
  // NaN, infinities and huge values must be turned away before the cast to int64_t below, which is
  // undefined for values that do not fit.
  if (!std::isfinite(dt) || std::fabs(dt) > static_cast<double>(kMaxDayNumber)) return false;
  double day = std::trunc(dt);
  // The time is the distance from the whole day, whatever the sign: -1.25 means day -1 at 06:00,
  // not 18:00 of the day before. ComposeDateTime builds values by the same rule.
  ms = std::llround(std::fabs(dt - day) * MSecsPerDay);
  dayNumber = static_cast<int64_t>(day) + DateDelta;
  if (ms >= MSecsPerDay) {  // rounded up to the next midnight
    ms = 0;
    ++dayNumber;
  }
  // Checked after the rounding, since that step can push the last valid day past year 9999.
  return dayNumber >= 1 && dayNumber <= kMaxDayNumber;
}

// Peels off whole 400-, 100-, 4- and 1-year cycles from a zero-based day count, then walks the
// months. Expects a day number that SplitDateTime has accepted.
void DayNumberToDate(int64_t dayNumber, int& year, int& month, int& day) {
  int64_t d = dayNumber - 1;
  int64_t y = 1;
  y += d / 146097 * 400;
  d %= 146097;
  int64_t n100 = d / 36524;
  // The last day of a 400-year cycle divides to 4, because the fourth century is one day longer.
  // For 2000-12-31 the remainder is 146096, and 146096 / 36524 = 4; without the cap the date would
  // slip into 2001.
  if (n100 == 4) n100 = 3;
  d -= n100 * 36524;
  y += n100 * 100;
  y += d / 1461 * 4;
  d %= 1461;
  int64_t n1 = d / 365;
  // The same cap for 31 December of a leap year: 1460 / 365 = 4, yet the day still belongs to the
  // fourth year of the cycle.
  if (n1 == 4) n1 = 3;
  d -= n1 * 365;
  y += n1;
  const int* table = kMonthDays[IsLeapYear(static_cast<int>(y))];
  int m = 0;
  while (d >= table[m]) d -= table[m++];
  year = static_cast<int>(y);
  month = m + 1;
  day = static_cast<int>(d) + 1;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// A month outside 1..12 gives 0 instead of reading past the table.
int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year)][month - 1];
}

// Adds the full months and the day to DaysBeforeYear, then shifts by DateDelta to the origin of
// TDateTime. On failure out is left untouched.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  int64_t n = DaysBeforeYear(year);
  for (int m = 1; m < month; ++m) n += DaysInMonth(year, m);
  out = static_cast<TDateTime>(n + day - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime dt;
  if (!TryEncodeDate(year, month, day, dt)) throw EConvertError(SDateEncodeError);
  return dt;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // The sum is at most 86399999, so it fits an int. Only the finished total is cast and divided,
  // which keeps rounding to a single step.
  out = static_cast<TDateTime>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime dt;
  if (!TryEncodeTime(hour, min, sec, msec, dt)) throw EConvertError(STimeEncodeError);
  return dt;
}

// For a negative date the time is subtracted, because SplitDateTime reads the fraction as a
// distance from zero: date -2 at 06:00 is -2.25. Adding would give -1.75, which decodes as day -1
// at 18:00.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  out = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d = EncodeDate(year, month, day);
  // The date is encoded first, so when both parts are bad the date error is the one raised.
  return ComposeDateTime(d, EncodeTime(hour, min, sec, msec));
}

void DecodeDateTime(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& min,
                    uint16_t& sec, uint16_t& msec) {
  int64_t n, ms;
  if (!SplitDateTime(dt, n, ms)) {
    // A value outside years 1..9999 does not throw; it is reported as all zeros, and month 0 tells
    // it from a real date.
    year = month = day = hour = min = sec = msec = 0;
    return;
  }
  int y, m, d;
  DayNumberToDate(n, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
  msec = static_cast<uint16_t>(ms % 1000);
  sec = static_cast<uint16_t>(ms / 1000 % 60);
  min = static_cast<uint16_t>(ms / 60000 % 60);
  hour = static_cast<uint16_t>(ms / 3600000);
}

void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day) {
  uint16_t h, n, s, z;
  DecodeDateTime(dt, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  uint16_t y, m, d;
  DecodeDateTime(dt, y, m, d, hour, min, sec, msec);
}

// Gives local wall-clock time, with the milliseconds cut rather than rounded.
TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  // tm_sec may be 60 in a leap second, which TryEncodeTime refuses, so it is held at 59.
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  // The clock is read once, so the value and the whole day taken from it belong to the same moment
  // even around midnight.
  TDateTime now = Now();
  return now - std::trunc(now);
}

int DayOfWeek(TDateTime dt) {
  int64_t n, ms;
  if (!SplitDateTime(dt, n, ms)) return 0;
  // Day 1, 0001-01-01, is a Monday in this calendar and gives 2, so the result runs from 1 for
  // Sunday to 7 for Saturday; 0 marks a value out of range.
  return static_cast<int>(n % 7) + 1;
}

TDateTime IncMonth(TDateTime dt, int months) {
  int64_t n, ms;
  if (!SplitDateTime(dt, n, ms)) throw EConvertError(SDateEncodeError);
  int y, m, d;
  DayNumberToDate(n, y, m, d);
  // Months are counted on one line with January as 0, so year borrows need no special case:
  // January 2024 minus one is 24288 - 1 = 24287, which is year 2023 and month 12.
  int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  int64_t ny = total / 12;
  int nm = static_cast<int>(total % 12) + 1;
  // Must come before DaysInMonth and EncodeDate: a negative total also leaves nm out of range.
  if (ny < 1 || ny > 9999) throw EConvertError(SDateEncodeError);
  // The day is cut to the length of the target month, so 31 January plus one month is 28 or 29
  // February. Going back a month then does not restore the 31st.
  d = std::min(d, DaysInMonth(static_cast<int>(ny), nm));
  TDateTime date = EncodeDate(static_cast<int>(ny), nm, d);
  return ComposeDateTime(date, std::fabs(dt - std::trunc(dt)));
}

// ---- formatting ------------------------------------------------------------------

namespace {

WideChar Upper(WideChar c) { return c >= u'a' && c <= u'z' ? static_cast<WideChar>(c - 32) : c; }

bool StartsWithNoCase(UnicodeStringView s, size_t at, UnicodeStringView word) {
  if (at + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Upper(s[at + i]) != Upper(word[i])) return false;
  return true;
}

// Pads with zeros on the left up to width; a longer number is never cut.
void AppendNumber(UnicodeString& out, int v, int width) {
  UnicodeString d = IntToStr(v);
  if (static_cast<int>(d.size()) < width) out.append(width - d.size(), u'0');
  out += d;
}

// Scans the picture outside quoted text.  f(pos, upper-cased letter, run length)
// returns false to stop.
template <class F>
void ScanPicture(UnicodeStringView p, F f) {
  size_t i = 0;
  while (i < p.size()) {
    WideChar c = p[i];
    if (c == u'\'' || c == u'"') {
      size_t end = p.find(c, i + 1);
      // An unclosed quote hides the rest of the picture, matching how AppendFormat treats it as
      // literal text.
      i = end == UnicodeStringView::npos ? p.size() : end + 1;
      continue;
    }
    WideChar u = Upper(c);
    size_t n = 1;
    // Only letters are grouped into runs; other characters are reported one at a time.
    if (u >= u'A' && u <= u'Z')
      while (i + n < p.size() && Upper(p[i + n]) == u) ++n;
    if (!f(i, u, n)) return;
    i += n;
  }
}

bool HasDayNumber(UnicodeStringView p) {
  bool found = false;
  ScanPicture(p, [&](size_t, WideChar u, size_t n) {
    // Only "d" and "dd" print a day number; "ddd" and longer runs are names or whole formats and
    // do not ask for a genitive month.
    if (u == u'D' && n <= 2) found = true;
    return !found;
  });
  return found;
}

bool HasAmPm(UnicodeStringView p) {
  bool found = false;
  ScanPicture(p, [&](size_t at, WideChar u, size_t) {
    if (u == u'A' &&
        (StartsWithNoCase(p, at, u"am/pm") || StartsWithNoCase(p, at, u"a/p") || StartsWithNoCase(p, at, u"ampm")))
      found = true;
    return !found;
  });
  return found;
}

struct TDateParts {
  TDateTime Value;
  int Year, Month, Day, Hour, Min, Sec, MSec, Dow;  // Dow 0 = Sunday
  bool Valid;
};

// A value that SplitDateTime refuses leaves all fields 0 and Valid false, so formatting still
// works and prints zeros for numbers and nothing for names.
TDateParts Parts(TDateTime dt) {
  TDateParts p{dt, 0, 0, 0, 0, 0, 0, 0, 0, false};
  int64_t n, ms;
  if (SplitDateTime(dt, n, ms)) {
    p.Valid = true;
    DayNumberToDate(n, p.Year, p.Month, p.Day);
    p.Dow = static_cast<int>(n % 7);
    p.MSec = static_cast<int>(ms % 1000);
    p.Sec = static_cast<int>(ms / 1000 % 60);
    p.Min = static_cast<int>(ms / 60000 % 60);
    p.Hour = static_cast<int>(ms / 3600000);
  }
  return p;
}

void AppendFormat(UnicodeString& out, UnicodeStringView p, const TDateParts& v, const TFormatSettings& fs, int level);

// "am/pm", "a/p" or "ampm" at p[i], with n its length; false for none.
bool AppendAmPm(UnicodeString& out, UnicodeStringView p, size_t i, size_t& n, const TDateParts& v,
                const TFormatSettings& fs) {
  bool pm = v.Hour >= 12;
  if (StartsWithNoCase(p, i, u"am/pm")) {
    // The text is copied from the picture itself, so its letter case is kept: at 15:00 "AM/PM"
    // prints "PM" and "am/pm" prints "pm".
    out.append(p.substr(pm ? i + 3 : i, 2));
    // n arrives as the length of the letter run and leaves as the length of the whole marker, so
    // the caller skips all of it.
    n = 5;
  } else if (StartsWithNoCase(p, i, u"a/p")) {
    out.push_back(p[pm ? i + 2 : i]);
    n = 3;
  } else if (StartsWithNoCase(p, i, u"ampm")) {
    out += pm ? fs.TimePMString : fs.TimeAMString;
    n = 4;
  } else {
    return false;
  }
  return true;
}

// The field that a run of n letters u (upper case, M after H read as N) at
// p[i] stands for; false for a run that is none (it is copied as it stands).
// Genitive: the format has a day number, so a month's name is genitive;
// twelve: it has an am/pm, so hours go to 12.
bool AppendField(UnicodeString& out, WideChar u, size_t& n, UnicodeStringView p, size_t i, const TDateParts& v,
                 const TFormatSettings& fs, int level, bool genitive, bool twelve) {
  switch (u) {
    case u'Y': AppendNumber(out, n <= 2 ? v.Year % 100 : v.Year, n <= 2 ? 2 : 4); return true;
    case u'M':
      if (n <= 2) AppendNumber(out, v.Month, static_cast<int>(n));
      else if (v.Month >= 1 && n == 3) out += fs.ShortMonthNames[v.Month - 1];
      else if (v.Month >= 1) out += (genitive ? fs.GenitiveMonthNames : fs.LongMonthNames)[v.Month - 1];
      return true;
    case u'D':
      if (n <= 2) AppendNumber(out, v.Day, static_cast<int>(n));
      else if (n == 3) out += v.Valid ? fs.ShortDayNames[v.Dow] : u"";
      else if (n == 4) out += v.Valid ? fs.LongDayNames[v.Dow] : u"";
      else if (level < 2) AppendFormat(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, v, fs, level + 1);
      return true;
    case u'H': {
      int h = v.Hour;
      if (twelve) {
        // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
        h %= 12;
        if (h == 0) h = 12;
      }
      AppendNumber(out, h, n >= 2 ? 2 : 1);
      return true;
    }
    case u'N': AppendNumber(out, v.Min, n >= 2 ? 2 : 1); return true;
    case u'S': AppendNumber(out, v.Sec, n >= 2 ? 2 : 1); return true;
    case u'Z': AppendNumber(out, v.MSec, n >= 2 ? 3 : 1); return true;
    case u'T':
      if (level < 2) AppendFormat(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, v, fs, level + 1);
      return true;
    case u'C':
      if (level < 2) {
        AppendFormat(out, fs.ShortDateFormat, v, fs, level + 1);
        // At exact midnight the time is left out, so "c" then prints the date alone.
        if (v.Hour || v.Min || v.Sec || v.MSec) {
          out.push_back(u' ');
          AppendFormat(out, fs.LongTimeFormat, v, fs, level + 1);
        }
      }
      return true;
    case u'A': return AppendAmPm(out, p, i, n, v, fs);
    default: return false;
  }
}

void AppendFormat(UnicodeString& out, UnicodeStringView p, const TDateParts& v, const TFormatSettings& fs, int level) {
  // Both flags need a look ahead over the whole picture, since the marker or day number may follow
  // the field it affects. A nested format works out its own flags.
  const bool genitive = HasDayNumber(p);
  const bool twelve = HasAmPm(p);
  WideChar last = 0;
  size_t i = 0;
  while (i < p.size()) {
    WideChar c = p[i];
    if (c == u'\'' || c == u'"') {
      size_t end = p.find(c, i + 1);
      // Without a closing quote the rest of the picture is literal; an empty pair of quotes prints
      // nothing.
      if (end == UnicodeStringView::npos) end = p.size();
      out.append(p.substr(i + 1, end - i - 1));
      i = end == p.size() ? end : end + 1;
      continue;
    }
    WideChar u = Upper(c);
    if (u < u'A' || u > u'Z') {
      if (c == u'/') {
        // A separator set to 0 prints nothing.
        if (fs.DateSeparator) out.push_back(fs.DateSeparator);
      } else if (c == u':') {
        if (fs.TimeSeparator) out.push_back(fs.TimeSeparator);
      } else {
        out.push_back(c);
      }
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < p.size() && Upper(p[i + n]) == u) ++n;
    // "m" means minutes when the last field was an hour. Separators and quoted text leave last
    // alone, so "hh:mm" gives minutes, while the "mm" in "hh:nn mm" is a month again.
    if (u == u'M' && last == u'H') u = u'N';
    if (AppendField(out, u, n, p, i, v, fs, level, genitive, twelve)) last = u;
    else out.append(p.substr(i, n));
    i += n;
  }
}

}  // namespace

UnicodeString FormatDateTime(UnicodeStringView format, TDateTime dt, const TFormatSettings& fs) {
  UnicodeString out;
  // An empty format stands for "c".
  AppendFormat(out, format.empty() ? UnicodeStringView(u"c") : format, Parts(dt), fs, 0);
  return out;
}

UnicodeString DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"ddddd", dt, fs); }
UnicodeString TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"tt", dt, fs); }
UnicodeString DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"c", dt, fs); }

// ---- parsing ------------------------------------------------------------------------

namespace {

// A cursor over text it does not own, so the text must outlive it. Each reading method skips
// blanks first, and Pos may have moved even when a method fails.
struct TScanner {
  UnicodeStringView S;
  size_t Pos = 0;

  void SkipBlanks() {
    while (Pos < S.size() && S[Pos] == u' ') ++Pos;
  }
  bool AtEnd() {
    SkipBlanks();
    return Pos == S.size();
  }
  bool Number(int& v, int& digits) {
    SkipBlanks();
    v = 0;
    digits = 0;
    while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9') {
      // Digits past the ninth are passed over but not added, so v cannot overflow; the method then
      // returns false.
      if (digits < 9) v = v * 10 + (S[Pos] - u'0');
      ++digits;
      ++Pos;
    }
    return digits > 0 && digits <= 9;
  }
  bool Char(WideChar c) {
    SkipBlanks();
    // A separator set to 0 matches nothing, so settings without one never accept it.
    if (c && Pos < S.size() && S[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool Word(UnicodeStringView w) {
    SkipBlanks();
    if (w.empty() || !StartsWithNoCase(S, Pos, w)) return false;
    Pos += w.size();
    return true;
  }
};

enum TDateOrder { doDMY, doMDY, doYMD };

// The first day, month or year letter outside quotes decides: "dd.mm.yyyy" gives doDMY and
// "yyyy-mm-dd" gives doYMD. A picture with none of them falls back to doDMY.
TDateOrder OrderOf(UnicodeStringView shortDate) {
  TDateOrder order = doDMY;
  ScanPicture(shortDate, [&](size_t, WideChar u, size_t) {
    if (u == u'D' || u == u'M' || u == u'Y') {
      order = u == u'D' ? doDMY : u == u'M' ? doMDY : doYMD;
      return false;
    }
    return true;
  });
  return order;
}

int CurrentYear() {
  uint16_t y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

bool ScanDate(TScanner& sc, const TFormatSettings& fs, TDateTime& out) {
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  bool three = false;
  size_t save = sc.Pos;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    three = true;
  } else {
    sc.Pos = save;
  }
  int y, m, d, yl;
  TDateOrder order = OrderOf(fs.ShortDateFormat);
  // Two numbers are a day and month of the current year, in the order the settings imply; yl of 4
  // keeps the century step below from touching that year.
  if (!three) {
    y = CurrentYear();
    yl = 4;
    if (order == doMDY || order == doYMD) {
      m = n1;
      d = n2;
    } else {
      d = n1;
      m = n2;
    }
  } else if (order == doYMD) {
    y = n1, yl = l1, m = n2, d = n3;
  } else if (order == doMDY) {
    m = n1, d = n2, y = n3, yl = l3;
  } else {
    d = n1, m = n2, y = n3, yl = l3;
  }
  // A year written with one or two digits lands in the hundred years starting at base. With a
  // window of 50 in 2024 base is 1974, so 80 becomes 1980 and 30 becomes 2030. A window of 0 uses
  // the current century. "024" has three digits and stays year 24.
  if (yl <= 2 && y < 100) {
    int window = fs.TwoDigitYearCenturyWindow;
    int base = CurrentYear() - window;
    y += base / 100 * 100;
    if (window > 0 && y < base) y += 100;
  }
  return TryEncodeDate(y, m, d, out);
}

// Reads an AM/PM marker: 0 for AM, 1 for PM, -1 for none.
int ScanAmPm(TScanner& sc, const TFormatSettings& fs) {
  // The configured marker is tried first and the English one after it; an empty setting matches
  // nothing in Word.
  if (sc.Word(fs.TimeAMString) || sc.Word(u"AM")) return 0;
  if (sc.Word(fs.TimePMString) || sc.Word(u"PM")) return 1;
  return -1;
}

// Reads hours, then optional minutes, seconds and milliseconds, with an AM/PM marker before or
// after the numbers.
bool ScanTime(TScanner& sc, const TFormatSettings& fs, TDateTime& out) {
  int ampm = ScanAmPm(sc, fs);
  int h, n = 0, s = 0, z = 0, l;
  if (!sc.Number(h, l)) return false;
  bool minutes = false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(n, l)) return false;
    minutes = true;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(s, l)) return false;
      if (sc.Char(fs.DecimalSeparator)) {
        if (!sc.Number(z, l) || l > 3) return false;
        // The digits are a decimal fraction, so they are scaled by their count: ".5" is 500 ms and
        // ".05" is 50 ms.
        for (; l < 3; ++l) z *= 10;
      }
    }
  }
  if (ampm < 0) ampm = ScanAmPm(sc, fs);
  // A lone number is not a time: "5" is refused, while "5 PM" and "5:00" pass.
  if (!minutes && ampm < 0) return false;
  if (ampm >= 0) {
    if (h < 1 || h > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    h = h % 12 + (ampm == 1 ? 12 : 0);
  }
  return TryEncodeTime(h, n, s, z, out);
}

}  // namespace

bool TryStrToDate(UnicodeStringView s, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc{s};
  TDateTime d;
  // AtEnd makes trailing text an error; only blanks may follow.
  if (!ScanDate(sc, fs, d) || !sc.AtEnd()) return false;
  out = d;
  return true;
}

bool TryStrToTime(UnicodeStringView s, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, fs, t) || !sc.AtEnd()) return false;
  out = t;
  return true;
}

bool TryStrToDateTime(UnicodeStringView s, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc{s};
  TDateTime d, t = 0;
  if (ScanDate(sc, fs, d)) {
    // Once a date has been read, the rest must be empty or a valid time; there is no second try as
    // a time. A date alone means midnight.
    if (!sc.AtEnd() && (!ScanTime(sc, fs, t) || !sc.AtEnd())) return false;
    out = ComposeDateTime(d, t);
    return true;
  }
  // Starts again from the beginning of s, because the failed date scan has already moved the
  // cursor.
  return TryStrToTime(s, out, fs);
}

TDateTime StrToDate(UnicodeStringView s, const TFormatSettings& fs) {
  TDateTime v;
  // ConvertErrorFmt does not return, so v is set whenever the return below is reached.
  if (!TryStrToDate(s, v, fs)) ConvertErrorFmt(SInvalidDate, s);
  return v;
}

TDateTime StrToTime(UnicodeStringView s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) ConvertErrorFmt(SInvalidTime, s);
  return v;
}

TDateTime StrToDateTime(UnicodeStringView s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) ConvertErrorFmt(SInvalidDateTime, s);
  return v;
}

}  // namespace qd4
