// The client's side of a server request: the process-wide values that every
// request header carries, the header itself, and packing a stream in place.
// The layout lives in RequestEnvelope.h.
#pragma once

#include <cstdint>

#include "host/RequestEnvelope.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// Set once by the script host module at start-up (Client_SID later by
// scripts); read on the main thread by every request.
extern UnicodeString Client_HID;  // at most 19 characters
extern int32_t Client_CID;
extern int32_t Client_SID;
extern TStreamKey StreamKey;

// A stable machine identifier of 19 characters that does not reveal the
// machine id: hexadecimal digits of a keyed RIPEMD-128 digest of
// /etc/machine-id (the host name where there is none).
UnicodeString MachineClientHID();

// The header for algorithm Aid from the values above (49 characters, more
// when a value is longer than its field).
UnicodeString MakeClientHeader(int32_t Aid);

// Packs (Pack true) or unpacks the whole stream in place: rewound first, its
// content replaced, the position left at the end.  Unpacking raises what
// UnpackBytes raises and then leaves the stream as it was.
void PackStream(TStream& Stream, bool Pack, const TStreamKey& Key = StreamKey);

}  // namespace qd4
