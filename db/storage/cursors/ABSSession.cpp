/*
 * Connects sessions to database data objects and keeps each session's named objects. The data
 * objects sit in one process-wide list: a session looks for a match there, has the registered
 * factory make one for a file not yet listed, and holds the pointer, which is also what
 * GetConnected tests. The local session searches and changes the list under the list's lock.
 * Transaction, flush and truncate calls are passed on to the held data object, and a disk one is
 * freed once its last session has disconnected.
 */
#include "db/storage/cursors/ABSSession.h"

#include <algorithm>
#include <utility>

#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/storage/cursors/ABSStorage.h"

namespace qd4 {

// The ID of -1 is what makes SetObject look this object up by name instead of by ID.
TABSSessionNamedObject::TABSSessionNamedObject(UnicodeStringView Name) : FObjectID(-1), FName(CutToShortString(Name)) {}
TABSSessionNamedObject::TABSSessionNamedObject(int32_t ObjectID) : FObjectID(ObjectID) {}

TABSBaseSession::~TABSBaseSession() = default;

void TABSBaseSession::SetObject(TABSSessionNamedObject* Value) {
  // Owned from the first statement, so Value is freed even if the lookup or the list's growth
  // throws. The object it replaces is freed here too, which ends the life of pointers obtained
  // earlier for the same key.
  std::unique_ptr<TABSSessionNamedObject> owned(Value);
  TABSSessionNamedObject* old =
      Value->FObjectID == -1 ? GetObjectByName(Value->FName) : GetObjectByID(Value->FObjectID);
  if (old)
    FSessionNamedObjectList.erase(std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                                               [&](const auto& p) { return p.get() == old; }));
  FSessionNamedObjectList.push_back(std::move(owned));
}

TABSSessionNamedObject* TABSBaseSession::GetObjectByName(UnicodeStringView ObjectName) const {
  const UnicodeString key = ZEVWideUpperCase(ObjectName);
  for (const auto& o : FSessionNamedObjectList)
    if (ZEVWideUpperCase(o->FName) == key) return o.get();
  return nullptr;
}

TABSSessionNamedObject* TABSBaseSession::GetObjectByID(int32_t id) const {
  for (const auto& o : FSessionNamedObjectList)
    if (o->FObjectID == id) return o.get();
  return nullptr;
}

void TABSBaseSession::DeleteObject(int32_t id) {
  // Only the first match goes, and an ID that is not listed changes nothing.
  auto it = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                         [&](const auto& p) { return p->FObjectID == id; });
  if (it != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(it);
}

// --- the process-wide list ---

void TABSDatabaseDataList::Lock() { FLock.Enter(); }
void TABSDatabaseDataList::Unlock() { FLock.Leave(); }
void TABSDatabaseDataList::Add(TABSDatabaseData* Data) { FItems.push_back(Data); }
// Removing an object that is not listed does nothing, so a disconnect can take a data object off
// the list even though the object removes itself again when freed.
void TABSDatabaseDataList::Remove(TABSDatabaseData* Data) {
  FItems.erase(std::remove(FItems.begin(), FItems.end(), Data), FItems.end());
}

TABSDatabaseDataList& DatabaseDataList() {
  // Never destroyed: sessions with static storage may disconnect after any
  // exit-time destructor has run.
  static TABSDatabaseDataList* list = new TABSDatabaseDataList;
  return *list;
}

namespace {

// Returned by reference so that SetDiskDatabaseDataFactory can exchange the value in place. It is
// null until a factory is registered, which FindOrCreateDatabaseData tests for.
TABSDiskDatabaseDataFactory& DiskFactory() {
  static TABSDiskDatabaseDataFactory f = nullptr;
  return f;
}

// Holds the list's lock for a scope.
class TListLock {
 public:
  // The destructor releases the lock on every way out of the scope, including the exceptions that
  // connecting and creating a database raise.
  TListLock() { DatabaseDataList().Lock(); }
  ~TListLock() { DatabaseDataList().Unlock(); }
};

}  // namespace

TABSDiskDatabaseDataFactory SetDiskDatabaseDataFactory(TABSDiskDatabaseDataFactory Factory) {
  return std::exchange(DiskFactory(), Factory);
}

// --- TABSLocalSession ---

TABSLocalSession::~TABSLocalSession() {
  // An exception leaving a destructor would terminate the process, so a failed disconnect is
  // swallowed here.
  try {
    if (GetConnected()) SetConnected(false);
  } catch (...) {
  }
}

// A file is matched by file name and session name together, both without regard to case. Sessions
// named "A" and "a" on one file share a data object, while "A" and "B" get one each. FDatabaseName
// itself is compared exactly, so the two built-in names must be in capitals to be recognised.
TABSDatabaseData* TABSLocalSession::FindDatabaseData() const {
  auto& list = DatabaseDataList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    TABSDatabaseData* d = list.Items(i);
    const UnicodeString name = ZEVWideUpperCase(d->DatabaseName());
    if (FDatabaseName == u"MEMORY") {
      if (name == u"MEMORY") return d;
    } else if (FDatabaseName == u"TEMP") {
      if (name == u"TEMP") return d;
    } else if (name == ZEVWideUpperCase(FDatabaseFileName) &&
               ZEVWideUpperCase(d->SessionName()) == ZEVWideUpperCase(FSessionName)) {
      return d;
    }
  }
  return nullptr;
}

TABSDatabaseData* TABSLocalSession::FindOrCreateDatabaseData() {
  if (TABSDatabaseData* d = FindDatabaseData()) return d;
  // The memory and temporary databases are never made here: they must already be listed, and a
  // miss is an error. Only files go to the factory.
  if (FDatabaseName == u"MEMORY" || FDatabaseName == u"TEMP" || !DiskFactory())
    throw EABSException(ABSErr::CannotOpenDatabaseFindOrCreateDatabaseData,
                        {FDatabaseName == u"MEMORY" || FDatabaseName == u"TEMP" ? FDatabaseName : FDatabaseFileName});
  TABSDatabaseData* d = DiskFactory()(*this);
  // Listed before any session has connected to it, so the caller must hold the lock until it has
  // either connected a session or taken the object off the list again.
  DatabaseDataList().Add(d);
  return d;
}

void TABSLocalSession::SetConnected(bool Value) {
  if (Value == GetConnected()) return;
  TListLock lock;
  if (Value) {
    TABSDatabaseData* d = FindOrCreateDatabaseData();
    // A refused connect leaves this session unconnected (and an unused
    // file's data object freed), never holding a pointer it may outlive.
    try {
      d->ConnectSession(this);
    } catch (...) {
      // A data object that other sessions are using stays listed; only one left without sessions
      // by the refused connect is discarded.
      if (d->IsDiskDatabase() && d->SessionList().empty()) {
        DatabaseDataList().Remove(d);
        d->FreeIfNoSessionsConnected();
      }
      throw;
    }
    FDatabaseData = d;
    FReadOnly = FDatabaseData->ReadOnly();
    if (FDatabaseData->IsDiskDatabase()) {
      const TABSDatabaseFileSettings s = FDatabaseData->FileSettings();
      if (FDatabaseData->Encrypted() && !s.Password.Password.empty() && FPassword.Password != s.Password.Password)
        throw EABSException(ABSErr::DatabasePasswordIsInvalid);
      // From here on the file's own settings replace whatever the session held, including its
      // default page size and extent size.
      FPassword = s.Password;
      FPageSize = s.PageSize;
      FPageCountInExtent = s.PageCountInExtent;
      FMaxSessionCount = s.MaxSessionCount;
    }
  } else {
    TABSDatabaseData* d = FDatabaseData;
    d->DisconnectSession(this);
    // Only disk data objects go with their last session; the memory and temporary ones stay listed
    // for the next session to find.
    if (d->IsDiskDatabase() && d->SessionList().empty()) {
      DatabaseDataList().Remove(d);
      d->FreeIfNoSessionsConnected();
    }
    // Cleared last, so the session still counts as connected while the data object disconnects it,
    // and remains so if that call throws.
    FDatabaseData = nullptr;
  }
}

bool TABSLocalSession::GetSuppressDBHeaderErrors() {
  return FDatabaseData && FDatabaseData->IsDiskDatabase() && FDatabaseData->GetSuppressDBHeaderErrors();
}

void TABSLocalSession::SetSuppressDBHeaderErrors(bool Value) {
  // Without a connected disk database the value is dropped, not remembered, so it has to be set
  // after connecting.
  if (FDatabaseData && FDatabaseData->IsDiskDatabase()) FDatabaseData->SetSuppressDBHeaderErrors(Value);
}

void TABSLocalSession::CreateDatabase() {
  TListLock lock;
  if (FindDatabaseData()) throw EABSException(ABSErr::CannotCreateDatabase);
  // Nothing matched above, so this either has the factory make a new object or throws. The object
  // serves only to write the file and is discarded on success and failure alike, all under one
  // hold of the lock. The session is not connected afterwards; that takes a separate
  // SetConnected(true).
  TABSDatabaseData* d = FindOrCreateDatabaseData();
  try {
    d->CreateDatabase();
  } catch (...) {
    DatabaseDataList().Remove(d);
    d->FreeIfNoSessionsConnected();
    throw;
  }
  DatabaseDataList().Remove(d);
  d->FreeIfNoSessionsConnected();
}

void TABSLocalSession::GetTablesList(std::vector<UnicodeString>& List) {
  TListLock lock;
  if (!FDatabaseData) FDatabaseData = FindOrCreateDatabaseData();
  FDatabaseData->GetTablesList(List);
}

bool TABSLocalSession::TableExists(const UnicodeString& TableName) {
  TListLock lock;
  if (!FDatabaseData) FDatabaseData = FindOrCreateDatabaseData();
  return FDatabaseData->TableExists(TableName);
}

void TABSLocalSession::Commit(bool DoFlushBuffers) {
  if (!FInTransaction) throw EABSException(ABSErr::DatabaseIsNotWithinTransaction);
  if (FDatabaseData) FDatabaseData->Commit(FSessionID, DoFlushBuffers);
  // Reached only when the data object's Commit returns. If it throws, the session is still in its
  // transaction and Rollback can be called.
  FInTransaction = false;
}

void TABSLocalSession::Rollback() {
  if (!FInTransaction) throw EABSException(ABSErr::DatabaseIsNotWithinTransaction);
  if (FDatabaseData) FDatabaseData->Rollback(FSessionID);
  FInTransaction = false;
}

void TABSLocalSession::FlushBuffers() {
  if (FDatabaseData) FDatabaseData->FlushBuffers();
}

void TABSLocalSession::TruncateDatabase() {
  if (FDatabaseData && FDatabaseData->IsDiskDatabase()) FDatabaseData->TruncateDatabase();
}

int32_t TABSLocalSession::GetDBFileConnectionsCount() {
  // A count of 0 also stands for no connection and for a database that is not on disk.
  return FDatabaseData && FDatabaseData->IsDiskDatabase() ? FDatabaseData->GetDBFileConnectionsCount() : 0;
}

}  // namespace qd4
