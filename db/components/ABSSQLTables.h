// The SQL layer's tables (TABSSQLTable) as table components: the stored
// tables an operator tree reads and the result tables it fills are
// TABSTable objects of the components, which the SQL layer reaches through
// its seam.  RegisterSQLTables puts the factory in place (InitLocalEngine
// calls it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/sql/ABSSQLTableIntf.h"
#include "db/storage/cursors/ABSTableScan.h"

namespace qd4 {

class TABSTable;

// A table component as the SQL layer sees it; the component is its own.
class TABSSQLTableComponent final : public TABSSQLTable {
 public:
  TABSSQLTableComponent();
  ~TABSSQLTableComponent() override;

  UnicodeString SessionName() const override;
  void SetSessionName(const UnicodeString& Value) override;
  UnicodeString DatabaseName() const override;
  void SetDatabaseName(const UnicodeString& Value) override;
  UnicodeString TableName() const override;
  void SetTableName(const UnicodeString& Value) override;
  bool InMemory() const override;
  void SetInMemory(bool Value) override;
  bool Temporary() const override;
  void SetTemporary(bool Value) override;
  bool DisableTempFiles() const override;
  void SetDisableTempFiles(bool Value) override;
  bool DatabaseDisableTempFiles() const override;
  void SetReadOnly(bool Value) override;
  bool Exists() override;

  void ClearDefs() override;
  void AddFieldDef(const TABSSQLFieldDef& Def) override;
  void AddIndexDef(const UnicodeString& Name, const UnicodeString& Fields, const UnicodeString& DescFields,
                   const UnicodeString& CaseInsFields, bool Unique) override;
  void CreateTable() override;
  void DeleteTable() override;

  void Open() override;
  void Close() override;
  bool Active() const override;
  TABSCursor* Handle() const override;
  int32_t FieldDefCount() const override;
  TABSSQLFieldDef FieldDef(int32_t FieldNo) const override;
  int32_t VisibleFieldCount() const override;
  TABSSQLFieldDef VisibleFieldDef(int32_t FieldNo) const override;

  void First() override;
  void Next() override;
  void Prior() override;
  bool Eof() const override;
  bool Bof() const override;
  bool IsEmpty() const override;
  int64_t RecordCount() override;
  std::vector<uint8_t> GetBookmark() override;
  void GotoBookmark(const std::vector<uint8_t>& Bookmark) override;
  bool SeekNearest(const std::vector<TABSVariant>& Values) override;
  void SetForwardWalk(bool Value) override;
  void GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) override;
  const uint8_t* CurrentRecord() override;
  void HoldRecord(const uint8_t* Record) override { FHeld = Record; }

  void Append() override;
  void SetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) override;
  bool CheckConstraints() override;
  void Post() override;
  void Cancel() override;
  void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TABSSQLTable& Dest) override;

  UnicodeString IndexName() const override;
  void SetIndexName(const UnicodeString& Value) override;
  UnicodeString FindOrCreateIndex(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                  const TABSNameList& CaseSensitivityList, bool& IsCreated) override;
  bool IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                   const TABSNameList& CaseSensitivityList) override;
  void ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                     const TABSNameList& CaseSensitivityList) override;
  void ApplyDistinct(TABSSQLTable& Source) override;
  bool IsDistinctApplied() const override;
  void ApplyProjection(const TABSNameList& FieldNamesList, const TABSNameList& AliasList) override;
  void SetSQLFilter(TABSExpression* FilterExpr, TObject* ParentQueryAO, TABSCursor* ParentCursor) override;

  TABSTable& Table() const;
  // Rows appended to an open temporary table without BLOB columns go to
  // its cursor directly, past the dataset's edit states; the dataset
  // reads them again (First) before anything else reads it.  False makes
  // every append go through the dataset, as tests compare.
  void SetDirectAppend(bool Value) { FDirectAppend = Value; }

 private:
  class TTable;
  bool AppendsDirectly() const;
  // Drops the temporary indexes this table made (FindOrCreateIndex) that no
  // other cursor reads by: a later statement must not find them.
  void DropOwnIndexes() noexcept;
  std::vector<UnicodeString> FOwnIndexes;
  // Brings the dataset back to the table after direct appends, and to the
  // forward walk's row.
  void Sync() const;
  // The forward walk (SetForwardWalk): started by First when the view can
  // be walked so; its records go into the dataset's current buffer, as the
  // dataset's own read would put them.
  bool StartWalk(bool AtCurrent);
  void TookStep(TABSForwardWalk::TStep Step);
  // Ends the walk, the dataset on its row (or past the last, or empty).
  void SettleWalk();
  const uint8_t* FHeld = nullptr;  // HoldRecord's row
  bool FWalkWanted = false;
  bool FWalking = false;
  bool FWalkOnRecord = false;  // the walk has read a record (it stays current past the last)
  bool FWalkAtEnd = false;
  TABSForwardWalk FWalk;
  TABSScanTableData* FWalkData = nullptr;
  uint8_t* FWalkBuffer = nullptr;
  TABSPageItemID FWalkID{};
  bool FWalkFromFirst = false;  // on the view's first record, reached by First

  std::unique_ptr<TTable> FTable;
  bool FDirectAppend = true;
  bool FAppending = false;      // a direct append is under way
  mutable bool FStale = false;  // rows were appended past the dataset
  std::vector<uint8_t> FAppendBuffer;
};

// Makes TABSSQLTableComponent the SQL layer's table.  Idempotent.
void RegisterSQLTables();

}  // namespace qd4
