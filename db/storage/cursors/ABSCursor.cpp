/*
 * Implements the parts of a cursor that need no storage access: field access in record buffers,
 * buffer allocation, saved positions, projection, range and layout sizes. Two field lists work
 * together: FFieldDefs describes the physical record, and FVisibleFieldDefs holds what the caller
 * sees, each entry pointing back through FieldNoReference. InitRecordLayoutSizes must run once the
 * field definitions are complete and before buffers are allocated, since the allocators use the
 * sizes it sets. Changing the range clears the record bitmap.
 */
#include "db/storage/cursors/ABSCursor.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

// The lists are created here so that the other methods can use them without a null test. The
// record bitmap and the filter expression start out null.
TABSCursor::TABSCursor()
    : FConstraintDefs(std::make_unique<TABSConstraintDefs>()),
      FFieldDefs(std::make_unique<TABSFieldDefs>()),
      FVisibleFieldDefs(std::make_unique<TABSFieldDefs>()),
      FIndexDefs(std::make_unique<TABSIndexDefs>()),
      FIndexPositionCache(std::make_unique<TABSIndexPositionCache>()) {}

// Defined here and not in the header because the unique_ptr members need the full types of the
// record bitmap and the expression, which the header only declares.
TABSCursor::~TABSCursor() = default;

// Only FFieldDefs is searched and changed; the copies in FVisibleFieldDefs are separate objects
// and keep their names.
void TABSCursor::RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) {
  TABSFieldDef* f = FFieldDefs->GetFieldDefByName(FieldName);
  if (!f) throw EABSException(ABSErr::FieldNotFoundCursorRenameField, {FieldName});
  if (FFieldDefs->GetFieldDefByName(NewFieldName))
    throw EABSException(ABSErr::CannotRenameFieldCursorRenameField2, {FieldName, NewFieldName});
  f->SetName(NewFieldName);
}

void TABSCursor::FreeRecordBuffer(uint8_t*& Buffer) { EngineMemoryManager().FreeAndNillMem(Buffer); }

// FIndexName keeps the given name even when no index has it; IsIndexApplied goes by FIndexID and
// then answers false.
void TABSCursor::SetIndexName(const UnicodeString& Value) {
  FIndexName = Value;
  const TABSIndexDef* d = FIndexDefs->GetIndexDefByName(Value);
  FIndexID = d ? d->ObjectID : -1;
}

bool TABSCursor::GetFieldData(int32_t FieldNo, void* Buffer, const uint8_t* RecordBuffer) const {
  if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs->Count())
    throw EABSException(ABSErr::InvalidFieldNumberGetFieldData, {FieldNo, FVisibleFieldDefs->Count()});
  // The visible number is translated to the physical one, because null bits and offsets follow
  // FFieldDefs. After a projection of physical fields 3 and 1, visible field 0 reads field 3.
  return GetFieldDataFromRecordBuffer((*FVisibleFieldDefs)[FieldNo]->FieldNoReference, *FFieldDefs, Buffer,
                                      RecordBuffer);
}

void TABSCursor::SetFieldData(int32_t FieldNo, const void* Buffer, uint8_t* RecordBuffer) const {
  if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs->Count())
    throw EABSException(ABSErr::InvalidFieldNumberSetFieldData, {FieldNo, FVisibleFieldDefs->Count()});
  SetFieldDataToRecordBuffer((*FVisibleFieldDefs)[FieldNo]->FieldNoReference, *FFieldDefs, Buffer, RecordBuffer);
}

// Walks the physical list, so the loop index is also the field's null bit. In an 8-byte narrow
// field holding ab, a terminator and leftovers, used stops at 2 and bytes 2 to 7 are zeroed.
void TABSCursor::ClearStringFieldsGarbage(uint8_t* RecordBuffer) const {
  for (int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TABSFieldDef& f = *(*FFieldDefs)[i];
    if (!IsStringFieldType(f.BaseFieldType)) continue;
    uint8_t* p = RecordBuffer + f.MemoryOffset;
    const size_t size = size_t(f.MemoryDataSize);
    size_t used = 0;
    if (!IsFieldNull(RecordBuffer, i)) {
      if (IsWideStringFieldType(f.BaseFieldType)) {
        while (used + 1 < size && (p[used] | p[used + 1])) used += 2;
      } else {
        while (used < size && p[used]) ++used;
      }
    }
    if (used < size) std::memset(p + used, 0, size - used);
  }
}

void TABSCursor::GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) const {
  GetFieldValue(Value, FieldNo, DirectAccess, FCurrentRecordBuffer);
}

void TABSCursor::GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess,
                               const uint8_t* RecordBuffer) const {
  const TABSFieldDefs& list = DirectAccess ? *FFieldDefs : *FVisibleFieldDefs;
  if (FieldNo < 0 || FieldNo >= list.Count())
    throw EABSException(
        DirectAccess ? ABSErr::InvalidFieldNumberCursorGetFieldValue : ABSErr::InvalidFieldNumberGetFieldValue,
        {FieldNo, list.Count()});
  const TABSFieldDef& f = *list[FieldNo];
  // Null bits are numbered by physical field, so a visible field must use its reference and not
  // its own position.
  const int32_t bit = DirectAccess ? FieldNo : f.FieldNoReference;
  if (IsFieldNull(RecordBuffer, bit)) {
    Value.Clear(bftUnknown);
    return;
  }
  Value.SetData(RecordBuffer + f.MemoryOffset, f.MemoryDataSize, f.BaseFieldType, true);
}

void TABSCursor::SetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess, uint8_t* RecordBuffer) const {
  uint8_t* buf = RecordBuffer ? RecordBuffer : FCurrentRecordBuffer;
  const TABSFieldDefs& list = DirectAccess ? *FFieldDefs : *FVisibleFieldDefs;
  if (FieldNo < 0 || FieldNo >= list.Count())
    throw EABSException(
        DirectAccess ? ABSErr::InvalidFieldNumberSetFieldValue : ABSErr::InvalidFieldNumberCursorSetFieldValue,
        {FieldNo, list.Count()});
  const TABSFieldDef& f = *list[FieldNo];
  const int32_t bit = DirectAccess ? FieldNo : f.FieldNoReference;
  // Setting NULL touches only the null bit; the old value bytes stay in the buffer, and
  // ClearStringFieldsGarbage can later zero them for string fields.
  if (Value.IsNull()) {
    SetFieldNull(buf, bit, true);
    return;
  }
  SetFieldNull(buf, bit, false);
  Value.Cast(f.BaseFieldType);
  uint8_t* p = buf + f.MemoryOffset;
  // The whole field is cleared first, so a value shorter than the one before leaves none of the
  // old bytes behind it.
  std::memset(p, 0, size_t(f.MemoryDataSize));
  Value.CopyDataToAddress(p, f.MemoryDataSize);
}

uint8_t* TABSCursor::AllocateRecordBuffer() const {
  return static_cast<uint8_t*>(EngineMemoryManager().AllocMem(FRecordBufferSize));
}

uint8_t* TABSCursor::AllocateKeyRecordBuffer() const {
  return static_cast<uint8_t*>(EngineMemoryManager().GetMem(FKeyBufferSize));
}

void TABSCursor::InternalInitKeyBuffer(uint8_t* RecordBuffer) {
  // A block from AllocateKeyRecordBuffer arrives uncleared. The fill stops at FKeyBufferSize
  // because such a block ends after the record id and has no byte for the bookmark flag.
  std::memset(RecordBuffer, 0, size_t(FKeyBufferSize));
  InternalInitRecord(RecordBuffer, false);
}

// Saves the two end flags and the record id only. The record buffer's contents and the place
// within an index are not part of it.
TABSCursorPosition* TABSCursor::SavePosition() const {
  return new TABSCursorPosition{FirstPosition, LastPosition, CurrentRecordID};
}

// Pos is only read, so the same saved position can be restored more than once before FreePosition.
void TABSCursor::RestorePosition(const TABSCursorPosition* Pos) {
  FirstPosition = Pos->FirstPosition;
  LastPosition = Pos->LastPosition;
  CurrentRecordID = Pos->RecordID;
}

void TABSCursor::FreePosition(TABSCursorPosition*& Pos) const {
  delete Pos;
  Pos = nullptr;
}

// Empties the bitmap but keeps the object; without a bitmap this does nothing.
void TABSCursor::DisableRecordBitmap() {
  if (FRecordBitmap) FRecordBitmap->Clear();
}

void TABSCursor::ApplyProjection(const TABSNameList& FieldNamesList, const TABSNameList& AliasList) {
  // Both list tests come before the visible list is cleared, so a call refused by them leaves the
  // former projection in force.
  if (FieldNamesList.size() != AliasList.size())
    throw EABSException(ABSErr::DifferentListLengthsApplyProjection, {FieldNamesList.size(), AliasList.size()});
  if (FieldNamesList.empty()) throw EABSException(ABSErr::NoFieldsWereSpecifiedWhileSetting);
  FVisibleFieldDefs->Clear();
  for (size_t i = 0; i < FieldNamesList.size(); ++i) {
    const int32_t no = FFieldDefs->GetDefNumberByName(FieldNamesList[i]);
    if (no < 0) throw EABSException(ABSErr::CannotFindFieldApplyProjection, {FieldNamesList[i]});
    TABSFieldDef* d = FVisibleFieldDefs->AddCreated();
    d->Assign(*(*FFieldDefs)[no]);
    d->FieldNoReference = no;
    if (AliasList[i].empty()) continue;
    // The new entry is already in the list under its copied name. Blanking it keeps the search
    // below from meeting the entry itself: a field Total with the alias Total would otherwise
    // become Total_1.
    d->SetName(u"");
    UnicodeString candidate = AliasList[i];
    // Three fields that all have the alias A become A, A_1 and A_2. The limit is enough: with N
    // fields at most N - 1 other entries exist, and N different candidates are tested.
    for (size_t n = 1; n <= FieldNamesList.size() && FVisibleFieldDefs->GetDefByName(candidate); ++n)
      candidate = AliasList[i] + u"_" + IntToStr(int32_t(n));
    d->SetName(candidate);
  }
}

// The buffers are dropped, not freed, as they belong to the caller. The field counts and exclusive
// flags keep their values, which is harmless to IsRangeApplied because it looks at the pointers
// alone.
void TABSCursor::ResetRange() {
  FRangeStartBuffer = FRangeEndBuffer = nullptr;
  DisableRecordBitmap();
}

// The buffers must stay valid until the range is reset or replaced, as no copy is made. One null
// buffer still counts as a range.
void TABSCursor::ApplyRange(uint8_t* StartBuffer, uint8_t* EndBuffer, int32_t StartKeyFieldCount,
                            int32_t EndKeyFieldCount, bool StartExclusive, bool EndExclusive) {
  FRangeStartBuffer = StartBuffer;
  FRangeEndBuffer = EndBuffer;
  FRangeStartKeyFieldCount = StartKeyFieldCount;
  FRangeEndKeyFieldCount = EndKeyFieldCount;
  FRangeStartExclusive = StartExclusive;
  FRangeEndExclusive = EndExclusive;
  DisableRecordBitmap();
}

// A null FilterExpr removes the filter, with nothing to bind. Only the pointer is kept, so the
// expression must outlive its use by this cursor.
void TABSCursor::SetSQLFilter(TABSExpression* FilterExpr, TObject* ParentQueryAO, TABSCursor* ParentCursor) {
  FSQLFilterExpression = FilterExpr;
  if (FilterExpr) FilterExpr->AssignCursor(this, ParentQueryAO, ParentCursor);
}

void TABSCursor::InitRecordLayoutSizes() {
  // With a memory record of 40 bytes, the bookmark and key offsets are 40, a key buffer is 46
  // bytes and a record buffer 47. Without fields the offsets are 0 and the sizes 6 and 7.
  FBookmarkOffset = FFieldDefs->Count() ? FFieldDefs->GetMemoryRecordBufferSize() : 0;
  FFieldValuesOffset = FFieldDefs->Count() ? (*FFieldDefs)[0]->MemoryOffset : 0;
  FKeyOffset = FBookmarkOffset;
  FKeyBufferSize = FBookmarkOffset + 6;
  // Running this again resets FRecordBufferSize to the bare layout, dropping any room added for
  // calculated fields.
  FRecordSize = FRecordBufferSize = FCalculatedFieldsOffset = FBookmarkOffset + kBookmarkSize;
}

}  // namespace qd4
