// The client's side of a server request: the process-wide values that every
// request header carries, the header itself, and packing a stream in place
// (the layout lives in RequestEnvelope.h); and the local runner, which runs
// an algorithm's precompiled module in this process instead of the server,
// logging its failures to "server.log".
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

class TDesignData;

// "server.log" in the program's folder, or in the user's state folder when
// the program's folder is not writable (HostSettings.h).
UnicodeString LogFileName();

// Runs algorithm AAId in-process: the module DDForm (kept loaded), or the one
// stored for it (loaded through MainDM and released after the call).  The
// module's code script gets the stream, the command and the client values,
// and its main block runs; the answer is what it leaves in AStream.  False
// when there is no module or the run failed: the failure is in ErrorMsg and
// in the log, and no box is shown.
bool Get_Data(const UnicodeString& AClient_HID, int32_t AClient_CID, int32_t AClient_SID, TDesignData* DDForm,
              UnicodeString& ErrorMsg, TStream* AStream, const UnicodeString& ACommand, int32_t AAId);

// Calls the module's release function (FuncDestroy) with the module, logging
// its failure, then frees the module; nothing for nil.
void CloseDesignData(TDesignData* DForm);

}  // namespace qd4
