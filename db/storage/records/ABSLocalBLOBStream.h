// The stream a local cursor hands out for one BLOB field: reads, writes,
// seeks and size changes go to the storage's stream over the field's data
// (a compressed BLOB stream over a temporary stream), which it owns.
#pragma once

#include <cstdint>

#include "db/core/ABSStreams.h"
#include "db/storage/pages/ABSStorageTypes.h"

namespace qd4 {

class TABSCursor;

class TABSLocalBLOBStream : public TABSStream {
 public:
  // Takes ownership of TemporaryStream.
  TABSLocalBLOBStream(TABSStream* TemporaryStream, TABSCursor* Cursor, TABSBLOBOpenMode OpenMode, int32_t FieldNo);
  // Frees the stream beneath the temporary stream, then the temporary stream.
  ~TABSLocalBLOBStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  // A bomRead stream raises CannotWriteToReadLocalBLOBStreamWrite2.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // A bomRead stream raises CannotWriteToReadSetSize.
  void SetSize(int64_t NewSize) override;

  TABSCursor* Cursor() const { return FCursor; }
  int32_t FieldNo() const { return FFieldNo; }
  TABSBLOBOpenMode OpenMode() const { return FOpenMode; }
  void SetOpenMode(TABSBLOBOpenMode v) { FOpenMode = v; }
  TABSStream* TemporaryStream() const { return FTemporaryStream; }
  // Replaces (without freeing) the owned stream; the caller frees the old one.
  void SetTemporaryStream(TABSStream* v) { FTemporaryStream = v; }
  TABSStream* UserBLOBStream() const { return FUserBLOBStream; }
  void SetUserBLOBStream(TABSStream* v) { FUserBLOBStream = v; }

 private:
  TABSBLOBOpenMode FOpenMode;
  TABSStream* FTemporaryStream;
  TABSStream* FUserBLOBStream = nullptr;
  int32_t FFieldNo;
  TABSCursor* FCursor;
  int64_t FPosition = 0;
};

}  // namespace qd4
