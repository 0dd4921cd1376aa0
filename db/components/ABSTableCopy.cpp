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
#include "db/storage/ABSFieldManager.h"
#include "db/storage/ABSLocalCursor.h"
#include "db/storage/ABSStorage.h"
#include "db/storage/ABSPageCompact.h"
#include "db/storage/ABSSession.h"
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
        const EABSException m(ABSErr::FieldTypeNotSupportedInThis,
                              {table, name});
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

bool ShowsWait(TABSTable& Table) {
  return !Table.Temporary() && !(Table.Database() && Table.Database()->SilentMode());
}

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

}  // namespace

bool TABSTable::CopyTable(const UnicodeString& NewTableName, UnicodeString& Log, bool& Continue,
                          const UnicodeString& DestDatabaseFileName, const UnicodeString& DestDatabasePassword,
                          bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int MinProgress,
                          int MaxProgress) {
  const bool wasActive = Active();
  TBookmark mark;
  if (wasActive) {
    mark = GetBookmark();
    Close();
  }
  Open();
  std::unique_ptr<TABSDatabase> ownDest;
  bool before = false;
  struct TRestore {
    TABSTable& T;
    bool WasActive;
    const TBookmark& Mark;
    bool& Before;
    ~TRestore() {
      try {
        if (Before) {
          if (T.AfterCopy)
            T.AfterCopy(&T);
          else if (ShowsWait(T))
            EngineUI().CloseWait();
        }
        if (!WasActive)
          T.Close();
        else if (!Mark.empty() && T.BookmarkValid(Mark))
          T.GotoBookmark(Mark);
      } catch (const Exception&) {
      }
    }
  } restore{*this, wasActive, mark, before};

  // Problems of the destination: logged with IgnoreErrors, else raised.
  auto fail = [&](const EABSException& Error) {
    if (!IgnoreErrors) throw Error;
    Log += Error.ErrorText();
    return false;
  };

  UnicodeString destName = DatabaseName();
  UnicodeString destLabel = DestDatabaseFileName;
  const bool toMemory = DestDatabaseFileName == u"MEMORY";
  if (toMemory) {
    destName = u"MEMORY";
  } else if (!DestDatabaseFileName.empty()) {
    ownDest = std::make_unique<TABSDatabase>();
    ownDest->SetSessionName(SessionName());
    ownDest->SetDatabaseName(GenerateUniqueName(u"TempDb"));
    ownDest->SetDatabaseFileName(DestDatabaseFileName);
    ownDest->SetPassword(DestDatabasePassword);
    try {
      ownDest->Open();
    } catch (const Exception& e) {
      ownDest.reset();
      if (!IgnoreErrors) throw;
      Log += u"Create database error: '" + e.Message() + u"'";
      return false;
    }
    destName = ownDest->DatabaseName();
  } else if (Database()) {
    destLabel = Database()->DatabaseFileName();
  }
  if (destLabel.empty()) destLabel = destName;

  const bool sameDatabase = DestDatabaseFileName.empty() ||
                            (Database() && !toMemory && DestDatabaseFileName == Database()->DatabaseFileName()) ||
                            (toMemory && InMemory());
  if (sameDatabase && AnsiSameText(NewTableName, TableName()))
    return fail(EABSException(ABSErr::CannotCopyTableTableCopyCopyTable3, {destLabel, NewTableName}));

  for (int i = 0; i < FieldDefs()->Count(); ++i)
    if (!FindField(FieldDefs()->Items(i)->Name()))
      throw EABSException(ABSErr::CannotCopyTableTableCopyCopyTable2,
                          {TableName(), FieldDefs()->Items(i)->Name()});

  before = true;
  if (BeforeCopy) {
    BeforeCopy(this);
  } else if (ShowsWait(*this)) {
    EngineUI().ShowWait(u"Копирование таблицы ...");
    EngineUI().WaitProgress(0);
  }

  TABSTable dest;
  dest.SetTableName(NewTableName);
  dest.SetSessionName(SessionName());
  if (DestDatabaseFileName.empty()) {
    dest.SetInMemory(InMemory());
    dest.SetTemporary(Temporary());
  }
  dest.SetDatabaseName(destName);
  dest.AdvFieldDefs()->Assign(*RestructureFieldDefs());
  if (CopyIndexes) {
    UpdateIndexDefs();
    dest.AdvIndexDefs()->Assign(*RestructureIndexDefs(), true);
  }
  const bool existed = dest.Exists();
  if (existed && !OverwriteExistingTable)
    return fail(EABSException(toMemory ? ABSErr::TableAlreadyExistsCopyTable : ABSErr::TableAlreadyExistsTableCopyTable, {destLabel, NewTableName}));
  try {
    if (existed) dest.DeleteTable();
    dest.CreateTable();
  } catch (const Exception& e) {
    return fail(EABSException(ABSErr::CreateTableError, {destLabel, NewTableName, e.Message()}));
  }

  struct TCloseDest {
    TABSTable& D;
    ~TCloseDest() {
      try {
        D.Close();
      } catch (const Exception&) {
      }
    }
  } closeDest{dest};
  TABSProgressEvent progress(
      [this](TObject* Sender, int PercentDone, bool& Go) {
        if (OnCopyProgress)
          OnCopyProgress(Sender, PercentDone, Go);
        else if (ShowsWait(*this))
          Go = EngineUI().WaitProgress(PercentDone);
      },
      this);

  // Into a new table of another file, the pages themselves are copied when
  // the copy is the table as it stands (every row in its stored order, the
  // same fields and indexes); whatever that copy cannot take (see
  // ABSPageCompact.h) is undone with the destination's transaction and goes
  // row by row below.  A copy that ignores errors (a repair's) goes row by
  // row, so that what cannot be read is logged and left out.
  auto* srcSession = Database() ? dynamic_cast<TABSLocalSession*>(Database()->Handle()) : nullptr;
  auto* dstSession = ownDest ? dynamic_cast<TABSLocalSession*>(ownDest->Handle()) : nullptr;
  if (srcSession && dstSession && !existed && CopyIndexes && !IgnoreErrors && !InMemory() && !Temporary() &&
      !IsRepairing() &&
      !Filtered() && !MasterSource() && IndexName().empty() && IndexFieldNames().empty() && !ownDest->InTransaction()) {
    ownDest->StartTransaction();
    bool done = false, stopped = false;
    try {
      done = CopyTablePages(*srcSession, TableName(), *dstSession, NewTableName, [&](int Percent) {
        progress(this, MinProgress + (MaxProgress - MinProgress) * Percent / 100, Continue);
        stopped = !Continue;
        return Continue;
      });
    } catch (const Exception&) {
    }
    if (done) {
      ownDest->Commit();
      return true;
    }
    ownDest->Rollback();
    if (stopped) {
      Log += u"Terminated by User.\r\n";
      return true;
    }
  }

  dest.Open();
  // The rows go in as one transaction of the destination (unless one is
  // running there): a commit per row would write the pages once per row.
  TABSDatabase* destDb = dest.Database();
  const bool batch = destDb && !destDb->InTransaction() && !destDb->DatabaseFileName().empty();
  if (batch) destDb->StartTransaction();
  try {
    CopyDataSetRecords(this, *this, dest, MinProgress, MaxProgress, progress, false, IgnoreErrors, Continue, Log);
    KeepAutoincCounters(*this, dest);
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
  return true;
}

bool TABSTable::CopyTable(const UnicodeString& NewTableName, const UnicodeString& DestDatabaseFileName,
                          const UnicodeString& DestDatabasePassword) {
  UnicodeString log;
  bool go = true;
  return CopyTable(NewTableName, log, go, DestDatabaseFileName, DestDatabasePassword, false, false, true, 0, 100);
}

}  // namespace qd4
