// TABSSQLTable: a table as the SQL layer uses it: the stored table a leaf
// of an operator tree reads, and the result table an operator creates and
// fills.  Tables are components, which lie above the SQL layer: the
// components implement this class and register its factory at start-up
// (InitLocalEngine); until then CreateSQLTable raises NoTableComponentIsRegisteredFor.
//
// A table is described while closed (names, flags, definitions), then made
// (CreateTable) or opened (Open).  Field numbers count from 0; a direct
// number names a field of the whole table, a visible one a field of the
// view that a projection leaves (ApplyProjection); without a projection the
// two agree.  Navigation is that of a dataset: First, then Next until Eof.
// Errors are EABSException (or the components' engine errors) with their
// native codes; the destructor closes the table and never deletes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/core/ABSCompression.h"
#include "db/core/ABSStreams.h"
#include "db/core/ABSTypes.h"
#include "db/schema/ABSIndexDefs.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSCursor;
class TABSExpression;
class TABSVariant;
class TObject;

// One column as the operators describe it.
struct TABSSQLFieldDef {
  UnicodeString Name;
  TABSAdvancedFieldType Type = aftUnknown;
  int32_t Size = 0;
  int32_t Precision = 0;
  TABSCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = DefaultStreamBlockSize;
};

class TABSSQLTable {
 public:
  virtual ~TABSSQLTable() = default;

  // --- what the table is; set while closed ---
  virtual UnicodeString SessionName() const = 0;
  virtual void SetSessionName(const UnicodeString& Value) = 0;
  virtual UnicodeString DatabaseName() const = 0;
  virtual void SetDatabaseName(const UnicodeString& Value) = 0;
  virtual UnicodeString TableName() const = 0;
  virtual void SetTableName(const UnicodeString& Value) = 0;
  // In the memory database "MEMORY".
  virtual bool InMemory() const = 0;
  virtual void SetInMemory(bool Value) = 0;
  // In the temporary database "TEMP".
  virtual bool Temporary() const = 0;
  virtual void SetTemporary(bool Value) = 0;
  // Temporary data kept in memory instead of a temporary file.
  virtual bool DisableTempFiles() const = 0;
  virtual void SetDisableTempFiles(bool Value) = 0;
  // The DisableTempFiles setting of the database the table belongs to
  // (false when it has none).
  virtual bool DatabaseDisableTempFiles() const = 0;
  virtual void SetReadOnly(bool Value) = 0;
  // Whether the table is there; never raises.
  virtual bool Exists() = 0;

  // --- structure ---
  // Forgets the field and index definitions given for CreateTable.
  virtual void ClearDefs() = 0;
  virtual void AddFieldDef(const TABSSQLFieldDef& Def) = 0;
  // Fields, DescFields, CaseInsFields: ";"-separated names.
  virtual void AddIndexDef(const UnicodeString& Name, const UnicodeString& Fields, const UnicodeString& DescFields,
                           const UnicodeString& CaseInsFields, bool Unique) = 0;
  // Makes the table from the definitions, replacing one of the same name.
  virtual void CreateTable() = 0;
  // The table must be closed.
  virtual void DeleteTable() = 0;

  // --- opening ---
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Active() const = 0;
  // The engine cursor of the open table (nil while closed); it stays the
  // table's.
  virtual TABSCursor* Handle() const = 0;
  // The table's own columns, in table order (direct numbers).
  virtual int32_t FieldDefCount() const = 0;
  virtual TABSSQLFieldDef FieldDef(int32_t FieldNo) const = 0;
  // The columns the view shows (visible numbers), under their view names.
  virtual int32_t VisibleFieldCount() const = 0;
  virtual TABSSQLFieldDef VisibleFieldDef(int32_t FieldNo) const = 0;

  // --- rows ---
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual bool Eof() const = 0;
  virtual bool Bof() const = 0;
  // Bof and Eof at once: there is no row.
  virtual bool IsEmpty() const = 0;
  virtual int64_t RecordCount() = 0;
  // The current row's bookmark; GotoBookmark makes that row current again.
  virtual std::vector<uint8_t> GetBookmark() = 0;
  virtual void GotoBookmark(const std::vector<uint8_t>& Bookmark) = 0;
  // Makes current the first row of the view, in the order of the current
  // index, whose leading key columns are not less than Values, else the
  // last row; false, and nothing moved, without a current index.
  virtual bool SeekNearest(const std::vector<TABSVariant>& Values) = 0;
  // The reader goes forwards from First, moved otherwise only by
  // GotoBookmark and SeekNearest: a stored table may then walk its index
  // itself (its records read straight into the current record) instead of
  // stepping through the dataset.  Anything else it is asked first brings
  // the dataset to the walk's row.  Base: nothing changes.
  virtual void SetForwardWalk(bool /*Value*/) {}
  // A BLOB is read whole into Value.
  virtual void GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) = 0;
  // The current row in its memory form, as Handle()'s field definitions
  // place its values and null bits; nil without a row.  Valid until the
  // table moves or changes.
  virtual const uint8_t* CurrentRecord() = 0;
  // Reads of the current row (CurrentRecord, GetFieldValue, IsEmpty,
  // CopyFieldValue) see Record instead, a row of this table in its memory
  // form as CurrentRecord gave it, until the table moves (First, Next,
  // Prior, GotoBookmark, SeekNearest, Append, Close) or Record is nil.
  // Record must outlive the hold; the table has no BLOB column.
  virtual void HoldRecord(const uint8_t* Record) = 0;

  // --- filling ---
  // A new row at the end; the row being edited until Post or Cancel.
  virtual void Append() = 0;
  // Value may be cast in place to the field's type.
  virtual void SetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) = 0;
  // Whether the row being appended passes the table's constraints (a unique
  // index among them) without posting it.
  virtual bool CheckConstraints() = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
  // Field SrcFieldNo of this table's current row into visible field
  // DestFieldNo of the row Dest is appending.
  virtual void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TABSSQLTable& Dest) = 0;

  // --- order and views ---
  virtual UnicodeString IndexName() const = 0;
  virtual void SetIndexName(const UnicodeString& Value) = 0;
  // The three lists are parallel: names, "ASC" / "DESC", "CASE" / "NO_CASE".
  // An index on exactly those columns, made when there is none.
  virtual UnicodeString FindOrCreateIndex(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                          const TABSNameList& CaseSensitivityList, bool& IsCreated) = 0;
  virtual bool IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                           const TABSNameList& CaseSensitivityList) = 0;
  // The view shows only the first row of each run of equal values of the
  // columns, in their order.
  virtual void ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                             const TABSNameList& CaseSensitivityList) = 0;
  // The same DISTINCT view as Source's.
  virtual void ApplyDistinct(TABSSQLTable& Source) = 0;
  virtual bool IsDistinctApplied() const = 0;
  // The view shows the named fields, renamed by the non-empty aliases.
  virtual void ApplyProjection(const TABSNameList& FieldNamesList, const TABSNameList& AliasList) = 0;
  // FilterExpr (not owned) restricts the rows the table gives; its outer
  // references read ParentQueryAO / ParentCursor.
  virtual void SetSQLFilter(TABSExpression* FilterExpr, TObject* ParentQueryAO, TABSCursor* ParentCursor) = 0;
};

// Whether ApplyProjection(FieldNamesList, AliasList) would leave the open
// table's view as it is: the view shows every column in table order, and
// the lists name them so, each alias empty or the name itself.  Applying a
// projection reopens the table, a cost worth sparing every statement.
bool ProjectionChangesNothing(const TABSSQLTable& Table, const TABSNameList& FieldNamesList,
                              const TABSNameList& AliasList);

using TABSSQLTableFactory = std::function<std::unique_ptr<TABSSQLTable>()>;
// The components'; an empty factory unregisters.
void SetSQLTableFactory(TABSSQLTableFactory Factory);
// A new closed table without a name; NoTableComponentIsRegisteredFor while no factory is registered.
std::unique_ptr<TABSSQLTable> CreateSQLTable();

}  // namespace qd4
