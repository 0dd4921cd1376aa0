/*
 * Holds a table's field definitions together with one 64-bit counter per field, and converts
 * records between their disk and memory layouts. LoadMetadata must come first, because it fixes
 * the offsets and sizes the counters that the record methods index by field number. For a new
 * record, ApplyAutoincsToRecordBuffer either draws a number through GetNextAutoinc or raises the
 * counter to the value already given. Both paths also note the value in the session, where
 * GetLastAutoinc looks before it turns to the shared counter. Disk records are read through a
 * cached list of block copies that is discarded when the offsets are recalculated.
 */
#include "db/storage/cursors/ABSFieldManager.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/records/ABSRecordBuffers.h"

namespace qd4 {

TABSBaseFieldManager::TABSBaseFieldManager(TABSTableData* TableData)
    : FFieldDefs(std::make_unique<TABSFieldDefs>()), FTableData(TableData) {}

int64_t TABSBaseFieldManager::IncrementLastAutoinc(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FFieldDefs->Count())
    throw EABSException(ABSErr::FieldNotFoundIncrementLastAutoinc, {FieldNo});
  // The counter array can be shorter than the definitions, since LoadMostUpdated sizes it from the
  // stored count, so it needs a bound of its own.
  if (FieldNo >= int32_t(FLastAutoIncValues.size()))
    throw EABSException(ABSErr::FieldNotFoundBaseFieldManagerIncrementLastAutoinc, {FieldNo});
  const TABSFieldDef& f = *(*FFieldDefs)[FieldNo];
  int64_t& v = FLastAutoIncValues[size_t(FieldNo)];
  // Wraps like the 64-bit counter it is; the max check below catches it.
  v = int64_t(uint64_t(v) + uint64_t(f.AutoincIncrement == 0 ? 1 : f.AutoincIncrement));
  // With last value 8, increment 5 and maximum 10 the counter becomes 13: a cycled field goes back
  // to its minimum, while another throws with 13 already stored, as v refers to the counter
  // itself.
  if (f.AutoincMaxValue != 0 && v > f.AutoincMaxValue) {
    if (!f.AutoincCycled) throw EABSException(ABSErr::AutoincMaxValueExceededForField, {f.Name()});
    v = f.AutoincMinValue;
  }
  return v;
}

void TABSBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TABSBaseSession*, uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TABSFieldDef& f = *(*FFieldDefs)[i];
    // The stored default decides for both branches below: an expression is evaluated only when
    // DefaultValue is non-null too.
    if (f.IsBLOB() || f.DefaultValue.IsNull()) continue;
    uint8_t* p = RecordBuffer + f.MemoryOffset;
    if (f.DefaultValueExpr) {
      TABSVariant* v = f.DefaultValueExpr->GetValue(true);
      if (v) {
        // The expression may yield another type than the column's, so it is cast before its raw
        // bytes go into the record.
        v->Cast(f.BaseFieldType);
        v->CopyDataToAddress(p, f.MemoryDataSize);
      }
    } else {
      f.DefaultValue.CopyDataToAddress(p, f.MemoryDataSize);
    }
    SetFieldNull(RecordBuffer, i, false);
  }
}

void TABSBaseFieldManager::ApplyAutoincsToRecordBuffer(TABSBaseSession* Session, uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TABSFieldDef& f = *(*FFieldDefs)[i];
    if (!f.IsAutoinc()) continue;
    uint8_t* p = RecordBuffer + f.MemoryOffset;
    // A field narrower than the 64-bit counter takes only the counter's low bytes.
    const size_t n = size_t(std::min(f.MemoryDataSize, 8));
    if (IsFieldNull(RecordBuffer, i)) {
      const int64_t v = GetNextAutoinc(Session, i);
      uint8_t b[8];
      // Bytes are laid out lowest first whatever the machine's order: 300 becomes 2C 01 followed
      // by zeros, so cutting to n bytes keeps the low part.
      for (int k = 0; k < 8; ++k) b[k] = uint8_t(uint64_t(v) >> (8 * k));
      std::memcpy(p, b, n);
      SetFieldNull(RecordBuffer, i, false);
    } else {
      uint64_t v = 0;
      for (size_t k = 0; k < n; ++k) v |= uint64_t(p[k]) << (8 * k);
      // Raising the counter to a larger given value keeps the next generated number from repeating
      // it.
      UpdateLastAutoinc(Session, i, int64_t(v));
    }
  }
}

void TABSBaseFieldManager::StoreSequenceValue(TABSBaseSession* Session, int32_t FieldNo, int64_t Value) {
  if (Session) Session->SetObject(new TABSSessionNamedObjectSequenceValue((*FFieldDefs)[FieldNo]->ObjectID, Value));
}

int64_t TABSBaseFieldManager::GetNextAutoinc(TABSBaseSession* Session, int32_t FieldNo) {
  // Incrementing comes first: if it throws at the maximum, the session keeps its previous last
  // value.
  const int64_t v = IncrementLastAutoinc(FieldNo);
  StoreSequenceValue(Session, FieldNo, v);
  return v;
}

int64_t TABSBaseFieldManager::GetLastAutoinc(TABSBaseSession* Session, int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FFieldDefs->Count())
    throw EABSException(ABSErr::FieldNotFoundIncrementLastAutoinc, {FieldNo});
  const TABSFieldDef& f = *(*FFieldDefs)[FieldNo];
  if (Session) {
    // The session's own value wins because other sessions may have moved the shared counter since.
    // An object of another class under this ID counts as no value.
    if (auto* o = dynamic_cast<TABSSessionNamedObjectSequenceValue*>(Session->GetObjectByID(f.ObjectID)))
      return o->FValue;
    // The shared counter could hold another user's number here, so it is not passed off as this
    // session's.
    if (Session->MultiUser()) throw EABSException(ABSErr::NoSequenceLastValueInSessionForSequence, {f.Name()});
  }
  if (!f.IsAutoinc() || FieldNo >= int32_t(FLastAutoIncValues.size())) return 0;
  return FLastAutoIncValues[size_t(FieldNo)];
}

void TABSBaseFieldManager::LoadMetadata(TABSStream& Stream) {
  FFieldDefs->LoadFromStream(Stream);
  // The order matters: offsets and counters both derive from the definitions just read. Counters
  // restart at their initial values here, so saved ones must be loaded with LoadMostUpdated
  // afterwards.
  RecalcFieldOffsets();
  InitLastAutoIncValues();
}

void TABSBaseFieldManager::SaveMetadata(TABSStream& Stream) const { FFieldDefs->SaveToStream(Stream); }

// Buf needs room for 4 + 8 * N bytes from Offset, so three counters take 28.
void TABSBaseFieldManager::SaveMostUpdated(uint8_t* Buf, int32_t& Offset) const {
  const int32_t n = int32_t(FLastAutoIncValues.size());
  std::memcpy(Buf + Offset, &n, 4);
  Offset += 4;
  for (int64_t v : FLastAutoIncValues) {
    std::memcpy(Buf + Offset, &v, 8);
    Offset += 8;
  }
}

void TABSBaseFieldManager::LoadMostUpdated(const uint8_t* Buf, int32_t& Offset) {
  int32_t n;
  std::memcpy(&n, Buf + Offset, 4);
  Offset += 4;
  // A negative stored count is taken as zero and leaves no counters.
  FLastAutoIncValues.assign(size_t(std::max(n, 0)), 0);
  for (auto& v : FLastAutoIncValues) {
    std::memcpy(&v, Buf + Offset, 8);
    Offset += 8;
  }
}

void TABSBaseFieldManager::RecalcFieldOffsets() {
  FFieldDefs->RecalcFieldOffsets();
  // The cached copies were computed from the old offsets and would put fields in the wrong places.
  FDiskToMem.reset();
}

void TABSBaseFieldManager::InitLastAutoIncValues() {
  // Fields without auto-increment get a slot as well, so a field number indexes the array
  // directly.
  FLastAutoIncValues.assign(size_t(FFieldDefs->Count()), 0);
  for (int32_t i = 0; i < FFieldDefs->Count(); ++i)
    if ((*FFieldDefs)[i]->IsAutoinc()) FLastAutoIncValues[size_t(i)] = (*FFieldDefs)[i]->AutoincInitialValue;
}

// Joins neighbouring fields into one copy while they are contiguous in both layouts, beginning
// with the null bitmap at offset 0 of each. With a 1-byte bitmap, fields of 4 and 8 bytes at
// offsets 1 and 5 on both sides make a single run of 13 bytes.
TABSDiskToMemConversion::TABSDiskToMemConversion(const TABSFieldDefs& Defs) : FDefs(Defs) {
  FMemSize = Defs.NullBitmapSize();
  TRun cur{0, 0, FMemSize};
  for (int32_t i = 0; i < Defs.Count(); ++i) {
    const TABSFieldDef& f = *Defs[i];
    FMemSize += f.MemoryDataSize;
    if (IsStringFieldType(f.BaseFieldType))
      FTexts.push_back({i, f.DiskOffset, f.DiskDataSize, IsWideStringFieldType(f.BaseFieldType)});
    // A field that is wider in memory than on disk ends the run after it: 4 disk bytes at offset 1
    // that occupy 8 in memory put the next field at disk 5 but memory 9.
    if (f.DiskOffset == cur.Disk + cur.Size && f.MemoryOffset == cur.Mem + cur.Size) {
      cur.Size += f.DiskDataSize;
      continue;
    }
    FRuns.push_back(cur);
    cur = {f.DiskOffset, f.MemoryOffset, f.DiskDataSize};
  }
  // The loop stores a run only when the next one starts, so the last is still pending; without
  // fields it is the bitmap alone.
  FRuns.push_back(cur);
  // Past the runs the one-off conversion keeps, it clears the whole buffer.
  if (FRuns.size() > 17) FMemSize = Defs.GetMemoryRecordBufferSize();
}

void TABSDiskToMemConversion::Convert(const uint8_t* Disk, uint8_t* Mem) const {
  // Texts are checked before anything is written, so a refused record leaves Mem untouched.
  for (const TText& t : FTexts) {
    if (IsFieldNull(Disk, t.FieldNo)) continue;
    const uint8_t* p = Disk + t.Disk;
    // A wide text ends only at a zero pair on an even offset: 41 00 00 42 has two adjacent zero
    // bytes but no terminator.
    bool ended = false;
    if (!t.Wide) ended = std::memchr(p, 0, size_t(t.Size)) != nullptr;
    else
      for (int32_t i = 0; i + 1 < t.Size && !ended; i += 2) ended = (p[i] | p[i + 1]) == 0;
    if (!ended) RefuseText(t);
  }
  // Bytes that no run covers, such as the tail of a field wider in memory, must not keep data from
  // the previous record.
  std::memset(Mem, 0, size_t(FMemSize));
  for (const TRun& r : FRuns) std::memcpy(Mem + r.Mem, Disk + r.Disk, size_t(r.Size));
}

void TABSDiskToMemConversion::RefuseText(const TText& Text) const {
  throw EABSException(ABSErr::InvalidValueOfField, {FDefs[Text.FieldNo]->Name(), Text.Size});
}

void TABSBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const uint8_t* Disk, uint8_t* Mem) const {
  // The count reveals added or removed fields; a change of offsets with the same count shows only
  // through RecalcFieldOffsets. The cache is filled inside a const method, so even readers need
  // the lock.
  if (!FDiskToMem || FDiskToMemFieldCount != FFieldDefs->Count()) {
    FDiskToMem = std::make_unique<TABSDiskToMemConversion>(*FFieldDefs);
    FDiskToMemFieldCount = FFieldDefs->Count();
  }
  FDiskToMem->Convert(Disk, Mem);
}

void TABSBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const uint8_t* Mem, uint8_t* Disk) const {
  std::memset(Disk, 0, size_t(FFieldDefs->GetDiskRecordBufferSize()));
  std::memcpy(Disk, Mem, size_t(FFieldDefs->NullBitmapSize()));
  for (int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TABSFieldDef& f = *(*FFieldDefs)[i];
    // Only the disk width is stored; extra memory bytes of the field are dropped.
    std::memcpy(Disk + f.DiskOffset, Mem + f.MemoryOffset, size_t(f.DiskDataSize));
  }
}

namespace {

// Whether N bytes at A and B are equal; the widths of integers, dates and
// floats in line (every post compares each field of a record).
bool BytesEqual(const uint8_t* A, const uint8_t* B, int32_t N) {
  switch (N) {
    case 1: return *A == *B;
    case 2: {
      uint16_t x, y;
      std::memcpy(&x, A, 2);
      std::memcpy(&y, B, 2);
      return x == y;
    }
    case 4: {
      uint32_t x, y;
      std::memcpy(&x, A, 4);
      std::memcpy(&y, B, 4);
      return x == y;
    }
    case 8: {
      uint64_t x, y;
      std::memcpy(&x, A, 8);
      std::memcpy(&y, B, 8);
      return x == y;
    }
    default: return N <= 0 || std::memcmp(A, B, size_t(N)) == 0;
  }
}

}  // namespace

bool TABSBaseFieldManager::CompareRecordBuffers(const uint8_t* B1, const uint8_t* B2) const {
  if (!BytesEqual(B1, B2, FFieldDefs->NullBitmapSize())) return false;
  const int32_t n = FFieldDefs->Count();
  for (int32_t i = 0; i < n; ++i) {
    const TABSFieldDef& f = *FFieldDefs->GetFieldDef(i);
    // Equality is by stored bytes, not by value: the bytes of a NULL field count as well.
    if (!BytesEqual(B1 + f.MemoryOffset, B2 + f.MemoryOffset, f.DiskDataSize)) return false;
  }
  return true;
}

bool TABSBaseFieldManager::BlobFieldsPresent() const {
  bool found = false;
  for (int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TABSFieldDef& f = *(*FFieldDefs)[i];
    if (!f.IsBLOB()) continue;
    if (f.BLOBBlockSize == 0) throw EABSException(ABSErr::BLOBBlockSizeShouldBeFor, {f.Name()});
    // The walk continues after the first BLOB so that the later ones have their block size checked
    // too.
    found = true;
  }
  return found;
}

void TABSBaseFieldManager::UpdateLastAutoinc(TABSBaseSession* Session, int32_t FieldNo, int64_t InsertedValue) {
  if (FieldNo < 0 || FieldNo >= int32_t(FLastAutoIncValues.size())) return;
  // With the counter at 10, inserting 7 changes neither counter nor session, while 15 moves both.
  if (InsertedValue > FLastAutoIncValues[size_t(FieldNo)]) {
    FLastAutoIncValues[size_t(FieldNo)] = InsertedValue;
    StoreSequenceValue(Session, FieldNo, InsertedValue);
  }
}

}  // namespace qd4
