// TABSBLOBStream: the stream a dataset of the engine hands out for one BLOB
// field of its active record (TDataSet::CreateBlobStream).  Reads, writes,
// seeks and size changes go to the stream the cursor made for the field;
// freeing the stream closes the field through the dataset, which writes a
// changed BLOB into the record buffer, and a change is reported to the field.
//
// A stream opened for writing starts empty.  Without an inner stream (the
// record has none, or the cursor or dataset went first) reads and writes
// move nothing and answer 0.  A write or read-write stream on a read-only
// dataset raises DatasetIsInReadBLOBStream "Dataset is in read only mode".
#pragma once

#include <cstdint>

#include "db/core/ABSStreams.h"
#include "platform/data/Field.h"

namespace qd4 {

class TABSDataSet;

class TABSBLOBStream : public TABSStream {
 public:
  // Field must belong to a TABSDataSet (else EInvalidCast).
  TABSBLOBStream(TField* Field, TBlobStreamMode Mode);
  ~TABSBLOBStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  // The size becomes the current position.
  void Truncate();

  // The cursor's stream, nil when there is none (any more).
  TABSStream* BLOBStream();
  // Bytes of the field's data as compressed in storage; 0 without a stream.
  int64_t CompressedSize();

 private:
  friend class TABSDataSet;
  void CursorGone() { FBLOBStream = nullptr; }
  void DataSetGone() {
    FBLOBStream = nullptr;
    FDataSet = nullptr;
  }

  TField* FField;
  TABSDataSet* FDataSet;
  TABSStream* FBLOBStream = nullptr;
};

}  // namespace qd4
