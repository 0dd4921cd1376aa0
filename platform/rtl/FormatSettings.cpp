#include "platform/rtl/FormatSettings.h"

namespace qd4 {

namespace {

template <size_t N>
std::array<UnicodeString, N> Names(const char* const (&utf8)[N]) {
  std::array<UnicodeString, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = U8(utf8[i]);
  return out;
}

TFormatSettings& Process() {
  static TFormatSettings fs = TFormatSettings::Russian();
  return fs;
}

}  // namespace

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
  fs.ShortDateFormat = u"dd.MM.yyyy";
  fs.LongDateFormat = U8("d MMMM yyyy 'г.'");
  fs.ShortTimeFormat = u"H:mm";
  fs.LongTimeFormat = u"H:mm:ss";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  fs.ShortMonthNames = Names({"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"});
  fs.LongMonthNames = Names({"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
                             "Октябрь", "Ноябрь", "Декабрь"});
  fs.GenitiveMonthNames = Names({"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа",
                                 "сентября", "октября", "ноября", "декабря"});
  fs.ShortDayNames = Names({"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"});
  fs.LongDayNames = Names({"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"});
  return fs;
}

TFormatSettings TFormatSettings::Invariant() {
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
void SetFormatSettings(const TFormatSettings& fs) { Process() = fs; }

TFormatSettingsPin::TFormatSettingsPin(const TFormatSettings& fs) : FSaved(Process()) { Process() = fs; }

TFormatSettingsPin::TFormatSettingsPin(WideChar decimalSeparator) : FSaved(Process()) {
  Process().DecimalSeparator = decimalSeparator;
}

TFormatSettingsPin::~TFormatSettingsPin() { Process() = FSaved; }

}  // namespace qd4
