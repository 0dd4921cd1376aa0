/*
 * Holds what a table knows about each column, moves it to and from the metadata stream, and lays
 * the columns out in the memory and disk records. The type setters and the stream read finish by
 * deriving the data sizes from type and size. RecalcFieldOffsets on the list then adds those sizes
 * up into offsets, so it has to run again after a column is added or its type changes. A default
 * that is an expression is also kept in parsed form, rebuilt from its text.
 */
#include "db/schema/ABSFieldDefs.h"

#include <climits>

#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/schema/ABSMetadataIO.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

// Constructor and destructor are defined here because the header only forward-declares
// TABSExpression, and the unique_ptr to it needs the complete type to delete it.
TABSFieldDef::TABSFieldDef() = default;
TABSFieldDef::~TABSFieldDef() = default;

void TABSFieldDef::Assign(const TABSMetaObjectDef& Source) {
  // The cast comes before the first assignment, so a source of the wrong kind raises while this
  // definition is still unchanged.
  const auto* s = &CastDef<TABSFieldDef>(Source);
  TABSMetaObjectDef::Assign(Source);
  BaseFieldType = s->BaseFieldType;
  AdvancedFieldType = s->AdvancedFieldType;
  FieldSize = s->FieldSize;
  DiskDataSize = s->DiskDataSize;
  MemoryDataSize = s->MemoryDataSize;
  DiskOffset = s->DiskOffset;
  MemoryOffset = s->MemoryOffset;
  DefaultValue.Assign(s->DefaultValue, true);
  // Has to follow the copy of DefaultValue, whose text it parses. The parsed form has a single
  // owner, so each definition builds its own instead of sharing the source's.
  RebuildDefaultValueExpr();
  BLOBCompressionAlgorithm = s->BLOBCompressionAlgorithm;
  BLOBCompressionMode = s->BLOBCompressionMode;
  BLOBBlockSize = s->BLOBBlockSize;
  AutoincIncrement = s->AutoincIncrement;
  AutoincInitialValue = s->AutoincInitialValue;
  AutoincMinValue = s->AutoincMinValue;
  AutoincMaxValue = s->AutoincMaxValue;
  AutoincCycled = s->AutoincCycled;
}

// The order here is the record format and must match LoadFromStream item for item. The BLOB
// settings are written for BLOB types only, which works because the base type precedes them and
// tells the reader whether to expect them. Data sizes and offsets are left out since they can be
// derived.
void TABSFieldDef::SaveToStream(TABSStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteUInt8(Stream, BaseFieldType, ABSErr::CannotWriteFieldBaseFieldType);
  WriteUInt8(Stream, AdvancedFieldType, ABSErr::CannotWriteFieldAdvancedFieldType);
  WriteInt32(Stream, FieldSize, ABSErr::CannotWriteFieldFieldSize);
  if (IsBLOB()) {
    WriteUInt8(Stream, BLOBCompressionAlgorithm, ABSErr::CannotWriteFieldBLOBCompressionAlgorithm);
    WriteUInt8(Stream, BLOBCompressionMode, ABSErr::CannotWriteFieldBLOBCompressionMode);
    WriteInt32(Stream, BLOBBlockSize, ABSErr::CannotWriteFieldBLOBBlockSize);
  }
  WriteInt64(Stream, AutoincIncrement, ABSErr::CannotWriteFieldAutoincIncrement);
  WriteInt64(Stream, AutoincInitialValue, ABSErr::CannotWriteFieldAutoincInitialValue);
  WriteInt64(Stream, AutoincMinValue, ABSErr::CannotWriteFieldAutoincMinValue);
  WriteInt64(Stream, AutoincMaxValue, ABSErr::CannotWriteFieldAutoincMaxValue);
  WriteBool(Stream, AutoincCycled, ABSErr::CannotWriteFieldAutoincCycled);
  DefaultValue.SaveToStream(Stream);
}

// Sizes beyond this would overflow a wide field's byte count.
constexpr int32_t kMaxFieldSize = INT32_MAX / 2 - 1;

void TABSFieldDef::LoadFromStream(TABSStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  const uint8_t base = ReadUInt8(Stream, ABSErr::CannotReadFieldBaseFieldType);
  // The raw byte is checked before the cast, so BaseFieldType never receives a value outside the
  // enumeration from a damaged stream.
  if (base >= kBaseFieldTypeCount) RaiseBadMetadataValue(Stream, ABSErr::CannotReadFieldBaseFieldType);
  BaseFieldType = TABSBaseFieldType(base);
  const uint8_t adv = ReadUInt8(Stream, ABSErr::CannotReadFieldAdvancedFieldType);
  if (adv >= kAdvancedFieldTypeCount) RaiseBadMetadataValue(Stream, ABSErr::CannotReadFieldAdvancedFieldType);
  AdvancedFieldType = TABSAdvancedFieldType(adv);
  FieldSize = ReadInt32(Stream, ABSErr::CannotReadFieldFieldSize);
  // The upper limit is 2147483647 / 2 - 1 = 1073741822, so even (1073741822 + 1) * 2 = 2147483646
  // bytes still fits an int32_t.
  if (FieldSize < 0 || FieldSize > kMaxFieldSize) RaiseBadMetadataValue(Stream, ABSErr::CannotReadFieldFieldSize);
  // For other types the three BLOB members are not touched and keep whatever they held before the
  // read.
  if (IsBLOB()) {
    const uint8_t alg = ReadUInt8(Stream, ABSErr::CannotReadFieldBLOBCompressionAlgorithm);
    if (alg > acaPPM) RaiseBadMetadataValue(Stream, ABSErr::CannotReadFieldBLOBCompressionAlgorithm);
    BLOBCompressionAlgorithm = TABSCompressionAlgorithm(alg);
    BLOBCompressionMode = ReadUInt8(Stream, ABSErr::CannotReadFieldBLOBCompressionMode);
    BLOBBlockSize = ReadInt32(Stream, ABSErr::CannotReadFieldBLOBBlockSize);
  }
  AutoincIncrement = ReadInt64(Stream, ABSErr::CannotReadFieldAutoincIncrement);
  AutoincInitialValue = ReadInt64(Stream, ABSErr::CannotReadFieldAutoincInitialValue);
  AutoincMinValue = ReadInt64(Stream, ABSErr::CannotReadFieldAutoincMinValue);
  AutoincMaxValue = ReadInt64(Stream, ABSErr::CannotReadFieldAutoincMaxValue);
  AutoincCycled = ReadBool(Stream, ABSErr::CannotReadFieldAutoincCycled);
  DefaultValue.LoadFromStream(Stream);
  RebuildDefaultValueExpr();
  // Needs the base type and size read above. DiskOffset and MemoryOffset stay as they were until
  // the list recalculates them.
  RecalcDataSizes();
}

void TABSFieldDef::SetFieldDefDataType(TABSAdvancedFieldType AdvancedType, int32_t Size) {
  const TABSBaseFieldType base = AdvancedToBaseFieldType(AdvancedType);
  // Checked before any member is set, so an unsupported type leaves the definition as it was.
  if (base == bftUnknown)
    throw EABSException(ABSErr::UnsupportedDataTypeSetFieldDefDataType, {AdvancedFieldTypeToSQLName(AdvancedType)});
  AdvancedFieldType = AdvancedType;
  BaseFieldType = base;
  FieldSize = Size;
  RecalcDataSizes();
}

void TABSFieldDef::SetFieldDefDataType(TABSBaseFieldType BaseType, int32_t Size) {
  const TABSAdvancedFieldType adv = BaseToAdvancedFieldType(BaseType);
  if (adv == aftUnknown)
    throw EABSException(ABSErr::UnsupportedDataTypeFieldDefSetFieldDefDataType, {BaseFieldTypeToSQLName(BaseType)});
  BaseFieldType = BaseType;
  FieldSize = Size;
  AdvancedFieldType = adv;
  RecalcDataSizes();
}

void TABSFieldDef::RecalcDataSizes() {
  MemoryDataSize = GetBaseFieldTypeDataSize(BaseFieldType, FieldSize);
  // Only BLOBs differ between the two layouts: their disk slot is always 6 bytes, whatever the
  // memory size is.
  DiskDataSize = IsBLOB() ? kBLOBDiskDataSize : MemoryDataSize;
}

void TABSFieldDef::RebuildDefaultValueExpr() {
  // Dropped first, so a default that has become a literal leaves no old expression behind.
  // IsDefaultValueExpression parses into a temporary that it discards, hence the second parse
  // below for the one that is kept.
  DefaultValueExpr.reset();
  if (!IsDefaultValueExpression(DefaultValue)) return;
  auto e = CreateExpression();
  if (e && e->ParseForDefaultValueExpression(DefaultValue.AsWideString())) DefaultValueExpr = std::move(e);
}

TABSMetaObjectDef* TABSFieldDefs::InternalAddCreated() {
  auto* d = new TABSFieldDef;
  InternalAdd(d);
  return d;
}

void TABSFieldDefs::RecalcFieldOffsets() {
  // Both layouts start after the null bitmap, whose size depends on the column count. With 9
  // columns it takes (9 + 7) / 8 = 2 bytes, so the first column sits at offset 2 and, if it is 4
  // bytes long, the second at 6. Going from 8 to 9 columns moves every column by one byte.
  int32_t disk = NullBitmapSize(), mem = NullBitmapSize();
  for (auto* d : FItems) {
    auto* f = static_cast<TABSFieldDef*>(d);
    f->DiskOffset = disk;
    f->MemoryOffset = mem;
    disk += f->DiskDataSize;
    mem += f->MemoryDataSize;
  }
}

int32_t TABSFieldDefs::GetMemoryRecordBufferSize() const {
  // Summed from the sizes rather than taken from the last offset, so the result does not depend on
  // RecalcFieldOffsets having run.
  int32_t n = NullBitmapSize();
  for (auto* d : FItems) n += static_cast<TABSFieldDef*>(d)->MemoryDataSize;
  return n;
}

int32_t TABSFieldDefs::GetDiskRecordBufferSize() const {
  int32_t n = NullBitmapSize();
  for (auto* d : FItems) n += static_cast<TABSFieldDef*>(d)->DiskDataSize;
  return n;
}

}  // namespace qd4
