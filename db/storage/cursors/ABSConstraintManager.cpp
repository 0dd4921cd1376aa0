/*
 * Ties a table's constraint definitions to its fields and indexes, and tests a record buffer
 * against them. LinkObjectId turns the stored names into object ids, and CheckConstraints finds
 * columns and indexes by those ids alone, so they must be in place before a record is checked.
 * Primary-key and unique definitions hang on an index, while not-null and check definitions hang
 * on one column. The table data object supplies the field and index definitions, new object ids
 * and the duplicate search.
 */
#include "db/storage/cursors/ABSConstraintManager.h"

#include <random>

#include "db/core/ABSCompare.h"
#include "db/core/ABSException.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSStorage.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

// Only the pointer to the table data is kept. Its field and index managers are fetched anew inside
// each method, so they need not exist yet when this object is built.
TABSBaseConstraintManager::TABSBaseConstraintManager(TABSTableData* TableData)
    : FConstraintDefs(std::make_unique<TABSConstraintDefs>()), FTableData(TableData) {}

void TABSBaseConstraintManager::LoadMetadata(TABSStream& Stream) { FConstraintDefs->LoadFromStream(Stream); }
void TABSBaseConstraintManager::SaveMetadata(TABSStream& Stream) const { FConstraintDefs->SaveToStream(Stream); }

void TABSBaseConstraintManager::LinkObjectId(TABSConstraintDef& Def) {
  const TABSFieldDefs& fields = FTableData->FieldManager()->FieldDefs();
  switch (Def.ConstraintType) {
    case ctPK:
    // Both kinds share one definition class and one path; they differ only in the error raised
    // when a name is not found.
    case ctUnique: {
      auto& u = static_cast<TABSConstraintDefUnique&>(Def);
      const bool pk = Def.ConstraintType == ctPK;
      const TABSIndexDef* index = FTableData->IndexManager()->IndexDefs().GetIndexDefByName(u.IndexName());
      if (!index)
        throw EABSException(
            pk ? ABSErr::IndexNotFoundLinkObjectId : ABSErr::IndexNotFoundBaseConstraintManagerLinkObjectId,
            {u.IndexName()});
      u.IndexObjectID = index->ObjectID;
      // Each key column gets its own id, because the check for an all-NULL primary key looks up
      // columns by ColumnObjectID and not through the index.
      for (auto& c : u.Columns) {
        const TABSFieldDef* f = fields.GetFieldDefByName(c.ColumnName);
        if (!f)
          throw EABSException(pk ? ABSErr::FieldNotFoundBaseConstraintManagerLinkObjectId
                                 : ABSErr::FieldNotFoundConstraintManagerBaseConstraintManagerLinkObjectId,
                              {c.ColumnName});
        c.ColumnObjectID = f->ObjectID;
      }
      break;
    }
    case ctNotNull:
    case ctCheck: {
      // A check definition is viewed through the not-null class here, since only its column name
      // and column id are needed.
      auto& n = static_cast<TABSConstraintDefNotNull&>(Def);
      const TABSFieldDef* f = fields.GetFieldDefByName(n.ColumnName());
      if (!f) throw EABSException(ABSErr::FieldNotFoundLinkObjectId, {n.ColumnName()});
      n.ColumnObjectID = f->ObjectID;
      break;
    }
    default: throw EABSException(ABSErr::NotImplementedYetLinkObjectId);
  }
}

// Stops at the first definition that cannot be linked, because LinkObjectId raises; definitions
// before it keep their new ids.
void TABSBaseConstraintManager::LinkObjectIds() {
  for (int32_t i = 0; i < FConstraintDefs->Count(); ++i) LinkObjectId(*FConstraintDefs->GetConstraintDef(i));
}

void TABSBaseConstraintManager::FillConstraintAutoNames() {
  static std::mt19937 rng{std::random_device{}()};
  for (int32_t i = 0; i < FConstraintDefs->Count(); ++i) {
    auto* d = FConstraintDefs->GetConstraintDef(i);
    // Names that are already set stay untouched, so a second call changes nothing for definitions
    // named by the first.
    if (!d->Name().empty()) continue;
    UnicodeString base = u"$";
    // An unnamed primary-key or unique definition ends in the exception below, so those kinds must
    // have a name before this runs.
    if (d->ConstraintType == ctNotNull) base += u"C_NotNull";
    else if (d->ConstraintType == ctCheck) base += u"C_Check";
    else throw EABSException(ABSErr::NotImplementedYetFillConstraintAutoNames);
    const auto* n = static_cast<TABSConstraintDefNotNull*>(d);
    base += u"$" + n->TableName() + u"$" + n->ColumnName();
    UnicodeString candidate = base;
    // The number is appended to base and not to the last candidate, so repeated clashes do not
    // lengthen the name. If $C_Check$T$Qty is taken and 412 is drawn, the next try is
    // $C_Check$T$Qty412.
    while (FConstraintDefs->GetDefNumberByName(CutToShortString(candidate)) >= 0)
      candidate = base + IntToStr(int32_t(rng() % 65535));
    d->SetName(candidate);
  }
}

// The index must already be listed in the index manager under its name, because LinkObjectId looks
// it up there. When AddConstraintForIndexDef returns null there is nothing to number or link.
void TABSBaseConstraintManager::AddConstraintFromIndex(const TABSIndexDef& IndexDef) {
  TABSConstraintDefUnique* c = AddConstraintForIndexDef(IndexDef, *FConstraintDefs);
  if (!c) return;
  c->ObjectID = FTableData->DatabaseData()->GetNewObjectId();
  LinkObjectId(*c);
}

// Removes at most one definition, and does nothing when no constraint uses the index.
void TABSBaseConstraintManager::DeleteConstraintForIndexID(int32_t IndexObjectID) {
  for (int32_t i = 0; i < FConstraintDefs->Count(); ++i) {
    auto* d = FConstraintDefs->GetConstraintDef(i);
    // The kind is tested before the cast, because IndexObjectID is read through the
    // unique-definition class and the list also holds not-null and check definitions.
    if ((d->ConstraintType == ctPK || d->ConstraintType == ctUnique) &&
        static_cast<TABSConstraintDefUnique*>(d)->IndexObjectID == IndexObjectID) {
      // Returning at once matters: the list has just changed, so neither d nor the loop's place in
      // it may be used further.
      FConstraintDefs->Delete(i);
      return;
    }
  }
}

namespace {

// A violation: raised, or reported as false.
struct TViolation {
  bool Raise;
  // Lets a check end with a single return statement in both modes. The exception is built by the
  // caller even when only false is wanted, so its arguments must be valid either way.
  bool Fail(EABSException e) const {
    if (Raise) throw e;
    return false;
  }
};

}  // namespace

bool TABSBaseConstraintManager::CheckConstraints(int32_t SessionID, const uint8_t* NewRecordBuffer,
                                                 const uint8_t* OldRecordBuffer, bool ToInsert,
                                                 const TABSPageItemID& CurrentRecordID, bool RaiseException,
                                                 bool CheckUniqueIndexes) {
  const TViolation v{RaiseException};
  const TABSFieldDefs& fields = FTableData->FieldManager()->FieldDefs();
  // An update that leaves the bytes of every key column as they were keeps
  // each unique key the record's own: no index need be searched for it.
  int8_t keysStand = -1;
  // The answer is worked out at the first unique key that needs it and reused for the rest: -1
  // means not yet known, 0 changed, 1 unchanged. An insert, a missing old buffer or a missing
  // index manager gives 0, so the index search is then made.
  auto keysStay = [&] {
    if (keysStand < 0)
      keysStand = !ToInsert && OldRecordBuffer && FTableData->IndexManager() &&
                  FTableData->IndexManager()->KeyColumnsStand(OldRecordBuffer, NewRecordBuffer);
    return keysStand == 1;
  };
  for (int32_t i = 0; i < FConstraintDefs->Count(); ++i) {
    const TABSConstraintDef* d = FConstraintDefs->GetConstraintDef(i);
    switch (d->ConstraintType) {
      case ctPK:
      case ctUnique: {
        // With CheckUniqueIndexes false, the NULL test of a primary key is skipped along with the
        // duplicate search.
        if (!CheckUniqueIndexes) break;
        const auto* u = static_cast<const TABSConstraintDefUnique*>(d);
        if (d->ConstraintType == ctPK) {
          // Only a key that is NULL in every column is refused; a multi-column
          // key with some NULL columns goes on to the duplicate test.
          bool allNull = true;
          // One column with a value settles the question, so the loop stops there. For a key (A,
          // B) with A NULL and B = 5, allNull becomes false at B.
          for (const auto& c : u->Columns) {
            const int32_t no = fields.GetDefNumberByObjectId(c.ColumnObjectID);
            if (no < 0)
              throw EABSException(ABSErr::FieldNotFoundConstraintManagerBaseConstraintManagerCheckConstraints,
                                  {c.ColumnObjectID});
            if (!IsFieldNull(NewRecordBuffer, no)) {
              allNull = false;
              break;
            }
          }
          if (allNull) {
            // The message names the whole key, joined by commas, such as A,B. The ids need no
            // second test here, since the loop above has just resolved each of them.
            UnicodeString names;
            for (const auto& c : u->Columns) {
              const int32_t no = fields.GetDefNumberByObjectId(c.ColumnObjectID);
              names += (names.empty() ? u"" : u",") + fields[no]->Name();
            }
            return v.Fail(
                EABSException(ABSErr::ConstraintViolatedValueInConstraintManagerCheckConstraints2, {d->Name(), names}));
          }
          // The old buffer and the current record id go along with the new record, so that the
          // search has the record being updated at hand as well as the new key.
          if (!keysStay() && FTableData->IsUniqueConstraintFailed(SessionID, u->IndexObjectID, NewRecordBuffer,
                                                                  OldRecordBuffer, ToInsert, CurrentRecordID))
            return v.Fail(EABSException(ABSErr::PrimaryKeyConstraintViolated, {d->Name()}));
        } else if (!keysStay() && FTableData->IsUniqueConstraintFailed(SessionID, u->IndexObjectID, NewRecordBuffer,
                                                                       OldRecordBuffer, ToInsert, CurrentRecordID)) {
          return v.Fail(EABSException(ABSErr::ConstraintUniqueViolated, {d->Name()}));
        }
        break;
      }
      case ctNotNull: {
        const auto* n = static_cast<const TABSConstraintDefNotNull*>(d);
        const int32_t no = fields.GetDefNumberByObjectId(n->ColumnObjectID);
        // A column id that no longer resolves raises even when RaiseException is false: it is a
        // broken definition, not a violation by the record.
        if (no < 0) throw EABSException(ABSErr::FieldNotFoundCheckConstraints, {n->ColumnObjectID});
        if (IsFieldNull(NewRecordBuffer, no))
          return v.Fail(
              EABSException(ABSErr::ConstraintViolatedValueInCheckConstraints, {d->Name(), fields[no]->Name()}));
        break;
      }
      case ctCheck: {
        const auto* c = static_cast<const TABSConstraintDefCheck*>(d);
        const int32_t no = fields.GetDefNumberByObjectId(c->ColumnObjectID);
        if (no < 0)
          throw EABSException(ABSErr::FieldNotFoundBaseConstraintManagerCheckConstraints, {c->ColumnObjectID});
        // A NULL value passes a check constraint whatever its bounds; refusing NULL is left to a
        // not-null constraint on the same column.
        if (IsFieldNull(NewRecordBuffer, no)) break;
        const TABSFieldDef& f = *fields[no];
        const uint8_t* value = NewRecordBuffer + f.MemoryOffset;
        // The bound is the left operand and the field value the right one, so the results below
        // read as bound against value.
        auto cmp = [&](const TABSVariant& bound) {
          return CompareValues(bound.pData(), value, bound.DataType(), f.BaseFieldType, false, false);
        };
        // Bounds are inclusive, and a NULL bound leaves that side open. With a minimum of 10, the
        // value 9 fails because 10 is greater than 9, while the value 10 compares equal and
        // passes.
        if (!c->MinValue.IsNull() && cmp(c->MinValue) == cmprGreater)
          return v.Fail(EABSException(ABSErr::ConstraintViolatedValueInBaseConstraintManagerCheckConstraints,
                                      {d->Name(), f.Name(), c->MinValue.AsWideString()}));
        // The mirror case: with a maximum of 20, the value 21 fails because 20 is lower than 21.
        if (!c->MaxValue.IsNull() && cmp(c->MaxValue) == cmprLower)
          return v.Fail(
              EABSException(ABSErr::ConstraintViolatedValueInConstraintManagerBaseConstraintManagerCheckConstraints,
                            {d->Name(), f.Name(), c->MaxValue.AsWideString()}));
        break;
      }
      default: throw EABSException(ABSErr::NotImplementedYetCheckConstraints);
    }
  }
  return true;
}

}  // namespace qd4
