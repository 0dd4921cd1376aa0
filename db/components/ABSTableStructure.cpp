// The table component's operations that rebuild a table or move rows
// between tables (field rename, index add and delete, import, restructure)
// and the record copy they share.
#include <string>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSDefConverters.h"
#include "db/components/ABSTable.h"
#include "db/components/ABSTableCopy.h"
#include "db/core/ABSException.h"
#include "db/core/ABSFieldValue.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/storage/ABSLocalCursor.h"
#include "platform/data/Field.h"

namespace qd4 {

bool CopyDataSetRecords(TABSTable* Owner, TDataSet& Source, TDataSet& Dest, bool ByObjectID, bool IgnoreErrors,
                        UnicodeString& Log) {
  bool goOn = true;
  return CopyDataSetRecords(Owner, Source, Dest, 0, 0, TABSProgressEvent(), ByObjectID, IgnoreErrors, goOn, Log);
}

void TABSTable::RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) {
  CheckInactive();
  const bool exclusive = FExclusive;
  FExclusive = true;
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
  CheckTransaction(20179, u"RenameField");
  Handle()->RenameField(FieldName, NewFieldName);
}

// An open table works through its own cursor (in browse mode); a closed one
// is opened for the call.
template <class F>
void TABSTable::WithStructureCursor(F Action) {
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
  IndexDefs()->SetUpdated(false);
}

void TABSTable::AddIndex(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options,
                         const UnicodeString& DescFields, const UnicodeString& CaseInsFields) {
  if (Name.empty()) throw EABSException(20046, u"Invalid index name '%s'", {Name});
  if (Fields.empty()) throw EABSException(20047, u"Cannot find index field '%s'", {Fields});
  WithStructureCursor([&](TABSCursor& c) {
    CheckTransaction(20175, u"AddIndex");
    TABSIndexDefs one;
    TABSIndexDef& d = *one.AddCreated();
    FillZEVIndexDef(d, Name, Fields, *FieldDefs(), UnicodeString(), CaseInsFields, DescFields, false, Options);
    c.InternalInitFieldDefs();
    if (!c.LockTable(ltX, 50, 100, false))
      throw EABSException(20228, u"Cannot access table '%s' in exclusive mode. Table is open by another user",
                          {FTableName});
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

void TABSTable::DeleteIndex(const UnicodeString& Name) {
  WithStructureCursor([&](TABSCursor& c) {
    CheckTransaction(20177, u"DeleteIndex");
    c.InternalInitFieldDefs();
    c.DeleteIndex(Name);
  });
}

void TABSTable::DeleteAllIndexes() {
  WithStructureCursor([&](TABSCursor& c) {
    CheckTransaction(20178, u"DeleteAllIndexes");
    c.InternalInitFieldDefs();
    c.DeleteAllIndexes();
    IndexDefs()->Clear();
    AdvIndexDefs()->Clear();
  });
}

bool TABSTable::ImportTable(TDataSet& Source, UnicodeString& Log) {
  SetFiltered(false);
  const UnicodeString entry = Log;
  if (!Active()) {
    FieldDefs()->Clear();
    IndexDefs()->Clear();
    AdvFieldDefs()->Clear();
    AdvIndexDefs()->Clear();
    if (auto* s = dynamic_cast<TABSDataSet*>(&Source)) {
      if (s->Active() && s->AdvFieldDefs()->Count() == 0) s->InitFieldDefs();
      AdvFieldDefs()->Assign(*s->AdvFieldDefs());
      AdvIndexDefs()->Assign(*s->AdvIndexDefs(), true);
    } else {
      FieldDefs()->Assign(Source.FieldDefs());
    }
    try {
      CreateTable();
    } catch (const Exception& e) {
      Log += u"Error importing table. Cannot create table due to error: " + e.Message() + u"\r\n";
      return false;
    }
    Open();
  }
  if (!Handle()) throw EABSException(10259, u"Nil pointer occured");
  Handle()->LockTableData();
  struct TUnlock {
    TABSCursor* C;
    ~TUnlock() { C->UnlockTableData(); }
  } unlock{Handle()};
  UnicodeString copyLog;
  CopyDataSetRecords(this, Source, *this, false, true, copyLog);
  if (!copyLog.empty()) Log += u"Error importing table. Cannot copy data due to error: " + copyLog + u"\r\n";
  return Log == entry;
}

bool TABSTable::RestructureTable(UnicodeString& Log) {
  CheckInactive();
  CheckTableName();
  const UnicodeString name = FTableName;
  RenameTable(GenerateUniqueName(u"OLD_" + name + u"_"));
  auto undo = [&] {
    if (FTableName == name) return;
    TABSTable t;
    t.SetSessionName(SessionName());
    t.SetDatabaseName(DatabaseName());
    if (InMemory()) t.SetInMemory(true);
    t.SetTemporary(FTemporary);
    t.SetTableName(name);
    if (t.Exists()) t.DeleteTable();
    RenameTable(name);
  };
  try {
    TABSTable fresh;
    fresh.SetSessionName(SessionName());
    fresh.SetDatabaseName(DatabaseName());
    if (InMemory()) fresh.SetInMemory(true);
    fresh.SetTemporary(FTemporary);
    fresh.SetTableName(name);
    fresh.AdvFieldDefs()->Assign(*RestructureFieldDefs());
    fresh.AdvIndexDefs()->Assign(*RestructureIndexDefs());
    try {
      fresh.CreateTable();
    } catch (const EABSException& e) {
      Log += u"Error restructuring table. Cannot create table due to error: " + e.Message() + u"\r\n";
      undo();
      if (e.NativeError() == 20182)
        throw EABSException(20180, u"Cannot perform '%s' operation on a database in transaction",
                            {u"RestructureTable"});
      return false;
    } catch (const Exception& e) {
      Log += u"Error restructuring table. Cannot create table due to error: " + e.Message() + u"\r\n";
      undo();
      return false;
    }
    fresh.Open();
    TABSAdvFieldDefs kept;
    kept.Assign(*RestructureFieldDefs());
    Open();
    RestructureFieldDefs()->Assign(kept);
    const bool filtered = Filtered();
    SetFiltered(false);
    bool ok;
    try {
      ok = CopyDataSetRecords(this, *this, fresh, true, false, Log);
    } catch (...) {
      SetFiltered(filtered);
      fresh.Close();
      Close();
      throw;
    }
    SetFiltered(filtered);
    fresh.Close();
    Close();
    if (ok) {
      try {
        DeleteTable();
      } catch (const Exception& e) {
        Log += u"Error restructuring table. Cannot delete table due to error: " + e.Message() + u"\r\n";
        ok = false;
      }
      FTableName = name;
    } else {
      fresh.DeleteTable();
      RenameTable(name);
    }
    return ok;
  } catch (...) {
    try {
      if (Active()) Close();
      undo();
    } catch (const Exception&) {
    }
    throw;
  }
}

}  // namespace qd4
