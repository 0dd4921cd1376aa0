// Engine sessions: the abstract session with its table of named objects
// (sequence values of auto-increment fields), and the local session that
// connects a database component to a database data object of storage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSCrypto.h"
#include "platform/rtl/Sync.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSDatabaseData;
class TABSDatabaseDataList;

class TABSSessionNamedObject {
 public:
  explicit TABSSessionNamedObject(UnicodeStringView Name);  // ObjectID -1
  explicit TABSSessionNamedObject(int32_t ObjectID);        // empty name
  virtual ~TABSSessionNamedObject() = default;

  int32_t FObjectID;
  UnicodeString FName;  // at most 255 characters
};

// The last value a session saw of one sequence (auto-increment field),
// keyed by the field definition's ObjectID.
class TABSSessionNamedObjectSequenceValue : public TABSSessionNamedObject {
 public:
  TABSSessionNamedObjectSequenceValue(int32_t ObjectID, int64_t Value)
      : TABSSessionNamedObject(ObjectID), FValue(Value) {}

  int64_t FValue;
};

class TABSBaseSession {
 public:
  TABSBaseSession() = default;
  // Frees every named object.
  virtual ~TABSBaseSession();
  TABSBaseSession(const TABSBaseSession&) = delete;
  TABSBaseSession& operator=(const TABSBaseSession&) = delete;

  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool Value) = 0;
  virtual bool GetSuppressDBHeaderErrors() = 0;
  virtual void SetSuppressDBHeaderErrors(bool Value) = 0;
  virtual void CreateDatabase() = 0;
  virtual void DeleteDatabase() = 0;
  virtual void RenameDatabase(const UnicodeString& NewDatabaseFileName) = 0;
  virtual void GetTablesList(std::vector<UnicodeString>& List) = 0;
  virtual bool TableExists(const UnicodeString& TableName) = 0;
  // Takes ownership of Value, replacing (and freeing) the object under the
  // same key: the name when Value's ObjectID is -1, else the ObjectID.
  virtual void SetObject(TABSSessionNamedObject* Value);
  // First object whose name equals ObjectName by the locale's case rules.
  virtual TABSSessionNamedObject* GetObjectByName(UnicodeStringView ObjectName) const;
  virtual TABSSessionNamedObject* GetObjectByID(int32_t id) const;
  virtual void DeleteObject(int32_t id);
  virtual void StartTransaction() = 0;
  // Outside a transaction Commit and Rollback raise DatabaseIsNotWithinTransaction.
  virtual void Commit(bool DoFlushBuffers) = 0;
  virtual void Rollback() = 0;
  virtual void FlushBuffers() = 0;

  bool Connected() { return GetConnected(); }
  int32_t SessionID() const { return FSessionID; }
  bool InTransaction() const { return FInTransaction; }
  bool MultiUser() const { return FMultiUser; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  int32_t NamedObjectCount() const { return int32_t(FSessionNamedObjectList.size()); }

  UnicodeString FDatabaseName;  // "MEMORY" and "TEMP" select the engine's own
  UnicodeString FDatabaseFileName;
  int32_t FSessionID = -1;
  bool FInTransaction = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  UnicodeString FLogin;
  void* FSessionHandle = nullptr;  // the session component's manager
  int32_t FMaxSessionCount = 0;
  bool FRepairNeeded = false;
  bool FMultiUser = false;
  UnicodeString FSessionName;

 private:
  std::vector<std::unique_ptr<TABSSessionNamedObject>> FSessionNamedObjectList;
};

// The process-wide list of database data objects, with its own lock.  The
// storage engine's start-up (InitStorageEngine) lists the memory and temporary
// databases in it; a database data object removes itself when freed.
class TABSDatabaseDataList {
 public:
  void Lock();
  void Unlock();
  int32_t Count() const { return int32_t(FItems.size()); }
  TABSDatabaseData* Items(int32_t Index) const { return FItems[size_t(Index)]; }
  void Add(TABSDatabaseData* Data);
  // Removes Data when listed (does not free it).
  void Remove(TABSDatabaseData* Data);

 private:
  std::vector<TABSDatabaseData*> FItems;
  TCriticalSection FLock;
};

// The process's list.
TABSDatabaseDataList& DatabaseDataList();

// Makes the disk database data object for a session that opens a file; the
// disk engine registers itself at start-up.  Without one, opening a file
// database raises CannotOpenDatabaseFindOrCreateDatabaseData.  Returns the factory it replaces.
using TABSDiskDatabaseDataFactory = TABSDatabaseData* (*)(const class TABSLocalSession& Session);
TABSDiskDatabaseDataFactory SetDiskDatabaseDataFactory(TABSDiskDatabaseDataFactory Factory);

class TABSLocalSession : public TABSBaseSession {
 public:
  TABSLocalSession() = default;
  // Disconnects when still connected.
  ~TABSLocalSession() override;

  bool GetConnected() override { return FDatabaseData != nullptr; }
  // Connect: find or create the data object under the list's lock and let
  // it connect this session; for an encrypted file with a password, another
  // session password raises DatabasePasswordIsInvalid.  Disconnect: the data object disconnects
  // the session and a disk database without sessions is freed.
  void SetConnected(bool Value) override;
  bool GetSuppressDBHeaderErrors() override;
  void SetSuppressDBHeaderErrors(bool Value) override;
  // Creates the database file; CannotCreateDatabase when a data object for it is open.
  void CreateDatabase() override;
  void DeleteDatabase() override {}
  void RenameDatabase(const UnicodeString&) override {}
  void GetTablesList(std::vector<UnicodeString>& List) override;
  bool TableExists(const UnicodeString& TableName) override;
  void StartTransaction() override { FInTransaction = true; }
  void Commit(bool DoFlushBuffers) override;
  void Rollback() override;
  void FlushBuffers() override;

  void TruncateDatabase();
  int32_t GetDBFileConnectionsCount();

  TABSDatabaseData* DatabaseData() const { return FDatabaseData; }
  TABSPassword& Password() { return FPassword; }

  TABSPassword FPassword;
  int32_t FPageSize = 4096;
  int32_t FPageCountInExtent = 8;

 private:
  // The matching data object of the list (the caller holds its lock), nil when none.
  TABSDatabaseData* FindDatabaseData() const;
  TABSDatabaseData* FindOrCreateDatabaseData();
  TABSDatabaseData* FDatabaseData = nullptr;
};

}  // namespace qd4
