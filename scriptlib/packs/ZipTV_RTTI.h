// TZipTVRTTIFunctions: the archive classes and the stream compression functions for scripts.
//
// Registers the pack's stream classes, ztvCompress_StreamToStream and
// ztvDecompress_StreamToStream (category "Zip"), and the compressor,
// decompressor and archive classes of ZipTV.h with their methods and events.
// The stream functions take any stream, not only the pack's own.  Their check
// value is the standard CRC-32, returned as a non-negative Int64, so that values
// of 2^31 and above stay positive in scripts.
#pragma once

#include "platform/classes/Component.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "scriptlib/packs/ZipTV.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

// Puts the archive components into the class registry, for stored forms that hold them.
void RegisterZipTVClasses();

class TZipTVRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TZipTVRTTIFunctions(TfsScript* AScript);
};

// OnError: Sender, FileName, ExtendedMsg, VolumeID, ECode.
void fsZipErrorEvent(TfsCustomEvent& e, TObject* Sender, const UnicodeString& FileName,
                     const UnicodeString& ExtendedMsg, const UnicodeString& VolumeID, int32_t ECode);
using TfsZipErrorEvent = TfsEventAdapter<TZipErrorEvent, fsZipErrorEvent>;

// OnGetPassword: Password and TryAgain come back from the procedure.
void fsZipGetPasswordEvent(TfsCustomEvent& e, TObject* Sender, const UnicodeString& FileName, UnicodeString& Password,
                           bool& TryAgain);
using TfsZipGetPasswordEvent = TfsEventAdapter<TZipGetPasswordEvent, fsZipGetPasswordEvent>;

// OnProgress: percent done of the file and of the archive.
void fsZipOnProgressEvent(TfsCustomEvent& e, TObject* Sender, uint8_t ByFile, uint8_t ByArchive);
using TfsZipOnProgressEvent = TfsEventAdapter<TZipProgressEvent, fsZipOnProgressEvent>;

// OnInsertDisk: Cancel comes back from the procedure.
void fsOnInsertDisk(TfsCustomEvent& e, TObject* Sender, const AnsiString& VolumeName, bool& Cancel);
using TfsOnInsertDisk = TfsEventAdapter<TZipInsertDiskEvent, fsOnInsertDisk>;

}  // namespace qd4
