/*
 * Connects a database component to an engine session and keeps its datasets and its owning session
 * in step with that connection. Open binds the named session, then either shares the engine handle
 * of a connected component of the same name or builds one from the properties, asking for a
 * password or a repair where needed. FSharedHandle keeps the engine session alive among the
 * components sharing it; FHandle is the raw pointer to it and doubles as the open flag. While the
 * component is being streamed in, the setters of the names and of Connected just store their
 * values, and Loaded acts on them.
 */
#include "db/components/ABSDatabase.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "db/components/ABSDataSet.h"
#include "db/components/ABSEngineUI.h"
#include "db/components/ABSSessionList.h"
#include "db/core/ABSException.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "platform/classes/Published.h"
#include "platform/classes/Strings.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Files.h"

namespace qd4 {

namespace {

// A function-local static is built on first use, so the contact can be set or read even during the
// start-up of other static objects.
UnicodeString& SupportContact() {
  static UnicodeString contact = u"the database engine's support";
  return contact;
}

// The names that reach the engine's own databases without a file.
bool IsReservedName(const UnicodeString& Name) { return AnsiSameText(Name, u"MEMORY") || AnsiSameText(Name, u"TEMP"); }

// An auto-named session among Owner's components.
TABSSession* ClaimingSession(const TComponent* Owner) {
  if (!Owner) return nullptr;
  for (int i = 0; i < Owner->ComponentCount(); ++i)
    if (auto* s = dynamic_cast<TABSSession*>(Owner->Components(i)); s && s->AutoSessionName()) return s;
  return nullptr;
}

// rename(2) that never replaces an existing target.
bool RenameNoReplace(const UnicodeString& From, const UnicodeString& To) {
  const std::string a = UnicodeToUtf8(From), b = UnicodeToUtf8(To);
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS mean that the file system or the kernel lacks the flag, and the plain rename
  // below takes over. Other errors, such as EEXIST for a target already there, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // rename(2) would replace an existing file, so the target is checked first.
  if (FileExists(To) || DirectoryExists(To)) return false;
  return std::rename(a.c_str(), b.c_str()) == 0;
}

// Leaves SessionLock of a session on every path.
struct TSessionLocked {
  TABSSession* S;
  explicit TSessionLocked(TABSSession* s) : S(s) { S->LockSession(); }
  ~TSessionLocked() { S->UnlockSession(); }
};

}  // namespace

void SetEngineSupportContact(const UnicodeString& Contact) { SupportContact() = Contact; }
UnicodeString EngineSupportContact() { return SupportContact(); }

QD4_IMPLEMENT_CLASS(TABSDatabase, TComponent) {
  r.AddProperty(Published(u"Connected", &TABSDatabase::Connected, &TABSDatabase::SetConnected));
  r.AddProperty(Published(u"CurrentVersion", &TABSDatabase::CurrentVersion, &TABSDatabase::SetCurrentVersion));
  r.AddProperty(Published(u"DatabaseFileName", &TABSDatabase::DatabaseFileName, &TABSDatabase::SetDatabaseFileName));
  r.AddProperty(Published(u"DatabaseName", &TABSDatabase::DatabaseName, &TABSDatabase::SetDatabaseName));
  r.AddProperty(Published(u"Exclusive", &TABSDatabase::Exclusive, &TABSDatabase::SetExclusive));
  r.AddProperty(Published(u"ReadOnly", &TABSDatabase::ReadOnly, &TABSDatabase::SetReadOnly));
  r.AddProperty(Published(u"HandleShared", &TABSDatabase::HandleShared, &TABSDatabase::SetHandleShared));
  r.AddProperty(Published(u"KeepConnection", &TABSDatabase::KeepConnection, &TABSDatabase::SetKeepConnection));
  r.AddProperty(Published(u"MaxConnections", &TABSDatabase::MaxConnections, &TABSDatabase::SetMaxConnections));
  r.AddProperty(Published(u"MultiUser", &TABSDatabase::MultiUser, &TABSDatabase::SetMultiUser));
  r.AddProperty(Published(u"SessionName", &TABSDatabase::SessionName, &TABSDatabase::SetSessionName));
  r.AddProperty(Published(u"SilentMode", &TABSDatabase::SilentMode, &TABSDatabase::SetSilentMode));
  r.AddProperty(Published(u"DisableTempFiles", &TABSDatabase::DisableTempFiles, &TABSDatabase::SetDisableTempFiles));
  // Public members that scripts read; the password is deliberately absent.
  r.AddProperty(Published(u"Exists", &TABSDatabase::Exists, nullptr));
  r.AddProperty(Published(u"InTransaction", &TABSDatabase::InTransaction, nullptr));
  r.AddProperty(Published(u"Temporary", &TABSDatabase::Temporary, &TABSDatabase::SetTemporary));
  r.AddProperty(Published(u"PageSize", &TABSDatabase::PageSize, &TABSDatabase::SetPageSize));
  r.AddProperty(Published(u"PageCountInExtent", &TABSDatabase::PageCountInExtent, &TABSDatabase::SetPageCountInExtent));
  r.AddProperty(Published(u"DataSetCount", &TABSDatabase::DataSetCount, nullptr));
  using T = TABSDatabase;
  r.AddEvent(EventProperty(u"OnPassword", u"TABSPasswordEvent", &T::OnPassword, &T::SetOnPassword));
  r.AddEvent(EventProperty(u"OnNeedRepair", u"TABSOnNeedRepairEvent", &T::OnNeedRepair, &T::SetOnNeedRepair));
  r.AddEvent(EventProperty(u"BeforeRepair", u"TNotifyEvent", &T::BeforeRepair));
  r.AddEvent(EventProperty(u"OnRepairProgress", u"TABSProgressEvent", &T::OnRepairProgress));
  r.AddEvent(EventProperty(u"AfterRepair", u"TNotifyEvent", &T::AfterRepair));
  r.AddEvent(EventProperty(u"BeforeCompact", u"TNotifyEvent", &T::BeforeCompact));
  r.AddEvent(EventProperty(u"OnCompactProgress", u"TABSProgressEvent", &T::OnCompactProgress));
  r.AddEvent(EventProperty(u"AfterCompact", u"TNotifyEvent", &T::AfterCompact));
  r.AddEvent(EventProperty(u"BeforeChangePassword", u"TNotifyEvent", &T::BeforeChangePassword));
  r.AddEvent(EventProperty(u"OnChangePasswordProgress", u"TABSProgressEvent", &T::OnChangePasswordProgress));
  r.AddEvent(EventProperty(u"AfterChangePassword", u"TNotifyEvent", &T::AfterChangePassword));
  r.AddEvent(EventProperty(u"BeforeChangeDatabaseSettings", u"TNotifyEvent", &T::BeforeChangeDatabaseSettings));
  r.AddEvent(
      EventProperty(u"OnChangeDatabaseSettingsProgress", u"TABSProgressEvent", &T::OnChangeDatabaseSettingsProgress));
  r.AddEvent(EventProperty(u"AfterChangeDatabaseSettings", u"TNotifyEvent", &T::AfterChangeDatabaseSettings));
}

TABSDatabase::TABSDatabase(TComponent* AOwner) : TComponent(AOwner) {
  // The session is chosen in this order: the owner itself if it is one, an auto-named session
  // beside this component, the default session. Its name is copied so that BindSession later looks
  // up the same one.
  TABSSession* s = dynamic_cast<TABSSession*>(AOwner);
  if (!s) s = ClaimingSession(AOwner);
  if (!s) s = &DefaultSession();
  FSession = s;
  FSessionName = s->SessionName();
  s->AddDatabase(this);
}

TABSDatabase::~TABSDatabase() {
  Destroying();
  DatabaseLookupChanged();
  // An exception must not leave a destructor, so a failing close is dropped and the detaching
  // below still runs.
  try {
    Close();
  } catch (...) {
  }
  // Walks a copy, because DatabaseFreed may take the dataset out of FDataSets during the loop.
  for (TABSDataSet* d : std::vector<TABSDataSet*>(FDataSets)) d->DatabaseFreed(this);
  // At program exit the session list may be gone already, and its sessions with it.
  if (FSession && SessionListExists()) FSession->RemoveDatabase(this);
}

// --- checks ---

void TABSDatabase::CheckDatabaseName() const {
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(u"Database name missing", this);
}

void TABSDatabase::CheckActive() const {
  if (!FHandle) DatabaseError(u"Cannot perform this operation on a closed database", this);
}

void TABSDatabase::CheckInactive() const {
  if (FHandle) DatabaseError(u"Cannot perform this operation on an open database", this);
}

void TABSDatabase::CloseForChange() {
  if (!FHandle) return;
  // The designer may close the connection to apply a change; a running program gets an error and
  // has to close it itself.
  if (InState(csDesigning)) Close();
  else DatabaseError(u"Cannot perform this operation on an open database", this);
}

void TABSDatabase::ValidateName(const UnicodeString& Name) {
  if (Name.empty() || !FSession) return;
  TSessionLocked lock(FSession);
  TABSDatabase* other = FSession->FindDatabase(Name);
  // Two components may carry one name in a session if both have HandleShared set; that is how
  // AcquireSharedHandle finds a partner.
  if (!other || other == this || (other->HandleShared() && FHandleShared)) return;
  // A temporary database that nothing refers to gives up its name by being deleted. A temporary
  // one still in use, or a regular one, makes the new name a duplicate.
  if (other->Temporary() && other->FRefCount == 0) delete other;
  else DatabaseErrorFmt(u"Duplicate database name '%s'", {Name}, this);
}

void TABSDatabase::BindSession(bool Required) {
  // With Required false, an unknown session name leaves the present binding as it is; Open and the
  // file operations pass true.
  TABSSession* s = Required ? SessionList().GetSessionByName(FSessionName) : SessionList().FindSession(FSessionName);
  if (s && s != FSession) {
    if (FSession) FSession->RemoveDatabase(this);
    FSession = s;
    s->AddDatabase(this);
    try {
      // Names have to be unique per session, so moving to another one means checking again. On a
      // clash the component stays with the new session but loses its database name, and the error
      // goes on to the caller.
      ValidateName(FDatabaseName);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  if (Required && FSession) FSession->SetActive(true);
}

void TABSDatabase::SessionRemoved(TABSSession* Session) {
  if (Session != FSession) {
    Session->RemoveDatabase(this);
    return;
  }
  // The list entry goes first, then the connection is closed while FSession is still set.
  Session->RemoveDatabase(this);
  try {
    Close();
  } catch (...) {
  }
  FSession = nullptr;
  FSessionName.clear();
  // Falls back to the default session unless that is the one leaving. SessionListExists() is
  // tested before DefaultSession() is called, as this can run during shutdown.
  if (!Session->IsDefault() && SessionListExists() && &DefaultSession() != Session) {
    FSession = &DefaultSession();
    FSession->AddDatabase(this);
  }
}

// --- properties ---

void TABSDatabase::SetConnected(bool Value) {
  // Opening has to wait for Loaded, since the file name or session name may not have been read
  // yet.
  if (InState(csReading)) {
    FStreamedConnected = Value;
    return;
  }
  if (Value) Open();
  else Close();
}

void TABSDatabase::SetDatabaseName(const UnicodeString& Value) {
  if (InState(csReading)) {
    FDatabaseName = Value;
    return;
  }
  if (FDatabaseName == Value) return;
  CloseForChange();
  // Raises before the assignment, so a rejected name leaves the old one in place.
  ValidateName(Value);
  FDatabaseName = Value;
  DatabaseLookupChanged();
}

void TABSDatabase::SetDatabaseFileName(const UnicodeString& Value) {
  if (InState(csReading)) {
    FDatabaseFileName = Value;
    return;
  }
  if (FDatabaseFileName == Value) return;
  // Unlike a change of DatabaseName, this closes an open connection in a running program too
  // instead of raising.
  SetConnected(false);
  FDatabaseFileName = Value;
}

void TABSDatabase::SetSessionName(const UnicodeString& Value) {
  if (InState(csReading)) {
    FSessionName = Value;
    return;
  }
  // Stands before the comparison, so on an open database assigning even the same name closes it or
  // raises.
  CloseForChange();
  if (FSessionName == Value) return;
  FSessionName = Value;
  if (!InState(csDestroying)) BindSession(false);
}

void TABSDatabase::SetHandleShared(bool Value) {
  if (Value != FHandleShared) DatabaseLookupChanged();
  FHandleShared = Value;
}

void TABSDatabase::SetKeepConnection(bool Value) {
  FKeepConnection = Value;
  // Without KeepConnection a database with no references left has no reason to stay open.
  if (!Value && FRefCount == 0) Close();
}

bool TABSDatabase::Exists() const { return !FDatabaseFileName.empty() && FileExists(FDatabaseFileName); }

bool TABSDatabase::InTransaction() const { return FHandle && FHandle->InTransaction(); }

// --- opening ---

std::unique_ptr<TABSLocalSession> TABSDatabase::CreateSessionHandle() const {
  // Copies the component's settings into a new, unconnected engine session. Later property changes
  // do not reach it, so a retry with another password needs a new one.
  auto h = std::make_unique<TABSLocalSession>();
  // IsReservedName ignores case, while the engine session gets one spelling: "memory" is passed on
  // as "MEMORY", other names unchanged.
  h->FDatabaseName = IsReservedName(FDatabaseName) ? AnsiUpperCase(FDatabaseName) : FDatabaseName;
  h->FDatabaseFileName = FDatabaseFileName;
  h->FPassword = TABSPassword(UnicodeToAnsi(FPassword), FCryptoAlgorithm);
  h->FPageSize = FPageSize;
  h->FPageCountInExtent = FPageCountInExtent;
  h->FMaxSessionCount = FMaxConnections;
  h->FReadOnly = FReadOnly;
  h->FExclusive = FExclusive;
  h->FMultiUser = FMultiUser;
  if (FMultiUser) h->FSessionName = FSessionName;
  h->FSessionHandle = FSession ? FSession->Handle() : nullptr;
  return h;
}

bool TABSDatabase::AcquireSharedHandle() {
  for (int i = FSession->DatabaseCount() - 1; i >= 0; --i) {
    TABSDatabase* d = FSession->Databases(i);
    // The other component must be open, shared and of the same name, compared without case.
    // Copying its shared_ptr keeps the engine session connected until the last holder lets go.
    if (d != this && d->Connected() && d->HandleShared() && AnsiSameText(d->DatabaseName(), FDatabaseName)) {
      FSharedHandle = d->FSharedHandle;
      FHandle = FSharedHandle.get();
      FAcquiredHandle = true;
      return true;
    }
  }
  return false;
}

bool TABSDatabase::RequestPassword() {
  if (FOnPassword) {
    // The handler has to set the password on the component itself; go just says whether to try
    // again. It starts as false, so a handler that does nothing ends the attempt. A handler is
    // asked even in silent mode.
    bool go = false;
    FOnPassword(this, go);
    return go;
  }
  if (FSilentMode) return false;
  UnicodeString entered;
  if (!EngineUI().AskPassword(u"Database authentication", u"Password:", entered)) return false;
  FPassword = entered;
  return true;
}

bool TABSDatabase::RequestRepair() {
  // ConnectWithQuestions sets this flag around RepairDatabase, so that a connection made during
  // the repair does not ask again.
  if (FNoRequestAutoRepair) return false;
  if (FOnNeedRepair) {
    bool repair = false;
    FOnNeedRepair(this, repair);
    return repair;
  }
  return EngineUI().Confirm(u"Database file was not correctly closed last time. Do you want to repair it?");
}

bool TABSDatabase::RequestOldFormatConversion() {
  if (FNoRequestAutoRepair) return false;
  EngineUI().ShowMessage(
      u"Database file you are opening is of old format. It will be converted to the current database format now. "
      u"It is recommended to make a backup of the database before continuing.",
      amkInformation);
  // The user is informed, not asked: the conversion goes ahead once the message is closed.
  return true;
}

namespace {

// The header version of an open disk database; the current version for others.
double FileVersion(const TABSLocalSession& Session) {
  if (auto* d = dynamic_cast<TABSDiskDatabaseData*>(Session.DatabaseData()))
    if (d->DiskPageManager()) return d->DiskPageManager()->DBHeader()->Version;
  return DBFormatVersion;
}

}  // namespace

void TABSDatabase::ConnectWithQuestions() {
  // A pass ends in a connected handle, an exception, or another try with a new password.
  for (;;) {
    std::unique_ptr<TABSLocalSession> h = CreateSessionHandle();
    try {
      h->SetConnected(true);
      // In silent mode the database stays connected as it is, without a question or a repair.
      if (h->FRepairNeeded && !FSilentMode) {
        const bool yes = FileVersion(*h) < DBMinVersionWithoutRepair ? RequestOldFormatConversion() : RequestRepair();
        if (yes) {
          // Disconnects before the repair, so that this handle does not keep the file open while
          // it is being rebuilt.
          h.reset();
          const bool saved = FNoRequestAutoRepair;
          FNoRequestAutoRepair = true;
          try {
            const UnicodeString log = RepairDatabase();
            if (!log.empty()) EngineUI().ShowMessage(log, amkWarning);
          } catch (...) {
            FNoRequestAutoRepair = saved;
            throw EABSException(ABSErr::CannotConvertDatabaseToNewFormat, {EngineSupportContact()});
          }
          FNoRequestAutoRepair = saved;
          // The repaired file needs a fresh handle, connected from the start; the earlier one was
          // released above.
          h = CreateSessionHandle();
          h->SetConnected(true);
        }
      }
    } catch (const EABSException& e) {
      h.reset();  // disconnects
      // Error 30445 leads to the password request, and a positive answer restarts the loop with a
      // handle built from the new password. Other errors, or a refusal, reach the caller.
      if (e.NativeError() == 30445 && RequestPassword()) continue;
      throw;
    }
    // The members are set after the connection has succeeded, so a failed attempt leaves the
    // component closed.
    FSharedHandle = std::shared_ptr<TABSBaseSession>(std::move(h));
    FHandle = FSharedHandle.get();
    FAcquiredHandle = false;
    return;
  }
}

void TABSDatabase::Open() {
  if (FHandle) return;
  try {
    CheckDatabaseName();
    // Must come before the sharing and the lock below, both of which use FSession and would
    // otherwise act on the old session.
    BindSession(true);
    // A shared handle is connected already, so the file check, the questions and the reading back
    // of settings are skipped.
    if (FHandleShared && AcquireSharedHandle()) return;
    TSessionLocked lock(FSession);
    if (!FTemporary && !IsReservedName(FDatabaseName) && !FileExists(FDatabaseFileName))
      DatabaseErrorFmt(u"Database file '%s' does not exist", {FDatabaseFileName}, this);
    ConnectWithQuestions();
    // The cast holds because ConnectWithQuestions creates a TABSLocalSession; a shared handle has
    // returned above.
    auto* h = static_cast<TABSLocalSession*>(FHandle);
    // The designer keeps the ReadOnly value the user chose, rather than the state of this one
    // connection.
    if (!InState(csDesigning)) FReadOnly = h->ReadOnly();
    // From here the properties take over the values of the connected session, which may differ
    // from those requested.
    FCryptoAlgorithm = h->FPassword.CryptoAlgorithm;
    FPageSize = h->FPageSize;
    FPageCountInExtent = h->FPageCountInExtent;
    if (h->FMaxSessionCount > 0) FMaxConnections = h->FMaxSessionCount;
  } catch (const Exception& e) {
    // In the designer a failure is shown instead of raised, so callers of Open cannot take a
    // handle for granted and test FHandle afterwards.
    if (!InState(csDesigning)) throw;
    EngineUI().ShowMessage(e.Message(), amkError);
  }
}

void TABSDatabase::Close() {
  if (!FHandle) return;
  DatabaseLookupChanged();
  // Datasets are closed while FHandle is still valid, since they may need the engine session to
  // finish their work.
  CloseDataSets();
  // The last component holding the engine session disconnects it.
  FHandle = nullptr;
  FSharedHandle.reset();
  FAcquiredHandle = false;
  FRefCount = 0;
}

void TABSDatabase::SetHandle(TABSBaseSession* Value) {
  // The old connection is closed in any case, so passing null amounts to Close.
  if (Connected()) Close();
  if (!Value) return;
  CheckDatabaseName();
  BindSession(true);
  if (Value->FSessionHandle != FSession->Handle()) DatabaseError(u"Database handle owned by a different session", this);
  // The empty deleter leaves ownership with the caller: Close forgets the handle without freeing
  // it, and it has to outlive its use here and in components that share it.
  FSharedHandle = std::shared_ptr<TABSBaseSession>(Value, [](TABSBaseSession*) {});
  FHandle = Value;
  FAcquiredHandle = true;
}

void TABSDatabase::CloseDataSets() {
  // Queries first (a query's result may be a table of this database).
  for (bool queries : {true, false}) {
    // Closing a dataset can change FDataSets, so the search starts afresh from the newest entry
    // after each one. The second pass takes whatever is left, queries included.
    for (;;) {
      TABSDataSet* next = nullptr;
      for (auto it = FDataSets.rbegin(); it != FDataSets.rend() && !next; ++it)
        if (!queries || (*it)->IsQueryDataSet()) next = *it;
      if (!next) break;
      next->CloseForDatabase();
      // A dataset that still holds the database for another reason lets go now.
      if (std::find(FDataSets.begin(), FDataSets.end(), next) != FDataSets.end()) next->DatabaseFreed(this);
    }
  }
}

void TABSDatabase::RemoveDataSetSearched(TABSDataSet* DataSet) {
  auto it = std::find(FDataSets.begin(), FDataSets.end(), DataSet);
  // A dataset that is not listed is ignored, so removing it twice does no harm.
  if (it != FDataSets.end()) FDataSets.erase(it);
}

// --- files ---

void TABSDatabase::CreateDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  TSessionLocked lock(FSession);
  // The handle lives for this call and is not stored, so the component is still closed afterwards
  // and has to be opened to use the new file. Being declared after the lock, it is destroyed
  // before the session is unlocked.
  std::unique_ptr<TABSLocalSession> h = CreateSessionHandle();
  if (!h) DatabaseError(u"Cannot create database", this);
  h->CreateDatabase();
}

void TABSDatabase::DeleteDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  // A file that does not exist counts as deleted; an error is raised when an existing one cannot
  // be removed.
  if (FileExists(FDatabaseFileName) && !DeleteFile(FDatabaseFileName))
    DatabaseErrorFmt(u"Cannot delete database file '%s'", {FDatabaseFileName}, this);
}

void TABSDatabase::RenameDatabase(const UnicodeString& NewDatabaseFileName) {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  // The property follows a rename that succeeded. If the target exists or the rename fails,
  // nothing is raised and DatabaseFileName keeps its value.
  if (RenameNoReplace(FDatabaseFileName, NewDatabaseFileName)) FDatabaseFileName = NewDatabaseFileName;
}

// --- tables and transactions ---

void TABSDatabase::GetTablesList(TStrings& List) {
  // Remembered so that the connection ends up as it was found. Errors are swallowed, and List then
  // simply gains no names.
  const bool was = Connected();
  try {
    if (!was) Open();
    std::vector<UnicodeString> tables;
    if (FHandle) FHandle->GetTablesList(tables);
    for (const UnicodeString& t : tables) List.Add(t);
  } catch (...) {
  }
  // A separate try, so that a connection opened here is closed even after the listing failed.
  try {
    if (!was) Close();
  } catch (...) {
  }
}

bool TABSDatabase::TableExists(const UnicodeString& TableName) {
  // Unlike GetTablesList, this leaves the database open afterwards and lets errors through.
  if (!Connected()) Open();
  return FHandle && FHandle->TableExists(TableName);
}

void TABSDatabase::StartTransaction() {
  CheckActive();
  // Transactions do not nest: a second start raises before it reaches the engine.
  if (FHandle->InTransaction()) DatabaseError(u"Database is already within a transaction");
  FHandle->StartTransaction();
}

void TABSDatabase::Commit(bool DoFlushBuffers) {
  CheckActive();
  FHandle->Commit(DoFlushBuffers);
}

void TABSDatabase::Rollback() {
  CheckActive();
  FHandle->Rollback();
}

void TABSDatabase::FlushBuffers() {
  CheckDatabaseName();
  BindSession(true);
  CheckActive();
  FHandle->FlushBuffers();
}

int32_t TABSDatabase::GetDBFileConnectionsCount() {
  CheckDatabaseName();
  BindSession(true);
  CheckActive();
  // A handle passed in through SetHandle may be of another session class, which is answered with
  // 0.
  auto* h = dynamic_cast<TABSLocalSession*>(FHandle);
  return h ? h->GetDBFileConnectionsCount() : 0;
}

void TABSDatabase::Loaded() {
  TComponent::Loaded();
  // Open binds the session itself. A database that stays closed is just attached to its session if
  // that one exists already, without activating it.
  if (FStreamedConnected) Open();
  else BindSession(false);
}

void TABSDatabase::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The session this database is attached to is being freed; without this FSession would be left
  // dangling.
  if (Operation == opRemove && AComponent == FSession && FSession) SessionRemoved(FSession);
}

}  // namespace qd4
