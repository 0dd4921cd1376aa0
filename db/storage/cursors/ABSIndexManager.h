// The per-table owner of the index definitions: opens indexes on demand,
// creates the temporary indexes sorting and searching ask for, and keeps
// every index current as records change.  The index objects come from the
// registered record-index factory (the B-tree engine's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/schema/ABSIndexDefs.h"
#include "db/storage/records/ABSIndex.h"

namespace qd4 {

class TABSCursor;
class TABSFieldDefs;
class TABSPageManager;
class TABSStream;
class TABSTableData;

using TABSRecordIndexFactory = std::function<std::unique_ptr<TABSIndex>(TABSBaseIndexManager* Manager)>;
// Registered by the index engine at start-up; without one, opening or
// creating an index raises NoRecordIndexEngineIsRegistered.  Returns the factory it replaces, so that
// a caller that swaps in its own can put the previous one back.
TABSRecordIndexFactory SetRecordIndexFactory(TABSRecordIndexFactory Factory);

class TABSBaseIndexManager {
 public:
  TABSBaseIndexManager(TABSTableData* TableData, TABSPageManager* TempPageManager);
  // Closes (frees) every open index.
  virtual ~TABSBaseIndexManager();
  TABSBaseIndexManager(const TABSBaseIndexManager&) = delete;
  TABSBaseIndexManager& operator=(const TABSBaseIndexManager&) = delete;

  virtual void LoadMetadata(TABSStream& Stream);
  virtual void SaveMetadata(TABSStream& Stream) const;
  virtual void CreateIndexDefs(const TABSIndexDefs& aIndexDefs);

  TABSPageManager* GetPageManager(const TABSIndex& Index) const;
  TABSIndex* FindOpenIndex(int32_t IndexID) const;
  // An open index of that id, opened when needed (IndexNotFoundInternalOpenIndex no definition).
  TABSIndex* OpenIndex(int32_t IndexID);
  void CloseIndex(int32_t IndexID);
  // Gives IndexDef a new object id, keeps a copy and builds the index.
  int32_t CreateIndex(TABSCursor* Cursor, TABSIndexDef& IndexDef);
  void CreateIndexesByIndexDefs(TABSCursor* Cursor);
  void DropIndex(int32_t SessionID, int32_t IndexID);
  void DropAllIndexes(int32_t SessionID);
  void DropTemporaryIndexes(int32_t SessionID);
  void EmptyIndex(int32_t SessionID, int32_t IndexID);
  void EmptyAllIndexes(int32_t SessionID);
  bool IsIndexExists(const TABSNameList& FieldNames, const TABSNameList& AscDescList,
                     const TABSNameList& CaseSensitivityList, int32_t SessionID, const TABSFieldDefs& FieldDefs) const;
  int32_t FindIndex(const TABSNameList& FieldNames, const TABSNameList& AscDescList,
                    const TABSNameList& CaseSensitivityList, int32_t SessionID, const TABSFieldDefs& FieldDefs) const;
  int32_t CreateTemporaryIndex(TABSCursor* Cursor, const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                               const TABSNameList& CaseSensitivityList);
  int32_t FindOrCreateIndex(TABSCursor* Cursor, const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                            const TABSNameList& CaseSensitivityList, bool& IsCreated);
  void GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                       TABSIndexPositionCache* IndexPositionCache, int32_t TableState);
  void InsertRecord(TABSCursor* Cursor);
  // Before the new record is stored each index whose key the change moves
  // gives up the old entry; after, each of those takes the new one.  Which
  // keys moved is found once, before, and kept for the call after.
  void UpdateRecord(TABSCursor* Cursor, bool BeforeNewRecordIsStored);
  // Whether the records Old and New (record buffers of the table) hold the
  // same NULL flags and the same bytes in every column that some index's key
  // reads, temporary indexes included: no key then moves, and a unique key
  // stays the record's own.  False, for the caller to ask each index, when
  // a key column is not found among the fields.
  bool KeyColumnsStand(const uint8_t* Old, const uint8_t* New);
  void DeleteRecord(TABSCursor* Cursor);
  void SynchronizeTemporaryIndexes(TABSCursor* Cursor, bool& IsChanged);
  // Records the table's present state and epoch as the index's.
  void StampIndex(TABSIndexDef& Def) const;
  void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName);

  TABSIndexDefs& IndexDefs() const { return *FIndexDefs; }
  TABSTableData* TableData() const { return FTableData; }
  TABSPageManager* PageManager() const { return FPageManager; }

 private:
  void DefsChanged();
  std::unique_ptr<TABSIndex> NewIndexObject();
  void InternalCreateIndex(TABSCursor* Cursor, TABSIndexDef& IndexDef);
  TABSIndex* InternalOpenIndex(int32_t IndexID);

  TABSTableData* FTableData;
  std::unique_ptr<TABSIndexDefs> FIndexDefs;
  std::vector<std::unique_ptr<TABSIndex>> FOpenIndexList;
  TABSPageManager* FPageManager;
  TABSPageManager* FTemporaryPageManager;
  bool FSynchronizingTemporaryIndexes = false;
  std::vector<uint8_t> FKeyMoved;  // per index, of the update under way
  int32_t FKeysStoodFor = -1;      // its count of indexes, when it moved no key
  // The columns of every index's key, found at the table's structure stamp
  // FKeyColumnsStamp (0: not yet); FKeyColumnsFound, every one a field.
  struct TKeyColumn {
    int32_t FieldNo, NullByte;
    uint8_t NullBit;
    int32_t Offset, Size;
  };
  void FindKeyColumns();
  std::vector<TKeyColumn> FKeyColumns;
  uint64_t FKeyColumnsStamp = 0;
  bool FKeyColumnsFound = false;
};

}  // namespace qd4
