// The table component's restructure: the table rebuilt in a new structure by
// copying its rows into a new table that takes its name, the old table kept
// under a side name until the copy has succeeded.
#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSTable.h"
#include "db/components/ABSTableCopy.h"
#include "db/components/ABSTableOperation.h"
#include "db/core/ABSException.h"
#include "db/core/ABSTypeRoutines.h"

namespace qd4 {

bool TABSTable::RestructureTable(UnicodeString& Log) {
  CheckInactive();
  CheckTableName();
  const UnicodeString name = FTableName;
  // A table beside this one: same database, session and storage.
  auto sibling = [this](TABSTable& t, const UnicodeString& TableName) {
    t.SetSessionName(SessionName());
    t.SetDatabaseName(DatabaseName());
    if (InMemory()) t.SetInMemory(true);
    t.SetTemporary(FTemporary);
    t.SetTableName(TableName);
  };
  try {
    RenameTable(GenerateUniqueName(u"OLD_" + name + u"_"));
  } catch (const EABSException& e) {
    // Refused in a transaction before anything moved.
    if (e.NativeError() == 20181)
      throw EABSException(ABSErr::CannotPerformOperationOnDatabaseIn, {u"RestructureTable"});
    throw;
  }
  // The old table back under its name; a new table of that name goes first.
  auto undo = [&] {
    if (FTableName == name) return;
    TABSTable t;
    sibling(t, name);
    if (t.Exists()) t.DeleteTable();
    RenameTable(name);
  };
  try {
    TABSTable fresh;
    sibling(fresh, name);
    fresh.AdvFieldDefs()->Assign(*RestructureFieldDefs());
    fresh.AdvIndexDefs()->Assign(*RestructureIndexDefs());
    try {
      fresh.CreateTable();
    } catch (const Exception& e) {
      Log += u"Error restructuring table. Cannot create table due to error: " + e.Message() + u"\r\n";
      undo();
      auto* engine = dynamic_cast<const EABSException*>(&e);
      if (engine && engine->NativeError() == 20182)
        throw EABSException(ABSErr::CannotPerformOperationOnDatabaseIn, {u"RestructureTable"});
      return false;
    }
    fresh.Open();
    TABSAdvFieldDefs kept;
    kept.Assign(*RestructureFieldDefs());
    Open();
    RestructureFieldDefs()->Assign(kept);
    bool ok;
    {
      TABSTableOperation op(*this, this, u"Restructure Table...", BeforeRestructure, OnRestructureProgress,
                            AfterRestructure);
      const bool filtered = Filtered();
      SetFiltered(false);
      struct TFilter {
        TABSTable& T;
        bool F;
        ~TFilter() {
          try {
            T.SetFiltered(F);
          } catch (...) {
          }
        }
      } filter{*this, filtered};
      bool go = true;
      ok = CopyDataSetRecords(this, *this, fresh, 0, 99, op.Progress(), true, false, go, Log);
      op.End();
    }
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
    } catch (...) {
    }
    throw;
  }
}

bool TABSTable::RestructureTable() {
  UnicodeString log;
  return RestructureTable(log);
}

}  // namespace qd4
