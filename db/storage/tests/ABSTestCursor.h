// A cursor whose engine operations do nothing, for tests of the shared
// helpers and of storage operations that only read the cursor's fields.
#pragma once

#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {

// Only the shared helpers are under test; the engine operations do nothing.
class TTestCursor : public TABSCursor {
 public:
  // The definitions passed in are ignored, so this creates no fields; a test that needs some calls
  // Define.
  void CreateTable(TABSFieldDefs&, TABSIndexDefs&, TABSConstraintDefs&) override {}
  void DeleteTable() override {}
  void EmptyTable() override {}
  void RenameTable(const UnicodeString&) override {}
  void InternalInitFieldDefs() override {}
  void OpenTableByFieldDefs(TABSFieldDefs&, TABSIndexDefs&, TABSConstraintDefs&) override {}
  void CloseTable() override {}
  void LockTableData() override {}
  void UnlockTableData() override {}
  // Locking and unlocking report success without recording anything, so calls need not be paired
  // and no conflict can be simulated.
  bool LockTable(TABSLockType, int32_t, int32_t, bool) override { return true; }
  bool UnlockTable(TABSLockType, bool) override { return true; }
  void AddIndex(TABSIndexDef&) override {}
  void DeleteIndex(const UnicodeString&) override {}
  void DeleteAllIndexes() override {}
  // The bool reference is not written, so a caller sees whatever value it had before the call.
  UnicodeString FindOrCreateIndex(const TABSNameList&, const TABSNameList&, const TABSNameList&, bool&) override {
    return {};
  }
  bool IndexExists(const TABSNameList&, const TABSNameList&, const TABSNameList&) override { return false; }
  void CopyFieldValue(int32_t, bool, int32_t, TABSCursor&) override {}
  // Works on the caller's buffer and marks each defined field null, whatever the flag says. With
  // no field definitions the loop does nothing and the buffer stays as it was.
  void InternalInitRecord(uint8_t* RecordBuffer, bool) override {
    for (int32_t i = 0; i < FFieldDefs->Count(); ++i) SetFieldNull(RecordBuffer, i, true);
  }
  // Agrees with GetRecordBuffer, which reports the end at once in every mode, so the cursor looks
  // like an empty table.
  int64_t GetRecordCount() override { return 0; }
  TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode) override { return grrEOF; }
  void SetRecNo(int64_t) override {}
  int64_t GetRecNo() override { return 0; }
  // Any two ids compare as equal, so this cursor cannot be used to test ordering.
  int32_t CompareRecordsOrder(const TABSPageItemID&, const TABSPageItemID&) override { return 0; }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalInsert() override {}
  void InternalEdit() override {}
  void InternalCancel(bool) override {}
  void InternalPost(bool) override {}
  void InternalDelete() override {}
  bool IsRecordLocked() override { return false; }
  void ApplyDistinct(const TABSNameList&, const TABSNameList&, const TABSNameList&) override {}
  void ActivateFilters(const UnicodeString&, bool, bool) override {}
  void DeactivateFilters() override {}
  bool Locate(const UnicodeString&, const Variant&, bool, bool) override { return false; }
  bool FindKey(TABSSearchCondition) override { return false; }
  bool IsAnyRecordMatchCondition(const UnicodeString&, TABSDataOperator, const TABSVariant&) override { return false; }
  // There is no stream behind this, so a caller must not use the result without checking for null.
  TABSStream* InternalCreateBlobStream(bool, bool, int32_t, TABSBLOBOpenMode, bool) override { return nullptr; }
  void InternalCloseBLOB(int32_t) override {}
  void ClearBLOBStreams(bool) override {}
  int64_t LastAutoincValue(int32_t) override { return 0; }
  void BeginBatchUpdate() override {}
  void EndBatchUpdate() override {}
  void CancelBatchUpdate() override {}
  // No record is ever rejected here, whatever constraints are defined.
  bool CheckConstraints(bool) override { return true; }

  // Fields n (INTEGER), s (VARCHAR(4)), w (WIDE VARCHAR(3)); all visible.
  void Define() {
    // One fixed-size field and two sized texts, narrow and wide, give the helpers different
    // storage kinds to handle. The integer passes 0 because it has no declared length.
    const struct {
      const char16_t* Name;
      TABSAdvancedFieldType Type;
      int32_t Size;
    } cols[] = {{u"n", aftInteger, 0}, {u"s", aftString, 4}, {u"w", aftWideString, 3}};
    for (const auto& c : cols) {
      // AddCreated returns the definition already in the list, so the name and type are set on it
      // in place.
      auto* d = FFieldDefs->AddCreated();
      d->SetName(c.Name);
      d->SetFieldDefDataType(c.Type, c.Size);
    }
    // Runs after the loop because offsets depend on the type and size of every field before them.
    FFieldDefs->RecalcFieldOffsets();
    // The two lists run in parallel, one entry per field, so a new column needs an entry in both
    // as well as in cols.
    ApplyProjection({u"n", u"s", u"w"}, {u"", u"", u""});
    InitRecordLayoutSizes();
  }
};

}  // namespace qd4
