// Table data whose cursor-level operations do nothing, for tests of the
// managers below it; subclasses supply the record manager and CreateTable.
// Record positions are the record ids' page numbers.
#pragma once

#include "db/storage/cursors/ABSStorage.h"

namespace qd4 {

class TABSTestTableData : public TABSTableData {
 public:
  using TABSTableData::TABSTableData;
  int64_t GetMaxRecordPosition(int32_t) override { return 0; }
  // The item number is dropped, so ids {7, 0} and {7, 3} both give position 7.
  int64_t RecordIDToPosition(const TABSPageItemID& id) override { return id.PageNo; }
  // Position 7 becomes {7, 0} and converts back to 7. The page number is 32 bits wide, so
  // positions must fit in an int32_t.
  void PositionToRecordID(TABSPageItemID& id, int64_t p) override { id = {int32_t(p), 0}; }
  TABSGetRecordResult GetRecordBuffer(TABSCursor*, TABSGetRecordMode) override { return grrEOF; }
  bool Locate(TABSCursor*, TABSExpression*) override { return false; }
  bool FindKey(TABSCursor*, TABSSearchCondition) override { return false; }
  void WriteBLOBFieldToRecordBuffer(TABSCursor*, int32_t, TABSStream*) override {}
  TABSStream* InternalCreateBlobStream(TABSCursor*, bool, int32_t, TABSBLOBOpenMode) override { return nullptr; }
  // The descriptor and the data pointer are left as the caller passed them, so set both before the
  // call if they are read afterwards.
  void GetDirectBlobData(TABSCursor*, int32_t, uint8_t*, TABSBLOBDescriptor&, uint8_t*&) override {}
  void SetDirectBlobData(TABSCursor*, int32_t, uint8_t*, TABSBLOBDescriptor&, uint8_t*&) override {}
  void FreeDirectBlobData(TABSCursor*, int32_t, uint8_t*, TABSBLOBDescriptor&, uint8_t*&) override {}
  // Reports success but stores nothing and leaves the cursor pointer alone; the same goes for
  // delete and update.
  bool InsertRecord(TABSCursor*&) override { return true; }
  bool DeleteRecord(TABSCursor*) override { return true; }
  bool UpdateRecord(TABSCursor*) override { return true; }
  void SetRecNo(TABSCursor*, int64_t) override {}
  int64_t GetRecNo(TABSCursor*) override { return 0; }
  void InternalSetRecNo(TABSCursor*, int64_t) override {}
  int64_t InternalGetRecNo(TABSCursor*) override { return 0; }
  // Stays 0 even after InsertRecord has returned true, so tests cannot count records through this
  // class.
  int64_t InternalGetRecordCount(TABSCursor*) override { return 0; }
};

}  // namespace qd4
