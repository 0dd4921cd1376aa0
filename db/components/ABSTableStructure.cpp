// The table component's operations that change a table's structure in
// place (field rename, index add and delete) and the short form of the
// record copy.
#include <string>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSDefConverters.h"
#include "db/components/ABSTable.h"
#include "db/components/ABSTableCopy.h"
#include "db/core/ABSException.h"
#include "db/core/ABSFieldValue.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "platform/data/Field.h"

namespace qd4 {

// With the range 0 to 0 the record copy takes a step of 1 instead of dividing by zero, and with an
// empty progress event nothing can clear goOn.
bool CopyDataSetRecords(TABSTable* Owner, TDataSet& Source, TDataSet& Dest, bool ByObjectID, bool IgnoreErrors,
                        UnicodeString& Log) {
  bool goOn = true;
  return CopyDataSetRecords(Owner, Source, Dest, 0, 0, TABSProgressEvent(), ByObjectID, IgnoreErrors, goOn, Log);
}

// Needs a closed table and leaves it closed; the rename is done on a cursor opened in exclusive
// mode.
void TABSTable::RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) {
  CheckInactive();
  const bool exclusive = FExclusive;
  FExclusive = true;
  // Built before Open, so a failed open also restores the flag. The table is closed first, while
  // FExclusive still has the value it was opened with.
  struct TRestore {
    TABSTable* T;
    bool E;
    ~TRestore() {
      try {
        T->Close();
      } catch (const Exception&) {
      }
      T->FExclusive = E;
    }
  } restore{this, exclusive};
  Open();
  CheckTransaction(ABSErr::CannotPerformOperationOnRenameField, u"RenameField");
  Handle()->RenameField(FieldName, NewFieldName);
}

// An open table works through its own cursor (in browse mode); a closed one
// is opened for the call.
template <class F>
void TABSTable::WithStructureCursor(F Action) {
  // The flag stays set across the open and the close: TClear drops it last, also when Action
  // raises.
  SetDatabaseFlag(dbfIndexDefs, true);
  struct TClear {
    TABSTable* T;
    bool Close;
    ~TClear() {
      if (Close) {
        try {
          T->Close();
        } catch (const Exception&) {
        }
      }
      T->SetDatabaseFlag(dbfIndexDefs, false);
    }
  } clear{this, !Active()};
  if (Active()) {
    CheckBrowseMode();
    CursorPosChanged();
  } else {
    Open();
  }
  Action(*Handle());
  // Marks the index definitions as out of date, so that they are read again; not reached when
  // Action raises.
  IndexDefs()->SetUpdated(false);
}

void TABSTable::AddIndex(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options,
                         const UnicodeString& DescFields, const UnicodeString& CaseInsFields) {
  // Both arguments are checked before a closed table is opened.
  if (Name.empty()) throw EABSException(ABSErr::InvalidIndexNameAddIndex, {Name});
  if (Fields.empty()) throw EABSException(ABSErr::CannotFindIndexFieldAddIndex, {Fields});
  WithStructureCursor([&](TABSCursor& c) {
    CheckTransaction(ABSErr::CannotPerformOperationOnAddIndex, u"AddIndex");
    TABSIndexDefs one;
    // A reference into the local list, which therefore has to live until the cursor's AddIndex
    // returns.
    TABSIndexDef& d = *one.AddCreated();
    FillZEVIndexDef(d, Name, Fields, *FieldDefs(), UnicodeString(), CaseInsFields, DescFields, false, Options);
    c.InternalInitFieldDefs();
    if (!c.LockTable(ltX, 50, 100, false)) throw EABSException(ABSErr::CannotAccessTableInAddIndex, {FTableName});
    // Declared only once the lock is held, so a refused lock is not released. It unlocks as the
    // lambda ends, before WithStructureCursor can close the cursor.
    struct TUnlock {
      TABSCursor& C;
      ~TUnlock() {
        try {
          C.UnlockTable(ltX, true);
        } catch (const Exception&) {
        }
      }
    } unlock{c};
    c.AddIndex(d);
  });
}

// The name goes to the cursor as given; opening, closing and marking the definitions out of date
// are left to WithStructureCursor.
void TABSTable::DeleteIndex(const UnicodeString& Name) {
  WithStructureCursor([&](TABSCursor& c) {
    CheckTransaction(ABSErr::CannotPerformOperationOnDeleteIndex, u"DeleteIndex");
    c.InternalInitFieldDefs();
    c.DeleteIndex(Name);
  });
}

void TABSTable::DeleteAllIndexes() {
  WithStructureCursor([&](TABSCursor& c) {
    CheckTransaction(ABSErr::CannotPerformOperationOnDeleteAllIndexes, u"DeleteAllIndexes");
    c.InternalInitFieldDefs();
    c.DeleteAllIndexes();
    // Both lists are emptied only after the cursor has deleted the indexes, so they keep their
    // entries if that raises.
    IndexDefs()->Clear();
    AdvIndexDefs()->Clear();
  });
}

}  // namespace qd4
