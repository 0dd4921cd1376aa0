/*
 * Connects scripts with the client database and the application server. The constructor sets the
 * client identifiers and the stream key that later requests rely on, so it needs an open CDataDM.
 * Script texts, units and compiled modules are then read from cfg by id, and algorithm requests
 * run either through Get_Data in this process or through FClient. RegisterUser sends the login
 * over the same FClient and copies the answer into the public user fields.
 */
#include "host/MainData.h"

#include <memory>

#include "host/CData.h"
#include "host/CDataSQL.h"
#include "host/DsgnData.h"
#include "host/DsgnForm.h"
#include "host/HostMessageBox.h"
#include "host/HostSettings.h"
#include "host/qzFileUtil.h"
#include "host/qzStrUtils.h"
#include "host/unClient.h"
#include "host/unDMZor.h"
#include "host/unServer.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

namespace {

// Element i of a row that CDataExecWP answered.
Variant Column(const Variant& Row, int32_t i) {
  // Null stands both for a missing row and for a row too short, so callers need one IsNull test
  // for "no row" and "no value".
  const TVarArray* a = Row.Array();
  if (!a || i > a->HighBound(1)) return Null();
  const int32_t idx[] = {i};
  return a->Get(idx);
}

void WriteAnsiText(TStream& s, const UnicodeString& text) {
  const AnsiString a = UnicodeToAnsi(text);
  if (!a.empty()) s.WriteBuffer(a.data(), static_cast<int64_t>(a.size()));
}

AnsiString ReadAnsiText(TStream& s) {
  AnsiString a(static_cast<size_t>(s.Size()), '\0');
  // Reads from the start wherever the last write left the position.
  s.SetPosition(0);
  if (!a.empty()) s.ReadBuffer(a.data(), static_cast<int64_t>(a.size()));
  return a;
}

// A BLOB column's bytes as a stream.
void BlobToStream(const Variant& v, TMemoryStream& s) {
  if (v.IsNull() || v.IsEmpty()) return;
  const AnsiString bytes = v.AsAnsiString();
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Rewound so that the next reader starts at the first byte; a null column leaves the stream
  // empty.
  s.SetPosition(0);
}

}  // namespace

QD4_IMPLEMENT_CLASS(TMainDM, TDataModule) {}

TMainDM::TMainDM(TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"MainDM");
  FClient = new TdmQD4Client(this);
  FClient->SetName(u"dmQD4Client");
  Client_HID = MachineClientHID().substr(0, 19);
  Client_CID = Column(CDataDM->CDataExecWP(u"SELECT lid1 FROM lib WHERE lid = :lid", {1}), 0).AsInteger();
  const Variant phrase = Column(CDataDM->CDataExecWP(u"SELECT lname FROM lib WHERE lid = :lid", {50}), 0);
  StreamKey = StreamKeyFromPassPhrase(phrase.IsNull() ? AnsiString() : phrase.AsAnsiString());
}

TMainDM::~TMainDM() = default;

bool TMainDM::ReadScript(int32_t Aid, int32_t& KConcept, TStrings*, TStrings& slScript, int32_t& KImage) {
  try {
    const Variant row = CDataDM->CDataExecWP(u"SELECT kconcept, kimage, kinfo FROM cfg WHERE kid = :kid", {Aid});
    // A missing row makes all three columns Null and still ends in true; false comes from an
    // exception alone.
    const Variant kconcept = Column(row, 0), image = Column(row, 1), info = Column(row, 2);
    KConcept = kconcept.IsNull() ? 0 : kconcept.AsInteger();
    KImage = image.IsNull() ? 0 : image.AsInteger();
    slScript.SetText(info.IsNull() ? UnicodeString() : AnsiToUnicode(info.AsAnsiString()));
    return true;
  } catch (const Exception& e) {
    HostMessageBox(e.Message(), u"Ошибка", hbiError);
    return false;
  }
}

void TMainDM::fsScriptGetUnit(TfsScript*, const UnicodeString& UnitName, UnicodeString& UnitText) {
  int32_t id = 0;
  if (!TryStrToInt(UnitName, id) || id <= 0) return;
  // No exception is caught here, unlike in ReadScript: a failing query reaches the script engine.
  // A positive id without a row or text empties UnitText.
  const Variant info = Column(CDataDM->CDataExecWP(u"SELECT kinfo FROM cfg WHERE kid = :kid", {id}), 0);
  UnitText = info.IsNull() ? UnicodeString() : AnsiToUnicode(info.AsAnsiString());
}

bool TMainDM::Get_Data_Remote(int32_t Aid, const UnicodeString& ACommand, TDesignData* DDForm, bool Is_Local,
                              TStream* AStream) {
  if (Is_Local) {
    UnicodeString error;
    // The in-process call is handed the client's identifiers as arguments; on the server path
    // FClient receives just the algorithm, the command and the stream.
    return Get_Data(Client_HID, Client_CID, Client_SID, DDForm, error, AStream, ACommand, Aid);
  }
  return FClient->Get_Data_Remote(Aid, ACommand, AStream);
}

TDesignData* TMainDM::InitDesignData(int32_t AAId, UnicodeString* Error) {
  // Declared outside the try so that the failure paths below can pass a partly built module to
  // CloseDesignData.
  TDesignData* m = nullptr;
  try {
    const TSQLResult r =
        ExecSQL(u"CData", u"SELECT kform, kcode, kevents, kvalue FROM cfg WHERE kid = :kid", {AAId}, 1);
    // A module that is not stored is no module: the local runner reports it.
    if (r.Rows.empty()) return nullptr;
    TMemoryStream form, code, events;
    BlobToStream(r.Rows[0][0], form);
    BlobToStream(r.Rows[0][1], code);
    BlobToStream(r.Rows[0][2], events);
    const Variant destroy = r.Rows[0][3];
    // The order changes here: the query yields form, code, events, while the call takes form,
    // events, code. Swapping two streams would still compile, as they have one type.
    if (!dmZor->Run_Init_Data(AAId, form, events, code, m, Error)) {
      CloseDesignData(m);
      return nullptr;
    }
    // Set after a successful load, because m is created by Run_Init_Data.
    m->SetFuncDestroy(destroy.IsNull() ? UnicodeString() : destroy.AsString());
    return m;
  } catch (const Exception& e) {
    const UnicodeString text = u"Ошибка AID = " + IntToStr(AAId) + u"   " + e.Message();
    if (Error) *Error = text;
    HostMessageBox(text, u"Ошибка", hbiError);
    CloseDesignData(m);
    return nullptr;
  }
}

void TMainDM::ExceptionLog(int32_t AId, const UnicodeString& Msg, const UnicodeString& Log) {
  TMemoryStream report;
  WriteAnsiText(report, Log);
  try {
    FClient->Get_Data_Remote(ErrorReportAid, IntToStr(AId), &report);
  } catch (const Exception& e) {
    // A failing log write is swallowed so that the message box below still appears.
    try {
      InLog(LogFileName(),
            u"Отчёт об ошибке KID = " + IntToStr(AId) + u" не отправлен: " + e.Message() + u"\r\n" + Log);
    } catch (const Exception&) {
    }
  }
  HostMessageBox(IsEmptyString(Msg) ? Log : Msg, u"Ошибка KID = " + IntToStr(AId), hbiError);
}

void TMainDM::SetVarsQD(TfsScript* Script) {
  Script->AddClass(TMainFrm::StaticClass(), u"TDesignForm");
  Script->AddObject(u"MainFrm", static_cast<TObject*>(MainFrm));
  // This is the component FClient itself sends with, so a script that changes its properties
  // changes later server requests too.
  Script->AddObject(u"MainHTTPSend", FClient->clHttp);
}

void TMainDM::SetServerFromProject(int32_t IdProject) {
  const Variant row = CDataDM->CDataExecWP(u"SELECT ltext3, lint3 FROM lib WHERE lid = :lid", {IdProject});
  const Variant host = Column(row, 0), port = Column(row, 1);
  // Host and port are taken together as "host:port"; if either is missing or the port is 0, the
  // earlier ServerHost stays.
  if (!host.IsNull() && !port.IsNull() && port.AsInteger() != 0)
    FClient->ServerHost = host.AsString() + u":" + port.AsString();
}

bool TMainDM::RegisterUser(int32_t IdProject, const UnicodeString& Login, bool Is_UniqueUser,
                           const UnicodeString& Passwd) {
  // Returns before a server address is set or a request is sent, and leaves Id_Config, LevelCFG
  // and arLevelCFG as they were.
  if (AcceptAnyLogin()) {
    UserId = 1;
    UserName = Login;
    return true;
  }
  SetServerFromProject(IdProject);
  // One stream serves both ways: it carries the login lines out and holds the answer afterwards.
  TMemoryStream s;
  WriteAnsiText(s, u"IdProject=" + IntToStr(IdProject) + u"\r\nLogin=" + Login + u"\r\nUniqueUser=" +
                       (Is_UniqueUser ? u"1" : u"0") + u"\r\nPassword=" + Passwd + u"\r\n");
  bool ok;
  try {
    ok = FClient->Get_Data_Remote(CDataDM->LoginAid, u"LOGIN", &s);
  } catch (const Exception& e) {
    HostMessageBox(u"Нет связи с сервером приложений: " + e.Message(), u"Ошибка", hbiError);
    return false;
  }
  if (!ok) return false;
  TStringList answer;
  answer.SetText(AnsiToUnicode(ReadAnsiText(s)));
  int32_t user = 0, config = 0, level = 0;
  TryStrToInt(answer.Values(u"UserId"), user);
  // Tested before the first field is assigned, so a refused login leaves the previous user's
  // values in place.
  if (user <= 0) {
    HostMessageBox(u"Вход не выполнен: сервер не принял пользователя " + Login, u"Ошибка", hbiError);
    return false;
  }
  TryStrToInt(answer.Values(u"Id_Config"), config);
  TryStrToInt(answer.Values(u"LevelCFG"), level);
  UserId = user;
  Id_Config = config;
  LevelCFG = level;
  UserName = answer.Values(u"UserName");
  arLevelCFG.clear();
  const UnicodeString levels = answer.Values(u"Levels");
  // Words count from 1, and those that are not numbers are skipped: "3,x,7" gives 3 and 7.
  for (int32_t i = 1; !levels.empty() && i <= WordCount(levels, u','); ++i) {
    int32_t v = 0;
    if (TryStrToInt(ExtractWord(i, levels, u','), v)) arLevelCFG.push_back(v);
  }
  // Without a usable level list the configuration itself becomes the one level, unless it is 0.
  if (arLevelCFG.empty() && config != 0) arLevelCFG.push_back(config);
  return true;
}

Variant TMainDM::ReadLevelsCfg(int32_t Id_Cfg) { return VarArrayOf({Variant(Id_Cfg)}); }

}  // namespace qd4
