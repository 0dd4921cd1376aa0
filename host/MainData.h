// TMainDM, the script host module: reads script texts and precompiled
// modules from table cfg, supplies the units that scripts name in "uses",
// runs algorithm requests in-process or on the application server, checks
// the login with the server, and reports failures to it.  It owns the remote
// data client and prepares what every request header carries.  Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/Forms.h"

namespace qd4 {

class TdmQD4Client;
class TDesignData;
class TfsScript;

class TMainDM : public TDataModule {
  QD4_DECLARE_CLASS(TMainDM, TDataModule)

 public:
  static constexpr int32_t ErrorReportAid = 201280;

  // Makes dmQD4Client and sets Client_HID, Client_CID (lib row 1) and the
  // stream key (from the pass phrase of lib row 50).  CDataDM must be open.
  explicit TMainDM(TComponent* AOwner = nullptr);
  ~TMainDM() override;

  // Row Aid of cfg: kconcept, kimage and the text of kinfo (a missing row: 0,
  // 0 and no lines).  A failure is shown in a box "Ошибка" and gives false.
  bool ReadScript(int32_t Aid, int32_t& KConcept, TStrings* slActionsCfg, TStrings& slScript, int32_t& KImage);
  // The text of unit UnitName when it is a positive kid; otherwise UnitText
  // stays as the engine gave it.
  void fsScriptGetUnit(TfsScript* Sender, const UnicodeString& UnitName, UnicodeString& UnitText);
  // Algorithm Aid with a command and a parameter stream: in-process through
  // the module DDForm or the one stored for Aid (Is_Local), else on the
  // server.  True when it ran (the answer is in AStream).
  bool Get_Data_Remote(int32_t Aid, const UnicodeString& ACommand, TDesignData* DDForm, bool Is_Local,
                       TStream* AStream);
  // The precompiled module stored for AAId, loaded and its events bound; nil
  // when there is none, or (after a box or an error report, the reason in
  // Error) when it cannot be loaded.
  TDesignData* InitDesignData(int32_t AAId, UnicodeString* Error = nullptr);
  // Sends Log to the server's error report (algorithm 201280, the id AId as
  // the command) and shows Msg (Log when Msg is empty) in a box "Ошибка KID =
  // " and the id.  A report that cannot be sent is written to the log; the
  // box is shown in every case.
  void ExceptionLog(int32_t AId, const UnicodeString& Msg, const UnicodeString& Log);
  // The class TMainFrm and the objects "MainFrm" and "MainHTTPSend".
  void SetVarsQD(TfsScript* Script);
  // The login, checked by the application server's login algorithm
  // (CDataDM->LoginAid): the project, the user, the unique-user flag and the
  // password go as "name=value" lines; an answer 200 with a positive UserId
  // fills the user's id, configuration, name and levels.  False when the
  // server refuses or cannot be reached (after a box).  With
  // AcceptAnyLogin() every login is taken as user 1.
  bool RegisterUser(int32_t IdProject, const UnicodeString& Login, bool Is_UniqueUser, const UnicodeString& Passwd);
  // The levels of a configuration: the array [Id_Cfg].
  Variant ReadLevelsCfg(int32_t Id_Cfg);
  bool ServerReboot() { return true; }
  void CloseData() {}

  TdmQD4Client* dmQD4Client() const { return FClient; }
  // Sets the remote client's address from the project's lib row (ltext3 and
  // lint3) when both are there.
  void SetServerFromProject(int32_t IdProject);

  int32_t UserId = 0;
  int32_t Id_Config = 0;
  UnicodeString UserName;
  int32_t LevelCFG = 0;
  std::vector<int32_t> arLevelCFG;

 private:
  TdmQD4Client* FClient = nullptr;  // owned (a component of this module)
};

}  // namespace qd4
