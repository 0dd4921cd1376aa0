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

namespace qd4 {

// Puts the archive components into the class registry, for stored forms that hold them.
void RegisterZipTVClasses();

class TZipTVRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TZipTVRTTIFunctions(TfsScript* AScript);
};

// OnError: Sender, FileName, ExtendedMsg, VolumeID, ECode.
class TfsZipErrorEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, const UnicodeString& FileName, const UnicodeString& ExtendedMsg,
               const UnicodeString& VolumeID, int32_t ECode);
  std::any GetMethod() override;
};

// OnGetPassword: Password and TryAgain come back from the procedure.
class TfsZipGetPasswordEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, const UnicodeString& FileName, UnicodeString& Password, bool& TryAgain);
  std::any GetMethod() override;
};

// OnProgress: percent done of the file and of the archive.
class TfsZipOnProgressEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, uint8_t ByFile, uint8_t ByArchive);
  std::any GetMethod() override;
};

// OnInsertDisk: Cancel comes back from the procedure.
class TfsOnInsertDisk : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, const AnsiString& VolumeName, bool& Cancel);
  std::any GetMethod() override;
};

}  // namespace qd4
