// TqzFileCopy: a component that copies one file to another in blocks,
// telling its progress in whole percents, asking before it replaces a
// target, and passing every failure to OnError instead of raising.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/rtl/UString.h"

namespace qd4 {

using TCopyProgressEvent = TEvent<void(TObject* Sender, int32_t CentWritten)>;
using TOnOverriding = TEvent<void(TObject* Sender, bool& CanOverride)>;
using TOnError = TEvent<void(TObject* Sender, const UnicodeString& ErrorMsg)>;

class TqzFileCopy : public TComponent {
  QD4_DECLARE_CLASS(TqzFileCopy, TComponent)

 public:
  static constexpr size_t BufferSize = 98304;

  explicit TqzFileCopy(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  // Paths as stored scripts give them ("\" and drive letters are mapped).
  const UnicodeString& SourceFile() const { return FSourceFile; }
  void SetSourceFile(const UnicodeString& v) { FSourceFile = v; }
  const UnicodeString& TargetFile() const { return FTargetFile; }
  void SetTargetFile(const UnicodeString& v) { FTargetFile = v; }

  // Copies SourceFile to TargetFile; true when the whole file arrived.  The
  // same file under another name (same device and inode) is refused; an
  // existing target is replaced only when OnOverriding allows it; the
  // target gets the source's permission bits and modification time.  A
  // write that stores fewer bytes than were read is a write failure.  Every
  // failure reaches OnError (nothing without a handler); files are closed
  // on every path, and a target left incomplete is not removed.
  bool ExecCopy();

  TCopyProgressEvent OnCopyProgress;
  TOnOverriding OnOverriding;
  TOnError OnError;

 protected:
  // One write of the copy loop, as write(2) answers it (tests inject short
  // writes and failures here).
  virtual ptrdiff_t WriteBlock(int Fd, const void* Data, size_t Size);

 private:
  bool Copy(const UnicodeString& Source, const UnicodeString& Target);
  void Error(const UnicodeString& Msg) { OnError(this, Msg); }

  UnicodeString FSourceFile;
  UnicodeString FTargetFile;
};

}  // namespace qd4
