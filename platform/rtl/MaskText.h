// Edit masks: the text a masked edit field shows for a value.
//
// An edit mask is "<mask>[;<save literals>[;<blank>]]".  In the mask
//   0 digit, 9 digit or blank, # digit, sign or blank,
//   L letter, l letter or blank, A letter or digit, a letter, digit or blank,
//   C any character, c any character or blank      (input positions)
//   \x  the character x as a literal
//   :  the time separator, /  the date separator, _  a blank    (literals)
//   !  blanks of a short value go to the left rather than the right
//   > < <>  case directives of the edit field (no effect here)
// every other character is a literal.  "<save literals>" is 0 when the value
// holds only the typed characters (the literals are inserted), otherwise the
// value holds the literals too and each part between them is padded to its
// width.  Missing characters show as blanks; characters beyond the mask are
// kept, never dropped.
#pragma once

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/UString.h"

namespace qd4 {

UnicodeString FormatMaskText(UnicodeStringView editMask, UnicodeStringView value,
                             const TFormatSettings& fs = FormatSettings());

}  // namespace qd4
