// Index definitions: the columns of an index and its stored form in the
// table metadata stream (ABSMetadataIO.h).  Temporary indexes belong
// to one session and are never stored.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/schema/ABSMetaObjectDef.h"

namespace qd4 {

class TABSFieldDefs;

// A list of field names or of order and case words, as SQL and cursors pass them.
using TABSNameList = std::vector<UnicodeString>;

enum TABSIndexType : uint8_t { itBTree = 0, itAnotherOne = 1 };

// The width index keys give a string column made by AssignByNames.
constexpr int32_t kDefaultMaxIndexedSize = 20;

struct TABSIndexColumn {
  UnicodeString FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  // Leading characters of a string column the keys hold.
  int32_t MaxIndexedSize = 0;
};

class TABSIndexDef : public TABSMetaObjectDef {
 public:
  TABSIndexDef() = default;

  // Copies every field, the unstored ones included, and all columns.
  void Assign(const TABSMetaObjectDef& Source) override;
  // A loaded index is never temporary; its unstored fields are initial.
  void LoadFromStream(TABSStream& Stream) override;
  void SaveToStream(TABSStream& Stream) const override;

  // Columns from three lists of equal length (DifferentListLengthsAssignByNames,
  // DifferentListLengthsIndexDefAssignByNames otherwise): Descending exactly for "DESC", CaseInsensitive exactly for
  // "NO_CASE" (both case-sensitive words), MaxIndexedSize 20.
  void AssignByNames(const TABSNameList& FieldNames, const TABSNameList& AscDescList,
                     const TABSNameList& CaseSensitivityList);

  int32_t ColumnCount() const { return int32_t(FColumns.size()); }
  // Growing appends empty columns; shrinking frees the columns past Count.
  void SetColumnCount(int32_t Count);
  // Index must lie in 0 .. ColumnCount-1.
  TABSIndexColumn* GetIndexColumn(int32_t Index) const { return FColumns[size_t(Index)].get(); }

  TABSIndexType IndexType = itBTree;
  bool Unique = false;
  bool Primary = false;
  int32_t RootPageNo = -1;
  bool Temporary = false;    // not stored
  int32_t SessionID = -1;    // not stored: owner of a temporary index
  int32_t TableState = 0;    // not stored: table state the index was built at
  uint64_t StateEpoch = 0;   // not stored: the table's epoch at that state
  bool NeedRebuild = false;  // not stored

 private:
  std::vector<std::unique_ptr<TABSIndexColumn>> FColumns;
};

class TABSIndexDefs : public TABSMetaObjectDefs {
 public:
  TABSMetaObjectDef* InternalAddCreated() override;
  // Reads like the base; each record as TABSIndexDef::LoadFromStream.
  // Writes only the non-temporary indexes, preceded by their count (10343).
  void SaveToStream(TABSStream& Stream) const override;
  UnicodeString ClassName() const override { return u"TABSIndexDefs"; }

  TABSIndexDef* AddCreated() { return static_cast<TABSIndexDef*>(InternalAddCreated()); }
  TABSIndexDef* GetIndexDef(int32_t Index) const { return static_cast<TABSIndexDef*>(GetDef(Index)); }
  void SetIndexDef(int32_t Index, TABSIndexDef* Value) { SetDef(Index, Value); }
  TABSIndexDef* GetIndexDefByName(UnicodeStringView Name) const {
    return static_cast<TABSIndexDef*>(GetDefByName(Name));
  }

  // ObjectID of the first index visible to SessionID whose columns are
  // exactly the given fields (names ignoring case) with the given words:
  // "ASC"/"DESC" fix the order; "CASE" rejects a case-insensitive column of
  // a string field; "NO_CASE" rejects a case-sensitive column.  -1 when none.
  // A nil list raises NilPointerFindIndex / NilPointerIndexDefsFindIndex / NilPointerIndexDefsFindIndex2; lengths that
  // differ from FieldNames raise DifferentListLengthsFindIndex / DifferentListLengthsIndexDefsFindIndex.
  int32_t FindIndex(const TABSNameList* FieldNames, const TABSNameList* AscDescList, const TABSFieldDefs* FieldDefs,
                    int32_t SessionID, const TABSNameList* CaseSensitivityList) const;
  bool IsIndexExists(const TABSNameList* FieldNames, const TABSNameList* AscDescList, const TABSFieldDefs* FieldDefs,
                     int32_t SessionID, const TABSNameList* CaseSensitivityList) const {
    return FindIndex(FieldNames, AscDescList, FieldDefs, SessionID, CaseSensitivityList) != -1;
  }
};

}  // namespace qd4
