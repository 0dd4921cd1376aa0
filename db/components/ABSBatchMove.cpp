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

}  // namespace

void TABSTable::BatchMove(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName) {
  UnicodeString log, first;
  const int64_t refused = MoveRecords(Source, MoveType, IndexName, log, first);
  if (refused > 0)
    throw EABSException(20313, u"Batch move into table '%s': %d records were not inserted; the first: %s",
                        {FTableName, refused, first});
}

int64_t TABSTable::BatchMove(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName,
                             UnicodeString& Log) {
  UnicodeString first;
  return MoveRecords(Source, MoveType, IndexName, Log, first);
}

int64_t TABSTable::MoveRecords(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName,
                               UnicodeString& Log, UnicodeString& FirstError) {
  DisableControls();
  Source.DisableControls();
  const TBookmark sourceMark = Source.Active() ? Source.GetBookmark() : TBookmark();
  const TBookmark ownMark = Active() ? GetBookmark() : TBookmark();
  const UnicodeString keptFieldNames = IndexFieldNames();
  const UnicodeString keptIndexName = this->IndexName();
  TDataSource* keptMaster = MasterSource();
  SetMasterSource(nullptr);
  SetIndexName(UnicodeString());
  UnicodeString createdHere, createdInSource;
  auto* sourceTable = dynamic_cast<TABSTable*>(&Source);
  UnicodeString sourceFieldNames, sourceIndexName;
  bool failed = true;
  // The created indexes dropped, the controls enabled, and (after a move
  // that no error ended) the index choice, master and positions back.
  struct TEnd {
    TABSTable& T;
    TABSDataSet& S;
    TABSTable* ST;
    bool& Failed;
    const UnicodeString &Here, &InSource, &KeptFieldNames, &KeptIndexName, &SourceFieldNames, &SourceIndexName;
    TDataSource* KeptMaster;
    const TBookmark &SourceMark, &OwnMark;
    ~TEnd() {
      try {
        if (!Failed) {
          if (!KeptFieldNames.empty())
            T.SetIndexFieldNames(KeptFieldNames);
          else
            T.SetIndexName(KeptIndexName);
          T.SetMasterSource(KeptMaster);
        } else if (T.Active()) {
          T.Cancel();
          T.SetIndexName(UnicodeString());
        }
      } catch (...) {
      }
      try {
        if (!Here.empty()) T.DeleteIndex(Here);
      } catch (...) {
      }
      try {
        if (ST && !InSource.empty()) {
          if (!SourceFieldNames.empty())
            ST->SetIndexFieldNames(SourceFieldNames);
          else
            ST->SetIndexName(SourceIndexName);
          ST->DeleteIndex(InSource);
        }
      } catch (...) {
      }
      T.EnableControls();
      S.EnableControls();
      if (Failed) return;
      try {
        if (!SourceMark.empty() && S.BookmarkValid(SourceMark)) S.GotoBookmark(SourceMark);
        if (!OwnMark.empty() && T.BookmarkValid(OwnMark)) T.GotoBookmark(OwnMark);
      } catch (...) {
      }
    }
  } end{*this,          Source,         sourceTable,      failed,          createdHere,     createdInSource,
        keptFieldNames, keptIndexName,  sourceFieldNames, sourceIndexName, keptMaster,      sourceMark,
        ownMark};

  Source.Open();
  if (MoveType == bmtCopy || !Exists()) {
    Close();
    Source.FieldDefs()->Update();
    Source.IndexDefs()->Update();
    FieldDefs()->Assign(Source.FieldDefs());
    IndexDefs()->Assign(Source.IndexDefs());
    AdvFieldDefs()->Clear();
    AdvIndexDefs()->Clear();
    CreateTable();
  }
  Open();
  Source.First();

  // The index that tells equal records apart.
  UnicodeString key = IndexName;
  if (key.empty() && MoveType != bmtCopy) {
    UpdateIndexDefs();
    for (int i = 0; i < IndexDefs()->Count(); ++i)
      if (IndexDefs()->Items(i)->Options() & ixPrimary) {
        key = IndexDefs()->Items(i)->Name();
        break;
      }
    if (key.empty()) {
      TABSNameList names, order, cases;
      for (int i = 0; i < Source.FieldCount(); ++i) {
        TField* f = Source.Fields()->Fields(i);
        // A BLOB cannot be a key column.
        if (f->IsBlob() || !FindField(f->FieldName())) continue;
        names.push_back(f->FieldName());
        order.push_back(u"ASC");
        cases.push_back(u"CASE");
      }
      if (names.empty())
        throw EABSException(20310, u"Cannot batch move into table '%s': it has no field of the source",
                            {FTableName});
      bool created = false;
      key = FindOrCreateIndex(names, order, created, cases);
      if (created) createdHere = key;
    }
  }
  if (!key.empty()) SetIndexName(key);

  TABSTableOperation op(*this, &Source, u"Batch Moving...", BeforeBatchMove, OnBatchMoveProgress, AfterBatchMove);
  int64_t total = Source.RecordCount() + (MoveType == bmtSynchronize ? RecordCount() : 0);
  int64_t i = 1;
  int64_t refused = 0;
  bool go = true;
  const bool inserts = MoveType == bmtAppend || MoveType == bmtAppendUpdate || MoveType == bmtCopy ||
                       MoveType == bmtSynchronize;
  while (!Source.Eof()) {
    op.Progress()(&Source, Percent(i, total), go);
    if (!go) break;
    bool found = false;
    if (MoveType != bmtCopy) {
      SetKey();
      for (int k = 0; k < IndexFieldCount(); ++k) {
        TField* d = IndexFields(k);
        if (TField* s = Source.FindField(d->FieldName())) AssignFieldValue(*s, *d);
      }
      found = GotoKey();
    }
    if (found) {
      if (MoveType == bmtAppendUpdate || MoveType == bmtUpdate || MoveType == bmtSynchronize) {
        Edit();
        CopySameNamed(Source, *this);
        Post();
      } else if (MoveType == bmtDelete) {
        Delete();
      }
    } else if (inserts) {
      try {
        Append();
        CopySameNamed(Source, *this);
        Post();
      } catch (const Exception& e) {
        Cancel();
        // The move goes on; the record is named in the log and counted.
        const UnicodeString key = KeyText(*this, Source);
        const UnicodeString what = u"record #" + IntToStr(i) + (key.empty() ? u"" : u" (" + key + u")");
        if (refused++ == 0) FirstError = what + u": " + e.Message();
        Log += u"Batch move into table \"" + FTableName + u"\": " + what + u" was not inserted due to error: " +
               e.Message() + u"\r\n";
      }
    }
    Source.Next();
    ++i;
  }

  if (MoveType == bmtSynchronize && go) {
    total = i - 1 + RecordCount();
    First();
    // This table's current index as lists of the lookup in the source.
    TABSNameList names, order, cases;
    const TIndexDef* def = nullptr;
    UpdateIndexDefs();
    for (int k = 0; k < IndexDefs()->Count(); ++k)
      if (AnsiSameText(IndexDefs()->Items(k)->Name(), key)) def = IndexDefs()->Items(k);
    for (int k = 0; k < IndexFieldCount(); ++k) {
      const UnicodeString n = IndexFields(k)->FieldName();
      names.push_back(n);
      const bool desc = def && ((def->Options() & ixDescending) || InList(def->DescFields(), n));
      const bool noCase = def && ((def->Options() & ixCaseInsensitive) || InList(def->CaseInsFields(), n));
      order.push_back(desc ? u"DESC" : u"ASC");
      cases.push_back(noCase ? u"NO_CASE" : u"CASE");
    }
    if (sourceTable) {
      sourceFieldNames = sourceTable->IndexFieldNames();
      sourceIndexName = sourceTable->IndexName();
      bool created = false;
      const UnicodeString lookup = sourceTable->FindOrCreateIndex(names, order, created, cases);
      if (created) createdInSource = lookup;
      sourceTable->SetIndexName(lookup);
    }
    UnicodeString locateFields;
    for (const UnicodeString& n : names) locateFields += (locateFields.empty() ? u"" : u";") + n;
    while (!Eof()) {
      op.Progress()(&Source, Percent(i, total), go);
      if (!go) break;
      bool found;
      if (sourceTable) {
        sourceTable->SetKey();
        for (const UnicodeString& n : names)
          if (TField* d = sourceTable->FindField(n)) AssignFieldValue(*FieldByName(n), *d);
        found = sourceTable->GotoKey();
      } else {
        // One value, or an array of them for several fields.
        found = Source.Locate(locateFields, FieldValues(locateFields), 0);
      }
      if (found)
        Next();
      else
        Delete();
      ++i;
    }
    if (sourceTable) {
      if (!sourceFieldNames.empty())
        sourceTable->SetIndexFieldNames(sourceFieldNames);
      else
        sourceTable->SetIndexName(sourceIndexName);
    }
  }
  op.End();
  failed = false;
  return refused;
}

}  // namespace qd4
