// The per-table owner of the constraint definitions: links them to fields
// and indexes by object id, names unnamed ones, follows the indexes that
// carry primary-key and unique constraints, and checks records before they
// are posted.  Foreign keys are refused.
#pragma once

#include <cstdint>
#include <memory>

#include "db/schema/ABSConstraintDefs.h"
#include "db/storage/records/ABSRecordBuffers.h"

namespace qd4 {

class TABSIndexDef;
class TABSStream;
class TABSTableData;

class TABSBaseConstraintManager {
 public:
  explicit TABSBaseConstraintManager(TABSTableData* TableData);
  ~TABSBaseConstraintManager() = default;
  TABSBaseConstraintManager(const TABSBaseConstraintManager&) = delete;
  TABSBaseConstraintManager& operator=(const TABSBaseConstraintManager&) = delete;

  void LoadMetadata(TABSStream& Stream);
  void SaveMetadata(TABSStream& Stream) const;
  // Names to object ids: index 30325 (PK) / 30326 (unique), column 30331 /
  // 30332, not-null and check column 30027, other kinds 30037.
  void LinkObjectId(TABSConstraintDef& ConstraintDef);
  void LinkObjectIds();
  // "$C_NotNull$table$column" / "$C_Check$table$column", a random number
  // appended while the name is taken; other kinds 30038.
  void FillConstraintAutoNames();
  void AddConstraintFromIndex(const TABSIndexDef& IndexDef);
  void DeleteConstraintForIndexID(int32_t IndexObjectID);
  // True when NewRecordBuffer keeps every constraint.  The first violation
  // raises (RaiseException) or makes the result false; lookup failures and
  // foreign keys (30036) always raise.
  bool CheckConstraints(int32_t SessionID, const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer,
                        bool ToInsert, const TABSPageItemID& CurrentRecordID, bool RaiseException,
                        bool CheckUniqueIndexes);

  TABSConstraintDefs& ConstraintDefs() const { return *FConstraintDefs; }

 private:
  std::unique_ptr<TABSConstraintDefs> FConstraintDefs;
  TABSTableData* FTableData;
};

}  // namespace qd4
