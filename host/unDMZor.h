// TdmZor, the form and script runner: a stored script text (cfg's kinfo) is
// split into its sections, its form is made from the form description, its
// code script compiled under the global script, a generated events script
// binds the stored handlers and shows the form; a code script runs with
// Params and Result.  Also what all script forms share (the scripts'
// settings object, the image list, the standard actions), the writer of
// the stored text, and the precompiled modules' writer (Compile_Data) and
// builder (Run_Init_Data).  Main thread only.
//
// Stored script text, a list of lines: a section is the lines strictly
// between the first line equal to its opening tag and the first line equal
// to its closing tag (whole, ignoring case); without the opening tag it
// starts at the first line; without a closing tag after it, it is absent.
//   <type>N</type>   the kind: 0 none (the whole text is code), 1 or 3 a
//                    form script, 2 a code script (GetScriptType)
//   <form>           the form description (text or binary form stream)
//   <events>         "EventName=HandlerName" lines
//   <config>         free lines kept with the form
//   <code>           the code script
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

namespace qd4 {

class TDesignData;
class TDesignForm;
class TfsScript;
class TcxStyleRepository;

class TdmZor : public TDataModule {
  QD4_DECLARE_CLASS(TdmZor, TDataModule)

 public:
  explicit TdmZor(TComponent* AOwner = nullptr);
  ~TdmZor() override;

  // Runs cfg row AId: reads it (MainDM->ReadScript), runs it (RunStrList)
  // and reports an error text to the server and in a box (ExceptionLog).
  // The form left open, or nil.  An exception of a running script reaches
  // the caller.
  TCustomForm* RunForm(TCustomForm* AForm, TComponent* AOwner, Variant& AValue, int32_t AId);
  // RunForm without form and owner; true exactly when it left no error
  // text.  The script's Result comes back in AValue.
  bool RunScript(int32_t AId, Variant& AValue);
  // Runs a script text.  Kinds 1 and 3 run by KConcept (1: a TDesignForm,
  // 200: a TMainFrm, others nothing); kinds 0 and 2 run as code.  Errors come
  // back in ErrorMsg with "\r\nPosition: line:column" when known.
  TCustomForm* RunStrList(TCustomForm* AForm, TComponent* AOwner, int32_t KImage, int32_t KConcept,
                          UnicodeString& ErrorMsg, Variant& AValue, TStrings* ActionsCfg, const TStrings& StrList,
                          int32_t Kid_Form);

  static int32_t GetScriptType(const TStrings& StrList);
  // The section Tag ("code" for <code>...</code>) into Out (cleared first when
  // present); false when it is absent.
  static bool ReadSection(const TStrings& StrList, const UnicodeString& Tag, TStrings& Out);
  // The sections of a form script: the form into FormStream (ANSI text,
  // rewound) and its name, the events, the config (only when ActionsSource is
  // given), the code (the empty code script when absent or empty).
  static void ReadFormScript(const TStrings& StrList, TStream& FormStream, UnicodeString& FormName,
                             TStrings* ActionsSource, TStrings& EventsSource, TStrings& CodeSource);
  // The lines of a form's events script, or false with Error for an events
  // or actions line whose names are not identifiers.  Values of the actions
  // are put into the code as quoted texts, numbers or identifiers only.
  static bool MakeEventsScript(const TStrings& Events, const TStrings* Actions, TStrings& Out, UnicodeString& Error);
  // The actions list of a configuration's <cfg> section for its levels.
  void GetActionsCFG(int32_t Id_Cfg, const TStrings& slCFG, TStrings& slActions);
  static void GetActionsUserCFG(const std::vector<int32_t>& Levels, TStrings& slActions, const TStrings& slCFG);
  // "IniParam", "Screen" and "QDImageList".
  void SetVarsQD(TfsScript* Script);

  // The stored text of a form script and of a code script (ANSI).
  static void WriteFormScript(int32_t TypeScript, TStream& sScript, const TStrings& ActionsSource,
                              const TStrings& EventsSource, const TStrings& CodeSource, TStream& FormStream);
  static void WriteScript(TStream& sScript, const TStrings& CodeSource);

  // A precompiled module from a form script text: the form stream (binary,
  // with a resource header; empty without a form), the intermediate form of
  // the events and code scripts, the release function (the OnDestroy
  // handler).  A compile error is shown in a box "Ошибка компиляции" and
  // gives false.
  bool Compile_Data(const TStrings& slScript, TStream& AForm, TStream& AEvents, TStream& ACode,
                    UnicodeString& FuncDestroy);
  // The same, with the compile error returned instead of shown.
  static bool CompileModule(const TStrings& slScript, TStream& AForm, TStream& AEvents, TStream& ACode,
                            UnicodeString& FuncDestroy, UnicodeString& Error);
  // A module from its three stored streams; its events script has run.
  // DForm is the module in every case (the caller releases it); false after
  // the error (a stored part that does not load, named, or the events
  // script's) was reported, and given in Error.
  bool Run_Init_Data(int32_t AAId, TStream& AForm, TStream& AEvents, TStream& ACode, TDesignData*& DForm,
                     UnicodeString* Error = nullptr);

  TMemIniFile* IniParam = nullptr;  // owned
  TImageList* ImageList = nullptr;  // owned (a component)
  // The styles that script grids share, each a component of the module
  // found by its name (LightGrayStyle, BoldStyle, ... Style9).
  TcxStyleRepository* StyleRepository = nullptr;
  TActionList* ActionList = nullptr;
  TAction* aWindowClose = nullptr;
  bool ErrorOnReadForm = false;
  // The id of the form or module started last (sent with error reports).
  int32_t Execute_Kid_Form = -1;

 private:
  TCustomForm* ExecuteFormScript(TCustomForm* AForm, TComponent* AOwner, int32_t KImage, UnicodeString& ErrorPos,
                                 UnicodeString& ErrorMsg, Variant& AValue, TStrings* ActionsCfg,
                                 const TStrings& EventsSource, const TStrings& CodeSource, TStream& FormStream,
                                 TClass FormClass, int32_t Kid_Form);
  static bool ExecuteScript(const TStrings& CodeSource, Variant& AValue, UnicodeString& ErrorPos,
                            UnicodeString& ErrorMsg);
};

// The empty code script, for an absent or empty code section.
extern const char16_t kEmptyCodeScript[];

}  // namespace qd4
