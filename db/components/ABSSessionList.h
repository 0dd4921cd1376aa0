// Session components and the process-wide session list.
//
// Every database component (TABSDatabase) and every dataset belongs to a
// session (TABSSession), which groups database components under a session
// name and opens databases by name for datasets that only know a name.  The
// one session list knows every session; the first session ever made, named
// "Default", serves every component that names no session.  The list, the
// default session and SessionLock are made on first use (or by
// InitLocalEngine) and freed at program end, when every remaining session is
// freed, last first.
//
// SessionLock is one re-entrant lock for the process: database open and
// close, session activation and the numbers of automatic session names take
// it, so they are serialized across all sessions.
//
// Misuse raises the platform's database error with the session as component
// ("Session name missing", "Cannot perform this operation on an active
// session", ...); an unknown session name raises EABSException InvalidSessionName, a list
// used after program end DatabaseEngineIsNotInitialized.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/rtl/Sync.h"

namespace qd4 {

class TABSDatabase;
class TABSDataSet;
class TStrings;

// Identifies one activated session to the engine sessions it creates.
class TABSSessionComponentManager {};

class TABSSession : public TComponent {
  QD4_DECLARE_CLASS(TABSSession, TComponent)

 public:
  // Refuses an owner that holds a session with AutoSessionName enabled.
  explicit TABSSession(TComponent* AOwner = nullptr);
  // Deactivates, leaves the list; owned database components go with it.
  ~TABSSession() override;

  // Activation makes the default session active first; deactivation frees
  // the temporary databases the session made and closes the others.  While
  // the session is read from a form only the wish is kept (Loaded applies it).
  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  const UnicodeString& SessionName() const { return FSessionName; }
  void SetSessionName(const UnicodeString& Value);
  // On: the session names itself Name_N with the lowest free number N of the
  // list and gives that name to the datasets and databases of its owner.
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  const TNotifyEvent& OnStartup() const { return FOnStartup; }
  void SetOnStartup(TNotifyEvent Event) { FOnStartup = std::move(Event); }
  // The default session (the first in the list).
  bool IsDefault() const { return FDefault; }

  int DatabaseCount() const { return int(FDatabases.size()); }
  TABSDatabase* Databases(int Index) const { return FDatabases.at(size_t(Index)); }
  // Activates the session when needed and makes it current.
  TABSSessionComponentManager* Handle();

  // A database component of that name (made temporary when there is none),
  // opened, its reference count raised.  Close it with CloseDatabase.
  TABSDatabase* OpenDatabase(const UnicodeString& DatabaseName) { return DoOpenDatabase(DatabaseName, nullptr); }
  // The search of OpenDatabase: with AOwner, first a shared-handle database
  // of that owner and name.  A database made here is freed when its open fails.
  TABSDatabase* DoOpenDatabase(const UnicodeString& DatabaseName, TComponent* AOwner);
  // Lowers the reference count; unused with KeepConnection false, a
  // database is closed, a temporary one freed.
  void CloseDatabase(TABSDatabase* Database);
  // The last database of that name (ignoring case); a nameless one matches
  // only when temporary.  Nil when none.
  TABSDatabase* FindDatabase(const UnicodeString& DatabaseName);
  // The names of the session's databases, sorted.
  void GetDatabaseNames(TStrings& List);
  // The tables of a database (opened and closed for the call).
  void GetTableNames(const UnicodeString& DatabaseName, TStrings& List);
  // Frees every temporary database that no dataset uses.
  void DropConnections();
  // Enters SessionLock and makes the session current (activating it).
  void LockSession();
  void UnlockSession();
  // Database counted as DoOpenDatabase counts it, when the lookup stamp is
  // still Stamp (what DoOpenDatabase found then it would find now) and the
  // database is connected; nil otherwise.
  static TABSDatabase* ReopenDatabase(TABSDatabase* Database, uint64_t Stamp);

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void SetName(const UnicodeString& NewName) override;

 private:
  friend class TABSDatabase;
  friend class TABSDataSet;
  friend class TABSSessionList;
  void AddDatabase(TABSDatabase* Database);
  void RemoveDatabase(TABSDatabase* Database);
  // FindDatabase and CloseDatabase for a caller that holds the session lock.
  TABSDatabase* FindDatabaseLocked(const UnicodeString& DatabaseName) const;
  void CloseDatabaseLocked(TABSDatabase* Database);
  void StartSession(bool Value);
  void CheckInactive();
  void UpdateAutoSessionName();
  void PropagateSessionName();

  TABSSessionComponentManager* FHandle = nullptr;
  std::unique_ptr<TABSSessionComponentManager> FOwnHandle;
  std::vector<TABSDatabase*> FDatabases;
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  UnicodeString FSessionName;
  int FSessionNumber = -1;
  TNotifyEvent FOnStartup;
};

class TABSSessionList {
 public:
  TABSSessionList() = default;
  // Frees every session still listed, last first.
  ~TABSSessionList();
  TABSSessionList(const TABSSessionList&) = delete;
  TABSSessionList& operator=(const TABSSessionList&) = delete;

  int Count() const;
  TABSSession* Sessions(int Index) const;
  // An empty name gives the default session; otherwise the first session of
  // that name ignoring case, nil when none.
  TABSSession* FindSession(const UnicodeString& SessionName) const;
  // As FindSession; none raises InvalidSessionName "Invalid session name '%s'".
  TABSSession* GetSessionByName(const UnicodeString& SessionName) const;
  TABSSession* List(const UnicodeString& SessionName) const { return GetSessionByName(SessionName); }
  void GetSessionNames(TStrings& List) const;
  // The session of that name (made without owner when there is none), active.
  TABSSession* OpenSession(const UnicodeString& SessionName);
  // The session whose handle is current, nil when none; setting makes a
  // session's handle current without activating it.
  TABSSession* CurrentSession() const;
  void SetCurrentSession(TABSSession* Session);

 private:
  friend class TABSSession;
  void AddSession(TABSSession* Session);
  void RemoveSession(TABSSession* Session);
  // The lowest free number of the automatic names, marked used.
  int TakeSessionNumber();
  void ReleaseSessionNumber(int Number);

  mutable TCriticalSection FLock;
  std::vector<TABSSession*> FSessions;
  std::vector<bool> FSessionNumbers;
};

// The process's list (made with the default session on first use); after
// program end DatabaseEngineIsNotInitialized "Database Engine is not initialized".
TABSSessionList& SessionList();
// The session named "Default".
TABSSession& DefaultSession();
// Whether the list still exists (components freed after program end leave
// their sessions alone).
bool SessionListExists();
// The process-wide session lock.
TCriticalSection& SessionLock();
// A number renewed by every change that may change which database a dataset's
// lookup finds (a database made, freed, renamed, closed or moved between
// sessions, a session made, freed or renamed): a dataset keeps what it found
// while the number holds.
uint64_t DatabaseLookupStamp();
void DatabaseLookupChanged();

}  // namespace qd4
