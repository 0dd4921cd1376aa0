// TABSDatabase: the component through which the system opens one database:
// a database file, or the engine's in-memory database "MEMORY" or temporary
// database "TEMP" (these two by name, with no file).  It belongs to a
// session, owns one engine session (TABSLocalSession) while open, keeps the
// list of the datasets that use it, and carries the settings a new file is
// created with (page size, extent size, cipher, password, connection limit);
// after an open those settings show the file's own.
//
// Opening a file that is not there raises "Database file '%s' does not
// exist".  A wrong password (native CannotOpenDatabaseDiskFilePageManagerOpenDatabase2) is asked for again (OnPassword,
// else the engine's password dialog, none in SilentMode) and the open retried
// while the answer is yes.  A file that needs repair is questioned (OnNeedRepair,
// else the engine's confirmation; none in SilentMode) and repaired when the
// answer is yes; a failed repair raises CannotConvertDatabaseToNewFormat.  A failed open leaves the
// component closed with no engine session.
//
// The password is never written into a stored component description (it
// is not a published property).  Errors are the platform's database errors
// with the component ("Name: ..."), or EABSException with a native code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSCrypto.h"
#include "platform/classes/Component.h"
#include "platform/classes/Event.h"

namespace qd4 {

class TABSBaseSession;
class TABSDataSet;
class TABSLocalSession;
class TABSSession;
class TStrings;

using TABSPasswordEvent = TEvent<void(TObject* Sender, bool& Continue)>;
using TABSOnNeedRepairEvent = TEvent<void(TObject* Sender, bool& DoRepair)>;

// The contact the CannotConvertDatabaseToNewFormat message names; a setting of the program.
void SetEngineSupportContact(const UnicodeString& Contact);
UnicodeString EngineSupportContact();

class TABSDatabase : public TComponent {
  QD4_DECLARE_CLASS(TABSDatabase, TComponent)

 public:
  // The session: the owner when it is a session, else an auto-named session
  // of the same owner, else the default session.
  explicit TABSDatabase(TComponent* AOwner = nullptr);
  ~TABSDatabase() override;

  // --- opening ---
  void Open();
  // Closes the datasets first; an engine session this component does not
  // own is only forgotten.
  void Close();
  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  // The engine session; nil while closed.  Setting closes, then adopts an
  // engine session of this component's session without owning it.
  TABSBaseSession* Handle() const { return FHandle; }
  void SetHandle(TABSBaseSession* Value);
  TABSSession* Session() const { return FSession; }
  int DataSetCount() const { return int(FDataSets.size()); }
  TABSDataSet* DataSets(int Index) const { return FDataSets.at(size_t(Index)); }
  // Closes every dataset, queries first.
  void CloseDataSets();
  // Whether the file DatabaseFileName exists.
  bool Exists() const;
  bool InTransaction() const;
  int RefCount() const { return FRefCount; }

  // --- properties ---
  UnicodeString CurrentVersion() const { return u"7.90 "; }
  void SetCurrentVersion(const UnicodeString&) {}
  const UnicodeString& DatabaseName() const { return FDatabaseName; }
  // Closed database only ("Cannot perform this operation on an open
  // database"); unique within the session ("Duplicate database name '%s'").
  void SetDatabaseName(const UnicodeString& Value);
  const UnicodeString& DatabaseFileName() const { return FDatabaseFileName; }
  // A change closes the database.
  void SetDatabaseFileName(const UnicodeString& Value);
  const UnicodeString& SessionName() const { return FSessionName; }
  void SetSessionName(const UnicodeString& Value);
  const UnicodeString& Password() const { return FPassword; }
  void SetPassword(const UnicodeString& Value) { FPassword = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value);
  bool KeepConnection() const { return FKeepConnection; }
  // False while no dataset uses the database closes it.
  void SetKeepConnection(bool Value);
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool Value) { FSilentMode = Value; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t Value) { FPageCountInExtent = Value; }
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t Value) { FMaxConnections = Value; }
  TABSCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TABSCryptoAlgorithm Value) { FCryptoAlgorithm = Value; }

  const TABSPasswordEvent& OnPassword() const { return FOnPassword; }
  void SetOnPassword(TABSPasswordEvent Event) { FOnPassword = std::move(Event); }
  const TABSOnNeedRepairEvent& OnNeedRepair() const { return FOnNeedRepair; }
  void SetOnNeedRepair(TABSOnNeedRepairEvent Event) { FOnNeedRepair = std::move(Event); }

  // --- files ---
  // Creates the file DatabaseFileName with the settings; the database stays
  // closed.  CannotCreateDatabase when the file is open in this process.
  void CreateDatabase();
  // Deletes the file; a file that stays raises "Cannot delete database file '%s'".
  void DeleteDatabase();
  // Moves the file; an existing target is never replaced.  Only a move that
  // succeeded changes DatabaseFileName.
  void RenameDatabase(const UnicodeString& NewDatabaseFileName);

  // --- tables and transactions ---
  // Never raises: the list keeps what was added.
  void GetTablesList(TStrings& List);
  // Connects when needed (and stays connected).
  bool TableExists(const UnicodeString& TableName);
  // "Database is already within a transaction" for a second one.
  void StartTransaction();
  void Commit(bool DoFlushBuffers = true);
  void Rollback();
  void FlushBuffers();
  // Connections to the file (0 for MEMORY and TEMP).
  int32_t GetDBFileConnectionsCount();

  // --- maintenance (ABSDatabaseMaintenance.cpp) ---
  // Each works on a closed database and leaves it closed: every table is
  // copied, with its indexes, into a new file made with the wanted settings.
  // The operations that replace the file make the new one exclusively,
  // owner-only, under a unique name in the same folder, and move it over the
  // old one in one rename once the copy succeeded; on any failure the new
  // file is removed and the old one is left as it was.  Progress goes to the
  // operation's events, else (unless SilentMode) to the engine's wait dialog,
  // whose Abort stops the copy.
  //
  // Copies into NewDatabaseFileName, skipping what cannot be read; answers
  // whether the copy ran to its end, with the problems met in Log.
  bool RepairDatabase(const UnicodeString& NewDatabaseFileName, UnicodeString& Log);
  // Repairs the file in place; answers the problems ("Unknown error" when a
  // failed repair gave none).  Empty: nothing went wrong.
  UnicodeString RepairDatabase();
  // OperationFailed "Operation CompactDatabase failed: ..." when a table could not be
  // copied or the copy was stopped; ProblemOccuredWhileCopyingTable raised for a table that fails.
  bool CompactDatabase(const UnicodeString& NewDatabaseFileName);
  bool CompactDatabase();
  // The file enciphered anew; answers the log (empty on success), after
  // which Password and CryptoAlgorithm hold the new values.
  UnicodeString ChangePassword(const UnicodeString& NewPassword);
  UnicodeString ChangePassword(const UnicodeString& NewPassword, TABSCryptoAlgorithm NewCryptoAlgorithm);
  // MaxConnectionsValueMustBePositive for NewMaxConnections of 0 or less, before any file is written.
  bool ChangeDatabaseSettings(UnicodeString& Log, bool IgnoreErrors, const UnicodeString& NewPassword,
                              TABSCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize, int32_t NewPageCountInExtent,
                              int32_t NewMaxConnections);
  // Gives the free space at the end of the file back (opened exclusively
  // for the call).
  void TruncateDatabase();
  // Writes ExeDbFileName (created or replaced, owner-only): the whole file
  // ExeStubFileName, then the whole database file, which still opens from
  // there (storage finds its header by its signature).  CannotMakeExecutableDatabaseOverIts when the
  // result would overwrite the stub or the database file, CannotMakeExecutableDatabase when a file
  // cannot be read or written (a partial result is removed).
  // (ABSExecutableDatabase.cpp)
  void MakeExecutableDatabase(const UnicodeString& ExeStubFileName, const UnicodeString& ExeDbFileName);

  // Events of the maintenance operations; an assigned event replaces the
  // wait dialog.  Sender is the database (the dataset being read for progress).
  TNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact, BeforeChangePassword, AfterChangePassword,
      BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
  TEvent<void(TObject*Sender, int PercentDone, bool&Continue)> OnRepairProgress, OnCompactProgress,
      OnChangePasswordProgress, OnChangeDatabaseSettingsProgress;

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TABSSession;
  friend class TABSDataSet;
  void CheckDatabaseName() const;
  void CheckActive() const;
  void CheckInactive() const;
  void CloseForChange();
  void ValidateName(const UnicodeString& Name);
  // Looks the session up by SessionName (Required: unknown raises InvalidSessionName)
  // and moves the component to it; Required also activates it.
  void BindSession(bool Required);
  void SessionRemoved(TABSSession* Session);
  std::unique_ptr<TABSLocalSession> CreateSessionHandle() const;
  bool AcquireSharedHandle();
  void ConnectWithQuestions();
  bool RequestPassword();
  bool RequestRepair();
  bool RequestOldFormatConversion();
  // A database holds a few datasets: plain loops, and the last one joined
  // (the one a reopen lets go) looked at first. Inline for a table's open
  // and close.
  void AddDataSet(TABSDataSet* DataSet) {
    for (TABSDataSet* d : FDataSets)
      if (d == DataSet) return;
    FDataSets.push_back(DataSet);
  }
  void RemoveDataSet(TABSDataSet* DataSet) {
    if (!FDataSets.empty() && FDataSets.back() == DataSet) FDataSets.pop_back();
    else RemoveDataSetSearched(DataSet);
  }
  void RemoveDataSetSearched(TABSDataSet* DataSet);
  struct TMaintenance;
  bool CopyAllTables(const UnicodeString& NewDatabaseFileName, UnicodeString& Log, bool IgnoreErrors,
                     const UnicodeString& NewPassword, TABSCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize,
                     int32_t NewPageCountInExtent, int32_t NewMaxConnections, const TMaintenance& Op);
  // Runs Copy into a new file and moves it over DatabaseFileName when Copy
  // answers true; the new file is removed on every other path.
  template <class F>
  bool ReplaceFile(F Copy);

  std::vector<TABSDataSet*> FDataSets;
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FStreamedConnected = false;
  bool FAcquiredHandle = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  int FRefCount = 0;
  TABSBaseSession* FHandle = nullptr;
  // Shared by the HandleShared components of one name: the last one out
  // disconnects the engine session.
  std::shared_ptr<TABSBaseSession> FSharedHandle;
  TABSSession* FSession = nullptr;
  UnicodeString FSessionName;
  UnicodeString FDatabaseName;
  UnicodeString FDatabaseFileName;
  UnicodeString FPassword;
  TABSCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
  int32_t FPageSize = 4096;
  int32_t FPageCountInExtent = 8;
  bool FNoRequestAutoRepair = false;
  bool FSilentMode = false;
  bool FMultiUser = false;
  int32_t FMaxConnections = 500;
  bool FDisableTempFiles = false;
  TABSPasswordEvent FOnPassword;
  TABSOnNeedRepairEvent FOnNeedRepair;
};

}  // namespace qd4
