// The table component's import from and export to another dataset: a table
// of this engine or any dataset of the platform (a client dataset), over the
// shared record copy, with progress, abort and the log.
#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSTable.h"
#include "db/components/ABSTableCopy.h"
#include "db/components/ABSTableOperation.h"
#include "db/core/ABSException.h"
#include "db/storage/cursors/ABSCursor.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"

namespace qd4 {

namespace {

// Holds the cursor's table-data lock for the time of a copy.
struct TDataLock {
  // Held by reference, so the cursor must outlive the guard: declare it after whatever closes the
  // table, since locals are destroyed in reverse order.
  TABSCursor& C;
  explicit TDataLock(TABSCursor& Cursor) : C(Cursor) { C.LockTableData(); }
  ~TDataLock() {
    // An exception leaving a destructor would end the program, so a failed unlock is swallowed.
    try {
      C.UnlockTableData();
    } catch (...) {
    }
  }
};

}  // namespace

// An open table keeps its structure and gets the rows added; a closed one is first created from
// the source's definitions and is left open. The result comes from comparing Log with its text on
// entry, so earlier text does no harm, while a skipped index or an abort gives false.
bool TABSTable::ImportTable(TDataSet& Source, UnicodeString& Log, const TIndexDefs* SourceIndexDefs) {
  SetFiltered(false);
  const UnicodeString entry = Log;
  // A closed source is opened for the import and closed again.
  struct TSourceOpen {
    TDataSet& S;
    bool Opened;
    ~TSourceOpen() {
      try {
        if (Opened) S.Close();
      } catch (...) {
      }
    }
  } sourceOpen{Source, !Source.Active()};
  // Opened was set before this call, so a source the caller had open stays open.
  if (sourceOpen.Opened) Source.Open();
  if (!Active()) {
    FieldDefs()->Clear();
    IndexDefs()->Clear();
    AdvFieldDefs()->Clear();
    AdvIndexDefs()->Clear();
    // SourceIndexDefs is not read in this branch; the indexes come from the source's own advanced
    // definitions.
    if (auto* s = dynamic_cast<TABSDataSet*>(&Source)) {
      if (s->AdvFieldDefs()->Count() == 0) s->InitFieldDefs();
      AdvFieldDefs()->Assign(*s->AdvFieldDefs());
      AdvIndexDefs()->Assign(*s->AdvIndexDefs(), true);
    } else {
      FieldDefs()->Assign(Source.FieldDefs());
      for (int i = 0; SourceIndexDefs && i < SourceIndexDefs->Count(); ++i) {
        const TIndexDef* d = SourceIndexDefs->Items(i);
        if (d->Fields().empty() || (d->Options() & ixExpression)) {
          Log += u"Cannot import index '" + d->Name() + u"'. Index type is not supported, index skipped";
          continue;
        }
        IndexDefs()->AddIndexDef()->Assign(d);
      }
      // The break leaves later unnamed indexes as they are: "", "a", "" becomes "idxPrimaryKey",
      // "a", "".
      for (int i = 0; i < IndexDefs()->Count(); ++i)
        if (IndexDefs()->Items(i)->Name().empty()) {
          IndexDefs()->Items(i)->SetName(u"idxPrimaryKey");
          break;
        }
    }
    try {
      CreateTable();
    } catch (const Exception& e) {
      // Only a failed creation is logged and answered with false; an exception from Open below
      // reaches the caller.
      Log += u"Error importing table. Cannot create table due to error: " + e.Message() + u"\r\n";
      return false;
    }
    Open();
  }
  if (!Handle()) throw EABSException(ABSErr::NilPointerImportTable);
  // Declared before op, so the after event or the closing of the dialog still happens under the
  // lock; the source is closed last.
  TDataLock lock(*Handle());
  TABSTableOperation op(*this, this, u"Import Table...", BeforeImport, OnImportProgress, AfterImport);
  UnicodeString copyLog;
  bool go = true;
  // Errors are ignored here, so a bad value or row is logged and the copy goes on. With 1000 rows
  // progress comes every 1000 / 100 + 1 = 11 rows: 0 percent after row 1, 1 percent after row 12.
  CopyDataSetRecords(this, Source, *this, 0, 100, op.Progress(), false, true, go, copyLog);
  if (!copyLog.empty()) Log += u"Error importing table. Cannot copy data due to error: " + copyLog + u"\r\n";
  return Log == entry;
}

bool TABSTable::ImportTable(TDataSet& Source) {
  UnicodeString log;
  return ImportTable(Source, log);
}

// CreateTablePointer runs once the destination holds this table's field definitions, and can build
// the table from them; index definitions are not passed on. If it is empty, the destination is
// opened as it stands.
bool TABSTable::ExportTable(TDataSet& Destination, const std::function<void()>& CreateTablePointer,
                            UnicodeString& Log) {
  const UnicodeString entry = Log;
  Destination.Close();
  const bool wasActive = Active();
  TBookmark mark;
  // Taken before Close, which gives up the position.
  if (wasActive) mark = GetBookmark();
  Close();
  Open();
  // Back to the kept position, or closed, on every path.
  struct TBack {
    TABSTable& T;
    bool WasActive;
    const TBookmark& Mark;
    ~TBack() {
      try {
        if (!WasActive) T.Close();
        else if (!Mark.empty() && T.BookmarkValid(Mark)) T.GotoBookmark(Mark);
      } catch (...) {
      }
    }
  } back{*this, wasActive, mark};
  // Checked after back exists, so that this exception also restores the table's state.
  if (!Handle()) throw EABSException(ABSErr::NilPointerExportTable);

  if (auto* d = dynamic_cast<TABSDataSet*>(&Destination)) d->AdvFieldDefs()->Assign(*AdvFieldDefs());
  else Destination.FieldDefs()->Assign(FieldDefs());
  try {
    if (CreateTablePointer) CreateTablePointer();
  } catch (const Exception& e) {
    Log += u"Error exporting table. Cannot create table due to error: " + e.Message() + u"\r\n";
    return false;
  }
  try {
    Destination.Open();
    // The record copy sets a value it cannot convert to null, and a required field could then
    // refuse the whole row.
    for (int i = 0; i < Destination.FieldDefs()->Count(); ++i) Destination.FieldDefs()->Items(i)->SetRequired(false);
    for (int i = 0; i < Destination.FieldCount(); ++i) Destination.Fields()->Fields(i)->SetRequired(false);
  } catch (const Exception& e) {
    Log += u"Error exporting table. Cannot open destination table due to error: " + e.Message() + u"\r\n";
    return false;
  }

  // Here the locked cursor is the source of the copy. The lock is released before back moves or
  // closes the table.
  TDataLock lock(*Handle());
  TABSTableOperation op(*this, this, u"Export Table...", BeforeExport, OnExportProgress, AfterExport);
  UnicodeString copyLog;
  bool go = true;
  CopyDataSetRecords(this, *this, Destination, 0, 100, op.Progress(), false, true, go, copyLog);
  if (!copyLog.empty()) Log += u"Error exporting table. Cannot copy data due to error: " + copyLog + u"\r\n";
  // An abort adds its text to copyLog, so it too gives false.
  return Log == entry;
}

bool TABSTable::ExportTable(TDataSet& Destination, const std::function<void()>& CreateTablePointer) {
  UnicodeString log;
  return ExportTable(Destination, CreateTablePointer, log);
}

}  // namespace qd4
