// HTML character references decoded: "&name;" by the HTML entity table,
// "&#N;" (decimal) and "&#xN;" / "&#XN;" (hexadecimal).  A reference that
// cannot be decoded (an unknown name, a number that is no character, a
// missing ";") stays as written, and so does a lone "&".
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

UnicodeString HtmlDecode(UnicodeStringView s);

}  // namespace qd4
