/*
 * Keeps the process-wide list of sessions and, for each session, the databases opened under it.
 * The first use of SessionList() makes the list and a session named Default; sessions made later
 * join the list in their constructor and leave it in their destructor. DoOpenDatabase finds or
 * makes a database and counts its user in FRefCount, and CloseDatabase gives that use back. One
 * process-wide lock covers work on the databases, a second one inside the list guards its vector,
 * and a change stamp lets ReopenDatabase skip the search by name.
 */
#include "db/components/ABSSessionList.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "db/components/ABSDataSet.h"
#include "db/components/ABSDatabase.h"
#include "db/core/ABSException.h"
#include "db/storage/cursors/ABSSession.h"
#include "platform/classes/Published.h"
#include "platform/classes/Strings.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"

namespace qd4 {

namespace {

TABSSessionList* GList = nullptr;
TABSSession* GDefault = nullptr;
// Stays true after the list is gone, so a late SessionList() throws instead of trying to build a
// new list.
bool GFinalized = false;
std::unique_ptr<TABSSessionComponentManager> GDefaultHandle;
// Refers to the handle of the session in use without owning it; null while there is none.
TABSSessionComponentManager* GCurrentHandle = nullptr;

TCriticalSection& TheLock() {
  static TCriticalSection* lock = new TCriticalSection;  // outlives every session
  return *lock;
}

// GFinalized is set first, so code run by the closing sessions cannot ask for the list through
// SessionList(). GList is cleared after the delete, because a dying session takes itself off the
// list through it; with GList already null the list's destructor would meet the same session
// again.
void FinalizeSessions() {
  TABSSessionList* list = GList;
  GFinalized = true;
  delete list;
  GList = nullptr;
  GDefault = nullptr;
}

void InitSessions() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The list must exist before the default session is made: the constructor adds the session to
    // GList, and without one it would call SessionList() and enter this once-block again.
    GList = new TABSSessionList;
    GDefault = new TABSSession(nullptr);
    GDefault->SetSessionName(u"Default");
    std::atexit(FinalizeSessions);
  });
}

class TSessionLockGuard {
 public:
  TSessionLockGuard() { TheLock().Enter(); }
  ~TSessionLockGuard() { TheLock().Leave(); }
};

}  // namespace

TCriticalSection& SessionLock() { return TheLock(); }

namespace {
// Raised when a session joins or leaves, is renamed, or gains or loses a database. A caller keeps
// the value next to the database it found and passes both to ReopenDatabase.
std::atomic<uint64_t> GDatabaseLookupStamp{1};
}  // namespace

uint64_t DatabaseLookupStamp() { return GDatabaseLookupStamp.load(std::memory_order_acquire); }
void DatabaseLookupChanged() { GDatabaseLookupStamp.fetch_add(1, std::memory_order_acq_rel); }

// Asks without creating the list, unlike SessionList().
bool SessionListExists() { return GList != nullptr; }

TABSSessionList& SessionList() {
  if (GFinalized) throw EABSException(ABSErr::DatabaseEngineIsNotInitialized);
  if (!GList) InitSessions();
  return *GList;
}

TABSSession& DefaultSession() {
  // Called for its side effect: it creates the default session on first use.
  SessionList();
  return *GDefault;
}

// --- TABSSessionList ---

TABSSessionList::~TABSSessionList() {
  // Takes the last session each round instead of iterating, because deleting a session removes it
  // from FSessions. The list lock is held just for the look, not while the session closes its
  // databases.
  for (;;) {
    TABSSession* s;
    {
      TCriticalSectionGuard g(FLock);
      if (FSessions.empty()) break;
      s = FSessions.back();
    }
    // A session still owned by a component is its owner's to free; here the
    // program ends, and the owner is gone or will not free it again.
    if (s->Owner()) s->Owner()->RemoveComponent(s);
    delete s;
  }
}

int TABSSessionList::Count() const {
  TCriticalSectionGuard g(FLock);
  return int(FSessions.size());
}

// An index out of range throws std::out_of_range.
TABSSession* TABSSessionList::Sessions(int Index) const {
  TCriticalSectionGuard g(FLock);
  return FSessions.at(size_t(Index));
}

// An empty name stands for the default session. Other names are compared without regard to case,
// and null means not found.
TABSSession* TABSSessionList::FindSession(const UnicodeString& SessionName) const {
  if (SessionName.empty()) return GDefault;
  TCriticalSectionGuard g(FLock);
  for (TABSSession* s : FSessions)
    if (AnsiSameText(s->SessionName(), SessionName)) return s;
  return nullptr;
}

TABSSession* TABSSessionList::GetSessionByName(const UnicodeString& SessionName) const {
  TABSSession* s = FindSession(SessionName);
  if (!s) throw EABSException(ABSErr::InvalidSessionName, {SessionName});
  return s;
}

void TABSSessionList::GetSessionNames(TStrings& List) const {
  List.BeginUpdate();
  try {
    List.Clear();
    TCriticalSectionGuard g(FLock);
    for (TABSSession* s : FSessions) List.Add(s->SessionName());
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

TABSSession* TABSSessionList::OpenSession(const UnicodeString& SessionName) {
  TABSSession* s = FindSession(SessionName);
  if (!s) {
    // Until release() a failure in naming frees the new session again. Afterwards it has no owner
    // but is in the list, which deletes it at the end if nobody has done so before.
    auto made = std::make_unique<TABSSession>(nullptr);
    made->SetSessionName(SessionName);
    s = made.release();
  }
  s->SetActive(true);
  return s;
}

// Matches the current handle against the sessions' handles; null when no handle is current.
TABSSession* TABSSessionList::CurrentSession() const {
  if (!GCurrentHandle) return nullptr;
  TCriticalSectionGuard g(FLock);
  for (TABSSession* s : FSessions)
    if (s->FHandle == GCurrentHandle) return s;
  return nullptr;
}

void TABSSessionList::SetCurrentSession(TABSSession* Session) { GCurrentHandle = Session ? Session->FHandle : nullptr; }

void TABSSessionList::AddSession(TABSSession* Session) {
  TCriticalSectionGuard g(FLock);
  // True for a session that joins an empty list while no default is set, as the one made by
  // InitSessions does.
  Session->FDefault = FSessions.empty() && !GDefault;
  FSessions.push_back(Session);
  DatabaseLookupChanged();
}

void TABSSessionList::RemoveSession(TABSSession* Session) {
  TCriticalSectionGuard g(FLock);
  auto it = std::find(FSessions.begin(), FSessions.end(), Session);
  if (it != FSessions.end()) FSessions.erase(it);
  DatabaseLookupChanged();
}

// Hands out the lowest free number. With 0 and 2 in use the scan stops at 1; with 0 and 1 in use
// it runs to the end and the vector grows by one entry for 2.
int TABSSessionList::TakeSessionNumber() {
  TSessionLockGuard g;
  size_t n = 0;
  while (n < FSessionNumbers.size() && FSessionNumbers[n]) ++n;
  if (n == FSessionNumbers.size()) FSessionNumbers.push_back(false);
  FSessionNumbers[n] = true;
  return int(n);
}

void TABSSessionList::ReleaseSessionNumber(int Number) {
  TSessionLockGuard g;
  if (Number >= 0 && size_t(Number) < FSessionNumbers.size()) FSessionNumbers[size_t(Number)] = false;
}

// --- TABSSession ---

QD4_IMPLEMENT_CLASS(TABSSession, TComponent) {
  r.AddProperty(Published(u"Active", &TABSSession::Active, &TABSSession::SetActive));
  r.AddProperty(Published(u"AutoSessionName", &TABSSession::AutoSessionName, &TABSSession::SetAutoSessionName));
  r.AddProperty(Published(u"KeepConnections", &TABSSession::KeepConnections, &TABSSession::SetKeepConnections));
  r.AddProperty(Published(u"SessionName", &TABSSession::SessionName, &TABSSession::SetSessionName));
  r.AddProperty(Published(u"DatabaseCount", &TABSSession::DatabaseCount, nullptr));
  r.AddEvent(EventProperty(u"OnStartup", u"TNotifyEvent", &TABSSession::FOnStartup));
}

namespace {

// A session with AutoSessionName among Owner's components, other than Self.
TABSSession* AutoNamedSessionOf(const TComponent* Owner, const TABSSession* Self) {
  if (!Owner) return nullptr;
  for (int i = 0; i < Owner->ComponentCount(); ++i)
    if (auto* s = dynamic_cast<TABSSession*>(Owner->Components(i)); s && s != Self && s->AutoSessionName()) return s;
  return nullptr;
}

}  // namespace

// The base class gets no owner, so a session refused by the check has not appeared among AOwner's
// components; InsertComponent adds it afterwards.
TABSSession::TABSSession(TComponent* AOwner) : TComponent(nullptr) {
  // The check comes before the session joins its owner.
  if (TABSSession* other = AutoNamedSessionOf(AOwner, this))
    DatabaseErrorFmt(u"Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled",
                     {other->Name()}, this);
  if (AOwner) AOwner->InsertComponent(this);
  // Without a list, SessionList() first makes it together with the default session, so this
  // session does not become the default.
  if (GList) GList->AddSession(this);
  else SessionList().AddSession(this);
}

TABSSession::~TABSSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
  }
  // Frees the databases this session owns, such as those made by DoOpenDatabase, while its own
  // members still exist; the base destructor would do it too late for that.
  DestroyComponents();
  // Databases of other owners move to the default session.
  while (!FDatabases.empty()) FDatabases.back()->SessionRemoved(this);
  if (FSessionNumber >= 0 && GList) GList->ReleaseSessionNumber(FSessionNumber);
  if (GList) GList->RemoveSession(this);
  // Otherwise a search for the empty name would return a freed session.
  if (GDefault == this) GDefault = nullptr;
}

// While properties are being streamed in, the value is just stored; Loaded applies it once the
// session name and the other properties are set.
void TABSSession::SetActive(bool Value) {
  if (InState(csReading)) {
    FStreamedActive = Value;
    return;
  }
  if (Active() != Value) StartSession(Value);
}

void TABSSession::StartSession(bool Value) {
  TSessionLockGuard g;
  if (Value) {
    // Runs before the name check and while the session is still inactive, so a handler can still
    // supply the name.
    FOnStartup(this);
    if (FSessionName.empty()) DatabaseError(u"Session name missing", this);
    // The default session is started ahead of any other. It makes its own handle current, which is
    // replaced by this session's handle below.
    if (!FDefault && GDefault && GDefault != this) GDefault->SetActive(true);
    if (FDefault) {
      if (!GDefaultHandle) GDefaultHandle = std::make_unique<TABSSessionComponentManager>();
      FHandle = GDefaultHandle.get();
    } else {
      FOwnHandle = std::make_unique<TABSSessionComponentManager>();
      FHandle = FOwnHandle.get();
    }
    GCurrentHandle = FHandle;
  } else {
    // Makes this session current while its databases close.
    GCurrentHandle = FHandle;
    for (int i = int(FDatabases.size()) - 1; i >= 0; --i) {
      // Closing one database may take others off the list. With three entries, if handling index 2
      // removes two of them, index 1 is skipped and index 0 is still handled.
      if (size_t(i) >= FDatabases.size()) continue;
      TABSDatabase* d = FDatabases[size_t(i)];
      // Temporary databases were made by DoOpenDatabase and go with the session; the others belong
      // to someone else and are just closed.
      if (d->Temporary()) delete d;
      else d->Close();
    }
    if (FDefault) {
      GDefaultHandle.reset();
      GCurrentHandle = nullptr;
    } else {
      FOwnHandle.reset();
      GCurrentHandle = GDefault ? GDefault->FHandle : nullptr;
    }
    // Cleared after the databases are closed, because Handle() on a session without a handle would
    // start it again.
    FHandle = nullptr;
  }
}

// Does more than read: it starts an inactive session and makes it the current one.
TABSSessionComponentManager* TABSSession::Handle() {
  if (!FHandle) SetActive(true);
  GCurrentHandle = FHandle;
  return FHandle;
}

void TABSSession::CheckInactive() {
  if (Active()) DatabaseError(u"Cannot perform this operation on an active session", this);
}

void TABSSession::SetSessionName(const UnicodeString& Value) {
  // UpdateAutoSessionName sets the second flag around its own call, so the generated name passes
  // while other changes are refused.
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    DatabaseError(u"Cannot modify SessionName while AutoSessionName is enabled", this);
  CheckInactive();
  // An empty name may be set, and on several sessions; it is StartSession that refuses to run
  // without one.
  if (!Value.empty()) {
    TABSSession* other = SessionList().FindSession(Value);
    if (other && other != this) DatabaseErrorFmt(u"Duplicate session name '%s'", {Value}, this);
  }
  FSessionName = Value;
  DatabaseLookupChanged();
}

void TABSSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    // Refused when the owner holds another session: PropagateSessionName gives this session's name
    // to the owner's datasets and databases, and two sessions would compete for them.
    if (AutoNamedSessionOf(Owner(), this) || [&] {
          if (!Owner()) return false;
          for (int i = 0; i < Owner()->ComponentCount(); ++i)
            if (auto* s = dynamic_cast<TABSSession*>(Owner()->Components(i)); s && s != this) return true;
          return false;
        }())
      DatabaseError(u"Cannot enable AutoSessionName property with more than one session on a form or data-module",
                    this);
    FSessionNumber = SessionList().TakeSessionNumber();
    FAutoSessionName = true;
    UpdateAutoSessionName();
  } else {
    // The number becomes free for the next session, while the generated name stays as it is.
    if (FSessionNumber >= 0) SessionList().ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

// Builds the name from the component's name and the number plus one: "Main" with number 0 gives
// "Main_1". The owner's datasets and databases then follow.
void TABSSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    SetSessionName(Format(u"%s_%d", {Name(), FSessionNumber + 1}));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  PropagateSessionName();
}

void TABSSession::PropagateSessionName() {
  if (!Owner()) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    TComponent* c = Owner()->Components(i);
    if (auto* d = dynamic_cast<TABSDataSet*>(c)) {
      // A component that already has the name, ignoring case, is left untouched.
      if (!AnsiSameText(d->SessionName(), FSessionName)) d->SetSessionName(FSessionName);
    } else if (auto* db = dynamic_cast<TABSDatabase*>(c)) {
      if (!AnsiSameText(db->SessionName(), FSessionName)) db->SetSessionName(FSessionName);
    }
  }
}

void TABSSession::SetName(const UnicodeString& NewName) {
  TComponent::SetName(NewName);
  // The generated name contains the component's name, so a rename has to build it again.
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TABSSession::Loaded() {
  TComponent::Loaded();
  // Datasets and databases get the name before the session starts, so they already refer to it
  // when it becomes active.
  if (FAutoSessionName) PropagateSessionName();
  if (FStreamedActive) SetActive(true);
}

void TABSSession::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Covers components added to the owner later, which the pass in PropagateSessionName could not
  // see.
  if (FAutoSessionName && Operation == opInsert && AComponent != this && AComponent->Owner() == Owner()) {
    if (auto* d = dynamic_cast<TABSDataSet*>(AComponent)) d->SetSessionName(FSessionName);
    else if (auto* db = dynamic_cast<TABSDatabase*>(AComponent)) db->SetSessionName(FSessionName);
  }
}

void TABSSession::AddDatabase(TABSDatabase* Database) {
  TSessionLockGuard g;
  // Adding a database twice keeps one entry, so a single RemoveDatabase takes it off.
  if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end()) FDatabases.push_back(Database);
  DatabaseLookupChanged();
}

void TABSSession::RemoveDatabase(TABSDatabase* Database) {
  TSessionLockGuard g;
  auto it = std::find(FDatabases.begin(), FDatabases.end(), Database);
  if (it != FDatabases.end()) FDatabases.erase(it);
  DatabaseLookupChanged();
}

TABSDatabase* TABSSession::FindDatabase(const UnicodeString& DatabaseName) {
  TSessionLockGuard g;
  return FindDatabaseLocked(DatabaseName);
}

// The caller must hold the session lock. The search runs backwards, so of two databases with the
// same name the one added last wins. A database without a name matches an empty DatabaseName only
// if it is temporary.
TABSDatabase* TABSSession::FindDatabaseLocked(const UnicodeString& DatabaseName) const {
  for (auto it = FDatabases.rbegin(); it != FDatabases.rend(); ++it) {
    TABSDatabase* d = *it;
    if (AnsiSameText(d->DatabaseName(), DatabaseName) && (!d->DatabaseName().empty() || d->Temporary())) return d;
  }
  return nullptr;
}

// Prefers a shared database of the same owner, then any match by name, and makes a temporary one
// if neither exists. A successful call must be paired with one CloseDatabase.
TABSDatabase* TABSSession::DoOpenDatabase(const UnicodeString& DatabaseName, TComponent* AOwner) {
  // Also starts the session if needed and makes it current; the guard below releases the lock on
  // each way out.
  LockSession();
  struct TUnlock {
    TABSSession* S;
    ~TUnlock() { S->UnlockSession(); }
  } unlock{this};
  TABSDatabase* d = nullptr;
  if (AOwner)
    for (auto it = FDatabases.rbegin(); it != FDatabases.rend() && !d; ++it)
      if ((*it)->Owner() == AOwner && (*it)->HandleShared() && AnsiSameText((*it)->DatabaseName(), DatabaseName))
        d = *it;
  if (!d) d = FindDatabaseLocked(DatabaseName);
  bool made = false;
  if (!d) {
    d = new TABSDatabase(this);
    made = true;
    try {
      d->SetDatabaseName(DatabaseName);
      d->SetKeepConnection(FKeepConnections);
      d->SetTemporary(true);
      d->SetSilentMode(true);
    } catch (...) {
      delete d;
      throw;
    }
  }
  try {
    d->Open();
  } catch (...) {
    // A database that was found belongs to others and survives a failed open; one made here has no
    // user yet and is freed.
    if (made) delete d;
    throw;
  }
  // Counted after Open has succeeded, so a failed open leaves the count as it was.
  ++d->FRefCount;
  return d;
}

void TABSSession::CloseDatabase(TABSDatabase* Database) {
  if (!Database) return;
  TSessionLockGuard g;
  CloseDatabaseLocked(Database);
}

// With two users of a temporary database, the first close takes the count from 2 to 1 and leaves
// it open; the second reaches 0 and deletes it, unless KeepConnection holds it. The caller must
// hold the session lock.
void TABSSession::CloseDatabaseLocked(TABSDatabase* Database) {
  if (Database->FRefCount > 0) --Database->FRefCount;
  if (Database->FRefCount == 0 && !Database->KeepConnection()) {
    if (!Database->Temporary()) Database->Close();
    else if (!Database->InState(csDestroying)) delete Database;
  }
}

void TABSSession::GetDatabaseNames(TStrings& List) {
  // Names are gathered in a local list, so sorting and filling the caller's list happen after the
  // lock is released.
  TStringList names;
  {
    TSessionLockGuard g;
    for (TABSDatabase* d : FDatabases) names.Add(d->DatabaseName());
  }
  names.Sort();
  List.Assign(&names);
}

void TABSSession::GetTableNames(const UnicodeString& DatabaseName, TStrings& List) {
  List.BeginUpdate();
  struct TEnd {
    TStrings& L;
    ~TEnd() { L.EndUpdate(); }
  } end{List};
  List.Clear();
  if (DatabaseName.empty()) return;
  TABSDatabase* d = OpenDatabase(DatabaseName);
  // Declared after the update guard and so destroyed before it: the database is given back first,
  // then the list's update ends, also when reading the tables throws.
  struct TClose {
    TABSSession* S;
    TABSDatabase* D;
    ~TClose() { S->CloseDatabase(D); }
  } close{this, d};
  std::vector<UnicodeString> tables;
  d->Handle()->GetTablesList(tables);
  for (const UnicodeString& t : tables) List.Add(t);
}

// Frees the temporary databases that have no users but were left open because KeepConnection held
// them.
void TABSSession::DropConnections() {
  TSessionLockGuard g;
  for (int i = int(FDatabases.size()) - 1; i >= 0; --i) {
    if (size_t(i) >= FDatabases.size()) continue;
    TABSDatabase* d = FDatabases[size_t(i)];
    if (d->Temporary() && d->FRefCount == 0) delete d;
  }
}

void TABSSession::LockSession() {
  TheLock().Enter();
  try {
    // May start the session, which enters the same lock again on this thread, so the lock has to
    // be re-entrant. If starting fails the lock is released here, and the caller must not call
    // UnlockSession.
    Handle();
  } catch (...) {
    TheLock().Leave();
    throw;
  }
}

void TABSSession::UnlockSession() { TheLock().Leave(); }

// A shortcut for a database found earlier: Stamp is the DatabaseLookupStamp() value from that
// time. Null means that the caller has to search again with DoOpenDatabase.
TABSDatabase* TABSSession::ReopenDatabase(TABSDatabase* Database, uint64_t Stamp) {
  TSessionLockGuard g;  // the lock LockSession takes
  // Checked again under the lock before the database is touched: a change
  // since may have freed it.
  if (Stamp != DatabaseLookupStamp()) return nullptr;
  TABSSession* s = Database->Session();
  // A closed database is not opened here; the full path does that.
  if (!s || !Database->Connected()) return nullptr;
  s->Handle();  // made current, as LockSession makes it
  // Counts a user just as DoOpenDatabase does, so this use also needs its own CloseDatabase.
  ++Database->FRefCount;
  return Database;
}

}  // namespace qd4
