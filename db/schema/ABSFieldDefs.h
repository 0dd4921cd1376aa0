// Field definitions: one column of a table, its record layout and its
// stored form in the table metadata stream (ABSMetadataIO.h).
#pragma once

#include <cstdint>
#include <memory>

#include "db/core/ABSCompression.h"
#include "db/core/ABSStreams.h"
#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSMetaObjectDef.h"

namespace qd4 {

class TABSExpression;

// Bytes of a BLOB value in a disk record: the stored reference only.
constexpr int32_t kBLOBDiskDataSize = 6;

class TABSFieldDef : public TABSMetaObjectDef {
 public:
  TABSFieldDef();
  ~TABSFieldDef() override;

  // Source must be a TABSFieldDef (else EInvalidCast).  FieldNoReference is
  // not copied; the default expression is rebuilt from the copied default.
  void Assign(const TABSMetaObjectDef& Source) override;
  // A read stores type, size, BLOB and auto-increment settings and the
  // default, then rebuilds the default expression and the data sizes
  // (offsets are the owner's business).  Type bytes outside the enumerations
  // and negative sizes raise the item's read code.
  void LoadFromStream(TABSStream& Stream) override;
  void SaveToStream(TABSStream& Stream) const override;

  // Sets the advanced type, derives the base type (none: UnsupportedDataTypeSetFieldDefDataType), sets the
  // size and recomputes the data sizes.
  void SetFieldDefDataType(TABSAdvancedFieldType AdvancedType, int32_t Size);
  // Sets base type and size, derives the advanced type (none: UnsupportedDataTypeFieldDefSetFieldDefDataType) and
  // recomputes the data sizes.
  void SetFieldDefDataType(TABSBaseFieldType BaseType, int32_t Size);
  // MemoryDataSize from the base type and size; DiskDataSize 6 for BLOBs.
  void RecalcDataSizes();
  // Frees the default expression and, when the default is an expression
  // (IsDefaultValueExpression), parses it into a new one.
  void RebuildDefaultValueExpr();

  bool IsBLOB() const { return IsBLOBFieldType(BaseFieldType); }
  bool IsAutoinc() const { return IsAutoincAdvancedFieldType(AdvancedFieldType); }

  TABSBaseFieldType BaseFieldType = bftUnknown;
  TABSAdvancedFieldType AdvancedFieldType = aftUnknown;
  int32_t FieldSize = 0;
  int32_t DiskDataSize = 0;
  int32_t MemoryDataSize = 0;
  int32_t DiskOffset = 0;
  int32_t MemoryOffset = 0;
  // Position in a referenced field list; the cursor layer's, never copied.
  int32_t FieldNoReference = 0;
  TABSVariant DefaultValue;
  std::unique_ptr<TABSExpression> DefaultValueExpr;
  TABSCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = DefaultStreamBlockSize;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
};

class TABSFieldDefs : public TABSMetaObjectDefs {
 public:
  TABSMetaObjectDef* InternalAddCreated() override;
  UnicodeString ClassName() const override { return u"TABSFieldDefs"; }

  TABSFieldDef* AddCreated() { return static_cast<TABSFieldDef*>(InternalAddCreated()); }
  TABSFieldDef* GetFieldDef(int32_t Index) const { return static_cast<TABSFieldDef*>(GetDef(Index)); }
  TABSFieldDef* operator[](int32_t Index) const { return GetFieldDef(Index); }
  TABSFieldDef* GetFieldDefByName(UnicodeStringView Name) const {
    return static_cast<TABSFieldDef*>(GetDefByName(Name));
  }

  // Bytes of the null bitmap: ceil(Count / 8).
  int32_t NullBitmapSize() const { return (Count() + 7) / 8; }
  // Offsets in field order after the null bitmap, in both layouts.
  virtual void RecalcFieldOffsets();
  int32_t GetMemoryRecordBufferSize() const;
  int32_t GetDiskRecordBufferSize() const;
};

}  // namespace qd4
