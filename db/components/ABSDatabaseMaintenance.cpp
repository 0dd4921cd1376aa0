// The database maintenance operations of TABSDatabase: repair, compact,
// password and settings changes (each a copy of every table into a new
// file), and the truncation of free space at the end of the file.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineUI.h"
#include "db/components/ABSSessionList.h"
#include "db/components/ABSTable.h"
#include "db/components/ABSTableCopy.h"
#include "db/core/ABSException.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/file/ABSMaintenanceFiles.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"

namespace qd4 {

using TABSDatabaseProgressEvent = TEvent<void(TObject* Sender, int PercentDone, bool& Continue)>;

// One operation's message and events.
struct TABSDatabase::TMaintenance {
  const char16_t* Message;
  const TNotifyEvent& Before;
  const TABSDatabaseProgressEvent& Progress;
  const TNotifyEvent& After;
};

namespace {

std::string Native(const UnicodeString& Name) { return UnicodeToUtf8(Name); }

void SyncPath(const std::string& Path, int Flags) {
  const int fd = ::open(Path.c_str(), Flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

UnicodeString FolderOf(const UnicodeString& File) {
  const size_t slash = File.rfind(u'/');
  return slash == UnicodeString::npos ? UnicodeString(u".") : slash == 0 ? UnicodeString(u"/") : File.substr(0, slash);
}

// The new file's name: unique, in the folder of the database file, so that
// the final rename never crosses file systems.
UnicodeString NewFileName(const UnicodeString& DatabaseFileName) {
  for (;;) {
    UnicodeString name = GenerateUniqueName(DatabaseFileName + u".") + u".tmp";
    if (!FileExists(name)) return name;
  }
}

// What a maintenance changes of the database for its time, put back when it
// ends: the database and the new one closed (the new one freed), the
// exclusive and silent modes as they were, and the after event called (else
// the wait dialog closed).
class TMaintenanceScope {
 public:
  // Exclusive and Silent: the modes to put back.
  TMaintenanceScope(TABSDatabase& Database, const TNotifyEvent& After, bool Exclusive, bool Silent)
      : FDatabase(Database), FAfter(After), FExclusive(Exclusive), FSilent(Silent) {}
  TMaintenanceScope(const TMaintenanceScope&) = delete;
  TMaintenanceScope& operator=(const TMaintenanceScope&) = delete;
  ~TMaintenanceScope() {
    try {
      FDatabase.Close();
      NewDatabase.reset();
    } catch (const Exception&) {
    }
    FDatabase.SetExclusive(FExclusive);
    FDatabase.SetSilentMode(FSilent);
    try {
      if (FAfter) FAfter(&FDatabase);
      else if (!FSilent) EngineUI().CloseWait();
    } catch (const Exception&) {
    }
  }
  std::unique_ptr<TABSDatabase> NewDatabase;

 private:
  TABSDatabase& FDatabase;
  const TNotifyEvent& FAfter;
  bool FExclusive, FSilent;
};

// The new file must fit beside the database file.
void CheckFreeSpace(const UnicodeString& NewDatabaseFileName, const UnicodeString& DatabaseFileName) {
  struct statvfs fs {};
  if (::statvfs(Native(FolderOf(NewDatabaseFileName)).c_str(), &fs) == 0 &&
      FileSize(DatabaseFileName) > int64_t(fs.f_bavail) * int64_t(fs.f_frsize))
    throw EABSException(ABSErr::ThereIsNotEnoughFreeSpace);
}

// Creates and opens Dest.  A failure is logged, and raised unless
// IgnoreErrors, which answers false.
bool CreateAndOpen(TABSDatabase& Dest, bool IgnoreErrors, UnicodeString& Log) {
  try {
    Dest.CreateDatabase();
    Dest.Open();
  } catch (const Exception& e) {
    const EABSException m(ABSErr::CreateDatabaseError, {e.Message()});
    Log += m.ErrorText();
    if (!IgnoreErrors) throw m;
    return false;
  }
  return true;
}

// Every table of Source copied into Dest (opened for repair with
// IgnoreErrors), each one's share of the progress in turn; the database
// header's errors are suppressed meanwhile.  A table that fails is logged,
// and raised unless IgnoreErrors.  False once the progress stopped the copy.
bool CopyEveryTable(TABSDatabase& Source, TABSDatabase& Dest, bool IgnoreErrors, const TABSProgressEvent& Progress,
                    UnicodeString& Log) {
  struct THeader {
    TABSBaseSession* H;
    ~THeader() { H->SetSuppressDBHeaderErrors(false); }
  } header{Source.Handle()};
  header.H->SetSuppressDBHeaderErrors(true);

  bool go = true;
  TStringList names;
  Source.GetTablesList(names);
  const int n = names.Count();
  for (int i = 0; i < n && go; ++i) {
    const UnicodeString name = names.Strings(i);
    try {
      TABSTable t;
      t.SetSessionName(Source.SessionName());
      t.SetDatabaseName(Source.DatabaseName());
      t.SetTableName(name);
      if (IgnoreErrors) t.OpenRepair();
      t.Open();
      t.Close();
      t.BeforeCopy = TABSDataSetNotifyEvent([](TABSDataSet*) {}, &Source);
      t.AfterCopy = t.BeforeCopy;
      t.OnCopyProgress = Progress;
      t.CopyTable(name, Log, go, Dest.DatabaseFileName(), Dest.Password(), IgnoreErrors, false, true, i * 100 / n,
                  (i + 1) * 100 / n);
    } catch (const Exception& e) {
      const EABSException m(ABSErr::ProblemOccuredWhileCopyingTable, {name, e.Message()});
      Log += m.ErrorText();
      if (!IgnoreErrors) throw m;
    }
  }
  return go;
}

}  // namespace

bool TABSDatabase::CopyAllTables(const UnicodeString& NewDatabaseFileName, UnicodeString& Log, bool IgnoreErrors,
                                 const UnicodeString& NewPassword, TABSCryptoAlgorithm NewCryptoAlgorithm,
                                 int32_t NewPageSize, int32_t NewPageCountInExtent, int32_t NewMaxConnections,
                                 const TMaintenance& Op) {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  const bool exclusive = FExclusive;
  const bool silent = FSilentMode;
  Log.clear();
  if (Op.Before) {
    Op.Before(this);
  } else if (!FSilentMode) {
    EngineUI().ShowWait(Op.Message);
    EngineUI().WaitProgress(0);
  }
  auto progress = [&](TObject* Sender, int PercentDone, bool& Continue) {
    if (Op.Progress) Op.Progress(Sender, PercentDone, Continue);
    else if (!FSilentMode) Continue = EngineUI().WaitProgress(PercentDone);
  };
  TMaintenanceScope scope(*this, Op.After, exclusive, silent);
  CheckFreeSpace(NewDatabaseFileName, FDatabaseFileName);

  FExclusive = true;
  FSilentMode = true;
  Open();
  FSilentMode = silent;

  scope.NewDatabase = std::make_unique<TABSDatabase>();
  TABSDatabase& dest = *scope.NewDatabase;
  dest.SetDatabaseFileName(NewDatabaseFileName);
  dest.SetSessionName(FSessionName);
  dest.SetDatabaseName(GenerateUniqueName(u"TempDatabase"));
  dest.SetPassword(NewPassword);
  dest.SetCryptoAlgorithm(NewCryptoAlgorithm);
  dest.SetPageSize(NewPageSize);
  dest.SetPageCountInExtent(NewPageCountInExtent);
  dest.SetMaxConnections(NewMaxConnections);
  dest.SetSilentMode(true);
  if (!CreateAndOpen(dest, IgnoreErrors, Log)) return false;

  bool go = CopyEveryTable(*this, dest, IgnoreErrors, TABSProgressEvent(progress, this), Log);
  Close();
  if (!go) return false;
  progress(this, 100, go);
  dest.Close();
  dest.TruncateDatabase();
  return (IgnoreErrors || Log.empty()) && go;
}

template <class F>
bool TABSDatabase::ReplaceFile(F Copy) {
  const UnicodeString target = FDatabaseFileName;
  // What killed maintenances left goes first; the claim then marks this one
  // as alive until its new file is renamed or deleted.
  RemoveDeadMaintenanceFiles(target);
  TABSMaintenanceClaim claim(target);
  const UnicodeString fresh = NewFileName(target);
  struct TRemove {
    const UnicodeString& Name;
    bool Keep = false;
    ~TRemove() {
      if (!Keep) ::unlink(UnicodeToUtf8(Name).c_str());
    }
  } remove{fresh};
  if (!Copy(fresh)) return false;
  // The new file reaches the disk before it takes the old one's name, and
  // the folder's entry after: a crash leaves one of the two files whole.
  SyncPath(Native(fresh), O_RDONLY);
  if (::rename(Native(fresh).c_str(), Native(target).c_str()) != 0) {
    const int err = errno;
    throw EABSException(ABSErr::CannotReplaceDatabaseFileBy, {target, fresh, SysErrorMessage(err)});
  }
  remove.Keep = true;
  SyncPath(Native(FolderOf(target)), O_RDONLY | O_DIRECTORY);
  return true;
}

// --- the operations ---

bool TABSDatabase::RepairDatabase(const UnicodeString& NewDatabaseFileName, UnicodeString& Log) {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  // A password is asked for now, not in the middle of the copy.
  Open();
  Close();
  return CopyAllTables(NewDatabaseFileName, Log, true, FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent,
                       FMaxConnections, {u"Repairing Database...", BeforeRepair, OnRepairProgress, AfterRepair});
}

UnicodeString TABSDatabase::RepairDatabase() {
  UnicodeString log;
  const bool ok = ReplaceFile([&](const UnicodeString& fresh) { return RepairDatabase(fresh, log); });
  if (!ok && log.empty()) log = u"Unknown error";
  return log;
}

bool TABSDatabase::CompactDatabase(const UnicodeString& NewDatabaseFileName) {
  CheckDatabaseName();
  BindSession(true);
  if (InState(csDesigning)) Close();
  CheckInactive();
  Open();
  Close();
  UnicodeString log;
  bool ok;
  try {
    ok = CopyAllTables(NewDatabaseFileName, log, false, FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent,
                       FMaxConnections, {u"Compacting Database...", BeforeCompact, OnCompactProgress, AfterCompact});
  } catch (...) {
    ::unlink(Native(NewDatabaseFileName).c_str());
    throw;
  }
  if (!ok) {
    ::unlink(Native(NewDatabaseFileName).c_str());
    throw EABSException(ABSErr::OperationFailed, {u"CompactDatabase", log});
  }
  return true;
}

bool TABSDatabase::CompactDatabase() {
  return ReplaceFile([&](const UnicodeString& fresh) { return CompactDatabase(fresh); });
}

UnicodeString TABSDatabase::ChangePassword(const UnicodeString& NewPassword) {
  return ChangePassword(NewPassword, FCryptoAlgorithm);
}

UnicodeString TABSDatabase::ChangePassword(const UnicodeString& NewPassword, TABSCryptoAlgorithm NewCryptoAlgorithm) {
  UnicodeString log;
  const bool ok = ReplaceFile([&](const UnicodeString& fresh) {
    return CopyAllTables(
        fresh, log, false, NewPassword, NewCryptoAlgorithm, FPageSize, FPageCountInExtent, FMaxConnections,
        {u"Changing Database Password...", BeforeChangePassword, OnChangePasswordProgress, AfterChangePassword});
  });
  if (ok) {
    FPassword = NewPassword;
    FCryptoAlgorithm = NewCryptoAlgorithm;
  }
  return log;
}

bool TABSDatabase::ChangeDatabaseSettings(UnicodeString& Log, bool IgnoreErrors, const UnicodeString& NewPassword,
                                          TABSCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize,
                                          int32_t NewPageCountInExtent, int32_t NewMaxConnections) {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  if (NewMaxConnections <= 0) throw EABSException(ABSErr::MaxConnectionsValueMustBePositive);
  Open();
  Close();
  const bool ok = ReplaceFile([&](const UnicodeString& fresh) {
    return CopyAllTables(fresh, Log, IgnoreErrors, NewPassword, NewCryptoAlgorithm, NewPageSize, NewPageCountInExtent,
                         NewMaxConnections,
                         {u"Changing Database Settings...", BeforeChangeDatabaseSettings,
                          OnChangeDatabaseSettingsProgress, AfterChangeDatabaseSettings});
  });
  if (ok) {
    FPassword = NewPassword;
    FCryptoAlgorithm = NewCryptoAlgorithm;
  }
  return ok;
}

void TABSDatabase::TruncateDatabase() {
  CheckDatabaseName();
  BindSession(true);
  CheckInactive();
  const bool exclusive = FExclusive;
  FExclusive = true;
  struct TBack {
    TABSDatabase& D;
    bool E;
    ~TBack() {
      try {
        D.Close();
      } catch (const Exception&) {
      }
      D.FExclusive = E;
    }
  } back{*this, exclusive};
  Open();
  if (auto* h = dynamic_cast<TABSLocalSession*>(FHandle)) h->TruncateDatabase();
}

}  // namespace qd4
