// The enciphered texts of the client database's lib rows (the stored system
// user and the saved login): the text in the ANSI code page, AES-128 in ECB
// with the envelope's count block (RequestEnvelope.h, no compression), as
// Base64 text.  The key is the caller's: the host keeps it in a setting.
#pragma once

#include "host/RequestEnvelope.h"
#include "platform/rtl/UString.h"

namespace qd4 {

UnicodeString EncipherLibText(UnicodeStringView Text, const TStreamKey& Key);
// ECipherException "Invalid file format" for blocks that do not fit the count
// block rule, EStringFormat for text that is not Base64.
UnicodeString DecipherLibText(UnicodeStringView Text, const TStreamKey& Key);

}  // namespace qd4
