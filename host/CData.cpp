/*
 * Starts the program, runs it and takes it down. StartApplication wraps Run, turns an exception
 * into a reported failure and then releases the modules through FreeApplication. Run builds the
 * modules in a fixed order, because later steps read what earlier ones left in the global
 * pointers: OpenCData fills the start settings, the login settles the project, then come the
 * scripts, the main form and the message loop. Once UseModelMessageBoxes is called, the host's
 * boxes pass through one shared handler, whose last text StartApplication can repeat on stderr.
 */
#include "host/CData.h"

#include "db/components/ABSDatabase.h"
#include "db/components/ABSQuery.h"
#include "db/core/ABSException.h"
#include "host/Bits.h"
#include "host/CDataSQL.h"
#include "host/DsgnForm.h"
#include "host/EngineDialogs.h"
#include "host/HostMessageBox.h"
#include "host/HostSettings.h"
#include "host/LibTextCipher.h"
#include "host/MainData.h"
#include "host/PackResources.h"
#include "host/StartForm.h"
#include "host/Zor_Reg.h"
#include "host/qzStrUtils.h"
#include "host/unClient.h"
#include "host/unDMZor.h"
#include "platform/classes/IniFiles.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/VarArray.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/uipack/cxLocalizer.h"
#include "platform/uipack/cxMisc.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

TdmZor* dmZor = nullptr;
TCDataDM* CDataDM = nullptr;
TMainDM* MainDM = nullptr;
TMainFrm* MainFrm = nullptr;

namespace {

// Strips every character up to the space, control characters included, from both ends; a text of
// nothing else comes back empty.
UnicodeString Trimmed(UnicodeStringView s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return UnicodeString(s.substr(b, e - b));
}

// The program's folder without its final delimiter.
UnicodeString AppFolder() {
  UnicodeString d = GetAppDir();
  if (d.size() > 1 && (d.back() == u'/' || d.back() == u'\\')) d.pop_back();
  return d;
}

// Answers Null both for a Row that is no array and for an index past its end, so the caller's
// conversion of the Null decides what happens. The index must not be negative.
Variant Column(const Variant& Row, int32_t i) {
  const TVarArray* a = Row.Array();
  if (!a || i > a->HighBound(1)) return Null();
  const int32_t idx[] = {i};
  return a->Get(idx);
}

// A Null or empty column counts as empty text and never reaches the cipher.
UnicodeString Decipher(const Variant& v) {
  const UnicodeString t = v.IsNull() ? UnicodeString() : v.AsString();
  return IsEmptyString(t) ? t : DecipherLibText(t, LibTextKey());
}

// The model's message box for the host's boxes; the last one is kept, for
// the run that it ends.
class TModelBoxes : public THostBoxHandler {
 public:
  void ShowBox(const UnicodeString& Text, const UnicodeString& Caption, THostBoxIcon Icon) override {
    uint32_t flags = MB_OK;
    if (Icon == hbiError) flags |= MB_ICONERROR;
    else if (Icon == hbiWarning) flags |= MB_ICONWARNING;
    else if (Icon == hbiInformation) flags |= MB_ICONINFORMATION;
    LastText = Text;
    LastCaption = Caption;
    Application().MessageBox(Text, Caption, flags);
  }
  UnicodeString LastText, LastCaption;
};

// One object for the whole process: it is the box handler, and its address is also the mark by
// which StartApplication recognises its own OnException.
TModelBoxes& ModelBoxes() {
  static TModelBoxes boxes;
  return boxes;
}

// An exception that reached a message loop (an event handler's, a script
// form's included) goes where every unhandled one goes.
void LoopException(TObject*, const Exception& E) {
  if (!dynamic_cast<const EAbort*>(&E)) ReportException(E);
}

}  // namespace

QD4_IMPLEMENT_CLASS(TCDataDM, TDataModule) {}

TCDataDM::TCDataDM(TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"CDataDM");
  dbCData = new TABSDatabase(this);
  dbCData->SetName(u"dbCData");
  // qCDataSQL finds this database by its name, so the two names must stay the same.
  dbCData->SetDatabaseName(u"CData");
  dbCData->SetSessionName(u"Default");
  dbCData->SetMultiUser(true);
  dbCData->SetExclusive(false);
  dbCData->SetHandleShared(true);
  dbCData->SetMaxConnections(500);
  dbCData->SetSilentMode(true);
  qCDataSQL = new TABSQuery(this);
  qCDataSQL->SetName(u"qCDataSQL");
  qCDataSQL->SetDatabaseName(u"CData");
  cxLocalizer = new TcxLocalizer(this);
  cxLocalizer->SetName(u"cxLocalizer");
  {
    TMemoryStream strings;
    LoadPackResource(u"DEVEXRUS100PROC", strings);
    strings.SetPosition(0);
    cxLocalizer->LoadFromStream(strings);
    cxLocalizer->SetLanguageIndex(1);
  }
  // The pointer is overwritten, so the previous settings object is deleted first. This is why Run
  // creates dmZor before this module.
  if (dmZor) {
    delete dmZor->IniParam;
    dmZor->IniParam = new TMemIniFile(GetAppDir() + u"qd4.ini");
  }
}

TCDataDM::~TCDataDM() { CloseData(); }

// Options are matched without regard to case, and unknown ones are skipped. An option that needs a
// value is ignored when it stands last; otherwise the next argument is taken as it is, even if it
// starts with a dash. CDataName stays untouched without -cdata.
void TCDataDM::ParseCommandLine(UnicodeString& CDataName) {
  const size_t n = FArgs.size();
  for (size_t i = 0; i < n; ++i) {
    const UnicodeString a = AnsiLowerCase(Trimmed(FArgs[i]));
    const bool hasValue = i + 1 < n;
    if (a == u"-cfg") {
      IsCFGShow = true;
    } else if (a == u"-user" && hasValue) {
      ParamUser = AnsiUpperCase(FArgs[++i]);
    } else if (a == u"-password" && hasValue) {
      ParamPassword = FArgs[++i];
    } else if (a == u"-password-file" && hasValue) {
      // The first line of the file, so the password stays off the command line.
      std::string bytes = ReadAllBytes(UnicodeToUtf8(FArgs[++i]));
      bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
      ParamPassword = Utf8ToUnicode(bytes);
    } else if (a == u"-cdata" && hasValue) {
      CDataName = FArgs[++i];
    } else if (a == u"-idproject" && hasValue) {
      IdProject = StrToIntDef(FArgs[++i], 0);
    } else if (a == u"-ini" && hasValue) {
      if (dmZor) {
        delete dmZor->IniParam;
        // AppFolder has no final delimiter, so the argument must begin with one: "/my.ini" names a
        // file in the program's folder.
        dmZor->IniParam = new TMemIniFile(AppFolder() + FArgs[++i]);
      } else {
        ++i;
      }
    } else if (a == u"-port" && hasValue) {
      // Unlike -idproject, which falls back to 0, a port that is no number raises and so ends the
      // start.
      ServerPort = static_cast<uint32_t>(StrToInt(FArgs[++i]));
    }
  }
  // The environment is asked last, so a password from either option wins over it.
  if (ParamPassword.empty()) {
    if (const char* p = std::getenv("QD4_PASSWORD")) ParamPassword = Utf8ToUnicode(p);
  }
}

bool TCDataDM::OpenCData() {
  UnicodeString name;
  ParseCommandLine(name);
  {
    TMemIniFile ini(GetAppDir() + u"qd4.ini");
    // The name from the command line goes before the one in the settings file, and cdata.dat is
    // the last resort.
    if (name.empty()) name = ini.ReadString(u"SETUP", u"CData", u"cdata.dat");
    LoginAid = ini.ReadInteger(u"SETUP", u"LoginAid", DefaultLoginAid);
  }
  CDataFileName = GetAppDir() + name;
  if (!FileExists(CDataFileName)) {
    HostMessageBox(u"Не найден файл " + name, u"Ошибка", hbiError);
    return false;
  }
  dbCData->SetDatabaseFileName(CDataFileName);
  dbCData->SetPassword(CDataPassword());
  dbCData->Open();
  if (!dbCData->TableExists(u"lib")) {
    dbCData->Close();
    HostMessageBox(u"Не найдена таблица lib в клиентской базе " + name, u"Ошибка", hbiError);
    return false;
  }
  const Variant row1 = CDataExecWP(u"SELECT lint1, lname, ltext1, ltext2, lint2, lint3 FROM lib WHERE lid = :lid", {1});
  const int32_t flags = Column(row1, 0).AsInteger();
  // Each switch is one bit of lint1: a value of 13 (8 + 4 + 1) turns on all three, while 4 gives
  // only IsMDIApp.
  IsStartForm = BitIsSet(flags, 0);
  IsMDIApp = BitIsSet(flags, 2);
  IsUniqueUser = BitIsSet(flags, 3);
  SysUser = AnsiUpperCase(Decipher(Column(row1, 2)));
  SysPassword = Decipher(Column(row1, 3));
  const Variant row30 = CDataExecWP(u"SELECT lid1, lint1, lint2, lint3 FROM lib WHERE lid = :lid", {30});
  KidMainForm = Column(row30, 0).AsInteger();
  KidStart = Column(row30, 1).AsInteger();
  KidBegin = Column(row30, 2).AsInteger();
  KidEnd = Column(row30, 3).AsInteger();
  return true;
}

Variant TCDataDM::CDataExecWP(const UnicodeString& s, const std::vector<Variant>& ParamValues) {
  const TSQLResult r = ExecSQL(*qCDataSQL, s, ParamValues, 1);
  if (!r.HasResult) return Null();
  std::vector<Variant> row(static_cast<size_t>(r.ColumnCount), Null());
  if (!r.Rows.empty()) row = r.Rows[0];
  // A result without columns becomes an array with bounds 0 to -1; Column then answers Null even
  // for index 0.
  if (row.empty()) return VarArrayCreate({0, -1}, varVariant);
  return VarArrayOf(std::span<const Variant>(row));
}

void TCDataDM::SetVarsQD(TfsScript* Script) { Script->AddVariable(u"IdProject", u"integer", IdProject); }

void TCDataDM::CloseData() {
  if (dbCData && dbCData->Connected()) dbCData->Close();
}

void UseModelMessageBoxes() { SetHostBoxHandler(&ModelBoxes()); }

// Goes straight to the application and not through the handler, so the text kept for a failed run
// does not change.
void ShowFatalBox(const UnicodeString& Text, const UnicodeString& Caption, uint32_t Flags) {
  Application().MessageBox(Text, Caption, Flags);
  if (!BoxesReachStderr()) WriteBoxToStderr(Caption, Text);
}

void ReportException(const Exception& E) {
  const UnicodeString report = E.ClassName() + u": " + E.Message();
  if (MainDM) {
    // The form number is -1 when dmZor is gone, as happens during FreeApplication, which deletes
    // dmZor before MainDM.
    MainDM->ExceptionLog(dmZor ? dmZor->Execute_Kid_Form : -1, E.Message(), report);
  } else {
    HostMessageBox(E.Message(), u"Ошибка", hbiError);
  }
}

namespace {

TRunResult Run(std::vector<UnicodeString> Args) {
  // A setting that is wrong ends the run before anything is opened.
  CheckHostSettings();
  RegisterDesignerPalettes();
  // The engine's questions and wait dialogs of long operations go to the
  // host's windows (or the transcript) from here to FreeApplication.
  RegisterEngineDialogs();
  dmZor = new TdmZor(&Application());
  CDataDM = new TCDataDM(&Application());
  CDataDM->SetCommandLine(std::move(Args));
  if (!CDataDM->OpenCData()) return TRunResult::Failed;
  RegisterHostSkin();
  SetRootSkin(kHostSkinName, false);
  MainDM = new TMainDM(&Application());
  // A project given on the command line is logged in directly and the dialog is skipped. With no
  // project and no start form, the run goes on without a login and with project 0.
  if (CDataDM->IdProject > 0) {
    if (!MainDM->RegisterUser(CDataDM->IdProject, AnsiUpperCase(Trimmed(CDataDM->ParamUser)), false,
                              CDataDM->ParamPassword))
      return TRunResult::Failed;
  } else if (CDataDM->IsStartForm) {
    // The login dialog; anything but OK ends the run.
    auto* start = new TStartFrm(&Application());
    TModalResult r = mrCancel;
    try {
      r = start->ShowModal();
    } catch (...) {
      start->Free();
      throw;
    }
    // The project is read before the form is freed, since the form holds it.
    const int32_t project = start->IdProject;
    start->Free();
    if (r != mrOk) return TRunResult::Stopped;
    CDataDM->IdProject = project;
  }
  MainDM->SetServerFromProject(CDataDM->IdProject);
  if (CDataDM->IsMDIApp && CDataDM->KidMainForm > 0) MainFrm = Application().CreateForm<TMainFrm>();
  TfsScript* global = fsGlobalUnit();
  // The variables must be in the global unit before the start scripts below run.
  dmZor->SetVarsQD(global);
  CDataDM->SetVarsQD(global);
  MainDM->SetVarsQD(global);
  for (int32_t kid : {CDataDM->KidStart, CDataDM->KidBegin}) {
    if (kid <= 0) continue;
    Variant v = Null();
    dmZor->RunScript(kid, v);
    // A script that leaves Null lets the run go on, and so does True; False stops it. When
    // KidStart stops the run, KidBegin is not executed.
    if (!v.IsNull() && VarNot(v).AsBoolean()) return TRunResult::Stopped;
  }
  if (CDataDM->KidMainForm > 0) {
    Variant v = Null();
    try {
      dmZor->RunForm(MainFrm, &Application(), v, CDataDM->KidMainForm);
    } catch (const Exception& e) {
      // A failure here does not end the run: without a main form the loop is skipped, and the end
      // script still gets its turn.
      HostMessageBox(e.Message(), u"Ошибка основной формы", hbiError);
    }
  }
  if (Application().MainForm()) Application().Run();
  if (CDataDM->KidEnd > 0) {
    Variant v = Null();
    dmZor->RunScript(CDataDM->KidEnd, v);
  }
  return TRunResult::Done;
}

}  // namespace

TRunResult StartApplication(std::vector<UnicodeString> Args) {
  TModelBoxes& boxes = ModelBoxes();
  // The handler outlives a run, so text from an earlier one must not be taken for this run's
  // failure.
  boxes.LastText.clear();
  boxes.LastCaption.clear();
  const bool ownHandler = !Application().OnException.Assigned();
  if (ownHandler) Application().OnException = TExceptionEvent(LoopException, &boxes);
  TRunResult r;
  try {
    r = Run(std::move(Args));
  } catch (const Exception& e) {
    ReportException(e);
    r = TRunResult::Failed;
  }
  // The box that ended the run also reaches a terminal or a log that watches
  // the program's errors.
  if (r == TRunResult::Failed && !boxes.LastText.empty() && !BoxesReachStderr())
    WriteBoxToStderr(boxes.LastCaption, boxes.LastText);
  FreeApplication();
  // Cleared only while it is still the handler set above; one that was put in its place during the
  // run stays.
  if (ownHandler && Application().OnException.BoundTo(&boxes)) Application().OnException.Clear();
  return r;
}

// Each pointer is emptied before its object is deleted, so code reached from a destructor sees
// null and not a half-destroyed module. A second call finds nothing left but the dialogs to
// unregister.
void FreeApplication() {
  if (MainFrm) {
    TMainFrm* f = MainFrm;
    MainFrm = nullptr;
    // An exception from the form's destruction is dropped, so that the modules below are still
    // released.
    try {
      delete f;
    } catch (...) {
    }
  }
  if (dmZor) {
    TdmZor* z = dmZor;
    dmZor = nullptr;
    delete z;
  }
  if (CDataDM) {
    // Closes the database while CDataDM is still set; the destructor's own CloseData then finds it
    // disconnected and does nothing.
    CDataDM->CloseData();
    TCDataDM* c = CDataDM;
    CDataDM = nullptr;
    delete c;
  }
  if (MainDM) {
    MainDM->CloseData();
    TMainDM* m = MainDM;
    MainDM = nullptr;
    delete m;
  }
  UnregisterEngineDialogs();
}

}  // namespace qd4
