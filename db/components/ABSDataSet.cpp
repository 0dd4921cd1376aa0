/*
 * Binds the platform's TDataSet protocol to an engine cursor held in FHandle. Opening attaches a
 * database through flag bits, obtains a cursor, derives the field and index definitions from it
 * and binds the fields. Reading, editing and posting then point the cursor's FCurrentRecordBuffer
 * at a dataset buffer and, where a given record is meant, its CurrentRecordID at the bookmark
 * stored in that buffer. Which buffer a field reads or writes depends on State, through
 * GetActiveRecordBuffer. Definitions, key buffers, record buffers and the edit buffer can outlive
 * a close, and are taken again when the structure stamp or the block size still matches.
 */
#include "db/components/ABSDataSet.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDataSetBLOBStream.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSDefConverters.h"
#include "db/components/ABSEngineError.h"
#include "db/components/ABSSessionList.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSVariant.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "platform/classes/Published.h"
#include "platform/classes/Strings.h"
#include "platform/data/FieldBuffers.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Out of line and cold, so the hot paths that check keep a small frame.
[[noreturn, gnu::noinline, gnu::cold]] void NilPointer(const TABSError& Code) { throw EABSException(Code); }

[[noreturn, gnu::noinline, gnu::cold]] void CannotRetrieveRecord() {
  throw EABSException(ABSErr::CannotRetrieveRecord);
}

// Bytes the cursor's GetFieldData writes for a field (its caller's form).
int32_t CursorFormSize(const TABSFieldDef& f) {
  // The listed types reach the caller in a form whose size is fixed here, whatever MemoryDataSize
  // says. ReadDataField and WriteDataField size their scratch areas by this, so a size too small
  // here lets the cursor write past the buffer.
  switch (f.AdvancedFieldType) {
    case aftShortint: return 2;
    case aftCardinal:
    case aftSingle:
    case aftExtended: return 8;
    default: return f.MemoryDataSize;
  }
}

// The platform's native date-time (milliseconds) of an engine date-time.
double NativeDateTime(const TABSDateTime& v) { return TimeStampToMSecs(TTimeStamp{v.Time, v.Date}); }

// The two structures hold date and time in opposite order, so the members are named here. 86401000
// ms splits into date 1 and time 1000, because a day has 86400000 ms.
TABSDateTime EngineDateTime(double MSecs) {
  const TTimeStamp ts = MSecsToTimeStamp(MSecs);
  return TABSDateTime{ts.Date, ts.Time};
}

// A scratch area for one field value, on the stack when small.
class TValueScratch {
 public:
  // The area starts zeroed either way: FSmall by its initialiser, FBig by assign. A size of 64
  // stays on the stack and 65 goes to the vector.
  explicit TValueScratch(size_t Size) : FSize(Size) {
    if (Size > sizeof(FSmall)) FBig.assign(Size, 0);
  }
  // An empty FBig is what marks the small case, so FBig must not be resized after construction.
  uint8_t* Data() { return FBig.empty() ? FSmall : FBig.data(); }
  size_t Size() const { return FSize; }

 private:
  uint8_t FSmall[64] = {};
  std::vector<uint8_t> FBig;
  size_t FSize;
};

}  // namespace

// What an open derived from the table's definitions, kept over the close.
struct TABSDataSet::TKeptDefs {
  uint64_t Stamp = 0;       // the structure stamp they describe; 0: nothing kept
  uint32_t DefChanges = 0;  // the dataset's FDefChanges when kept
  // The lists are made at once because closing and reopening swap them with the dataset's own, and
  // the dataset uses its lists without a null test.
  std::unique_ptr<TABSFieldDefs> ABSFieldDefs = std::make_unique<TABSFieldDefs>();
  std::unique_ptr<TABSIndexDefs> ABSIndexDefs = std::make_unique<TABSIndexDefs>();
  TABSAdvFieldDefs AdvFieldDefs;
  TABSAdvIndexDefs AdvIndexDefs;
};

QD4_IMPLEMENT_CLASS(TABSDataSet, TDataSet) {
  r.AddProperty(Published(u"CurrentVersion", &TABSDataSet::CurrentVersion, &TABSDataSet::SetCurrentVersion));
  r.AddProperty(Published(u"DatabaseName", &TABSDataSet::DatabaseName, &TABSDataSet::SetDatabaseName));
  r.AddProperty(Published(u"SessionName", &TABSDataSet::SessionName, &TABSDataSet::SetSessionName));
  r.AddProperty(Published(u"InMemory", &TABSDataSet::InMemory, &TABSDataSet::SetInMemory));
  r.AddProperty(Published(u"ReadOnly", &TABSDataSet::ReadOnly, &TABSDataSet::SetReadOnly));
  r.AddProperty(Published(u"StoreDefs", &TABSDataSet::StoreDefs, &TABSDataSet::SetStoreDefs));
  // A null setter makes the property read-only: the attached database and the key size result from
  // opening, not from assignment.
  r.AddProperty(Published(u"Database", &TABSDataSet::Database, nullptr));
  r.AddProperty(Published(u"KeySize", &TABSDataSet::KeySize, nullptr));
  r.AddEvent(EventProperty(u"OnUpdateRecord", u"TUpdateRecordEvent", &TABSDataSet::FOnUpdateRecord));
}

// The session loop does not stop at a match, so with several auto-named sessions on one owner the
// last one gives its name.
TABSDataSet::TABSDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FABSConstraintDefs(std::make_unique<TABSConstraintDefs>()),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FABSFieldDefs(std::make_unique<TABSFieldDefs>()),
      FABSIndexDefs(std::make_unique<TABSIndexDefs>()),
      FAdvIndexDefs(std::make_unique<TABSAdvIndexDefs>(this)),
      FAdvFieldDefs(std::make_unique<TABSAdvFieldDefs>()),
      FRestructureIndexDefs(std::make_unique<TABSAdvIndexDefs>(this)),
      FRestructureFieldDefs(std::make_unique<TABSAdvFieldDefs>()) {
  // An auto-named session of the same owner claims the dataset.
  if (AOwner)
    for (int i = 0; i < AOwner->ComponentCount(); ++i)
      if (auto* s = dynamic_cast<TABSSession*>(AOwner->Components(i)); s && s->AutoSessionName())
        FSessionName = s->SessionName();
}

// Destroying comes first so that the close sees csDestroying and KeepOrClearDefs parks nothing.
// Exceptions from the close are swallowed, since one leaving a destructor would end the program.
TABSDataSet::~TABSDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
  }
  // The streams are not owned here and may live on, so they are told that their dataset is gone
  // before the list is dropped.
  for (TABSBLOBStream* s : FBlobStreams) s->DataSetGone();
  FBlobStreams.clear();
  FRestructureFieldDefs->ForgoCopy();
  FRestructureIndexDefs->ForgoCopy();
  // This call may just move the block into the spare slot, so the spare is released after it and
  // not before.
  FreeEditBuffer();
  if (FSpareEditBuffer) EngineMemoryManager().FreeAndNillMem(FSpareEditBuffer);
  FreeSpareKeyBuffers();
  FreeSpareRecordBuffers();
  // Flags held for other reasons than the open go with the dataset.
  if (FDatabase) DatabaseFreed(FDatabase);
}

// --- properties ---

void TABSDataSet::SetDatabaseName(const UnicodeString& Value) {
  // While the component is being streamed in, the name is stored without the open checks and
  // without PropertyChanged.
  if (InState(csReading)) {
    FDatabaseName = Value;
  } else if (FDatabaseName != Value) {
    CheckInactive();
    // An inactive dataset can still hold a database through another flag, such as dbfProvider
    // during a provider transaction, so CheckInactive alone does not cover this case.
    if (FDatabase) DatabaseError(u"Cannot perform this operation on an open database", this);
    FDatabaseName = Value;
    // The remembered lookup answered for the old name; left in place, the next SetDatabaseFlag
    // could attach the wrong database.
    FFoundDatabase = nullptr;
    PropertyChanged();
  }
  // The flag follows the name on both paths, without regard to case: "Memory" sets it and another
  // name clears it.
  FInMemory = AnsiSameText(FDatabaseName, u"MEMORY");
}

// The remembered database is dropped too, because the same database name can mean another database
// in another session.
void TABSDataSet::SetSessionName(const UnicodeString& Value) {
  CheckInactive();
  FSessionName = Value;
  FFoundDatabase = nullptr;
  PropertyChanged();
}

void TABSDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  if (Value) SetDatabaseName(u"MEMORY");
}

// The session of an attached database wins over the session name, and the default session is the
// last resort, so the result is not null.
TABSSession* TABSDataSet::DBSession() const {
  if (FDatabase && FDatabase->Session()) return FDatabase->Session();
  if (TABSSession* s = SessionList().FindSession(FSessionName)) return s;
  return &DefaultSession();
}

void TABSDataSet::SetIndexDefs(const TIndexDefs& Value) { FIndexDefs->Assign(&Value); }

void TABSDataSet::GetDatabaseNameList(TStrings& List) const {
  List.Clear();
  TABSSession* s = DBSession();
  for (int i = 0; i < s->DatabaseCount(); ++i) List.Add(s->Databases(i)->DatabaseName());
}

// This opens a database without attaching the dataset: neither FDatabase nor the flags change, so
// the caller must hand the result back to CloseDatabase.
TABSDatabase* TABSDataSet::OpenDatabase() { return DBSession()->DoOpenDatabase(FDatabaseName, Owner()); }

void TABSDataSet::CloseDatabase(TABSDatabase* Database) {
  if (Database) DBSession()->CloseDatabase(Database);
}

// The count goes up even while an open fills the definitions, which is why InternalOpen notes it
// at its very end. FStoreDefs turns on just for changes from outside such a fill.
void TABSDataSet::DefChanged(TObject*) {
  ++FDefChanges;
  if (!FFillingDefs) FStoreDefs = true;
}

// Zeroing the stamp is enough to make the kept definitions unusable; their lists stay allocated
// for the next close to fill.
void TABSDataSet::PropertyChanged() {
  if (FKept) FKept->Stamp = 0;
  // The index definitions describe the table no more either.
  FIndexDefs->SetUpdated(false);
  DataEvent(dePropertyChange, 0);
}

// --- database flags ---

void TABSDataSet::SetDatabaseFlag(int Flag, bool Value) {
  // Each bit is one reason to hold the database. The first bit set attaches it and the last one
  // cleared lets it go: with dbfOpened and dbfProvider both set, closing the dataset leaves it
  // attached until the provider's transaction ends.
  const uint32_t bit = 1u << Flag;
  if (Value) {
    if (FDBFlags & bit) return;
    if (FDBFlags == 0) {
      // The database the last lookup found, while nothing that could change
      // the lookup's answer has happened since.
      // (ReopenDatabase compares the stamps under the session lock.)
      TABSDatabase* d =
          FFoundDatabase && FFoundOwner == Owner() ? TABSSession::ReopenDatabase(FFoundDatabase, FFoundStamp) : nullptr;
      if (!d) d = LookUpDatabase();
      FDatabase = d;
      d->AddDataSet(this);
    }
    // The bit is set after the lookup, so a lookup that throws leaves the flags at zero and the
    // next call tries again.
    FDBFlags |= bit;
  } else {
    if (!(FDBFlags & bit)) return;
    FDBFlags &= ~bit;
    if (FDBFlags == 0 && FDatabase) {
      TABSDatabase* d = FDatabase;
      // Removal, detaching and closing happen under one hold of the session lock, so another
      // holder of that lock does not meet the dataset half detached.
      TCriticalSectionGuard g(SessionLock());
      d->RemoveDataSet(this);
      // FDatabase is cleared before the close, so a DatabaseFreed call for the same database
      // during it finds nothing left to detach.
      FDatabase = nullptr;
      if (d->Session()) d->Session()->CloseDatabaseLocked(d);
    }
  }
}

// Finds or opens the named database and remembers it with the stamp and owner that the answer
// depends on. The old answer is cleared first, so a failed lookup leaves none behind.
TABSDatabase* TABSDataSet::LookUpDatabase() {
  FFoundDatabase = nullptr;
  // Read before the lookup: a change while it runs makes the answer unusable later.
  const uint64_t stamp = DatabaseLookupStamp();
  TABSSession* named = SessionList().GetSessionByName(FSessionName);
  // A database component made before its session existed stands in the
  // default session: it joins the session it names.
  if (!FSessionName.empty() && !FDatabaseName.empty() && !named->FindDatabase(FDatabaseName))
    if (TABSDatabase* d = DefaultSession().FindDatabase(FDatabaseName);
        d && !d->SessionName().empty() && !AnsiSameText(d->SessionName(), DefaultSession().SessionName()))
      d->BindSession(true);
  TABSDatabase* d = named->DoOpenDatabase(FDatabaseName, Owner());
  FFoundDatabase = d;
  FFoundStamp = stamp;
  FFoundOwner = Owner();
  return d;
}

// Detaches without going through SetDatabaseFlag, so no close request goes back to the session
// from here. The remembered pointer is dropped even if the dataset is not attached to this
// database, since it would dangle otherwise.
void TABSDataSet::DatabaseFreed(TABSDatabase* Database) {
  if (Database == FFoundDatabase) FFoundDatabase = nullptr;
  if (Database != FDatabase) return;
  try {
    if (Active()) Close();
  } catch (...) {
  }
  // The close above may already have detached the dataset by clearing its last flag. A failed
  // close, an inactive dataset or another flag still set leaves the pointer in place, so it is
  // tested again.
  if (FDatabase) FDatabase->RemoveDataSet(this);
  FDatabase = nullptr;
  FDBFlags = 0;
}

void TABSDataSet::CloseForDatabase() { Close(); }

// --- open and close ---

void TABSDataSet::OpenCursor(bool InfoQuery) {
  if (FDatabaseName.empty()) DatabaseError(u"DatabaseName property is blank", this);
  // After a close with FKeepHandle the flag is still set, so this changes nothing and the cursor
  // below is used again as it stands.
  SetDatabaseFlag(dbfOpened, true);
  if (!FHandle) {
    if (FExternalHandle) {
      FHandle = FExternalHandle;
    } else {
      // A null result can still succeed: FExternalHandle was null on entry to this branch, and
      // CreateCursorHandle may have put a cursor there instead of returning one.
      FOwnedHandle = CreateCursorHandle();
      FFreshHandle = FOwnedHandle != nullptr;
      FHandle = FOwnedHandle ? FOwnedHandle.get() : FExternalHandle;
    }
    if (!FHandle) throw EABSException(ABSErr::ErrorCreatingTableHandle);
  }
  // The base call goes on to InternalOpen, or to InternalInitFieldDefs for an info query, and both
  // need FHandle set.
  TDataSet::OpenCursor(InfoQuery);
}

// FClosingCursor lets FreeRecordBuffer and FreeKeyBuffers treat their blocks as spares for a later
// open. It must be reset on failure as well, or later frees outside a close would be taken for
// part of one.
void TABSDataSet::CloseCursor() {
  FClosingCursor = true;
  try {
    TDataSet::CloseCursor();
  } catch (...) {
    FClosingCursor = false;
    throw;
  }
  FClosingCursor = false;
  // The cursor goes after the base close, because InternalClose and the buffer frees inside it
  // still use FHandle.
  if (FHandle) DestroyCursorHandle();
  // A cursor kept for a reopen keeps its database too.
  if (!FKeepHandle) SetDatabaseFlag(dbfOpened, false);
}

void TABSDataSet::DestroyCursorHandle() {
  // The open streams are told even when the cursor is kept, so they do not go on using what
  // belonged to the closed state.
  for (TABSBLOBStream* s : FBlobStreams) s->CursorGone();
  if (FKeepHandle) return;
  if (FHandle) {
    FHandle->Dataset = nullptr;
    if (FHandle != FExternalHandle) FHandle->FSettingProjection = false;
  }
  // Just a cursor this dataset owns is destroyed by the reset. An external one is let go, and its
  // pointer is cleared too, so a later open does not find it again.
  FOwnedHandle.reset();
  FHandle = nullptr;
  FExternalHandle = nullptr;
}

void TABSDataSet::SetActive(bool Value) {
  // InternalCancel reads State to tell an insert from an edit, so it has to run before the base
  // close changes the state.
  if (!Value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  TDataSet::SetActive(Value);
}

// Fills the definition lists either by swapping in the kept ones or by converting the cursor's
// own. The small guard object resets FFillingDefs on every exit, so an exception cannot leave
// DefChanged ignoring real changes.
void TABSDataSet::InternalInitFieldDefs() {
  FFillingDefs = true;
  struct TDone {
    bool& F;
    ~TDone() { F = false; }
  } done{FFillingDefs};
  // Kept definitions describe the table as it is, and FieldDefs are still
  // what the last open made of them.
  const bool reuse = FReuseFieldDefs && FHandle && FFreshHandle;
  // The permission is good for one use, because the swap below gives the kept lists away.
  FReuseFieldDefs = false;
  FFieldDefsKept = reuse;
  if (!reuse) FieldDefs()->Clear();
  if (!FHandle) return;
  // A cursor that has just opened its table has read the definitions.
  if (!FFreshHandle) FHandle->InternalInitFieldDefs();
  FFreshHandle = false;
  // InternalClose zeroes this and InternalOpen sets it later than its definition update, so it
  // counts just when the definitions are read again on a dataset already open.
  if (FCalcSizeAdded > 0) FHandle->FRecordBufferSize += FCalcSizeAdded;
  if (reuse) {
    // The kept set receives the dataset's old lists in exchange; no definition is copied.
    std::swap(FABSFieldDefs, FKept->ABSFieldDefs);
    FAdvFieldDefs->Swap(FKept->AdvFieldDefs);
  } else {
    FABSFieldDefs->Assign(*FHandle->FVisibleFieldDefs);
    // A cursor without constraint definitions of its own falls back on the dataset's list, so the
    // conversions have a list to read.
    const TABSConstraintDefs& c = FHandle->FConstraintDefs ? *FHandle->FConstraintDefs : *FABSConstraintDefs;
    ZEVFieldDefsToFieldDefs(*FHandle->FVisibleFieldDefs, c, *FieldDefs());
    ZEVFieldDefsToAdvFieldDefs(*FHandle->FVisibleFieldDefs, *FHandle->FFieldDefs, c, *FAdvFieldDefs);
  }
  // Made when the restructure definitions are first used.
  FRestructureFieldDefs->AssignLater(*FAdvFieldDefs);
}

// --- definitions kept over a close ---

bool TABSDataSet::KeptDefsUsable() const {
  // Tests what can be known without a cursor; TakeKeptDefs compares the structure stamp. The
  // change count must still be the one noted at the close, or definitions edited since then would
  // be lost under the kept ones.
  return FKept && FKept->Stamp != 0 && FKept->DefChanges == FDefChanges && !FExternalHandle;
}

// Usable may be true only when FKept exists, since its stamp is read without a test. The kept
// stamp is zeroed whatever the outcome: with kept stamp 7 and a cursor at 8 both reuse flags stay
// false, and the definitions are built anew.
bool TABSDataSet::TakeKeptDefs(const TABSCursor& Cursor, bool Usable) {
  const bool take = Usable && Cursor.StructureStamp() == FKept->Stamp;
  if (FKept) FKept->Stamp = 0;
  FReuseIndexDefs = FReuseFieldDefs = take;
  return take;
}

// Does the index half of the reuse, and like the field half works once. Without a successful
// TakeKeptDefs it leaves the lists alone.
void TABSDataSet::RestoreKeptIndexDefs() {
  if (!FReuseIndexDefs) return;
  FReuseIndexDefs = false;
  std::swap(FABSIndexDefs, FKept->ABSIndexDefs);
  FAdvIndexDefs->Swap(FKept->AdvIndexDefs);
}

// Must run while the cursor still exists, because its present structure stamp decides. If the
// table was opened at stamp 12 and restructured to 13 meanwhile, or a definition was edited, the
// lists are cleared and not kept.
void TABSDataSet::KeepOrClearDefs() {
  // A dataset that goes reads its restructure lists no more, nor opens again.
  const bool going = InState(csDestroying);
  if (going) {
    FRestructureFieldDefs->ForgoCopy();
    FRestructureIndexDefs->ForgoCopy();
  }
  const uint64_t stamp = FOpenStamp;
  FOpenStamp = 0;
  FReuseIndexDefs = FReuseFieldDefs = false;
  if (!going && stamp != 0 && FDefChanges == FOpenDefChanges && FHandle && FHandle->StructureStamp() == stamp) {
    if (!FKept) FKept = std::make_unique<TKeptDefs>();
    // Swapping moves the lists into the kept set without copying, and gives the dataset the
    // earlier kept ones in return.
    std::swap(FABSFieldDefs, FKept->ABSFieldDefs);
    std::swap(FABSIndexDefs, FKept->ABSIndexDefs);
    FAdvFieldDefs->Swap(FKept->AdvFieldDefs);
    FAdvIndexDefs->Swap(FKept->AdvIndexDefs);
    FKept->Stamp = stamp;
    FKept->DefChanges = FDefChanges;
  } else if (FKept) {
    FKept->Stamp = 0;
  }
  // After a swap these lists hold what the kept set had before, so clearing them does not touch
  // what was just parked.
  FAdvFieldDefs->Clear();
  FAdvIndexDefs->Clear();
  // The lists swapped in from the kept set are empty already.
  if (FABSFieldDefs->Count() > 0) FABSFieldDefs->Clear();
  if (FABSIndexDefs->Count() > 0) FABSIndexDefs->Clear();
}

// The order matters: definitions come first, then default fields made from them, then the binding,
// and then the calculated area, whose size rests on the bound fields. Filters and ranges follow
// once the cursor knows its dataset.
void TABSDataSet::InternalOpen() {
  SetBookmarkSize(kBookmarkSize);
  FFieldDefsKept = false;
  // Marking the definitions stale makes Update read them again even if an earlier open had filled
  // them.
  FieldDefs()->SetUpdated(false);
  FieldDefs()->Update();
  // Without an index there is no map to make.
  if (!FIndexFieldMap.empty() || FKeySize != 0 || !FHandle->IndexName().empty()) LoadIndexFieldMap();
  if (FEditRecordBuffer) FreeEditBuffer();
  // Kept definitions had their sizes set by the open that made them.
  if (!FFieldDefsKept) {
    // Setting a size may come back through DefChanged; the flag keeps that from switching
    // FStoreDefs on as if the user had edited the definitions.
    FFillingDefs = true;
    for (int i = 0; i < FieldDefs()->Count(); ++i)
      if (FieldDefs()->Items(i)->DataType() == ftGuid) FieldDefs()->Items(i)->SetSize(38);
    FFillingDefs = false;
  }
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FAccess.clear();
  // The access table is not built here. The first ReadDataField of the open builds it, so an open
  // that reads no field does not pay for it.
  FAccessDue = true;
  FHandle->Dataset = this;
  FCalcSizeAdded = CalcFieldsSize();
  // Record buffers allocated from now on need room for the calculated fields. InternalClose takes
  // the same amount off again, so a kept cursor does not grow with each reopen: 120 plus 10 goes
  // back to 120.
  if (FCalcSizeAdded > 0) FHandle->FRecordBufferSize += FCalcSizeAdded;
  const bool filtered = Filtered();
  if (filtered) ActivateFilters();
  else DeactivateFilters();
  // The key buffers are prepared when a key or range is first set; until
  // then no range can be set either. A local cursor's record bitmap was
  // cleared by DeactivateFilters just now: only its range goes.
  FKeyBuffersDue = true;
  // The exact type is compared, so a class derived from TABSLocalCursor takes the general path.
  if (!filtered && (!FKeyBuffers[kiCurRangeStart] || !FKeyBuffers[kiCurRangeEnd]) &&
      typeid(*FHandle) == typeid(TABSLocalCursor))
    FHandle->FRangeStartBuffer = FHandle->FRangeEndBuffer = nullptr;
  else ResetCursorRange();
  CursorOpened();
  // What this open derived may serve the next one (never a projection's).
  FReuseIndexDefs = FReuseFieldDefs = false;
  // Zero for an external cursor means that KeepOrClearDefs keeps nothing from this open.
  FOpenStamp = FHandle != FExternalHandle ? FHandle->StructureStamp() : 0;
  // Noted after the open's own changes to the definitions, so a later difference means a change
  // made while the dataset was open.
  FOpenDefChanges = FDefChanges;
}

// Has to run before a key buffer is first used in an open. Spares are taken when their size fits
// the cursor's present layout, and missing ones are allocated.
void TABSDataSet::PrepareKeyBuffers() {
  if (!FHandle) NilPointer(ABSErr::NilPointerPrepareKeyBuffers);
  FKeyBuffersDue = false;
  if (FSpareKeyBufferSize != FHandle->FKeyBufferSize) FreeSpareKeyBuffers();
  // An initialised key buffer depends on the layout alone: the first is
  // prepared by the cursor, the others are copies of it.
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
    uint8_t*& k = FKeyBuffers[i];
    k = FSpareKeyBuffers[i] ? FSpareKeyBuffers[i] : FHandle->AllocateKeyRecordBuffer();
    // Ownership passes to FKeyBuffers, so clearing the spare slot keeps the block from being freed
    // twice.
    FSpareKeyBuffers[i] = nullptr;
    if (i == 0) InitKeyBuffer(k);
    else std::memcpy(k, FKeyBuffers[0], size_t(FHandle->FKeyBufferSize));
  }
}

void TABSDataSet::InitKeyBuffer(uint8_t* Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerInitKeyBuffer);
  FHandle->InternalInitKeyBuffer(Buffer);
}

// The range is taken off the cursor before anything else, because its bounds may point into the
// buffers that are about to be set aside or freed.
void TABSDataSet::FreeKeyBuffers() {
  if (FHandle) {
    // The cursor this close frees needs no bitmap cleared, only no range
    // left on the key buffers that become spares.
    if (FClosingCursor && FHandle == FOwnedHandle.get() && !FKeepHandle)
      FHandle->FRangeStartBuffer = FHandle->FRangeEndBuffer = nullptr;
    else FHandle->ResetRange();
  }
  if (FHandle && FHandle->FKeyBuffer) FHandle->FKeyBuffer = nullptr;
  // This pointer is forgotten and not released; the blocks are dealt with through FKeyBuffers.
  FKeyBuffer = nullptr;
  // Never prepared in this open: the spares of an earlier one stay as they are.
  if (FKeyBuffersDue) {
    FKeyBuffersDue = false;
    // Without a cursor there is no size to vouch for the spares in the next open, so they are not
    // kept.
    if (!FHandle) FreeSpareKeyBuffers();
    return;
  }
  // Kept for the next open, which prepares them afresh: the layout of the
  // same table gives the same size.
  FreeSpareKeyBuffers();
  // The spare array takes over the pointers, and filling FKeyBuffers with null afterwards leaves
  // one owner for each block.
  FSpareKeyBuffers = FKeyBuffers;
  // The size -1 matches no real layout, so it cannot pass for a valid spare size.
  FSpareKeyBufferSize = FHandle ? FHandle->FKeyBufferSize : -1;
  FKeyBuffers.fill(nullptr);
  if (!FHandle) FreeSpareKeyBuffers();
}

void TABSDataSet::FreeSpareKeyBuffers() {
  for (uint8_t*& k : FSpareKeyBuffers)
    if (k) EngineMemoryManager().FreeAndNillMem(k);
  FSpareKeyBufferSize = -1;
}

// The first block freed goes into the spare slot, and InternalEdit takes it out again if the size
// still fits. With the slot occupied the block really is released.
void TABSDataSet::FreeEditBuffer() {
  if (!FEditRecordBuffer) return;
  // The cursor may have been given this block by InternalPost, so its copy of the pointer goes
  // before the block does.
  if (FHandle && FHandle->FEditRecordBuffer == FEditRecordBuffer) FHandle->FEditRecordBuffer = nullptr;
  if (!FSpareEditBuffer) {
    FSpareEditBuffer = FEditRecordBuffer;
    FSpareEditBufferSize = FEditRecordBufferSize;
    FEditRecordBuffer = nullptr;
    return;
  }
  EngineMemoryManager().FreeAndNillMem(FEditRecordBuffer);
}

// Undoes InternalOpen while the cursor is still there. Each part tolerates a missing cursor, so a
// close after its loss still releases the dataset's side.
void TABSDataSet::InternalClose() {
  if (FEditRecordBuffer) FreeEditBuffer();
  FreeKeyBuffers();
  if (FHandle) {
    FHandle->FCurrentRecordBuffer = nullptr;
    // The filter callback captures this dataset, and a cursor kept for a reopen must not call it
    // while the dataset is closed.
    FHandle->FilterRecord = nullptr;
    if (FCalcSizeAdded > 0) FHandle->FRecordBufferSize -= FCalcSizeAdded;
  }
  FCalcSizeAdded = 0;
  // The fields are unbound before default fields are destroyed and before the definitions they
  // came from are parked or cleared.
  BindFields(false);
  FAccess.clear();
  FAccessDue = false;
  if (DefaultFields()) DestroyFields();
  KeepOrClearDefs();
  FIndexFieldMap.clear();
  FKeySize = 0;
}

// --- record buffers ---

TRecordBuffer TABSDataSet::AllocRecordBuffer() {
  if (!FHandle) NilPointer(ABSErr::NilPointerAllocRecordBuffer);
  if (FSpareRecordBufferCount > 0) {
    // The spares share one size, so a mismatch on the first makes all of them useless and they are
    // freed together.
    if (FSpareRecordBufferSize == FHandle->FRecordBufferSize) {
      // Zero-filled, as the cursor's allocation is.
      uint8_t* b = FSpareRecordBuffers[size_t(--FSpareRecordBufferCount)];
      FSpareRecordBuffers[size_t(FSpareRecordBufferCount)] = nullptr;
      std::memset(b, 0, size_t(FSpareRecordBufferSize));
      return b;
    }
    FreeSpareRecordBuffers();
  }
  return FHandle->AllocateRecordBuffer();
}

// The buffer arrives by reference, so a block that is set aside is also cleared in the caller's
// variable, which ends the caller's ownership.
void TABSDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  if (!FHandle) {
    // A close never fails: a block whose cursor went first is the engine's still.
    if (!FClosingCursor) NilPointer(ABSErr::NilPointerFreeRecordBuffer);
    if (Buffer) EngineMemoryManager().FreeAndNillMem(Buffer);
    return;
  }
  // The cursor must not go on reading into or out of a block that is being given up.
  if (FHandle->FCurrentRecordBuffer == Buffer) FHandle->FCurrentRecordBuffer = nullptr;
  // A close keeps the ring's blocks for the next open: the table's cursor
  // lets go of what the block caches (as its own free does), the block stays.
  if (FClosingCursor && Buffer && typeid(*FHandle) == typeid(TABSLocalCursor) &&
      size_t(FSpareRecordBufferCount) < FSpareRecordBuffers.size() &&
      (FSpareRecordBufferCount == 0 || FSpareRecordBufferSize == FHandle->FRecordBufferSize)) {
    // The cast rests on the exact type test in the condition above.
    if (TABSTableData* d = static_cast<TABSLocalCursor*>(FHandle)->TableData())
      d->ClearBlobsCacheInRecordBuffer(Buffer);
    FSpareRecordBufferSize = FHandle->FRecordBufferSize;
    FSpareRecordBuffers[size_t(FSpareRecordBufferCount++)] = Buffer;
    Buffer = nullptr;
    return;
  }
  FHandle->FreeRecordBuffer(Buffer);
}

void TABSDataSet::FreeSpareRecordBuffers() {
  // The slots are filled from the front without gaps, so the count alone tells how many to free.
  for (int i = 0; i < FSpareRecordBufferCount; ++i)
    EngineMemoryManager().FreeAndNillMem(FSpareRecordBuffers[size_t(i)]);
  FSpareRecordBufferCount = 0;
  FSpareRecordBufferSize = -1;
}

int TABSDataSet::GetRecordSize() {
  if (!FHandle) NilPointer(ABSErr::NilPointerGetRecordSize);
  return FHandle->FRecordSize - kBookmarkSize;
}

// Moves the cursor and has it read into Buffer, then stamps the record's ID and flag behind the
// data. The bookmark methods, GetRecNo and InternalSetToRecord later find the record again from
// those bytes alone.
TGetResult TABSDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  TABSCursor* c = FHandle;
  if (!c) NilPointer(ABSErr::NilPointerGetRecord);
  c->FCurrentRecordBuffer = Buffer;
  const TABSGetRecordMode mode = GetMode == gmNext ? grmNext : GetMode == gmPrior ? grmPrior : grmCurrent;
  switch (c->GetRecordBuffer(mode)) {
    case grrOK: {
      uint8_t* mark = Buffer + c->FBookmarkOffset;
      std::memcpy(mark, &c->CurrentRecordID, sizeof(TABSPageItemID));
      // The flag byte follows directly after the record ID; GetBookmarkFlag and SetBookmarkFlag
      // use the same place.
      mark[sizeof(TABSPageItemID)] = bfCurrent;
      if (CalcFieldsSize() > 0) CalcRecordFields(Buffer);
      return grOK;
    }
    case grrBOF: return grBOF;
    case grrEOF: return grEOF;
    default:
      // With DoCheck false a failed read is reported by the result and not by an exception.
      if (DoCheck) CannotRetrieveRecord();
      return grError;
  }
}

// Out of line: a record read without calculated fields (every step of a
// walk) keeps a small frame.
[[gnu::noinline]] void TABSDataSet::CalcRecordFields(TRecordBuffer Buffer) {
  ClearCalcFields(Buffer);
  GetCalcFields(Buffer);
}

bool TABSDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (!Active()) return false;
  if (!FHandle) NilPointer(ABSErr::NilPointerGetCurrentRecord);
  // A row whose flag is not bfCurrent, such as one being inserted, has no stored record to read.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  uint8_t* own = FHandle->FCurrentRecordBuffer;
  // The cursor is lent the caller's buffer for one read and then gets its own back, so the
  // dataset's active record is not overwritten.
  FHandle->FCurrentRecordBuffer = Buffer;
  const bool ok = FHandle->GetRecordBuffer(grmCurrent) == grrOK;
  FHandle->FCurrentRecordBuffer = own;
  return ok;
}

// This choice is what makes one field read mean different records in different states. In
// dsOldValue it gives the copy InternalEdit took before the change. Callers must expect null, for
// example from an empty dataset in dsBrowse.
uint8_t* TABSDataSet::GetActiveRecordBuffer() const {
  switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsSetKey: return FKeyBuffer;
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    case dsOldValue: return FEditRecordBuffer;
    default: return nullptr;
  }
}

// --- navigation and bookmarks ---

void TABSDataSet::InternalFirst() {
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalFirst);
  FHandle->InternalFirst();
}

void TABSDataSet::InternalLast() {
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalLast);
  FHandle->InternalLast();
}

void TABSDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalSetToRecord);
  InternalGotoBookmark(Buffer + FHandle->FBookmarkOffset);
}

// Just the position is set and nothing is read, so a bookmark to a record that no longer exists
// shows up at the next read. The two end marks are cleared because the cursor now stands on a
// given record.
void TABSDataSet::InternalGotoBookmark(const void* Bookmark) {
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalGotoBookmark);
  std::memcpy(&FHandle->CurrentRecordID, Bookmark, sizeof(TABSPageItemID));
  FHandle->FirstPosition = false;
  FHandle->LastPosition = false;
}

TBookmarkFlag TABSDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerGetBookmarkFlag);
  return TBookmarkFlag(Buffer[FHandle->FBookmarkOffset + sizeof(TABSPageItemID)]);
}

void TABSDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  if (!FHandle) NilPointer(ABSErr::NilPointerSetBookmarkFlag);
  // Values above bfInserted are ignored, and the flag in the buffer stays as it was.
  if (Value <= bfInserted) Buffer[FHandle->FBookmarkOffset + sizeof(TABSPageItemID)] = uint8_t(Value);
}

void TABSDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  if (!FHandle) NilPointer(ABSErr::NilPointerGetBookmarkData);
  std::memcpy(Data, Buffer + FHandle->FBookmarkOffset, sizeof(TABSPageItemID));
}

void TABSDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  if (!FHandle) NilPointer(ABSErr::NilPointerSetBookmarkData);
  std::memcpy(Buffer + FHandle->FBookmarkOffset, Data, sizeof(TABSPageItemID));
}

// An empty bookmark sorts behind one that is filled, and two empty ones are equal; these cases
// need no cursor.
int TABSDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark2.empty()) return -1;
  if (Bookmark1.empty()) return 1;
  if (!FHandle) NilPointer(ABSErr::NilPointerCompareBookmarks);
  TABSPageItemID a{}, b{};
  // The bytes are copied into locals because a bookmark's storage need not be aligned for a record
  // ID.
  std::memcpy(&a, Bookmark1.data(), sizeof a);
  std::memcpy(&b, Bookmark2.data(), sizeof b);
  return FHandle->CompareRecordsOrder(a, b);
}

// Finds out by trying to read the record. The read goes into a scratch buffer, and the guard puts
// position and buffer back on every exit, so the dataset does not notice the test. A bookmark
// shorter than a record ID is refused before its bytes are touched.
bool TABSDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FHandle || Bookmark.size() < sizeof(TABSPageItemID)) return false;
  TABSCursorPosition* pos = FHandle->SavePosition();
  uint8_t* own = FHandle->FCurrentRecordBuffer;
  uint8_t* scratch = FHandle->AllocateRecordBuffer();
  struct TBack {
    TABSCursor* C;
    TABSCursorPosition* P;
    uint8_t* Own;
    uint8_t* Scratch;
    // The cursor gets its own buffer back before the scratch block is freed, so it is not left
    // pointing at released memory.
    ~TBack() {
      C->FCurrentRecordBuffer = Own;
      C->RestorePosition(P);
      C->FreePosition(P);
      C->FreeRecordBuffer(Scratch);
    }
  } back{FHandle, pos, own, scratch};
  FHandle->FCurrentRecordBuffer = scratch;
  InternalGotoBookmark(Bookmark.data());
  return FHandle->GetRecordBuffer(grmCurrent) == grrOK;
}

void TABSDataSet::InitRecord(TRecordBuffer Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerInitRecord);
  TDataSet::InitRecord(Buffer);
  // The base call initialises the whole record, so the bookmark is written after it. This ID
  // stands for no record, and bfInserted keeps GetCurrentRecord from looking for one.
  const TABSPageItemID none{-1, 0xFFFF};
  std::memcpy(Buffer + FHandle->FBookmarkOffset, &none, sizeof none);
  Buffer[FHandle->FBookmarkOffset + sizeof(TABSPageItemID)] = bfInserted;
}

void TABSDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalInitRecord);
  FHandle->InternalInitRecord(Buffer, true);
}

void TABSDataSet::CalculateFields(TRecordBuffer Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerCalculateFields);
  TDataSet::CalculateFields(Buffer);
}

void TABSDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerClearCalcFields);
  // The calculated area begins with each field's flag byte, so zeroing it sets every calculated
  // and lookup field to null.
  if (CalcFieldsSize() > 0) std::memset(Buffer + FHandle->FCalculatedFieldsOffset, 0, size_t(CalcFieldsSize()));
}

int TABSDataSet::GetRecordCount() {
  if (!Active()) return 0;
  if (!FHandle) NilPointer(ABSErr::NilPointerGetRecordCount);
  return int(FHandle->GetRecordCount());
}

// Moves the cursor to the active record's bookmark, asks for its number there, and lets the guard
// restore the earlier position. The result is -1 when closed, when inserting or when there is no
// record.
int TABSDataSet::GetRecNo() {
  if (!Active() || State() == dsInsert) return -1;
  if (!FHandle) NilPointer(ABSErr::NilPointerGetRecNo);
  const uint8_t* b = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  if (!b) return -1;
  TABSCursorPosition* pos = FHandle->SavePosition();
  struct TBack {
    TABSCursor* C;
    TABSCursorPosition* P;
    ~TBack() {
      C->RestorePosition(P);
      C->FreePosition(P);
    }
  } back{FHandle, pos};
  std::memcpy(&FHandle->CurrentRecordID, b + FHandle->FBookmarkOffset, sizeof(TABSPageItemID));
  FHandle->FirstPosition = FHandle->LastPosition = false;
  return int(FHandle->GetRecNo());
}

void TABSDataSet::SetRecNo(int Value) {
  if (!FHandle) NilPointer(ABSErr::NilPointerSetRecNo);
  // Pending changes are settled before the move, because Resync afterwards replaces the contents
  // of the record buffers.
  CheckBrowseMode();
  DoBeforeScroll();
  FHandle->SetRecNo(Value);
  Resync(rmCenter);
  DoAfterScroll();
}

// --- filters and searches ---

bool TABSDataSet::InternalFilterRecord(const uint8_t* Buffer) {
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalFilterRecord);
  // Without a handler, or outside filtering and FindRecord, every record passes.
  if (!(Filtered() || FFindingRecord) || !OnFilterRecord()) return true;
  // In dsFilter the field reads go to FFilterBuffer, so the handler's fields show the record under
  // test and not the active one. State and buffer are both saved, which lets such calls nest.
  const TDataSetState save = SetTempState(dsFilter);
  uint8_t* saveBuffer = FFilterBuffer;
  FFilterBuffer = const_cast<uint8_t*>(Buffer);
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // If this returns, accept keeps what the handler had set before it threw, which is true when
    // it had set nothing.
    InternalHandleException();
  }
  FFilterBuffer = saveBuffer;
  RestoreState(save);
  return accept;
}

// The filter text and the event handler are installed independently, and either may be absent. The
// call can be repeated: an empty text or a missing handler also removes what was installed before.
void TABSDataSet::ActivateFilters() {
  if (!FHandle) NilPointer(ABSErr::NilPointerActivateFilters);
  if (!Filter().empty())
    FHandle->ActivateFilters(Filter(), (FilterOptions() & foCaseInsensitive) != 0,
                             (FilterOptions() & foNoPartialCompare) == 0);
  else FHandle->DeactivateFilters();
  if (OnFilterRecord())
    FHandle->FilterRecord = [this](const uint8_t* Buffer, void*) { return InternalFilterRecord(Buffer); };
  else FHandle->FilterRecord = nullptr;
}

void TABSDataSet::DeactivateFilters() {
  if (!FHandle) NilPointer(ABSErr::NilPointerDeactivateFilters);
  FHandle->DeactivateFilters();
  FHandle->FilterRecord = nullptr;
}

void TABSDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Filtered() != Value) {
    TDataSet::SetFiltered(Value);
    if (Value) ActivateFilters();
    else DeactivateFilters();
  }
  // Switching the filter on starts at the first matching record, while switching it off refreshes
  // in place. Both happen even if the value did not change.
  if (Value) First();
  else Refresh();
}

// Serves both the text and the options setter, so the cursor's filter is rebuilt from the two
// together. On a closed or unfiltered dataset the values are just stored until the filters are
// next activated.
void TABSDataSet::SetFilterData(const UnicodeString& Text, TFilterOptions Options) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFilterText(Text);
  TDataSet::SetFilterOptions(Options);
  if (Active() && Filtered()) {
    ActivateFilters();
    First();
  }
}

void TABSDataSet::SetFilterText(const UnicodeString& Value) { SetFilterData(Value, FilterOptions()); }

void TABSDataSet::SetFilterOptions(TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TABSDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(Value);
    return;
  }
  CheckBrowseMode();
  // What counts is whether there is a handler at all. The installed callback looks up
  // OnFilterRecord at every call, so replacing one handler with another needs no new installation.
  const bool changed = bool(OnFilterRecord()) != bool(Value);
  TDataSet::SetOnFilterRecord(Value);
  if (changed) {
    if (Filtered()) ActivateFilters();
    else DeactivateFilters();
  }
  if (Filtered()) First();
}

void TABSDataSet::InternalRefresh() {
  // A handler can answer differently from one moment to the next without any change to the table,
  // so a refresh must not rest on its recorded answers.
  if (Active() && Filtered() && OnFilterRecord() && FHandle) FHandle->DisableRecordBitmap();
}

bool TABSDataSet::FindRecord(bool Restart, bool GoForward) {
  if (!FHandle) NilPointer(ABSErr::NilPointerFindRecord);
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // Places the cursor on the active record, from which a search without Restart goes on.
  UpdateCursorPos();
  CursorPosChanged();
  // On an unfiltered dataset the filters are switched on for this search alone. FFindingRecord
  // makes InternalFilterRecord ask the handler although Filtered is false.
  const bool own = !Filtered();
  FFindingRecord = true;
  bool found = false;
  try {
    if (own) ActivateFilters();
    if (Restart) {
      if (GoForward) FHandle->InternalFirst();
      else FHandle->InternalLast();
    }
    // The search reads into the spare buffer, so the active record stays intact if nothing is
    // found.
    FHandle->FCurrentRecordBuffer = TempBuffer();
    found = FHandle->GetRecordBuffer(GoForward ? grmNext : grmPrior) == grrOK;
  } catch (...) {
    FFindingRecord = false;
    if (own) DeactivateFilters();
    throw;
  }
  FFindingRecord = false;
  if (own) DeactivateFilters();
  if (found) {
    Resync(rmExact | rmCenter);
    SetFound(true);
    DoAfterScroll();
  }
  return found;
}

// Finds a record without scrolling the dataset; Locate and Lookup build on it. The state dsFilter
// and FFilterBuffer direct field reads during the search to the candidate, which is left in
// TempBuffer when one is found.
bool TABSDataSet::LocateRecord(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  if (!FHandle) throw EABSException(ABSErr::CannotPerformLOCATEOnClosedDataset);
  CheckBrowseMode();
  CursorPosChanged();
  const TDataSetState save = SetTempState(dsFilter);
  FFilterBuffer = TempBuffer();
  FHandle->FCurrentRecordBuffer = FFilterBuffer;
  bool found = false;
  try {
    found = FHandle->Locate(KeyFields, KeyValues, (Options & loCaseInsensitive) != 0, (Options & loPartialKey) != 0);
  } catch (...) {
    RestoreState(save);
    throw;
  }
  RestoreState(save);
  return found;
}

bool TABSDataSet::Locate(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  // The scroll event comes before the search and so fires even if nothing is found; the one after
  // it fires just on success.
  DoBeforeScroll();
  const bool found = LocateRecord(KeyFields, KeyValues, Options);
  SetFound(found);
  if (found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TABSDataSet::Lookup(const UnicodeString& KeyFields, const Variant& KeyValues,
                            const UnicodeString& ResultFields) {
  Variant result = Null();
  if (!LocateRecord(KeyFields, KeyValues, 0)) return result;
  // The record found lies in the spare buffer: the cursor read it there.
  const TDataSetState save = SetTempState(dsCalcFields);
  try {
    // The base class makes this buffer the CalcBuffer, and in dsCalcFields the field values below
    // are read from there. No Resync follows, so the dataset's visible records stay put.
    CalculateFields(TempBuffer());
    result = FieldValues(ResultFields);
  } catch (...) {
    RestoreState(save);
    throw;
  }
  RestoreState(save);
  return result;
}

// --- editing ---

void TABSDataSet::InternalInsert() {
  if (FReadOnly) return;
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalInsert);
  FHandle->InternalInsert();
  // The cursor leaves its failures in FErrorCode and FErrorMessage, so they have to be checked
  // after each such call.
  CheckEngineError(FHandle->FErrorCode, FHandle->FErrorMessage);
}

// Saves the record as it is before the change, in a buffer that dsOldValue reads and InternalPost
// hands to the cursor. The call to FreeEditBuffer first moves a leftover block to the spare slot,
// where it may be taken again at once.
void TABSDataSet::InternalEdit() {
  if (FReadOnly) return;
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalEdit);
  FreeEditBuffer();
  const int32_t size = FHandle->FRecordBufferSize;
  if (FSpareEditBuffer && FSpareEditBufferSize == size) {
    FEditRecordBuffer = FSpareEditBuffer;
    FSpareEditBuffer = nullptr;
  } else {
    if (FSpareEditBuffer) EngineMemoryManager().FreeAndNillMem(FSpareEditBuffer);
    FEditRecordBuffer = FHandle->AllocateRecordBuffer();
  }
  FEditRecordBufferSize = size;
  // The size is that of the whole record buffer, so bookmark and calculated area are copied along
  // with the data.
  std::memcpy(FEditRecordBuffer, ActiveBuffer(), size_t(size));
  FHandle->FCurrentRecordBuffer = ActiveBuffer();
  FHandle->InternalEdit();
  if (FHandle->FErrorCode != 0) {
    const int32_t code = FHandle->FErrorCode;
    const UnicodeString message = FHandle->FErrorMessage;
    // The edit did not begin, so the saved copy is given up before the error is raised.
    FreeEditBuffer();
    CheckEngineError(code, message);
  }
}

void TABSDataSet::InternalCancel() {
  const bool inserting = State() == dsInsert;
  if (!FHandle) NilPointer(inserting ? ABSErr::NilPointerDataSetInternalCancel : ABSErr::NilPointerInternalCancel);
  FreeEditBuffer();
  FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
  // GetActiveRecordBuffer may give null in some states, and the cursor still needs a buffer to
  // cancel on.
  if (!FHandle->FCurrentRecordBuffer) FHandle->FCurrentRecordBuffer = ActiveBuffer();
  FHandle->InternalCancel(inserting);
  CheckEngineError(FHandle->FErrorCode, FHandle->FErrorMessage);
}

void TABSDataSet::Post() {
  // The platform's own check would refuse these first, with its message.
  if (!Active()) throw EABSException(ABSErr::DatasetIsNotOpenedPost);
  if (State() == dsBrowse) throw EABSException(ABSErr::DatasetIsNotInPost);
  TDataSet::Post();
}

bool TABSDataSet::IsDistinctApplied() const {
  if (!FHandle) NilPointer(ABSErr::NilPointerIsDistinctApplied);
  return FHandle->IsDistinctApplied();
}

bool TABSDataSet::IsIndexApplied() const {
  if (!FHandle) NilPointer(ABSErr::NilPointerIsIndexApplied);
  return FHandle->IsIndexApplied();
}

void TABSDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (!Active()) throw EABSException(ABSErr::DatasetIsNotOpenedPost);
  if (State() != dsInsert && State() != dsEdit) throw EABSException(ABSErr::DatasetIsNotInPost);
  if (FReadOnly) throw EABSException(ABSErr::DatasetIsInReadInternalPost);
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalPost);
  const bool inserting = State() == dsInsert;
  FHandle->FCurrentRecordBuffer = ActiveBuffer();
  // An insert has no earlier version of the record, so just an edit hands over its saved copy.
  if (!inserting) FHandle->FEditRecordBuffer = FEditRecordBuffer;
  FHandle->InternalPost(inserting);
  // Code and message are copied first. After a failed post the edit goes on, so the saved record
  // is released on success alone and dsOldValue keeps working after an error.
  const int32_t code = FHandle->FErrorCode;
  const UnicodeString message = FHandle->FErrorMessage;
  if (!inserting && code == 0) FreeEditBuffer();
  CheckEngineError(code, message);
}

// The unnamed parameter is ignored: the cursor is asked to post an insert either way.
void TABSDataSet::InternalAddRecord(TRecordBuffer Buffer, bool) {
  if (!Active()) throw EABSException(ABSErr::DatasetIsNotOpenedInternalAddRecord);
  if (State() != dsInsert) throw EABSException(ABSErr::DatasetIsNotInInternalAddRecord);
  if (FReadOnly) throw EABSException(ABSErr::DatasetIsInReadInternalAddRecord);
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalAddRecord);
  FHandle->FCurrentRecordBuffer = Buffer;
  FHandle->InternalPost(true);
  CheckEngineError(FHandle->FErrorCode, FHandle->FErrorMessage);
}

void TABSDataSet::InternalDelete() {
  if (!Active()) throw EABSException(ABSErr::DatasetIsNotOpenedInternalDelete);
  if (FReadOnly) throw EABSException(ABSErr::DatasetIsInReadInternalDelete);
  if (!FHandle) NilPointer(ABSErr::NilPointerInternalDelete);
  if (!ActiveBuffer()) NilPointer(ABSErr::NilPointerDataSetInternalDelete);
  FHandle->FCurrentRecordBuffer = ActiveBuffer();
  FHandle->InternalDelete();
  CheckEngineError(FHandle->FErrorCode, FHandle->FErrorMessage);
}

bool TABSDataSet::GetCanModify() const { return TDataSet::GetCanModify() && !FReadOnly; }

// --- field data ---

void TABSDataSet::BuildFieldAccess() {
  // Works out once per open where each visible field lies in the record and whether its bytes can
  // be copied as they are. A visible definition is a reference into the full list, and offset and
  // null bit belong to the full list's entry: visible field 0 may refer to entry 3 and then uses
  // null bit 3.
  FAccessDue = false;
  FAccess.clear();
  const TABSFieldDefs& visible = *FHandle->FVisibleFieldDefs;
  const TABSFieldDefs& all = *FHandle->FFieldDefs;
  const int32_t count = visible.Count();
  FAccess.resize(size_t(count));
  // The first field of each number, as FieldByNumber finds it.
  FFieldsByNumber.assign(size_t(count), nullptr);
  for (TField* f : *Fields())
    if (const int no = f->FieldNo(); no >= 1 && no <= count && !FFieldsByNumber[size_t(no - 1)])
      FFieldsByNumber[size_t(no - 1)] = f;
  for (int32_t i = 0; i < count; ++i) {
    TFieldAccess& a = FAccess[size_t(i)];
    a.Ref = visible[i]->FieldNoReference;
    const TABSFieldDef& f = *all[a.Ref];
    a.Offset = f.MemoryOffset;
    a.Def = &f;
    TField* field = FFieldsByNumber[size_t(i)];
    // With no field object for the column the size is -1, which makes ReadDataField ask the field
    // it was given.
    a.Size = field ? std::max(field->DataSize(), 0) : -1;
    a.Bcd = field && field->DataType() == ftBCD;  // bound to a floating column
    if (a.Bcd) {
      // A packed decimal field has another form than the floating column under it, so its bytes
      // may not be copied directly.
      a.Plain = false;
      a.Copy = f.MemoryDataSize;
      continue;
    }
    switch (f.AdvancedFieldType) {
      case aftShortint:
      case aftCardinal:
      case aftSingle:
      case aftExtended:
      case aftDate:
      case aftDateTime:
      case aftTimeStamp:
      case aftAutoIncShortint:
      case aftAutoIncSmallint:
      case aftAutoIncByte:
      // These types need a conversion or a special test when read, so they stay off the direct
      // path.
      case aftAutoIncWord: a.Plain = false; break;
      // The test on the size lets the direct path copy the whole value without looking at the
      // buffer's length again.
      default: a.Plain = !f.IsBLOB() && a.Size >= f.MemoryDataSize;
    }
    a.Copy = f.MemoryDataSize;
  }
}

// Returns false for null, with the caller's buffer zeroed, and true otherwise. A null Buffer
// merely asks whether there is a value. Direct copies are done first, then the conversions known
// here, and the remaining forms are left to the cursor.
bool TABSDataSet::ReadDataField(const TField* Field, void* Buffer, const uint8_t* RecordBuffer) {
  // A field number of 0 wraps round to a huge index here, so the range test below catches it
  // together with numbers that are too high.
  const size_t no = size_t(Field->FieldNo() - 1);
  if (no >= FAccess.size()) {
    if (FAccessDue) BuildFieldAccess();  // the first read of this open
    if (no >= FAccess.size()) NilPointer(ABSErr::NilPointerReadDataField);
  }
  const TFieldAccess& a = FAccess[no];
  const size_t size = a.Size >= 0 ? size_t(a.Size) : size_t(std::max(Field->DataSize(), 0));
  // A set bit means null. For Ref 10 the bit is in byte 1 (10 >> 3) under mask 4 (1 << 2).
  if (RecordBuffer[a.Ref >> 3] & (1u << (a.Ref & 7))) {
    if (Buffer && size) std::memset(Buffer, 0, size);
    return false;
  }
  auto* out = static_cast<uint8_t*>(Buffer);
  const uint8_t* p = RecordBuffer + a.Offset;
  if (a.Plain) {
    if (out) {
      switch (a.Copy) {  // the fixed widths as single moves
        case 8: std::memcpy(out, p, 8); break;
        case 4: std::memcpy(out, p, 4); break;
        case 2: std::memcpy(out, p, 2); break;
        default: std::memcpy(out, p, size_t(a.Copy));
      }
      // What the value does not fill stays zero.
      if (size > size_t(a.Copy)) std::memset(out + a.Copy, 0, size - size_t(a.Copy));
    }
    return true;
  }
  const TABSFieldDef& f = *a.Def;
  if (f.BaseFieldType == bftDate) {
    int32_t d;
    std::memcpy(&d, p, 4);
    // A date can be empty without its null bit being set; this stored value then counts as null.
    if (d == kEmptyZEVDate) {
      if (out && size) std::memset(out, 0, size);
      return false;
    }
  }
  // For a BLOB the answer ends at "not null", since its contents are read through a stream.
  if (!out || f.IsBLOB()) return true;
  std::memset(out, 0, size);
  // Tested ahead of the switch because it depends on the field's type, while the switch goes by
  // the column's.
  if (a.Bcd) {  // the engine's floating value (the cursor's double), as the platform's packed decimal
    double v = 0;
    FHandle->GetFieldData(int32_t(no), &v, RecordBuffer);
    const TBcd b = CurrToBCD(FloatToCurr(v));
    std::memcpy(out, &b, std::min(size, sizeof b));
    return true;
  }
  switch (f.AdvancedFieldType) {
    case aftDateTime: {
      TABSDateTime v;
      std::memcpy(&v, p, sizeof v);
      // A buffer too small for the double keeps its zeros and does not receive half a value.
      if (size >= 8) {
        const double ms = NativeDateTime(v);
        std::memcpy(out, &ms, 8);
      }
      return true;
    }
    case aftTimeStamp: {
      TABSDateTime v;
      std::memcpy(&v, p, sizeof v);
      if (size >= sizeof(TSQLTimeStamp)) {
        const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(ZEVDateTimeToTDateTime(v));
        std::memcpy(out, &ts, sizeof ts);
      }
      return true;
    }
    case aftAutoIncShortint:
    case aftAutoIncSmallint:
    case aftAutoIncByte:
    case aftAutoIncWord: {
      int32_t v = 0;
      // The narrow counters are widened to 32 bits according to their sign: the byte 0xFE gives -2
      // as aftAutoIncShortint and 254 as aftAutoIncByte.
      switch (f.AdvancedFieldType) {
        case aftAutoIncShortint: v = int8_t(p[0]); break;
        case aftAutoIncByte: v = p[0]; break;
        case aftAutoIncSmallint: {
          int16_t s;
          std::memcpy(&s, p, 2);
          v = s;
          break;
        }
        default: {
          uint16_t w;
          std::memcpy(&w, p, 2);
          v = w;
          break;
        }
      }
      std::memcpy(out, &v, std::min<size_t>(size, 4));
      return true;
    }
    default: break;
  }
  // The other conversions are the cursor's (its caller's form).
  const size_t produced = size_t(std::max(CursorFormSize(f), 0));
  // The cursor writes its full form whatever the field can take. A smaller buffer therefore gets
  // the value by way of the scratch area, and just its first bytes are copied.
  if (produced <= size) return FHandle->GetFieldData(int32_t(no), out, RecordBuffer);
  TValueScratch s(produced);
  const bool r = FHandle->GetFieldData(int32_t(no), s.Data(), RecordBuffer);
  std::memcpy(out, s.Data(), size);
  return r;
}

bool TABSDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  // The qualified name calls this class's version directly and bypasses any override.
  return NativeFormat ? TABSDataSet::GetFieldData(Field, Buffer) : TDataSet::GetFieldData(Field, Buffer, false);
}

bool TABSDataSet::GetFieldData(TField* Field, void* Buffer) {
  if (!FHandle) return false;
  // The browse state is decided here, ahead of the general choice, with the same result
  // GetActiveRecordBuffer would give.
  const uint8_t* rec = State() == dsBrowse ? (IsEmpty() ? nullptr : ActiveBuffer()) : GetActiveRecordBuffer();
  if (!rec) return false;
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    // A calculated or lookup field is stored as one flag byte followed by the value; a flag of
    // zero means null.
    const uint8_t* p = rec + FHandle->FCalculatedFieldsOffset + Field->Offset();
    if (!p[0]) return false;
    if (Buffer) std::memcpy(Buffer, p + 1, size_t(Field->DataSize()));
    return true;
  }
  // A value whose bytes are the field's form, not null, is copied here (a
  // walk reads such fields on every record); the rest goes the long way.
  const size_t no = size_t(Field->FieldNo() - 1);
  // Before the first ReadDataField of an open the table is empty, so this test fails and the call
  // below builds it.
  if (no < FAccess.size()) {
    const TFieldAccess& a = FAccess[no];
    // Plain holds only where the field's buffer takes the whole value (BuildFieldAccess).
    if (a.Plain && !(rec[a.Ref >> 3] & (1u << (a.Ref & 7)))) {
      if (auto* out = static_cast<uint8_t*>(Buffer)) {
        const uint8_t* p = rec + a.Offset;
        switch (a.Copy) {
          case 8: std::memcpy(out, p, 8); break;
          case 4: std::memcpy(out, p, 4); break;
          default: std::memcpy(out, p, size_t(a.Copy));
        }
        if (a.Size > a.Copy) std::memset(out + a.Copy, 0, size_t(a.Size - a.Copy));
      }
      return true;
    }
  }
  return ReadDataField(Field, Buffer, rec);
}

// Turns a value from the field's form into the one the cursor takes, working in a scratch copy so
// that the caller's buffer stays unchanged. A null Buffer stores null.
void TABSDataSet::WriteDataField(const TField* Field, const void* Buffer, uint8_t* RecordBuffer) {
  const int32_t no = Field->FieldNo() - 1;
  if (no < 0 || no >= FHandle->FVisibleFieldDefs->Count()) NilPointer(ABSErr::NilPointerWriteDataField);
  if (!Buffer) {
    FHandle->SetFieldData(no, nullptr, RecordBuffer);
    return;
  }
  const TABSFieldDef& f = *(*FHandle->FVisibleFieldDefs)[no];
  const size_t size = size_t(std::max(Field->DataSize(), 0));
  // Room for the largest of the field's form, the cursor's form and 16 bytes, because the
  // conversions below read and write in place and may need more than the field's own size.
  TValueScratch s(std::max({size, size_t(std::max(CursorFormSize(f), 0)), size_t(16)}));
  std::memcpy(s.Data(), Buffer, size);
  if (Field->DataType() == ftBCD) {
    TBcd b;
    std::memcpy(&b, s.Data(), std::min(size, sizeof b));
    const double v = double(CurrToFloat(BCDToCurr(b)));
    std::memcpy(s.Data(), &v, sizeof v);
  }
  switch (f.AdvancedFieldType) {
    case aftDateTime: {
      double ms;
      std::memcpy(&ms, s.Data(), 8);
      const TABSDateTime v = EngineDateTime(ms);
      std::memcpy(s.Data(), &v, sizeof v);
      break;
    }
    case aftTimeStamp: {
      TSQLTimeStamp ts;
      std::memcpy(&ts, s.Data(), sizeof ts);
      TABSDateTime v;
      TDateTimeToZEVDateTime(v, SQLTimeStampToDateTime(ts));
      // The field's timestamp is wiped before the engine's value goes in, so none of its bytes are
      // left behind that value.
      std::memset(s.Data(), 0, s.Size());
      std::memcpy(s.Data(), &v, sizeof v);
      break;
    }
    default: break;
  }
  FHandle->SetFieldData(no, s.Data(), RecordBuffer);
}

// Writes into the buffer that belongs to the current state and, except in the calculating,
// filtering and new-value states, announces the change to the linked controls.
void TABSDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState st = State();
  if (!(st == dsEdit || st == dsInsert || st == dsSetKey || st == dsCalcFields || st == dsFilter || st == dsNewValue ||
        st == dsInternalCalc))
    throw EABSException(ABSErr::DatasetNotInEditSetFieldData);
  if (!FHandle) NilPointer(ABSErr::NilPointerWriteDataField);
  uint8_t* rec = GetActiveRecordBuffer();
  if (!rec) NilPointer(ABSErr::NilPointerWriteDataField);
  // While a key is being entered just fields of the current index may be set. With an empty index
  // map the test on the field number is the only one.
  if (st == dsSetKey && (Field->FieldNo() < 0 || (!FIndexFieldMap.empty() && !GetIsIndexField(Field))))
    throw EABSException(ABSErr::FieldIsNotInCurrentIndex, {Field->DisplayName()});
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    uint8_t* p = rec + FHandle->FCalculatedFieldsOffset + Field->Offset();
    // Sets the flag byte that GetFieldData tests. The value is zeroed for null, so no old bytes
    // stay in the record.
    p[0] = Buffer ? 1 : 0;
    if (Buffer) std::memcpy(p + 1, Buffer, size_t(Field->DataSize()));
    else std::memset(p + 1, 0, size_t(Field->DataSize()));
  } else {
    // Validation comes before the write, so a refused value leaves the record as it was.
    Field->Validate(Buffer);
    WriteDataField(Field, Buffer, rec);
  }
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue) DataEvent(deFieldChange, intptr_t(Field));
}

void TABSDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
  const TFieldType type = Field->DataType();
  const TFieldType def = FieldDef->DataType();
  // A decimal field over a floating column is accepted because ReadDataField and WriteDataField
  // convert between the two; the base check could refuse the pair as different types.
  if (type == ftBCD && (def == ftFloat || def == ftCurrency)) return;
  // The same type of no size to compare (most fields), or of the same size:
  // nothing to check.
  if (type == def && (!TDataSet::IsSizedFieldType(type) || Field->Size() == FieldDef->Size())) return;
  TDataSet::CheckFieldCompatibility(Field, FieldDef);
}

bool TABSDataSet::GetIsIndexField(const TField* Field) const {
  const int no = Field->FieldNo();
  // The map holds numbers from 1 upwards, so a field without a column of its own cannot be in it.
  if (no <= 0) return false;
  return std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(), uint16_t(no)) != FIndexFieldMap.end();
}

// --- BLOBs ---

std::unique_ptr<TStream> TABSDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && FReadOnly) throw EABSException(ABSErr::DatasetIsInReadCreateBlobStream);
  auto s = std::make_unique<TABSBLOBStream>(Field, Mode);
  // A browsed record whose stream has no inner stream triggers a refresh. FIsRefreshing keeps
  // stream requests made during that refresh from starting another, which could go on without end.
  if (!s->BLOBStream() && !FIsRefreshing && State() == dsBrowse && !IsEmpty()) {
    FIsRefreshing = true;
    try {
      Refresh();
    } catch (...) {
      FIsRefreshing = false;
      throw;
    }
    FIsRefreshing = false;
  }
  return s;
}

// Opens the engine's stream for the record in the active buffer. The cursor may stand elsewhere,
// so it is moved to that record's bookmark for the call, and the guard moves it back on every
// exit.
TABSStream* TABSDataSet::GetInnerBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && State() != dsInsert && State() != dsEdit)
    throw EABSException(ABSErr::DatasetNotInEditGetInnerBlobStream);
  if (!FHandle) NilPointer(ABSErr::NilPointerGetInnerBlobStream);
  const TABSBLOBOpenMode om = Mode == bmRead ? bomRead : Mode == bmWrite ? bomWrite : bomReadWrite;
  const int32_t no = Field->FieldNo() - 1;
  uint8_t* rec = GetActiveRecordBuffer();
  // With no active record the stream is requested in the same way as for an insert, and the
  // cursor's position is left alone.
  if (!rec) return FHandle->InternalCreateBlobStream(true, false, no, om, false);
  TABSCursorPosition* pos = FHandle->SavePosition();
  struct TBack {
    TABSCursor* C;
    TABSCursorPosition* P;
    ~TBack() {
      C->RestorePosition(P);
      C->FreePosition(P);
    }
  } back{FHandle, pos};
  FHandle->FCurrentRecordBuffer = rec;
  std::memcpy(&FHandle->CurrentRecordID, rec + FHandle->FBookmarkOffset, sizeof(TABSPageItemID));
  FHandle->FirstPosition = FHandle->LastPosition = false;
  return FHandle->InternalCreateBlobStream(State() == dsInsert, State() == dsEdit, no, om, State() == dsBrowse);
}

void TABSDataSet::CloseBlob(TField* Field) {
  if (!FHandle) return;
  // Points the cursor at the buffer the stream belonged to; with no active buffer the cursor keeps
  // the one it has.
  if (uint8_t* rec = GetActiveRecordBuffer()) FHandle->FCurrentRecordBuffer = rec;
  FHandle->InternalCloseBLOB(Field->FieldNo() - 1);
}

// The list holds plain pointers and does not own the streams. A stream must be removed before it
// dies, because closing and destroying the dataset call into every entry.
void TABSDataSet::AddBlobStream(TABSBLOBStream* Stream) { FBlobStreams.push_back(Stream); }

void TABSDataSet::RemoveBlobStream(TABSBLOBStream* Stream) {
  auto it = std::find(FBlobStreams.begin(), FBlobStreams.end(), Stream);
  if (it != FBlobStreams.end()) FBlobStreams.erase(it);
}

// --- engine values ---

void TABSDataSet::GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) {
  if (!FHandle) NilPointer(ABSErr::NilPointerGetFieldValue);
  FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
  const TABSFieldDefs& defs = DirectAccess ? *FHandle->FFieldDefs : *FHandle->FVisibleFieldDefs;
  // BLOB contents are read whole through a stream, while other values come straight from the
  // cursor. A BLOB that is empty or has no visible field gives null.
  if (FieldNo >= 0 && FieldNo < defs.Count() && defs[FieldNo]->IsBLOB()) {
    const TABSBaseFieldType base = defs[FieldNo]->BaseFieldType;
    Value.SetNull();
    TField* field = nullptr;
    if (DirectAccess) {
      // With DirectAccess the number counts in the full list, so the visible entry that refers to
      // it is searched for. If entry 2 refers to field 5, the field wanted is number 3, as field
      // numbers start at 1.
      for (int32_t i = 0; i < FHandle->FVisibleFieldDefs->Count() && !field; ++i)
        if ((*FHandle->FVisibleFieldDefs)[i]->FieldNoReference == FieldNo) field = FieldByNumber(i + 1);
    } else {
      field = FieldByNumber(FieldNo + 1);
    }
    if (!field) return;
    TABSBLOBStream s(field, bmRead);
    const int64_t size = s.Size();
    if (size <= 0) return;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    s.Seek(0, soBeginning);
    s.ReadBuffer(data.data(), size);
    Value.SetData(data.data(), int32_t(size), base, true);
    return;
  }
  FHandle->GetFieldValue(Value, FieldNo, DirectAccess);
}

void TABSDataSet::SetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) {
  if (!FHandle) NilPointer(ABSErr::NilPointerSetFieldValue);
  uint8_t* rec = GetActiveRecordBuffer();
  const TABSFieldDefs& defs = DirectAccess ? *FHandle->FFieldDefs : *FHandle->FVisibleFieldDefs;
  const bool blob = FieldNo >= 0 && FieldNo < defs.Count() && defs[FieldNo]->IsBLOB();
  // A null needs no stream, so it takes the cursor's way even for a BLOB.
  if (!blob || Value.IsNull()) {
    FHandle->SetFieldValue(Value, FieldNo, DirectAccess, rec);
    return;
  }
  TField* field = nullptr;
  if (DirectAccess) {
    for (int32_t i = 0; i < FHandle->FVisibleFieldDefs->Count() && !field; ++i)
      if ((*FHandle->FVisibleFieldDefs)[i]->FieldNoReference == FieldNo) field = FieldByNumber(i + 1);
  } else {
    field = FieldByNumber(FieldNo + 1);
  }
  if (!field) return;
  TABSBLOBStream s(field, bmWrite);
  if (defs[FieldNo]->BaseFieldType == bftWideClob) {
    const UnicodeString w = Value.AsWideString();
    // The stream counts bytes and not characters: five UTF-16 units make 10 bytes.
    s.WriteBuffer(w.data(), int64_t(w.size() * sizeof(char16_t)));
  } else if (defs[FieldNo]->BaseFieldType == bftClob && Value.IsStringDataType()) {
    const AnsiString a = Value.AsAnsiString();
    s.WriteBuffer(a.data(), int64_t(a.size()));
  } else {
    s.WriteBuffer(Value.pData(), Value.DataSize());
  }
}

void TABSDataSet::CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                                 TABSDataSet* DestDataset) {
  if (!FHandle) NilPointer(ABSErr::NilPointerCopyFieldValue);
  if (!DestDataset) NilPointer(ABSErr::NilPointerSQLTableComponentCopyFieldValue);
  if (!DestDataset->FHandle) NilPointer(ABSErr::NilPointerDataSetCopyFieldValue);
  // Both cursors are pointed at their own dataset's active buffer first, so the copy works on the
  // records the two datasets show at this moment.
  FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
  DestDataset->FHandle->FCurrentRecordBuffer = DestDataset->GetActiveRecordBuffer();
  FHandle->CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, *DestDataset->FHandle);
}

void TABSDataSet::SetSQLFilter(TABSExpression* FilterExpr, TObject* ParentQueryAO, TABSCursor* ParentCursor) {
  if (!FHandle) NilPointer(ABSErr::NilPointerSetSQLFilter);
  FHandle->SetSQLFilter(FilterExpr, ParentQueryAO, ParentCursor);
}

// Closes and reopens the dataset around the same cursor, so that the fields are built again from
// the projected list. FKeepHandle stops the close from destroying the cursor or letting go of the
// database.
void TABSDataSet::ApplyProjection(const TABSNameList& FieldNamesList, const TABSNameList& AliasList) {
  if (!FHandle) NilPointer(ABSErr::NilPointerApplyProjection);
  FHandle->ApplyProjection(FieldNamesList, AliasList);
  FHandle->FSettingProjection = true;
  FHandle->FirstPosition = true;
  FKeepHandle = true;
  try {
    Close();
    Open();
  } catch (...) {
    // With the flag off this close really destroys the projected cursor, and the open after it
    // starts from a new one. A second failure is swallowed so that the caller gets the first
    // error.
    FKeepHandle = false;
    if (FHandle) FHandle->FSettingProjection = false;
    Close();
    try {
      Open();
    } catch (...) {
    }
    throw;
  }
  FKeepHandle = false;
  if (FDatabase) FHandle->FSession = FDatabase->Handle();
}

// --- provider interface ---

bool TABSDataSet::PSInTransaction() { return FHandle && FHandle->FSession && FHandle->FSession->InTransaction(); }

void TABSDataSet::PSStartTransaction() {
  // The flag keeps a database attached for the transaction even if the dataset itself is closed.
  // PSEndTransaction clears it, or the handler below does if the start fails.
  SetDatabaseFlag(dbfProvider, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    SetDatabaseFlag(dbfProvider, false);
    throw;
  }
}

void TABSDataSet::PSEndTransaction(bool Commit) {
  struct TClear {
    TABSDataSet* D;
    // Runs after the commit or rollback, also when that throws. Clearing the flag any earlier
    // could release the database while it is still needed.
    ~TClear() { D->SetDatabaseFlag(dbfProvider, false); }
  } clear{this};
  if (!FDatabase) return;
  if (Commit) FDatabase->Commit(true);
  else FDatabase->Rollback();
}

bool TABSDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
  if (!FOnUpdateRecord) return false;
  // The action starts as uaFail, so a handler that sets nothing counts as not having applied the
  // update.
  TUpdateAction action = uaFail;
  FOnUpdateRecord(Delta, UpdateKind, action);
  return action == uaApplied;
}

void TABSDataSet::PSReset() {
  TDataSet::PSReset();
  if (Active()) {
    Close();
    Open();
  }
}

// --- indexes and ranges, for the table ---

void TABSDataSet::LoadIndexFieldMap() {
  // Rebuilds the map and the key size from the cursor's current index; without an index both stay
  // empty.
  FIndexFieldMap.clear();
  FKeySize = 0;
  if (!FHandle || FHandle->IndexName().empty()) return;
  const TABSIndexDef* d = FHandle->IndexDefs()->GetIndexDefByName(FHandle->IndexName());
  if (!d) throw EABSException(ABSErr::CannotFindIndex, {FHandle->IndexName()});
  const TABSFieldDefs& fields = *FHandle->FVisibleFieldDefs;
  for (int32_t c = 0; c < d->ColumnCount(); ++c) {
    const int32_t no = fields.GetDefNumberByName(d->GetIndexColumn(c)->FieldName);
    // An index column missing from the visible fields is left out of both the map and the key
    // size.
    if (no < 0) continue;
    FIndexFieldMap.push_back(uint16_t(no + 1));
    // The key size is the sum of the columns' sizes in memory: columns of 4 and 21 bytes give 25.
    FKeySize += fields[no]->MemoryDataSize;
  }
}

void TABSDataSet::SwitchToIndex(const UnicodeString& Name) {
  // The range goes first, because its bounds were made for the old index. The cursor is then put
  // on the active record, so that the new order starts from there.
  ResetCursorRange();
  UpdateCursorPos();
  FHandle->SetIndexName(Name);
  LoadIndexFieldMap();
}

// Removes the range from the cursor and returns true just when a bound was in use, so a caller can
// tell whether the visible records may change. Before PrepareKeyBuffers has run there are no
// buffers and the answer is false.
bool TABSDataSet::ResetCursorRange() {
  if (!FHandle) NilPointer(ABSErr::NilPointerResetCursorRange);
  uint8_t* s = FKeyBuffers[kiCurRangeStart];
  uint8_t* e = FKeyBuffers[kiCurRangeEnd];
  if (!s || !e) {
    FHandle->ResetRange();
    return false;
  }
  // The byte at FKeyOffset marks a bound as set; zero in both buffers means there is no range.
  const int32_t k = FHandle->FKeyOffset;
  if (!s[k] && !e[k]) {
    FHandle->ResetRange();
    return false;
  }
  // The buffers are initialised again so that the old bounds do not show up as still set at the
  // next call.
  InitKeyBuffer(s);
  InitKeyBuffer(e);
  FHandle->ResetRange();
  return true;
}

}  // namespace qd4
