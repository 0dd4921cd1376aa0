// TDateFormater: a date format such as DD.MM.YYYY or HH24:NN:SS parsed once
// into tokens, then used to format date-time values and to parse texts (the
// SQL functions TODATE and TOSTRING).
//
// Format words are recognised without regard to case, longest first; every
// other character, and anything between single or double quotes, is literal
// text.  Month and day names come from the process format settings and are
// matched against them when parsing.  The 12-hour forms show 12 for hours 0
// and 12; when parsing, PM adds 12 to hours 1 to 11 and AM turns 12 into 0.
//
// ToDate raises EConvertError for a field that is not an integer, a name that
// is not a month or day name, and an impossible date or time, and
// EABSException AMPMWordExpected for a missing AM/PM word.
#pragma once

#include <cstdint>
#include <vector>

#include "db/core/ABSTypes.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

enum TDateFormatType : uint8_t {
  dfYYYY,
  dfYY,
  dfYEAR,
  dfQ,
  dfMONTH,
  dfMON,
  dfMM,
  dfM,
  dfRM,
  dfDDD,
  dfDD,
  dfDAY,
  dfDY,
  dfDW,
  dfD,
  dfHH12,
  dfHH24,
  dfHH,
  dfH12,
  dfH24,
  dfH,
  dfNN,
  dfN,
  dfSS,
  dfS,
  dfAMPM,
  dfText,
};

struct TDateFormatToken {
  TDateFormatType TokenType;
  UnicodeString Text;  // the word as written, or the literal text
};

class TDateFormater {
 public:
  explicit TDateFormater(UnicodeStringView DateFormat);

  UnicodeString ToString(TDateTime dt) const;
  // A text read by the format; fields that are absent stay 0 (a missing
  // year, month or day gives the date 30.12.1899).
  TDateTime ToDate(UnicodeStringView str) const;
  // The longest text ToString can produce.
  int32_t GetStringMaxSize() const;
  // aftDate, aftTime or aftDateTime by the kinds of tokens present.
  TABSAdvancedFieldType GetDataType() const;
  // One line per token: "1 <dfDD> = 'DD'" (literal tokens "<dfText>"), CR LF.
  UnicodeString DebugGetTotenList() const;

  const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

 private:
  void ParseFormat(UnicodeStringView Format);

  std::vector<TDateFormatToken> FDateFormat;
};

}  // namespace qd4
