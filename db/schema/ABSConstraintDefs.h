// Constraint definitions (primary key, unique, not null, check) and their
// stored form in the table metadata stream (ABSMetadataIO.h).  Foreign
// keys have a type code but no class: they are refused wherever they appear.
#pragma once

#include <cstdint>
#include <vector>

#include "db/core/ABSErrors.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSMetaObjectDef.h"

namespace qd4 {

class TABSIndexDef;

// Stored by code: never renumber.
enum TABSConstraintType : uint8_t { ctPK = 0, ctFK = 1, ctUnique = 2, ctNotNull = 3, ctCheck = 4 };

// Names stored behind a one-byte (length + 1) count: at most 254 characters.
constexpr int32_t kMaxCountedNameLength = 254;

class TABSConstraintDef : public TABSMetaObjectDef {
 public:
  // Copies the base fields and ConstraintType; subclasses their own fields.
  void Assign(const TABSMetaObjectDef& Source) override;

  TABSConstraintType ConstraintType;

  // The table's name as the storage sets it (cut to 255 characters; the
  // not-null and check kinds refuse names their record cannot hold).
  virtual void SetTableName(UnicodeStringView Value) = 0;
  virtual const UnicodeString& TableName() const = 0;

 protected:
  explicit TABSConstraintDef(TABSConstraintType Type) : ConstraintType(Type) {}
};

// The not-null record; TABSConstraintDefCheck shares it with other codes.
class TABSConstraintDefNotNull : public TABSConstraintDef {
 public:
  TABSConstraintDefNotNull();

  void Assign(const TABSMetaObjectDef& Source) override;
  void LoadFromStream(TABSStream& Stream) override;
  void SaveToStream(TABSStream& Stream) const override;

  // Column and table names go to ColumnName and TableName, the schema to
  // SchemaName.  A name of more than 254 characters raises NameIsTooLong.
  void SetNames(UnicodeStringView aColumnName, UnicodeStringView aTableName, UnicodeStringView aSchemaName);
  void SetTableName(UnicodeStringView Value) override;
  const UnicodeString& TableName() const override { return FTableName; }
  const UnicodeString& TableSchemaName() const { return FTableSchemaName; }
  void SetTableSchemaName(UnicodeStringView Value);
  const UnicodeString& ColumnName() const { return FColumnName; }
  void SetColumnName(UnicodeStringView Value);

  int32_t TableSchemaObjectID = -1;
  int32_t TableObjectID = -1;
  int32_t ColumnObjectID = -1;

 protected:
  explicit TABSConstraintDefNotNull(TABSConstraintType Type);
  void SaveRecord(TABSStream& Stream, const TABSError* Codes) const;
  void LoadRecord(TABSStream& Stream, const TABSError* Codes);

  UnicodeString FTableSchemaName;
  UnicodeString FTableName;
  UnicodeString FColumnName;
};

// Bounds that the column's value must keep; a null bound is no bound.
class TABSConstraintDefCheck : public TABSConstraintDefNotNull {
 public:
  TABSConstraintDefCheck();

  void Assign(const TABSMetaObjectDef& Source) override;
  void LoadFromStream(TABSStream& Stream) override;
  void SaveToStream(TABSStream& Stream) const override;

  TABSVariant MinValue;
  TABSVariant MaxValue;
};

struct TABSConstraintColumn {
  UnicodeString ColumnName;  // at most 255 characters
  int32_t ColumnObjectID = -1;
};

class TABSConstraintDefUnique : public TABSConstraintDef {
 public:
  TABSConstraintDefUnique();

  void Assign(const TABSMetaObjectDef& Source) override;
  void LoadFromStream(TABSStream& Stream) override;
  void SaveToStream(TABSStream& Stream) const override;

  void SetTableName(UnicodeStringView Value) override { FTableName = CutToShortString(Value); }
  const UnicodeString& TableName() const override { return FTableName; }
  const UnicodeString& TableSchemaName() const { return FTableSchemaName; }
  void SetTableSchemaName(UnicodeStringView Value) { FTableSchemaName = CutToShortString(Value); }
  const UnicodeString& IndexName() const { return FIndexName; }
  void SetIndexName(UnicodeStringView Value) { FIndexName = CutToShortString(Value); }
  // Appends a column; the name is cut to 255 characters.
  void AddColumn(UnicodeStringView ColumnName, int32_t ColumnObjectID = -1);

  int32_t TableSchemaObjectID = -1;
  int32_t TableObjectID = -1;
  int32_t IndexObjectID = -1;
  std::vector<TABSConstraintColumn> Columns;

 protected:
  explicit TABSConstraintDefUnique(TABSConstraintType Type);

  UnicodeString FTableSchemaName;
  UnicodeString FTableName;
  UnicodeString FIndexName;
};

class TABSConstraintDefPrimary : public TABSConstraintDefUnique {
 public:
  TABSConstraintDefPrimary();
};

class TABSConstraintDefs : public TABSMetaObjectDefs {
 public:
  // Per item: the type code byte (10219 / 10220), then its record.  Reading
  // code 0, 2, 3 or 4 appends that kind, then loads it; any other code
  // raises UnknownConstraintType.
  void LoadFromStream(TABSStream& Stream) override;
  void SaveToStream(TABSStream& Stream) const override;
  // Creates by the source's type code; a foreign key or other code raises
  // 30035.  A duplicate name raises DuplicateFieldName.
  void Assign(const TABSMetaObjectDefs& Source) override;
  UnicodeString ClassName() const override { return u"TABSConstraintDefs"; }

  TABSConstraintDef* GetConstraintDef(int32_t Index) const { return static_cast<TABSConstraintDef*>(GetDef(Index)); }

  TABSConstraintDefNotNull* AddNotNull();
  TABSConstraintDefCheck* AddCheck();
  TABSConstraintDefPrimary* AddPK();
  TABSConstraintDefUnique* AddUnique();

 private:
  // Appends a new definition of Type; a type it cannot make is not implemented.
  TABSConstraintDef* AddByType(uint8_t Type);
};

// The primary-key or unique constraint a new index implies, appended to
// ConstraintDefs: named "C_PK" or "C_Unique", then "$" and each column's
// field name (cut to 255), with the index's name, object id and columns.
// Nil for an index that is neither primary nor unique.
TABSConstraintDefUnique* AddConstraintForIndexDef(const TABSIndexDef& IndexDef, TABSConstraintDefs& ConstraintDefs);

}  // namespace qd4
