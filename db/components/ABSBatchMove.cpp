// The table component's batch move: the records of a table or query moved
// into this table by a key, in one of the modes of TABSBatchMoveType.
#include <cmath>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSTable.h"
#include "db/components/ABSTableOperation.h"
#include "db/core/ABSException.h"
#include "db/core/ABSFieldValue.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/IndexDefs.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Every field of Source that Dest has, by name.
void CopySameNamed(TDataSet& Source, TDataSet& Dest) {
  for (int i = 0; i < Source.FieldCount(); ++i) {
    TField* s = Source.Fields()->Fields(i);
    if (TField* d = Dest.FindField(s->FieldName())) AssignFieldValue(*s, *d);
  }
}

bool InList(const UnicodeString& List, const UnicodeString& Name) {
  for (const UnicodeString& n : SplitFieldNames(List))
    if (AnsiSameText(n, Name)) return true;
  return false;
}

int Percent(int64_t i, int64_t Total) { return Total > 0 ? int(std::lround(double(i) / double(Total) * 100.0)) : 100; }

// "id=2, name=s2": the source's values of the key fields, to name a record in the log.
UnicodeString KeyText(TABSTable& Dest, TDataSet& Source) {
  UnicodeString r;
  for (int k = 0; k < Dest.IndexFieldCount(); ++k) {
    const UnicodeString n = Dest.IndexFields(k)->FieldName();
    TField* s = Source.FindField(n);
    if (!s) continue;
    r += (r.empty() ? u"" : u", ") + n + u"=" + (s->IsNull() ? UnicodeString(u"NULL") : s->AsString());
  }
  return r;
}

// What a batch move changes of the two datasets for its time: their
// controls, this table's master, index choice and position, the source's
// index choice and position, the indexes the move creates.  Put back when
// the move ends: the created indexes dropped and the controls enabled
// always; the rest after a move that no error ended (Done), else this table
// is left with no index chosen and its edit cancelled.
class TBatchMoveScope {
 public:
  TBatchMoveScope(TABSTable& Dest, TABSDataSet& Source)
      : FDest(Dest), FSource(Source), FSourceTable(dynamic_cast<TABSTable*>(&Source)) {
    Dest.DisableControls();
    Source.DisableControls();
    FSourceMark = Source.Active() ? Source.GetBookmark() : TBookmark();
    FOwnMark = Dest.Active() ? Dest.GetBookmark() : TBookmark();
    FKeptFieldNames = Dest.IndexFieldNames();
    FKeptIndexName = Dest.IndexName();
    FKeptMaster = Dest.MasterSource();
    Dest.SetMasterSource(nullptr);
    Dest.SetIndexName(UnicodeString());
  }
  TBatchMoveScope(const TBatchMoveScope&) = delete;
  TBatchMoveScope& operator=(const TBatchMoveScope&) = delete;
  ~TBatchMoveScope() {
    try {
      if (!FFailed) {
        if (!FKeptFieldNames.empty()) FDest.SetIndexFieldNames(FKeptFieldNames);
        else FDest.SetIndexName(FKeptIndexName);
        FDest.SetMasterSource(FKeptMaster);
      } else if (FDest.Active()) {
        FDest.Cancel();
        FDest.SetIndexName(UnicodeString());
      }
    } catch (...) {
    }
    try {
      if (!CreatedHere.empty()) FDest.DeleteIndex(CreatedHere);
    } catch (...) {
    }
    try {
      if (FSourceTable && !CreatedInSource.empty()) {
        RestoreSourceIndex();
        FSourceTable->DeleteIndex(CreatedInSource);
      }
    } catch (...) {
    }
    FDest.EnableControls();
    FSource.EnableControls();
    if (FFailed) return;
    try {
      if (!FSourceMark.empty() && FSource.BookmarkValid(FSourceMark)) FSource.GotoBookmark(FSourceMark);
      if (!FOwnMark.empty() && FDest.BookmarkValid(FOwnMark)) FDest.GotoBookmark(FOwnMark);
    } catch (...) {
    }
  }

  // The source as a table, nullptr for a query.
  TABSTable* SourceTable() const { return FSourceTable; }
  // The source table's index choice, kept before the move changes it.
  void KeepSourceIndex() {
    FSourceFieldNames = FSourceTable->IndexFieldNames();
    FSourceIndexName = FSourceTable->IndexName();
  }
  void RestoreSourceIndex() {
    if (!FSourceFieldNames.empty()) FSourceTable->SetIndexFieldNames(FSourceFieldNames);
    else FSourceTable->SetIndexName(FSourceIndexName);
  }
  void Done() { FFailed = false; }

  UnicodeString CreatedHere, CreatedInSource;  // indexes to drop at the end

 private:
  TABSTable& FDest;
  TABSDataSet& FSource;
  TABSTable* FSourceTable;
  TBookmark FSourceMark, FOwnMark;
  UnicodeString FKeptFieldNames, FKeptIndexName, FSourceFieldNames, FSourceIndexName;
  TDataSource* FKeptMaster = nullptr;
  bool FFailed = true;
};

// Dest made again with the source's fields and indexes.
void CreateLikeSource(TABSTable& Dest, TABSDataSet& Source) {
  Dest.Close();
  Source.FieldDefs()->Update();
  Source.IndexDefs()->Update();
  Dest.FieldDefs()->Assign(Source.FieldDefs());
  Dest.IndexDefs()->Assign(Source.IndexDefs());
  Dest.AdvFieldDefs()->Clear();
  Dest.AdvIndexDefs()->Clear();
  Dest.CreateTable();
}

// The index of Dest that tells equal records apart: its primary index, else
// one over every field the source has too (BLOBs left out), found or
// created (then named in Created).
UnicodeString KeyIndex(TABSTable& Dest, TABSDataSet& Source, UnicodeString& Created) {
  Dest.UpdateIndexDefs();
  for (int i = 0; i < Dest.IndexDefs()->Count(); ++i)
    if (Dest.IndexDefs()->Items(i)->Options() & ixPrimary) return Dest.IndexDefs()->Items(i)->Name();
  TABSNameList names, order, cases;
  for (int i = 0; i < Source.FieldCount(); ++i) {
    TField* f = Source.Fields()->Fields(i);
    // A BLOB cannot be a key column.
    if (f->IsBlob() || !Dest.FindField(f->FieldName())) continue;
    names.push_back(f->FieldName());
    order.push_back(u"ASC");
    cases.push_back(u"CASE");
  }
  if (names.empty()) throw EABSException(ABSErr::CannotBatchMoveIntoTable, {Dest.TableName()});
  bool created = false;
  UnicodeString key = Dest.FindOrCreateIndex(names, order, created, cases);
  if (created) Created = key;
  return key;
}

// The records done of those to do, told to the operation's progress event.
struct TBatchProgress {
  TABSTableOperation& Op;
  int64_t Total;
  int64_t Done = 1;  // the number of the record at hand
  bool Go = true;
  // False once the progress event stopped the move.
  bool Step(TDataSet& Source) {
    Op.Progress()(&Source, Percent(Done, Total), Go);
    return Go;
  }
};

// Every source record to Dest by its key: updated, deleted or inserted as
// MoveType says.  A record that cannot be inserted is left out, named in
// Log (and the first in FirstError); the answer is how many were.
int64_t MoveSourceRecords(TABSTable& Dest, TABSDataSet& Source, TABSBatchMoveType MoveType, TBatchProgress& Progress,
                          UnicodeString& Log, UnicodeString& FirstError) {
  int64_t refused = 0;
  const bool inserts =
      MoveType == bmtAppend || MoveType == bmtAppendUpdate || MoveType == bmtCopy || MoveType == bmtSynchronize;
  while (!Source.Eof()) {
    if (!Progress.Step(Source)) break;
    bool found = false;
    if (MoveType != bmtCopy) {
      Dest.SetKey();
      for (int k = 0; k < Dest.IndexFieldCount(); ++k) {
        TField* d = Dest.IndexFields(k);
        if (TField* s = Source.FindField(d->FieldName())) AssignFieldValue(*s, *d);
      }
      found = Dest.GotoKey();
    }
    if (found) {
      if (MoveType == bmtAppendUpdate || MoveType == bmtUpdate || MoveType == bmtSynchronize) {
        Dest.Edit();
        CopySameNamed(Source, Dest);
        Dest.Post();
      } else if (MoveType == bmtDelete) {
        Dest.Delete();
      }
    } else if (inserts) {
      try {
        Dest.Append();
        CopySameNamed(Source, Dest);
        Dest.Post();
      } catch (const Exception& e) {
        Dest.Cancel();
        // The move goes on; the record is named in the log and counted.
        const UnicodeString key = KeyText(Dest, Source);
        const UnicodeString what = u"record #" + IntToStr(Progress.Done) + (key.empty() ? u"" : u" (" + key + u")");
        if (refused++ == 0) FirstError = what + u": " + e.Message();
        Log += u"Batch move into table \"" + Dest.TableName() + u"\": " + what + u" was not inserted due to error: " +
               e.Message() + u"\r\n";
      }
    }
    Source.Next();
    ++Progress.Done;
  }
  return refused;
}

// Dest's index Key as the lists of a lookup in the source: its fields, their
// order and their case.
void LookupLists(TABSTable& Dest, const UnicodeString& Key, TABSNameList& Names, TABSNameList& Order,
                 TABSNameList& Cases) {
  const TIndexDef* def = nullptr;
  Dest.UpdateIndexDefs();
  for (int k = 0; k < Dest.IndexDefs()->Count(); ++k)
    if (AnsiSameText(Dest.IndexDefs()->Items(k)->Name(), Key)) def = Dest.IndexDefs()->Items(k);
  for (int k = 0; k < Dest.IndexFieldCount(); ++k) {
    const UnicodeString n = Dest.IndexFields(k)->FieldName();
    Names.push_back(n);
    const bool desc = def && ((def->Options() & ixDescending) || InList(def->DescFields(), n));
    const bool noCase = def && ((def->Options() & ixCaseInsensitive) || InList(def->CaseInsFields(), n));
    Order.push_back(desc ? u"DESC" : u"ASC");
    Cases.push_back(noCase ? u"NO_CASE" : u"CASE");
  }
}

// The synchronizing move's second pass: the records of Dest that the source
// does not have (by Dest's index Key) are deleted.  A source table is
// searched through an index on those fields (found or created), a query by
// Locate.
void DeleteMissingFromSource(TABSTable& Dest, TABSDataSet& Source, const UnicodeString& Key, TBatchProgress& Progress,
                             TBatchMoveScope& Scope) {
  Progress.Total = Progress.Done - 1 + Dest.RecordCount();
  Dest.First();
  TABSNameList names, order, cases;
  LookupLists(Dest, Key, names, order, cases);
  TABSTable* sourceTable = Scope.SourceTable();
  if (sourceTable) {
    Scope.KeepSourceIndex();
    bool created = false;
    const UnicodeString lookup = sourceTable->FindOrCreateIndex(names, order, created, cases);
    if (created) Scope.CreatedInSource = lookup;
    sourceTable->SetIndexName(lookup);
  }
  UnicodeString locateFields;
  for (const UnicodeString& n : names) locateFields += (locateFields.empty() ? u"" : u";") + n;
  while (!Dest.Eof()) {
    if (!Progress.Step(Source)) break;
    bool found;
    if (sourceTable) {
      sourceTable->SetKey();
      for (const UnicodeString& n : names)
        if (TField* d = sourceTable->FindField(n)) AssignFieldValue(*Dest.FieldByName(n), *d);
      found = sourceTable->GotoKey();
    } else {
      // One value, or an array of them for several fields.
      found = Source.Locate(locateFields, Dest.FieldValues(locateFields), 0);
    }
    if (found) Dest.Next();
    else Dest.Delete();
    ++Progress.Done;
  }
  if (sourceTable) Scope.RestoreSourceIndex();
}

}  // namespace

void TABSTable::BatchMove(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName) {
  UnicodeString log, first;
  const int64_t refused = MoveRecords(Source, MoveType, IndexName, log, first);
  if (refused > 0) throw EABSException(ABSErr::BatchMoveIntoTable, {FTableName, refused, first});
}

int64_t TABSTable::BatchMove(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName,
                             UnicodeString& Log) {
  UnicodeString first;
  return MoveRecords(Source, MoveType, IndexName, Log, first);
}

int64_t TABSTable::MoveRecords(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName,
                               UnicodeString& Log, UnicodeString& FirstError) {
  TBatchMoveScope scope(*this, Source);
  Source.Open();
  if (MoveType == bmtCopy || !Exists()) CreateLikeSource(*this, Source);
  Open();
  Source.First();
  const UnicodeString key =
      IndexName.empty() && MoveType != bmtCopy ? KeyIndex(*this, Source, scope.CreatedHere) : IndexName;
  if (!key.empty()) SetIndexName(key);

  TABSTableOperation op(*this, &Source, u"Batch Moving...", BeforeBatchMove, OnBatchMoveProgress, AfterBatchMove);
  TBatchProgress progress{op, Source.RecordCount() + (MoveType == bmtSynchronize ? RecordCount() : 0)};
  const int64_t refused = MoveSourceRecords(*this, Source, MoveType, progress, Log, FirstError);
  if (MoveType == bmtSynchronize && progress.Go) DeleteMissingFromSource(*this, Source, key, progress, scope);
  op.End();
  scope.Done();
  return refused;
}

}  // namespace qd4
