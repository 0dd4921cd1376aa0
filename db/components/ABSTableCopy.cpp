#include "db/components/ABSTableCopy.h"

#include <algorithm>
#include <memory>
#include <string>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineUI.h"
#include "db/core/ABSException.h"
#include "db/core/ABSFieldValue.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSPageCompact.h"
#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

UnicodeString Num(int64_t v) { return AsciiToUnicode(std::to_string(v)); }

// The destination field of Source's field at Position.
TField* DestField(TDataSet& Source, TDataSet& Dest, TField& Src, int Position, bool ByObjectID) {
  auto* srcTable = dynamic_cast<TABSTable*>(&Source);
  if (ByObjectID && srcTable && dynamic_cast<TABSTable*>(&Dest) && Position < srcTable->AdvFieldDefs()->Count()) {
    const int32_t id = srcTable->AdvFieldDefs()->Items(Position)->ObjectID;
    const TABSAdvFieldDefs& r = *srcTable->RestructureFieldDefs();
    for (int k = 0; id >= 0 && k < r.Count(); ++k)
      if (r.Items(k)->ObjectID == id) {
        if (TField* f = Dest.FindField(r.Items(k)->Name)) return f;
        break;
      }
  }
  return Dest.FindField(Src.FieldName());
}

}  // namespace

bool CopyDataSetRecords(TABSTable* Owner, TDataSet& Source, TDataSet& Dest, int MinProgress, int MaxProgress,
                        const TABSProgressEvent& OnProgress, bool ByObjectID, bool IgnoreErrors, bool& Continue,
                        UnicodeString& Log) {
  const UnicodeString table = Owner ? Owner->TableName() : UnicodeString(u"unknown");
  Source.CheckBrowseMode();
  const TBookmark mark = Source.GetBookmark();
  struct TBack {
    TDataSet& S;
    const TBookmark& M;
    ~TBack() {
      try {
        if (!M.empty() && S.BookmarkValid(M)) S.GotoBookmark(M);
      } catch (const Exception&) {
      }
    }
  } back{Source, mark};
  bool ok = true;
  int64_t n = 1;
  const int64_t count = std::max(Source.RecordCount(), 0);
  const int span = MaxProgress - MinProgress;
  const int64_t step = span == 0 ? 1 : count / span + 1;
  const int64_t every = std::max<int64_t>(std::min<int64_t>(step, 30), 1);
  Source.First();
  while (!Source.Eof()) {
    Dest.Append();
    const int defs = Source.FieldDefs()->Count();
    for (int i = 0; i < defs; ++i) {
      const UnicodeString name = Source.FieldDefs()->Items(i)->Name();
      TField* src = Source.FieldCount() == defs ? Source.Fields()->Fields(i) : Source.FindField(name);
      if (!src) {
        const EABSException m(ABSErr::FieldTypeNotSupportedInThis, {table, name});
        Log += m.ErrorText();
        ok = false;
        if (!IgnoreErrors) {
          Dest.Cancel();
          throw m;
        }
        continue;
      }
      TField* dst = DestField(Source, Dest, *src, i, ByObjectID);
      if (!dst) continue;
      try {
        AssignFieldValue(*src, *dst);
      } catch (const Exception& e) {
        Log += u"Error copying table \"" + table + u"\". Record #" + Num(n) + u", field '" + src->FieldName() +
               u"' was copied with Null value due to error: " + e.Message() + u"\r\n";
        dst->Clear();
        ok = false;
        if (!IgnoreErrors) {
          Dest.Cancel();
          throw;
        }
      }
    }
    try {
      Dest.Post();
    } catch (const Exception& e) {
      Log += u"Error copying table \"" + table + u"\". Record #" + Num(n) + u" was not imported due to error: " +
             e.Message() + u"\r\n\r\n";
      Dest.Cancel();
      ok = false;
      if (!IgnoreErrors) throw;
    }
    ++n;
    try {
      Source.Next();
    } catch (const Exception&) {
      // Only by record number, so that a record that cannot be left is
      // never copied twice: no later record reachable ends the copy.
      bool moved = false;
      while (!moved && Source.RecordCount() >= n) {
        try {
          Source.SetRecNo(int(n));
          moved = Source.RecNo() == n;
        } catch (const Exception&) {
        }
        if (!moved) {
          Log += u"Record #" + Num(n) + u" corrupted and skipped.\r\n";
          ok = false;
          ++n;
        }
      }
      if (!moved) break;
    }
    if ((n - 2) % every == 0 && OnProgress) {
      const int percent = count > 0 ? int(Round(Extended(n - 1) * span / Extended(count))) + MinProgress : MaxProgress;
      OnProgress(&Source, std::clamp(percent, std::min(MinProgress, MaxProgress), std::max(MinProgress, MaxProgress)),
                 Continue);
      if (!Continue) {
        Log += u"Terminated by User.\r\n";
        return false;
      }
    }
  }
  return ok;
}

// --- TABSTable ---

namespace {

bool ShowsWait(TABSTable& Table) { return !Table.Temporary() && !(Table.Database() && Table.Database()->SilentMode()); }

// The copy counts on where its source's counters stand, not from the
// highest value it holds: an id given to a row deleted since is not given
// again (the page copy takes the counters as they are).
void KeepAutoincCounters(TABSTable& Source, TABSTable& Dest) {
  auto* s = dynamic_cast<TABSLocalCursor*>(Source.Handle());
  auto* d = dynamic_cast<TABSLocalCursor*>(Dest.Handle());
  if (!s || !d || !s->TableData() || !d->TableData() || !s->TableData()->FieldManager() ||
      !d->TableData()->FieldManager())
    return;
  const TABSFieldDefs& sf = s->TableData()->FieldManager()->FieldDefs();
  const TABSFieldDefs& df = d->TableData()->FieldManager()->FieldDefs();
  if (sf.Count() != df.Count()) return;
  for (int32_t i = 0; i < sf.Count(); ++i)
    if (!SameObjectName(sf[i]->Name(), df[i]->Name()) || sf[i]->IsAutoinc() != df[i]->IsAutoinc()) return;
  d->TableData()->RaiseLastAutoincs(d, s->TableData()->FieldManager()->LastAutoIncValues());
}

// The copied table's state for the time of the copy: opened (the position
// kept), and at the end closed again or put back at its record; once the
// copy has begun (Begin), its after event is called, else the wait dialog
// closed.
class TCopyScope {
 public:
  explicit TCopyScope(TABSTable& Table) : FTable(Table), FWasActive(Table.Active()) {
    if (FWasActive) {
      FMark = Table.GetBookmark();
      Table.Close();
    }
    Table.Open();
  }
  TCopyScope(const TCopyScope&) = delete;
  TCopyScope& operator=(const TCopyScope&) = delete;
  ~TCopyScope() {
    try {
      if (FBegun) {
        if (FTable.AfterCopy) FTable.AfterCopy(&FTable);
        else if (ShowsWait(FTable)) EngineUI().CloseWait();
      }
      if (!FWasActive) FTable.Close();
      else if (!FMark.empty() && FTable.BookmarkValid(FMark)) FTable.GotoBookmark(FMark);
    } catch (const Exception&) {
    }
  }
  // The before event, else the wait dialog at 0.
  void Begin() {
    FBegun = true;
    if (FTable.BeforeCopy) {
      FTable.BeforeCopy(&FTable);
    } else if (ShowsWait(FTable)) {
      EngineUI().ShowWait(u"Копирование таблицы ...");
      EngineUI().WaitProgress(0);
    }
  }

 private:
  TABSTable& FTable;
  bool FWasActive;
  TBookmark FMark;
  bool FBegun = false;
};

// Where a copy goes: the table's own database, the memory database, or a
// database file opened for the copy (Own).
struct TCopyDest {
  std::unique_ptr<TABSDatabase> Own;
  UnicodeString Name;   // the database name the copy's table is given
  UnicodeString Label;  // the database as the messages name it
  bool ToMemory = false;
};

// Opens To for FileName ("MEMORY", empty: the table's database).  A file that
// cannot be opened is raised, or with IgnoreErrors logged and answered false.
bool OpenCopyDest(TABSTable& Table, const UnicodeString& FileName, const UnicodeString& Password, bool IgnoreErrors,
                  UnicodeString& Log, TCopyDest& To) {
  To.Name = Table.DatabaseName();
  To.Label = FileName;
  To.ToMemory = FileName == u"MEMORY";
  if (To.ToMemory) {
    To.Name = u"MEMORY";
  } else if (!FileName.empty()) {
    To.Own = std::make_unique<TABSDatabase>();
    To.Own->SetSessionName(Table.SessionName());
    To.Own->SetDatabaseName(GenerateUniqueName(u"TempDb"));
    To.Own->SetDatabaseFileName(FileName);
    To.Own->SetPassword(Password);
    try {
      To.Own->Open();
    } catch (const Exception& e) {
      To.Own.reset();
      if (!IgnoreErrors) throw;
      Log += u"Create database error: '" + e.Message() + u"'";
      return false;
    }
    To.Name = To.Own->DatabaseName();
  } else if (Table.Database()) {
    To.Label = Table.Database()->DatabaseFileName();
  }
  if (To.Label.empty()) To.Label = To.Name;
  return true;
}

// Every field definition needs its field object for the rows to be copied.
void CheckFieldObjects(TABSTable& Table) {
  for (int i = 0; i < Table.FieldDefs()->Count(); ++i)
    if (!Table.FindField(Table.FieldDefs()->Items(i)->Name()))
      throw EABSException(ABSErr::CannotCopyTableTableCopyCopyTable2,
                          {Table.TableName(), Table.FieldDefs()->Items(i)->Name()});
}

// Dest as the copy of Table named Name in To: the same fields and (with
// CopyIndexes) indexes; into the table's own database, in memory and
// temporary as the table is.
void DefineCopy(TABSTable& Table, TABSTable& Dest, const UnicodeString& Name, const TCopyDest& To, bool OwnDatabase,
                bool CopyIndexes) {
  Dest.SetTableName(Name);
  Dest.SetSessionName(Table.SessionName());
  if (OwnDatabase) {
    Dest.SetInMemory(Table.InMemory());
    Dest.SetTemporary(Table.Temporary());
  }
  Dest.SetDatabaseName(To.Name);
  Dest.AdvFieldDefs()->Assign(*Table.RestructureFieldDefs());
  if (CopyIndexes) {
    Table.UpdateIndexDefs();
    Dest.AdvIndexDefs()->Assign(*Table.RestructureIndexDefs(), true);
  }
}

// Closes the copy's table when the copy ends, never raising.
struct TCloseDest {
  TABSTable& D;
  ~TCloseDest() {
    try {
      D.Close();
    } catch (const Exception&) {
    }
  }
};

// The copy's progress: the table's event, else the wait dialog's bar.
TABSProgressEvent CopyProgress(TABSTable& Table) {
  return TABSProgressEvent(
      [&Table](TObject* Sender, int PercentDone, bool& Go) {
        if (Table.OnCopyProgress) Table.OnCopyProgress(Sender, PercentDone, Go);
        else if (ShowsWait(Table)) Go = EngineUI().WaitProgress(PercentDone);
      },
      &Table);
}

enum class TPageCopy { NotDone, Done, Stopped };

// Into a new table of another file, the pages themselves are copied when
// the copy is the table as it stands (every row in its stored order, the
// same fields and indexes); whatever that copy cannot take (see
// ABSPageCompact.h) is undone with the destination's transaction and goes
// row by row.  A copy that ignores errors (a repair's) goes row by row, so
// that what cannot be read is logged and left out.
TPageCopy CopyPages(TABSTable& Table, const UnicodeString& NewTableName, TABSDatabase* Own, bool Existed,
                    bool CopyIndexes, bool IgnoreErrors, const TABSProgressEvent& Progress, int MinProgress,
                    int MaxProgress, bool& Continue) {
  auto* srcSession = Table.Database() ? dynamic_cast<TABSLocalSession*>(Table.Database()->Handle()) : nullptr;
  auto* dstSession = Own ? dynamic_cast<TABSLocalSession*>(Own->Handle()) : nullptr;
  if (!srcSession || !dstSession || Existed || !CopyIndexes || IgnoreErrors || Table.InMemory() || Table.Temporary() ||
      Table.IsRepairing() || Table.Filtered() || Table.MasterSource() || !Table.IndexName().empty() ||
      !Table.IndexFieldNames().empty() || Own->InTransaction())
    return TPageCopy::NotDone;
  Own->StartTransaction();
  bool done = false, stopped = false;
  try {
    done = CopyTablePages(*srcSession, Table.TableName(), *dstSession, NewTableName, [&](int Percent) {
      Progress(&Table, MinProgress + (MaxProgress - MinProgress) * Percent / 100, Continue);
      stopped = !Continue;
      return Continue;
    });
  } catch (const Exception&) {
  }
  if (done) {
    Own->Commit();
    return TPageCopy::Done;
  }
  Own->Rollback();
  return stopped ? TPageCopy::Stopped : TPageCopy::NotDone;
}

// The rows of Table into Dest, as one transaction of the destination (unless
// one is running there): a commit per row would write the pages once per row.
void CopyRows(TABSTable& Table, TABSTable& Dest, int MinProgress, int MaxProgress, const TABSProgressEvent& Progress,
              bool IgnoreErrors, bool& Continue, UnicodeString& Log) {
  Dest.Open();
  TABSDatabase* destDb = Dest.Database();
  const bool batch = destDb && !destDb->InTransaction() && !destDb->DatabaseFileName().empty();
  if (batch) destDb->StartTransaction();
  try {
    CopyDataSetRecords(&Table, Table, Dest, MinProgress, MaxProgress, Progress, false, IgnoreErrors, Continue, Log);
    KeepAutoincCounters(Table, Dest);
  } catch (...) {
    if (batch) {
      try {
        destDb->Rollback();
      } catch (const Exception&) {
      }
    }
    throw;
  }
  if (batch) destDb->Commit();
}

}  // namespace

bool TABSTable::CopyTable(const UnicodeString& NewTableName, UnicodeString& Log, bool& Continue,
                          const UnicodeString& DestDatabaseFileName, const UnicodeString& DestDatabasePassword,
                          bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int MinProgress,
                          int MaxProgress) {
  TCopyDest to;
  TCopyScope scope(*this);
  // Problems of the destination: logged with IgnoreErrors, else raised.
  auto fail = [&](int32_t code, const UnicodeString& text) {
    if (!IgnoreErrors) throw EABSException(code, text);
    Log += text;
    return false;
  };
  if (!OpenCopyDest(*this, DestDatabaseFileName, DestDatabasePassword, IgnoreErrors, Log, to)) return false;
  const bool sameDatabase = DestDatabaseFileName.empty() ||
                            (Database() && !to.ToMemory && DestDatabaseFileName == Database()->DatabaseFileName()) ||
                            (to.ToMemory && InMemory());
  if (sameDatabase && AnsiSameText(NewTableName, TableName()))
    return fail(30447, u"Cannot copy table '" + to.Label + u"." + NewTableName + u"' into it self");
  CheckFieldObjects(*this);
  scope.Begin();

  TABSTable dest;
  DefineCopy(*this, dest, NewTableName, to, DestDatabaseFileName.empty(), CopyIndexes);
  const bool existed = dest.Exists();
  if (existed && !OverwriteExistingTable)
    return fail(to.ToMemory ? 10515 : 30448, u"Table '" + to.Label + u"." + NewTableName + u"' already exists");
  try {
    if (existed) dest.DeleteTable();
    dest.CreateTable();
  } catch (const Exception& e) {
    return fail(30450, u"Create table '" + to.Label + u"." + NewTableName + u"' error: '" + e.Message() + u"'");
  }
  TCloseDest closeDest{dest};
  const TABSProgressEvent progress = CopyProgress(*this);
  switch (CopyPages(*this, NewTableName, to.Own.get(), existed, CopyIndexes, IgnoreErrors, progress, MinProgress,
                    MaxProgress, Continue)) {
    case TPageCopy::Done: return true;
    case TPageCopy::Stopped: Log += u"Terminated by User.\r\n"; return true;
    case TPageCopy::NotDone: break;
  }
  CopyRows(*this, dest, MinProgress, MaxProgress, progress, IgnoreErrors, Continue, Log);
  return true;
}

bool TABSTable::CopyTable(const UnicodeString& NewTableName, const UnicodeString& DestDatabaseFileName,
                          const UnicodeString& DestDatabasePassword) {
  UnicodeString log;
  bool go = true;
  return CopyTable(NewTableName, log, go, DestDatabaseFileName, DestDatabasePassword, false, false, true, 0, 100);
}

}  // namespace qd4
