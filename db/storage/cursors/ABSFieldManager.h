// The per-table owner of the field definitions, default values and
// auto-increment counters, and the conversion and comparison of record
// buffers between their memory and disk forms.  Runs under the database
// lock held by the table data's callers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/schema/ABSFieldDefs.h"

namespace qd4 {

class TABSBaseSession;
class TABSStream;
class TABSTableData;

// The copies that turn a disk record of Defs into its memory form, as
// DiskRecordBufferToMemRecordBuffer makes them, worked out once for the
// records of a walk.  Defs must not change while the conversion is used.
// A record read from a file is outside input: a text field that is not
// NULL and has no terminator within its stored size is refused (InvalidValueOfField),
// so that no reader looks for its end past the record.
class TABSDiskToMemConversion {
 public:
  explicit TABSDiskToMemConversion(const TABSFieldDefs& Defs);
  void Convert(const uint8_t* Disk, uint8_t* Mem) const;

 private:
  struct TRun {
    int32_t Disk, Mem, Size;
  };
  struct TText {
    int32_t FieldNo, Disk, Size;
    bool Wide;
  };
  [[noreturn]] void RefuseText(const TText& Text) const;
  const TABSFieldDefs& FDefs;
  std::vector<TRun> FRuns;
  std::vector<TText> FTexts;
  int32_t FMemSize = 0;
};

class TABSBaseFieldManager {
 public:
  explicit TABSBaseFieldManager(TABSTableData* TableData);
  virtual ~TABSBaseFieldManager() = default;
  TABSBaseFieldManager(const TABSBaseFieldManager&) = delete;
  TABSBaseFieldManager& operator=(const TABSBaseFieldManager&) = delete;

  // Adds the increment (1 when it is 0) to the field's counter and returns
  // it.  Past a non-zero AutoincMaxValue a cycled field restarts at
  // AutoincMinValue; any other raises AutoincMaxValueExceededForField and keeps the increased value.
  // FieldNotFoundIncrementLastAutoinc / FieldNotFoundBaseFieldManagerIncrementLastAutoinc bad FieldNo.
  virtual int64_t IncrementLastAutoinc(int32_t FieldNo);
  // Defaults of every non-BLOB field with a non-null default: the expression
  // evaluated and cast, else the stored value (BufferSizeExceeded when it is larger than
  // the field).  The field's null flag is cleared.
  virtual void ApplyDefaultValuesToRecordBuffer(TABSBaseSession* Session, uint8_t* RecordBuffer);
  // A NULL auto-increment field gets GetNextAutoinc (its low bytes); a
  // given value is read zero-extended and registered by UpdateLastAutoinc.
  virtual void ApplyAutoincsToRecordBuffer(TABSBaseSession* Session, uint8_t* RecordBuffer);
  // IncrementLastAutoinc, and the value stored in Session as the sequence's
  // last value (key: the field's ObjectID).
  virtual int64_t GetNextAutoinc(TABSBaseSession* Session, int32_t FieldNo);
  // Session's last value of the sequence; none in a multi-user session:
  // NoSequenceLastValueInSessionForSequence; otherwise the counter (0 for a field that is not auto-increment).
  virtual int64_t GetLastAutoinc(TABSBaseSession* Session, int32_t FieldNo);

  void LoadMetadata(TABSStream& Stream);
  void SaveMetadata(TABSStream& Stream) const;
  // At Buf + Offset: int32 N, then N int64 counters; Offset advances.
  void SaveMostUpdated(uint8_t* Buf, int32_t& Offset) const;
  // Reads the same layout, the counters resized to N.
  void LoadMostUpdated(const uint8_t* Buf, int32_t& Offset);
  // Also drops the disk-to-memory conversion worked out for the old offsets.
  void RecalcFieldOffsets();
  void InitLastAutoIncValues();
  // By a conversion worked out once for the field definitions (made again
  // after RecalcFieldOffsets or when the field count changed).
  void DiskRecordBufferToMemRecordBuffer(const uint8_t* DiskRecordBuffer, uint8_t* MemRecordBuffer) const;
  void MemRecordBufferToDiskRecordBuffer(const uint8_t* MemRecordBuffer, uint8_t* DiskRecordBuffer) const;
  // Null bitmaps equal and every field's DiskDataSize bytes equal.
  bool CompareRecordBuffers(const uint8_t* RecordBuffer1, const uint8_t* RecordBuffer2) const;
  // Some field has a BLOB base type; the first BLOB field with block size 0
  // raises BLOBBlockSizeShouldBeFor.
  bool BlobFieldsPresent() const;
  void UpdateLastAutoinc(TABSBaseSession* Session, int32_t FieldNo, int64_t InsertedValue);

  TABSFieldDefs& FieldDefs() const { return *FFieldDefs; }
  TABSTableData* TableData() const { return FTableData; }
  const std::vector<int64_t>& LastAutoIncValues() const { return FLastAutoIncValues; }

 private:
  void StoreSequenceValue(TABSBaseSession* Session, int32_t FieldNo, int64_t Value);

  std::unique_ptr<TABSFieldDefs> FFieldDefs;
  mutable std::unique_ptr<TABSDiskToMemConversion> FDiskToMem;
  mutable int32_t FDiskToMemFieldCount = -1;
  TABSTableData* FTableData;
  std::vector<int64_t> FLastAutoIncValues;
};

}  // namespace qd4
