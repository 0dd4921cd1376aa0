/*
 * Implements the shared behaviour of datasets: opening and closing, a window of record buffers
 * over a cursor, navigation, editing, bookmarks, field binding and events to linked data sources.
 * Descendants supply the cursor through the Internal... methods, GetRecord and the bookmark calls.
 * FState decides what is allowed, and most public operations first leave edit mode through
 * CheckBrowseMode. FBuffers holds the rows in view plus one spare: FActiveRecord is the user's
 * row, FCurrentRecord the row the cursor stands on. After a change Resync rebuilds the window, and
 * DispatchDataEvent tells the sources.
 */
#include "platform/data/DataSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/classes/Published.h"
#include "platform/classes/Strings.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldBuffers.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

using namespace dbconsts;

namespace {

// Null means no handler, and InternalHandleException then does nothing. Atomic, so it can be
// replaced while another thread reads it.
std::atomic<TDataSetExceptionHandler> GExceptionHandler{nullptr};

// Kinds that a persistent field may stand for, by the definition's type.
TFieldType BaseFieldType(TFieldType t) {
  // Both sides of a comparison go through this map, so ftAutoInc and ftInteger match in either
  // direction, and ftFmtMemo matches ftOraClob through ftMemo. Memos and binary BLOBs stay apart.
  switch (t) {
    case ftFixedChar: return ftString;
    case ftFixedWideChar: return ftWideString;
    case ftAutoInc: return ftInteger;
    case ftCurrency: return ftFloat;
    case ftFmtMemo:
    case ftOraClob: return ftMemo;
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return ftBlob;
    default: return t;
  }
}

}  // namespace

void SetDataSetExceptionHandler(TDataSetExceptionHandler Handler) { GExceptionHandler = Handler; }

bool IsEditMode(TDataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }

// Adds the states in which code, not the user, writes values. dsNewValue is among them, dsOldValue
// and dsCurValue are not.
bool IsWriteMode(TDataSetState s) {
  return IsEditMode(s) || s == dsCalcFields || s == dsFilter || s == dsNewValue || s == dsInternalCalc;
}

// Splits at semicolons, trims spaces and drops empty parts: " Id ;;Last Name;" gives "Id" and
// "Last Name". Spaces inside a name stay, and an empty text gives an empty list.
std::vector<UnicodeString> SplitFieldNames(const UnicodeString& FieldNames) {
  std::vector<UnicodeString> r;
  size_t start = 0;
  while (start <= FieldNames.size()) {
    size_t end = FieldNames.find(u';', start);
    if (end == UnicodeString::npos) end = FieldNames.size();
    size_t a = start, b = end;
    while (a < b && FieldNames[a] == u' ') ++a;
    while (b > a && FieldNames[b - 1] == u' ') --b;
    if (b > a) r.emplace_back(FieldNames, a, b - a);
    start = end + 1;
  }
  return r;
}

// --- class record ---

QD4_IMPLEMENT_CLASS(TDataSet, TComponent) {
  r.AddProperty(Published(u"Active", &TDataSet::Active, &TDataSet::SetActive));
  r.AddProperty(Published(u"AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields));
  r.AddProperty(Published(u"Filter", &TDataSet::Filter, &TDataSet::SetFilter));
  r.AddProperty(Published(u"Filtered", &TDataSet::Filtered, &TDataSet::SetFiltered));
  r.AddProperty(
      Published(u"FilterOptions", &TDataSet::FilterOptions, &TDataSet::SetFilterOptions, tkSet, u"TFilterOptions"));
  // Public members that scripts read.
  r.AddProperty(Published(u"Bof", &TDataSet::Bof, nullptr));
  r.AddProperty(Published(u"Eof", &TDataSet::Eof, nullptr));
  r.AddProperty(Published(u"FieldCount", &TDataSet::FieldCount, nullptr));
  r.AddProperty(StoredWhen<TDataSet>(Published(u"FieldDefs", &TDataSet::FieldDefs, nullptr),
                                     [](TDataSet& d) { return d.StoreFieldDefs(); }));
  r.AddProperty(Published(u"Fields", &TDataSet::Fields, nullptr));
  r.AddProperty(Published(u"Found", &TDataSet::Found, nullptr));
  r.AddProperty(Published(u"IsEmpty", &TDataSet::IsEmpty, nullptr));
  r.AddProperty(Published(u"Modified", &TDataSet::Modified, nullptr));
  // Writable, but kept out of stored forms: it is a position in an open cursor, not a setting.
  r.AddProperty(NotStored(Published(u"RecNo", &TDataSet::RecNo, &TDataSet::SetRecNo)));
  r.AddProperty(Published(u"RecordCount", &TDataSet::RecordCount, nullptr));
  r.AddProperty(Published(u"State", &TDataSet::State, nullptr, tkEnumeration, u"TDataSetState"));
  r.AddEvent(EventProperty(u"BeforeOpen", u"TDataSetNotifyEvent", &TDataSet::FBeforeOpen));
  r.AddEvent(EventProperty(u"AfterOpen", u"TDataSetNotifyEvent", &TDataSet::FAfterOpen));
  r.AddEvent(EventProperty(u"BeforeClose", u"TDataSetNotifyEvent", &TDataSet::FBeforeClose));
  r.AddEvent(EventProperty(u"AfterClose", u"TDataSetNotifyEvent", &TDataSet::FAfterClose));
  r.AddEvent(EventProperty(u"BeforeInsert", u"TDataSetNotifyEvent", &TDataSet::FBeforeInsert));
  r.AddEvent(EventProperty(u"AfterInsert", u"TDataSetNotifyEvent", &TDataSet::FAfterInsert));
  r.AddEvent(EventProperty(u"BeforeEdit", u"TDataSetNotifyEvent", &TDataSet::FBeforeEdit));
  r.AddEvent(EventProperty(u"AfterEdit", u"TDataSetNotifyEvent", &TDataSet::FAfterEdit));
  r.AddEvent(EventProperty(u"BeforePost", u"TDataSetNotifyEvent", &TDataSet::FBeforePost));
  r.AddEvent(EventProperty(u"AfterPost", u"TDataSetNotifyEvent", &TDataSet::FAfterPost));
  r.AddEvent(EventProperty(u"BeforeCancel", u"TDataSetNotifyEvent", &TDataSet::FBeforeCancel));
  r.AddEvent(EventProperty(u"AfterCancel", u"TDataSetNotifyEvent", &TDataSet::FAfterCancel));
  r.AddEvent(EventProperty(u"BeforeDelete", u"TDataSetNotifyEvent", &TDataSet::FBeforeDelete));
  r.AddEvent(EventProperty(u"AfterDelete", u"TDataSetNotifyEvent", &TDataSet::FAfterDelete));
  r.AddEvent(EventProperty(u"BeforeScroll", u"TDataSetNotifyEvent", &TDataSet::FBeforeScroll));
  r.AddEvent(EventProperty(u"AfterScroll", u"TDataSetNotifyEvent", &TDataSet::FAfterScroll));
  r.AddEvent(EventProperty(u"BeforeRefresh", u"TDataSetNotifyEvent", &TDataSet::FBeforeRefresh));
  r.AddEvent(EventProperty(u"AfterRefresh", u"TDataSetNotifyEvent", &TDataSet::FAfterRefresh));
  r.AddEvent(EventProperty(u"OnCalcFields", u"TDataSetNotifyEvent", &TDataSet::FOnCalcFields));
  r.AddEvent(EventProperty(u"OnDeleteError", u"TDataSetErrorEvent", &TDataSet::FOnDeleteError));
  r.AddEvent(EventProperty(u"OnEditError", u"TDataSetErrorEvent", &TDataSet::FOnEditError));
  // The filter event goes through its setter: a descendant re-filters.
  TEventInfo filter;
  filter.Name = u"OnFilterRecord";
  filter.TypeName = u"TFilterRecordEvent";
  // An empty value clears the handler. A value of another type raises EInvalidCast before the
  // setter is called, so the present handler stays.
  filter.Set = [](TObject* o, const std::any& handler) {
    TDataSet& self = detail::SelfAs<TDataSet>(o);
    if (!handler.has_value()) self.SetOnFilterRecord(TFilterRecordEvent());
    else if (const auto* ev = std::any_cast<TFilterRecordEvent>(&handler)) self.SetOnFilterRecord(*ev);
    else throw EInvalidCast(u"Invalid event handler type for TFilterRecordEvent");
  };
  filter.Data = [](TObject* o) { return detail::SelfAs<TDataSet>(o).FOnFilterRecord.Data(); };
  r.AddEvent(std::move(filter));
  r.AddEvent(EventProperty(u"OnNewRecord", u"TDataSetNotifyEvent", &TDataSet::FOnNewRecord));
  r.AddEvent(EventProperty(u"OnPostError", u"TDataSetErrorEvent", &TDataSet::FOnPostError));
}

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(std::make_unique<TFields>(this)), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

// Destroying comes first, so that RemoveDataSource skips its buffer update. The loop ends because
// detaching a source must take it out of FDataSources. The cursor is not closed here: virtual
// calls from this destructor no longer reach a descendant.
TDataSet::~TDataSet() {
  Destroying();
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  FFields->Clear();
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(SDataSetClosed, this);
}

// Raises without testing the state; that is the caller's part.
void TDataSet::InactiveError() const { DatabaseError(SDataSetOpen, this); }

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

// Only fields owned by Root are reported. Fields made by CreateFields are given this dataset as
// owner, so with a form as Root they are passed over.
void TDataSet::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (int i = 0; i < FFields->Count(); ++i) {
    TField* f = FFields->Fields(i);
    if (f->Owner() == Root) Proc(f);
  }
}

void TDataSet::Loaded() {
  // The base goes first: as long as csReading is set, SetActive would only note the value again.
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

// --- open and close ---

void TDataSet::SetActive(bool Value) {
  // While a form is being read, later properties and fields are still to come, so the wish is only
  // noted and Loaded acts on it.
  if (InState(csReading)) {
    FStreamedActive = Value;
    return;
  }
  if (Active() == Value) return;
  if (Value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // The open failed, so OpenCursorComplete closes what was begun. An error in that clean-up is
      // dropped, so that the caller sees the first one. In dsOpening the completion is left to a
      // later call.
      if (FState != dsOpening) {
        try {
          OpenCursorComplete();
        } catch (...) {
        }
      }
      throw;
    }
    if (FState != dsOpening) OpenCursorComplete();
  } else {
    if (!InState(csDestroying)) DoBeforeClose();
    // The sources hear of the closing while the record buffers still exist; CloseCursor releases
    // them afterwards.
    SetState(dsInactive);
    CloseCursor();
    if (!InState(csDestroying)) DoAfterClose();
  }
}

// With InfoQuery only the field definitions are read and no buffers are set up. In dsOpening
// nothing happens here, as OpenCursorComplete does the opening.
void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) InternalInitFieldDefs();
  else if (FState != dsOpening) DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Must be decided before InternalOpen, which may create fields itself and so hide that there
  // were none.
  FDefaultFields = FieldCount() == 0;
  InternalOpen();
  // Set only once InternalOpen has returned. OpenCursorComplete reads it to choose between
  // browsing and closing again.
  FInternalOpenComplete = true;
  UpdateBufferCount();
  FBOF = true;
}

void TDataSet::OpenCursorComplete() {
  // Runs after success and after failure alike, so the dataset ends up either in dsBrowse or
  // closed, never left in dsOpening by a failed open.
  auto finish = [this] {
    if (FInternalOpenComplete) {
      SetState(dsBrowse);
      DoAfterOpen();
      if (!IsEmpty()) DoAfterScroll();
    } else {
      SetState(dsInactive);
      CloseCursor();
    }
  };
  try {
    if (FState == dsOpening) DoInternalOpen();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Record buffers are given back before InternalClose, while the cursor they were allocated for
// still exists. InitFieldDefs also calls this after a query of definitions only, when there may be
// no buffers at all.
void TDataSet::CloseCursor() {
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
  // Without this reset, reopening with the same count would make SetBufferCount return early, with
  // no buffers allocated.
  FBufferCount = 0;
  FDefaultFields = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // A closed dataset is opened just far enough to read its definitions and closed again on both
  // paths.
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

// --- states ---

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Changes the state without telling the sources and holds their events back by raising the count
// directly. Each call needs a RestoreState with the returned state, also on an exception, or
// events stay disabled.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState r = FState;
  FState = Value;
  ++FDisableCount;
  FModified = false;
  return r;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  --FDisableCount;
  FModified = false;
}

// --- buffers ---

void TDataSet::SetBufListSize(int Value) {
  const int cur = int(FBuffers.size());
  if (Value > cur) {
    // Reserved first, so push_back cannot fail with a freshly allocated buffer in hand and lose
    // it.
    FBuffers.reserve(size_t(Value));
    for (int i = cur; i < Value; ++i) FBuffers.push_back(AllocRecordBuffer());
  } else {
    for (int i = cur - 1; i >= Value; --i) {
      FreeRecordBuffer(FBuffers[size_t(i)]);
      FBuffers.pop_back();
    }
  }
}

void TDataSet::SetBufferCount(int Value) {
  if (FBufferCount == Value) return;
  auto adjustFirstRecord = [this](int Delta) {
    if (Delta == 0) return;
    for (TDataLink* l = FFirstDataLink; l; l = l->FNext)
      if (l->FActive) l->FFirstRecord += Delta;
  };
  // Shrinking must keep the active row and slides the kept rows to the front. From 5 buffers to 2,
  // with active row 3 and a link starting at row 2, delta is 2: rows 2 and 3 become 0 and 1, the
  // active row becomes 1 and the link starts at 0.
  if (FBufferCount > Value && FRecordCount > 0) {
    int delta = FActiveRecord;
    for (TDataLink* l = FFirstDataLink; l; l = l->FNext)
      if (l->FActive && l->FFirstRecord < delta) delta = l->FFirstRecord;
    for (int i = 0; i < Value; ++i) MoveBuffer(i + delta, i);
    FActiveRecord -= delta;
    if (FCurrentRecord != -1) FCurrentRecord -= delta;
    if (FRecordCount > Value) FRecordCount = Value;
    adjustFirstRecord(-delta);
  }
  // One more than the visible count: GetRecord fills the spare at FBuffers[FRecordCount], so a
  // failed read leaves the rows in view untouched.
  SetBufListSize(Value + 1);
  FBufferCount = Value;
  GetNextRecords();
  // Rows added in front push the others down, so each active link's first row moves by the same
  // number.
  adjustFirstRecord(GetPriorRecords());
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int max = 1;
  // The chain through FNext is rebuilt from the sources, since SetBufferCount walks it. Going
  // backwards while adding at the head leaves it in forward order. The largest window a link asks
  // for wins, with at least one row.
  FFirstDataLink = nullptr;
  for (int i = int(FDataSources.size()) - 1; i >= 0; --i) {
    const auto& links = FDataSources[size_t(i)]->FDataLinks;
    for (int j = int(links.size()) - 1; j >= 0; --j) {
      TDataLink* l = links[size_t(j)];
      l->FNext = FFirstDataLink;
      FFirstDataLink = l;
      max = std::max(max, l->FBufferCount);
    }
  }
  SetBufferCount(max);
}

// Rotates pointers, never record contents. From A B C D, moving 0 to 3 gives B C D A, and moving 3
// to 0 gives D A B C.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TRecordBuffer b = FBuffers[size_t(CurIndex)];
  // Neighbours (the step of every walk through a one-record ring) swap.
  if (CurIndex + 1 == NewIndex || NewIndex + 1 == CurIndex) {
    FBuffers[size_t(CurIndex)] = FBuffers[size_t(NewIndex)];
  } else if (CurIndex < NewIndex)
    std::move(FBuffers.begin() + CurIndex + 1, FBuffers.begin() + NewIndex + 1, FBuffers.begin() + CurIndex);
  else std::move_backward(FBuffers.begin() + NewIndex, FBuffers.begin() + CurIndex, FBuffers.begin() + CurIndex + 1);
  FBuffers[size_t(NewIndex)] = b;
}

// The buffers stay allocated; only the counts are reset. BOF and EOF both true mark an empty
// window, and -1 says that the cursor stands on none of the rows.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::PositionCursor(int Index) {
  TRecordBuffer b = FBuffers[size_t(Index)];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    // A row flagged bfBOF or bfEOF, as Insert and Append mark theirs, has no record of its own to
    // go to, so the cursor goes to that end of the data.
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  // Filling the window moves the cursor to its first or last row, so operations on the active
  // record must bring it back first.
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Inline here: the step of MoveBy takes it without a call.
[[gnu::always_inline]] inline bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // When the row being inserted is the last one and its flag is bfCurrent, the record at the
    // cursor itself is read, as gmNext would step over it.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  const bool ok = GetRecord(FBuffers[size_t(FRecordCount)], mode, true) == grOK;
  // A window with room just grows over the spare. In a full one the oldest row becomes the new
  // spare: with 3 rows, MoveBuffer(0, 3) leaves the new record at index 2.
  if (ok) {
    if (FRecordCount == 0) ActivateBuffers();
    else if (FRecordCount < FBufferCount) ++FRecordCount;
    else if (FRecordCount == 1) std::swap(FBuffers[0], FBuffers[1]);  // a one-record ring: MoveBuffer(0, 1)
    else MoveBuffer(0, FRecordCount);
    FCurrentRecord = FRecordCount - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(FBuffers[size_t(FRecordCount)], gmPrior, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // The new record goes in front. In a full window the last row slides into the spare place.
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        // The rows have moved down by one, so the index follows to keep naming the same record.
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// --- navigation ---

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set again after reading, because ActivateBuffers cleared it with the first record.
  FBOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // The last record is read first and earlier ones are put in front of it. Each raises
    // FActiveRecord, so the last record stays active.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  FEOF = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Answers how far it really moved. With a full window of 3, active row 1 and two more records in
// the data, MoveBy(4) steps to row 2, scrolls twice, then meets the end: the result is 3, the
// scroll count 2 and EOF is set.
int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    int scrollCount = 0;
    // Sent after an exception too, since rows may already have been rotated.
    auto finish = [&] { DataEvent(deDataSetScroll, scrollCount); };
    try {
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          const int i = FRecordCount < FBufferCount ? 0 : 1;
          if (GetNextRecord()) {
            scrollCount += i;
          } else {
            FEOF = true;
            break;
          }
        }
        --Distance;
        ++result;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          const int i = FRecordCount < FBufferCount ? 0 : 1;
          if (GetPriorRecord()) {
            scrollCount -= i;
          } else {
            FBOF = true;
            break;
          }
        }
        ++Distance;
        --result;
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
    DoAfterScroll();
  }
  return result;
}

void TDataSet::Resync(TResyncMode Mode) {
  // rmExact insists on the record at the cursor and raises if it is gone. Otherwise the next and
  // then the previous record will do, which is how the window recovers after a delete. If all
  // three fail, the dataset is shown as empty.
  if (Mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(FBuffers[size_t(FRecordCount)], gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(FBuffers[size_t(FRecordCount)], gmCurrent, false) != grOK &&
             GetRecord(FBuffers[size_t(FRecordCount)], gmNext, false) != grOK &&
             GetRecord(FBuffers[size_t(FRecordCount)], gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the record: with rmCenter and 7 buffers 3, otherwise as many
  // as before. It is taken now because ActivateBuffers resets FActiveRecord.
  int count = (Mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // If the data ended before the window was full, the remaining rows are filled from above.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // The window is rebuilt even after a failed refresh. A second error is dropped, so that the
    // first reaches the caller.
    try {
      Resync(0);
    } catch (...) {
    }
    throw;
  }
  Resync(0);
  DoAfterRefresh();
}

// Out of line: the browse-mode check is inline in every step of a walk.
[[gnu::noinline]] void TDataSet::EndEditMode() {
  if (FState == dsSetKey) {
    Post();
    return;
  }
  // Controls hand over their pending text here, which may set FModified, so the choice between
  // posting and cancelling has to come after it.
  UpdateRecord();
  if (FModified) Post();
  else Cancel();
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(FState)) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// --- editing ---

void TDataSet::CheckOperation(TDataOperation Operation, const TDataSetErrorEvent& ErrorEvent) {
  // Repeats until the operation succeeds or the handler gives up. Without a handler the action
  // stays daFail and the error goes on; daAbort ends silently through Abort, and any other answer
  // tries again with the cursor repositioned. Only EDatabaseError is offered to the handler.
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*Operation)();
      return;
    } catch (EDatabaseError& E) {
      TDataAction action = daFail;
      if (ErrorEvent) ErrorEvent(this, E, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // Done before the state changes, so a refused edit leaves the dataset browsing.
  CheckOperation(&TDataSet::InternalEdit, FOnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // If a new-record handler raises, the row is dropped and the window rebuilt in browse state
    // before the error goes on.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Defaults set by the new-record handler do not count as changes: a row left untouched is
  // cancelled by EndEditMode, not posted.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the active buffer is still the old record.
  const TBookmark oldCurrent = GetBookmark();
  // The spare buffer becomes the new row at the active position and the rows from there move down.
  // In a full window the last one drops out as the next spare.
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  if (FRecordCount == 0) SetBookmarkFlag(b, bfBOF);
  else if (!oldCurrent.empty()) SetBookmarkData(b, oldCurrent.data());
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer b = FBuffers[0];
  InitRecord(b);
  // Marks the row as lying past the end, so positioning on it goes through InternalLast and
  // GetPriorRecords fills the window with the records above it.
  SetBookmarkFlag(b, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  // In dsSetKey only the controls' values have been collected; there is no record to store.
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // A failure leaves through here with the state unchanged, so the values stay in edit and can be
  // corrected.
  CheckOperation(&TDataSet::InternalPost, FOnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered now, since SetState below ends the insert. Dropping a new row moves to another
  // record and so sends the scroll events.
  const bool scrollEvents = FState == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A row not yet stored cannot be deleted, so it is cancelled instead.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, FOnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

// Values go to fields by position, and fields beyond the last value keep what they have.
void TDataSet::SetFieldValuesFrom(std::span<const Variant> Values) {
  for (size_t i = 0; i < Values.size(); ++i) FFields->Fields(int(i))->SetAsVariant(Values[i]);
}

void TDataSet::InsertRecord(std::span<const Variant> Values) {
  // If a value is refused, the exception leaves the dataset in insert state with the row unposted.
  Insert();
  SetFieldValuesFrom(Values);
  Post();
}

void TDataSet::AppendRecord(std::span<const Variant> Values) {
  Append();
  SetFieldValuesFrom(Values);
  Post();
}

void TDataSet::ClearFields() {
  if (!IsEditMode(FState)) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

// The flag set here is provisional: Insert on an empty dataset and Append replace it with bfBOF or
// bfEOF afterwards.
void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

// Read-only and calculated fields are exempt, as the user cannot fill them. The check stops at the
// first empty field and moves the focus there before raising.
void TDataSet::CheckRequiredFields() {
  for (TField* f : *FFields)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {f->DisplayName()});
    }
}

// Call only from within a catch block: the bare throw fetches the exception being handled, and
// with none active it would end the program. Exceptions of foreign types are swallowed.
void TDataSet::InternalHandleException() {
  TDataSetExceptionHandler h = GExceptionHandler;
  if (!h) return;
  try {
    throw;
  } catch (const Exception& e) {
    h(e);
  } catch (...) {
  }
}

// --- bookmarks ---

bool TDataSet::BookmarkAvailable() const {
  // A row still flagged bfInserted, bfBOF or bfEOF has no stored record to mark.
  return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
         const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

// Answers an empty bookmark where none can be taken. GotoBookmark ignores that, so saving and
// restoring a position needs no test in between.
TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return {};
  TBookmark b(size_t(FBookmarkSize), 0);
  const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  if (int(Bookmark.size()) != FBookmarkSize) DatabaseError(SInvalidBookmark, this);
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// The base knows no bookmark layout: any two compare as equal, and BookmarkValid accepts none.
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

// --- searching ---

bool TDataSet::Locate(const UnicodeString&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const UnicodeString&, const Variant&, const UnicodeString&) { return Null(); }

bool TDataSet::FindRecord(bool, bool) { return false; }

// --- fields ---

void TDataSet::GetFieldNames(TStrings& List) const {
  if (FieldCount() > 0) {
    FFields->GetFieldNames(List);
  } else {
    // Without field objects the names come from the definitions, which are brought up to date
    // first.
    FFieldDefs->Update();
    FFieldDefs->GetItemNames(List);
  }
}

// Appends to List; earlier entries stay.
void TDataSet::GetFieldList(std::vector<TField*>& List, const UnicodeString& FieldNames) const {
  for (const UnicodeString& n : SplitFieldNames(FieldNames)) List.push_back(FieldByName(n));
}

// A single name gives the plain value. Any semicolon gives a zero-based array: "A;B" has elements
// 0 and 1, and "A;" an array of one.
Variant TDataSet::FieldValues(const UnicodeString& FieldNames) const {
  if (FieldNames.find(u';') == UnicodeString::npos) return FieldByName(FieldNames)->AsVariant();
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  Variant r = VarArrayCreate({0, int32_t(list.size()) - 1}, varVariant);
  for (size_t i = 0; i < list.size(); ++i) VarArrayPut1(r, list[i]->AsVariant(), int32_t(i));
  return r;
}

void TDataSet::SetFieldValues(const UnicodeString& FieldNames, const Variant& Value) {
  if (FieldNames.find(u';') == UnicodeString::npos) {
    FieldByName(FieldNames)->SetAsVariant(Value);
    return;
  }
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  // Element i goes to the i-th name. Values already assigned stay if a later one raises.
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(VarArrayGet(Value, {int32_t(i)}));
}

int TDataSet::CopyFields(TDataSet& Source) {
  int n = 0;
  for (TField* s : *Source.Fields()) {
    TField* d = FindField(s->FieldName());
    // Fields are matched by name. Those without a counterpart, or whose target is not a data
    // field, are skipped and not counted.
    if (!d || d->FieldKind() != fkData) continue;
    d->Assign(*s);
    ++n;
  }
  return n;
}

void TDataSet::CreateFields() {
  // Names are unique in a definition list: while the field list holds only
  // the fields made here, a new one's name cannot be taken.
  const bool fresh = FFields->Count() == 0;
  int made = 0;
  for (int i = 0; i < FFieldDefs->Count(); ++i) {
    TFieldDef* d = FFieldDefs->Items(i);
    if (d->DataType() == ftUnknown || (d->Attributes() & faHiddenCol)) continue;
    d->CreateField(this, this, fresh && FFields->Count() == made);
    ++made;
  }
}

void TDataSet::DestroyFields() { FFields->Clear(); }

void TDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
  const TFieldType type = Field->DataType();
  if (type != FieldDef->DataType() && BaseFieldType(type) != BaseFieldType(FieldDef->DataType()))
    DatabaseErrorFmt(SFieldTypeMismatch,
                     {Field->DisplayName(), FieldTypeName(Field->DataType()), FieldTypeName(FieldDef->DataType())},
                     this);
  // Sizes must be equal, not merely large enough, for the types that have one.
  if (IsSizedFieldType(type) && Field->Size() != FieldDef->Size())
    DatabaseErrorFmt(SFieldSizeMismatch, {Field->DisplayName(), Field->Size(), FieldDef->Size()}, this);
}

namespace {

// Equal names of a few characters: a loop is cheaper than a call to memcmp.
bool SameChars(const UnicodeString& A, const UnicodeString& B) {
  const size_t n = A.size();
  if (n != B.size()) return false;
  const char16_t* a = A.data();
  const char16_t* b = B.data();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  FBlobFieldCount = 0;
  FInternalCalcFields = false;
  if (!Binding) {
    for (TField* f : *FFields) {
      f->Bind(false);
      f->FFieldNo = 0;
    }
    return;
  }
  // Fields usually stand in the order of their definitions (default fields
  // always do): the definition after the last one bound is tried first.
  // Names are unique in a definition list, so an equal name is the one a
  // search would find.
  int next = 0;
  const int defCount = FFieldDefs->Count();
  for (TField* f : *FFields) {
    if (f->FFieldKind == fkCalculated || f->FFieldKind == fkLookup) {
      // Calculated and lookup fields have no definition, hence the -1. Their offsets run through
      // an area of their own, each taking its data size plus one byte: sizes 4 and 8 give offsets
      // 0 and 5 and a total of 14.
      f->FFieldNo = -1;
      f->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += f->DataSize() + 1;
    } else {
      TFieldDef* d = nullptr;
      int fieldNo = 0;
      const UnicodeString& fieldName = f->FieldName();
      // Passes over hidden and unknown definitions but gives up at the first ordinary one of
      // another name. With definitions A, B, C and fields B, A, C, the first two fields are found
      // by the search below and C matches here again.
      while (next < defCount) {
        TFieldDef* candidate = FFieldDefs->Items(next++);
        const UnicodeString& name = candidate->Name();
        if (SameChars(name, fieldName)) {
          d = candidate;
          fieldNo = d->FieldNoAt(next - 1);
          break;
        }
        if (candidate->DataType() != ftUnknown && !(candidate->Attributes() & faHiddenCol)) break;
      }
      if (!d) {
        d = static_cast<TFieldDef*>(static_cast<TDefCollection*>(FFieldDefs.get())->Find(fieldName));
        if (d) fieldNo = d->FieldNo();
      }
      if (!d) DatabaseErrorFmt(SFieldNotFound, {f->DisplayName()}, this);
      if (d->InternalCalcField()) FInternalCalcFields = true;
      CheckFieldCompatibility(f, d);
      f->FFieldNo = fieldNo;
      if (f->IsBlob()) {
        // The data decides a BLOB's size. Its offset is an index among the BLOB fields, not a byte
        // position.
        f->FSize = d->Size();
        f->FOffset = FBlobFieldCount++;
      }
    }
    f->Bind(true);
  }
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize == 0 && !FInternalCalcFields) return;
  const TDataSetState save = FState;
  // Set directly, so no event is sent. The state lets the calculation write its fields, and it is
  // put back on an exception too, or the dataset would stay stuck in it.
  FState = dsCalcFields;
  try {
    CalculateFields(Buffer);
  } catch (...) {
    FState = save;
    throw;
  }
  FState = save;
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  FCalcBuffer = Buffer;
  // Lookups are worked out before the OnCalcFields handler, which can therefore use their results.
  // In dsInternalCalc the row is neither cleared nor looked up again.
  if (FState != dsInternalCalc) {
    ClearCalcFields(FCalcBuffer);
    for (TField* f : *FFields)
      if (f->FieldKind() == fkLookup) f->CalcLookupValue();
  }
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  if (FState != dsSetKey && FAutoCalcFields && (FCalcFieldsSize > 0 || FInternalCalcFields) && ActiveBuffer())
    GetCalcFields(ActiveBuffer());
}

void TDataSet::FreeFieldBuffers() {
  for (TField* f : *FFields) f->FreeBuffers();
}

// --- field data ---

bool TDataSet::GetFieldData(TField*, void*) { return false; }

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  if (NativeFormat) return GetFieldData(Field, Buffer);
  // At least one byte, and on the stack up to 64, so that ordinary values need no allocation.
  const size_t n = size_t(std::max(Field->DataSize(), 1));
  uint8_t small[64] = {};
  std::vector<uint8_t> big;
  uint8_t* tmp = small;
  if (n > sizeof(small)) {
    big.assign(n, 0);
    tmp = big.data();
  }
  const bool r = GetFieldData(Field, tmp);
  // A null value is not converted and leaves Buffer as it was. A null Buffer only asks whether
  // there is a value.
  if (r && Buffer) DataConvert(Field, tmp, Buffer, false);
  return r;
}

void TDataSet::SetFieldData(TField*, const void*) {}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  // A null Buffer means clearing the field, so there is nothing to convert.
  if (NativeFormat || !Buffer) {
    SetFieldData(Field, Buffer);
    return;
  }
  const size_t n = size_t(std::max(Field->DataSize(), 1));
  uint8_t small[64] = {};
  std::vector<uint8_t> big;
  uint8_t* tmp = small;
  if (n > sizeof(small)) {
    big.assign(n, 0);
    tmp = big.data();
  }
  DataConvert(Field, Buffer, tmp, true);
  SetFieldData(Field, tmp);
}

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  switch (Field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      const TFieldType t = Field->DataType();
      // The native forms are a day number for dates, milliseconds of the day for times, and one
      // count of milliseconds as a double for both together.
      if (ToNative) {
        TDateTime d;
        std::memcpy(&d, Source, sizeof d);
        const TTimeStamp ts = DateTimeToTimeStamp(d);
        if (t == ftDate) {
          std::memcpy(Dest, &ts.Date, 4);
        } else if (t == ftTime) {
          std::memcpy(Dest, &ts.Time, 4);
        } else {
          const double ms = TimeStampToMSecs(ts);
          std::memcpy(Dest, &ms, 8);
        }
      } else {
        TTimeStamp ts;
        if (t == ftDate) {
          std::memcpy(&ts.Date, Source, 4);
        } else if (t == ftTime) {
          std::memcpy(&ts.Time, Source, 4);
          // DateDelta is day zero of TDateTime, so only the time fraction remains: noon becomes
          // 0.5.
          ts.Date = int32_t(DateDelta);
        } else {
          double ms;
          std::memcpy(&ms, Source, 8);
          try {
            ts = MSecsToTimeStamp(ms);
          } catch (const EConvertError&) {
            // A count outside the convertible range becomes a zero stamp instead of failing the
            // read of the record.
            ts = TTimeStamp{};
          }
        }
        const TDateTime d = TimeStampToDateTime(ts);
        std::memcpy(Dest, &d, sizeof d);
      }
      break;
    }
    case ftBCD:
      if (ToNative) {
        Currency c;
        std::memcpy(&c, Source, sizeof c);
        const TBcd b = CurrToBCD(c);
        std::memcpy(Dest, &b, sizeof b);
      } else {
        TBcd b;
        std::memcpy(&b, Source, sizeof b);
        const Currency c = BCDToCurr(b);
        std::memcpy(Dest, &c, sizeof c);
      }
      break;
    default: std::memcpy(Dest, Source, size_t(Field->DataSize()));
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode) {
  DatabaseErrorFmt(SFieldTypeNotSupported, {Field->DisplayName()}, this);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  if (Field->FieldKind() != fkData && Field->FieldKind() != fkInternalCalc) return Null();
  const TDataSetState save = FState;
  // The field reads through the dataset, so a descendant's GetFieldData can pick the old or new
  // value by this state. No event is sent, and the state is restored on every way out.
  FState = State;
  Variant r;
  try {
    r = Field->AsVariant();
  } catch (...) {
    FState = save;
    throw;
  }
  FState = save;
  return r;
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  // Other kinds are silently ignored, where GetStateFieldValue answers Null.
  if (Field->FieldKind() != fkData && Field->FieldKind() != fkInternalCalc) return;
  const TDataSetState save = FState;
  FState = State;
  try {
    Field->SetAsVariant(Value);
  } catch (...) {
    FState = save;
    throw;
  }
  FState = save;
}

// --- data events, sources and controls ---

void TDataSet::DispatchDataEvent(TDataEvent Event, intptr_t Info) {
  bool notify = !(ControlsDisabled() || FState == dsBlockRead);
  switch (Event) {
    case deFieldChange: {
      auto* f = reinterpret_cast<TField*>(Info);
      if (f && (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc)) {
        // Marked before the calculated fields are refreshed and before the field's own Change, so
        // handlers already see the record as modified.
        SetModified(true);
        if (f->FieldKind() == fkData) UpdateCalcFields();
      }
      if (f) f->Change();
      break;
    }
    case deFieldListChange: break;
    case dePropertyChange: FFieldDefs->SetUpdated(false); break;
    case deLayoutChange:
      // Remembered, so EnableControls sends this wider event instead of a plain data change.
      if (ControlsDisabled()) FEnableEvent = deLayoutChange;
      break;
    case deUpdateState:
      // A state change gets through even while controls are disabled, but as
      // deDisabledStateChange, with Info telling whether the dataset is open.
      if (ControlsDisabled()) {
        Event = deDisabledStateChange;
        Info = FState != dsInactive;
        notify = true;
        FEnableEvent = deLayoutChange;
      }
      break;
    default: break;
  }
  if (notify && !FDataSources.empty()) NotifyDataSources(Event, Info);
}

// Out of line, so the event of a dataset without sources (every step of a walk
// sends two) stays a few instructions.
void TDataSet::NotifyDataSources(TDataEvent Event, intptr_t Info) {
  // A source may leave the list while it is told (a handler closing things).
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* s : sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), s) != FDataSources.end()) s->DataEvent(Event, Info);
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state, so nested pairs compare against the state before
  // the first.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  // The sources hear once, at the last enable: first of a changed state, then the event collected
  // meanwhile. A dataset closed before or after the pause sends no data event.
  if (FDisableState != FState) DataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
  // Bounded: a chain of masters is short, and a loop must not hang the check.
  for (int depth = 0; DataSource && depth < 1024; ++depth) {
    const TDataSet* ds = DataSource->DataSet();
    if (!ds) return false;
    if (ds == this) return true;
    DataSource = ds->GetDataSource();
  }
  // Still non-null only if the limit was reached, so a loop of masters that does not contain this
  // dataset counts as linked too. A chain that simply ends answers false.
  return DataSource != nullptr;
}

void TDataSet::GetDetailDataSets(std::vector<TDataSet*>& List) const {
  for (TDataSource* s : FDataSources)
    for (TDataLink* l : s->FDataLinks)
      if (auto* d = dynamic_cast<TDetailDataLink*>(l))
        if (TDataSet* ds = d->DetailDataSet(); ds && ds->Active()) List.push_back(ds);
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.push_back(DataSource);
  // The links of the new source may need more rows than the window has.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  auto it = std::find(FDataSources.begin(), FDataSources.end(), DataSource);
  if (it != FDataSources.end()) FDataSources.erase(it);
  if (!InState(csDestroying)) UpdateBufferCount();
}

// --- provider interface ---

void TDataSet::PSEndTransaction(bool) {}

void TDataSet::PSExecute() { DatabaseErrorFmt(u"Execute not supported: %s", {ClassName()}, this); }

int TDataSet::PSExecuteStatement(const UnicodeString&, TParams*) {
  DatabaseErrorFmt(u"SQL not supported: %s", {ClassName()}, this);
}

int TDataSet::PSExecuteStatement(const UnicodeString& ASQL, TParams* AParams, std::unique_ptr<TDataSet>& ResultSet) {
  // Emptied first, so the caller never mistakes an earlier result for this one.
  ResultSet.reset();
  return PSExecuteStatement(ASQL, AParams);
}

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions) { return nullptr; }

std::unique_ptr<TIndexDefs> TDataSet::GetIndexDefs(TIndexDefs& IndexDefs, TIndexOptions IndexTypes) {
  IndexDefs.Update();
  std::unique_ptr<TIndexDefs> r;
  for (int i = 0; i < IndexDefs.Count(); ++i) {
    TIndexDef* d = IndexDefs.Items(i);
    // Zero asks for all indexes; otherwise one shared option is enough. The matches are copies
    // owned by the caller, and null comes back when there are none.
    if (IndexTypes != 0 && !(d->Options() & IndexTypes)) continue;
    if (!r) r = std::make_unique<TIndexDefs>(this);
    r->AddIndexDef()->Assign(d);
  }
  return r;
}

// Joins the names of the key fields in field order, as in "Id;Line". The result is empty when no
// field carries pfInKey.
UnicodeString TDataSet::PSGetKeyFields() {
  UnicodeString r;
  for (TField* f : *FFields)
    if (f->ProviderFlags() & pfInKey) {
      if (!r.empty()) r += u';';
      r += f->FieldName();
    }
  return r;
}

std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(const Exception& E, const EUpdateError* Prev) {
  // The previous error's code is carried along, or 0 if there was none. This error's own code is
  // 0.
  return std::make_unique<EUpdateError>(E.Message(), UnicodeString(), 0, Prev ? Prev->ErrorCode() : 0);
}

}  // namespace qd4
