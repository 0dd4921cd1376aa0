// TCDataDM, the client database module, and the run of the program:
// StartApplication takes the process from its command line to the message
// loop and through the end script, FreeApplication releases the host's
// modules.  The client database "CData" is opened through TABSDatabase; the
// start settings come from the fixed rows 1 and 30 of table lib, read
// through the module's query qCDataSQL.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/Forms.h"

namespace qd4 {

class TABSDatabase;
class TABSQuery;
class TcxLocalizer;
class TfsScript;
class TdmZor;
class TMainDM;
class TMainFrm;

class TCDataDM : public TDataModule {
  QD4_DECLARE_CLASS(TCDataDM, TDataModule)

 public:
  // Points dmZor's IniParam at "qd4.ini" in the program's folder (dmZor must
  // exist), makes the database component "CData" and selects the pack's
  // Russian interface strings (language 1 of "DEVEXRUS100PROC").
  explicit TCDataDM(TComponent* AOwner = nullptr);
  ~TCDataDM() override;

  // The arguments after the program's name, as the command line gave them.
  void SetCommandLine(std::vector<UnicodeString> Args) { FArgs = std::move(Args); }
  // The command line, qd4.ini, the database opened with its password, rows 1
  // and 30.  False (after its box) when the file or table lib is missing;
  // other failures raise (a wrong password, a damaged file, a missing row or
  // a Null in a fixed column).
  bool OpenCData();
  // One statement on "CData" through qCDataSQL with positional values (as
  // its parameters, never as text): its first row as an array
  // [0 .. columns - 1]; all Null when there is no row; Null when the
  // statement yields no result at all.  Engine errors reach the caller.
  Variant CDataExecWP(const UnicodeString& s, const std::vector<Variant>& ParamValues);
  // "IdProject" (integer) into Script.
  void SetVarsQD(TfsScript* Script);
  void CloseData();

  TABSDatabase* dbCData = nullptr;      // owned
  TABSQuery* qCDataSQL = nullptr;       // owned; DatabaseName "CData"
  TcxLocalizer* cxLocalizer = nullptr;  // owned
  UnicodeString SysUser, SysPassword, ParamUser, ParamPassword;
  bool IsCFGShow = false, IsStartForm = false, IsMDIApp = false, IsUniqueUser = false;
  int32_t IdProject = 0, KidMainForm = 0, KidStart = 0, KidBegin = 0, KidEnd = 0;
  uint32_t ServerPort = 0;
  // The algorithm that checks a login on the application server:
  // qd4.ini [SETUP] LoginAid.
  int32_t LoginAid = DefaultLoginAid;
  static constexpr int32_t DefaultLoginAid = 201270;
  // The client database file, as opened.
  UnicodeString CDataFileName;

 private:
  void ParseCommandLine(UnicodeString& CDataName);
  std::vector<UnicodeString> FArgs;
};

// The process's modules; each empty until made and emptied before it goes.
extern TdmZor* dmZor;
extern TCDataDM* CDataDM;
extern TMainDM* MainDM;
extern TMainFrm* MainFrm;

// What a run came to, for the program's exit code.
enum class TRunResult {
  Done,     // the main loop ran (or there was none) and the end script ran
  Stopped,  // a start script stopped the run
  Failed,   // start-up failed: a missing file or table, a refused login, an error
};

// The host's settings checked (HostSettings.h), the modules, the client
// database, the login, the start scripts, the main form, the message loop,
// the end script, FreeApplication.  Args are the arguments after the
// program's name.  An exception of start-up or of a script is reported
// (ReportException) and ends the run as Failed; the box that ends a Failed
// run is also written to stderr (unless the backend writes every box there).
// For the run, an exception that reaches a message loop (an event handler's)
// is reported the same way, unless the application has its own OnException.
TRunResult StartApplication(std::vector<UnicodeString> Args);
void FreeApplication();

// The crash reporter's hook: an exception that nothing else handled goes to
// the server's error report and a box (TMainDM::ExceptionLog) once the
// script host exists, else to a box "Ошибка".
void ReportException(const Exception& E);

// The message boxes of the host (HostMessageBox.h) shown by the
// user-interface model (a window, or a transcript line when headless).
void UseModelMessageBoxes();
// A box that ends the program (MB_ flags), shown and also written to stderr.
void ShowFatalBox(const UnicodeString& Text, const UnicodeString& Caption, uint32_t Flags = MB_OK | MB_ICONERROR);

}  // namespace qd4
