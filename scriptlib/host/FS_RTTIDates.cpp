// The date functions of FS_RTTI.h.
#include <cmath>
#include <cstdlib>

#include "platform/rtl/ConvertConsts.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4::fsrtti {

namespace {

Variant DateValue(TDateTime d) { return Variant::FromDate(d); }

// A date-time as one point on a continuous line of days: before 1899-12-30
// the integer part is the day and the fraction, without its sign, the time.
double ContinuousDays(TDateTime d) {
  const double day = std::trunc(d);
  return day + std::fabs(d - day);
}

// Days from 1899-12-30 that the millisecond counts below hold, with room for
// the difference of two: some 137 million years either way.
constexpr double kMSecsDays = 5e10;

// The same point in milliseconds; EConvertError for a date beyond the
// range above or not a number.
int64_t MSecs(TDateTime d) {
  const double day = std::trunc(d);
  if (!(std::fabs(day) <= kMSecsDays)) throw EConvertError(SDateEncodeError);
  return static_cast<int64_t>(day) * MSecsPerDay + std::llround(std::fabs(d - day) * MSecsPerDay);
}

int64_t SpanMSecs(TCall c) { return std::llabs(MSecs(fsFloat(c, 0)) - MSecs(fsFloat(c, 1))); }

// A date picture as the system's date formatting reads it: d, dd (day),
// ddd, dddd (day name), M, MM (month), MMM, MMMM (month name, the genitive
// form when the picture also has a day number), y, yy, yyyy (year), g, gg
// (era, written nothing), '...' literal text with '' for a quote; every other
// character stands as it is.  Letter case counts.
UnicodeString FormatDatePicture(TDateTime dt, const UnicodeString& pic) {
  const TFormatSettings& fs = FormatSettings();
  uint16_t y, m, d;
  DecodeDate(dt, y, m, d);
  const int dow = DayOfWeek(dt);  // 1 = Sunday
  bool dayNumber = false;
  for (size_t i = 0; i < pic.size(); ++i) {
    if (pic[i] == u'\'') {
      size_t e = pic.find(u'\'', i + 1);
      if (e == UnicodeString::npos) break;
      i = e;
    } else if (pic[i] == u'd') {
      size_t n = 0;
      while (i + n < pic.size() && pic[i + n] == u'd') ++n;
      dayNumber |= n <= 2;
      i += n - 1;
    }
  }
  auto two = [](int v) {
    UnicodeString s = IntToStr(v);
    return s.size() < 2 ? u"0" + s : s;
  };
  UnicodeString r;
  for (size_t i = 0; i < pic.size();) {
    const char16_t ch = pic[i];
    size_t n = 1;
    while (i + n < pic.size() && pic[i + n] == ch) ++n;
    switch (ch) {
      case u'd':
        if (n == 1) r += IntToStr(d);
        else if (n == 2) r += two(d);
        else if (dow >= 1) r += n == 3 ? fs.ShortDayNames[dow - 1] : fs.LongDayNames[dow - 1];
        break;
      case u'M':
        if (n == 1) r += IntToStr(m);
        else if (n == 2) r += two(m);
        else if (m >= 1)
          r += n == 3 ? fs.ShortMonthNames[m - 1] : dayNumber ? fs.GenitiveMonthNames[m - 1] : fs.LongMonthNames[m - 1];
        break;
      case u'y':
        if (n <= 2) {
          UnicodeString s = two(y % 100);
          r += n == 1 ? IntToStr(y % 10) : s;
        } else {
          r += IntToStr(y);
        }
        break;
      case u'g': break;
      case u'\'': {
        // Quotes pair up; "''" inside or outside a literal is one quote.
        if (i + 1 < pic.size() && pic[i + 1] == u'\'') {
          r += u'\'';
          i += 2;
          continue;
        }
        size_t j = i + 1;
        for (; j < pic.size(); ++j) {
          if (pic[j] != u'\'') {
            r += pic[j];
          } else if (j + 1 < pic.size() && pic[j + 1] == u'\'') {
            r += u'\'';
            ++j;
          } else {
            break;
          }
        }
        i = j + 1;
        continue;
      }
      default: r.append(n, ch); break;
    }
    i += n;
  }
  return r;
}

}  // namespace

Variant IncMonth(TCall c) { return DateValue(qd4::IncMonth(fsFloat(c, 0), fsInt(c, 1))); }

Variant IncDay(TCall c) { return DateValue(fsFloat(c, 0) + fsInt(c, 1)); }

Variant MonthOf(TCall c) {
  uint16_t y, m, d;
  DecodeDate(fsFloat(c, 0), y, m, d);
  return Variant(m);
}

Variant YearOf(TCall c) {
  uint16_t y, m, d;
  DecodeDate(fsFloat(c, 0), y, m, d);
  return Variant(y);
}

Variant DateTimeToString(TCall c) {
  c.SetVParam(0, FormatDateTime(fsStr(c, 1), fsFloat(c, 2)));
  return Variant(0);
}

Variant DaysBetween(TCall c) { return Variant(int32_t(SpanMSecs(c) / MSecsPerDay)); }

Variant MinutesBetween(TCall c) { return Variant(int64_t(SpanMSecs(c) / 60000)); }

Variant DateFormatStr(TCall c) {
  const TDateTime d = fsFloat(c, 0);
  const UnicodeString pic = fsStr(c, 1);
  if (pic.empty()) return DateToStr(d);
  return FormatDatePicture(d, pic);
}

Variant DateSeparator(TCall c) {
  const UnicodeString s = fsStr(c, 0);
  if (!s.empty()) MutableFormatSettings().DateSeparator = s[0];
  return UnicodeString(1, FormatSettings().DateSeparator);
}

Variant ShortDateFormat(TCall c) {
  const UnicodeString s = fsStr(c, 0);
  if (!s.empty()) MutableFormatSettings().ShortDateFormat = s;
  return FormatSettings().ShortDateFormat;
}

Variant DateTimeToJulianDate(TCall c) {
  const TDateTime d = fsFloat(c, 0);
  // Far from the epoch the time of day is below the precision of a day
  // count anyway: plain floating point, without the rounding to milliseconds.
  if (!(std::fabs(d) <= kMSecsDays)) return ContinuousDays(d) + 2415018.5;
  return static_cast<double>(MSecs(d)) / MSecsPerDay + 2415018.5;
}

}  // namespace qd4::fsrtti
