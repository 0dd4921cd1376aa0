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
  // Names to object ids: index IndexNotFoundLinkObjectId (PK) / IndexNotFoundBaseConstraintManagerLinkObjectId
  // (unique), column FieldNotFoundBaseConstraintManagerLinkObjectId /
  // FieldNotFoundConstraintManagerBaseConstraintManagerLinkObjectId, not-null and check column
  // FieldNotFoundLinkObjectId, other kinds NotImplementedYetLinkObjectId.
  void LinkObjectId(TABSConstraintDef& ConstraintDef);
  void LinkObjectIds();
  // "$C_NotNull$table$column" / "$C_Check$table$column", a random number
  // appended while the name is taken; other kinds NotImplementedYetFillConstraintAutoNames.
  void FillConstraintAutoNames();
  void AddConstraintFromIndex(const TABSIndexDef& IndexDef);
  void DeleteConstraintForIndexID(int32_t IndexObjectID);
  // True when NewRecordBuffer keeps every constraint.  The first violation
  // raises (RaiseException) or makes the result false; lookup failures and
  // foreign keys (NotImplementedYetCheckConstraints) always raise.
  bool CheckConstraints(int32_t SessionID, const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer,
                        bool ToInsert, const TABSPageItemID& CurrentRecordID, bool RaiseException,
                        bool CheckUniqueIndexes);

  TABSConstraintDefs& ConstraintDefs() const { return *FConstraintDefs; }

 private:
  std::unique_ptr<TABSConstraintDefs> FConstraintDefs;
  TABSTableData* FTableData;
};

}  // namespace qd4
