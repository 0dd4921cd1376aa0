/*
 * Connects script declarations with the host's own functions. Each handler takes its arguments by
 * position from the call helper, reorders or converts them for the host function, and writes "var"
 * parameters back by the same positions. Handlers that use the host's modules directly call
 * NeedHost first, and those for the window tabs go through NeedMainFrm, so a script gets an
 * exception instead of a null pointer access. The tables kFunctions and kDescriptions run in
 * parallel, and the constructor walks both to register the functions in order.
 */
#include "scriptlib/host/QD4_RTTI.h"

#include <iterator>
#include <span>
#include <vector>

#include "host/CData.h"
#include "host/DsgnData.h"
#include "host/DsgnForm.h"
#include "host/LekUtil.h"
#include "host/MainData.h"
#include "host/qzStrUtils.h"
#include "host/unClient.h"
#include "host/unDMZor.h"
#include "host/unServer.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Trim.h"
#include "platform/rtl/VarArray.h"
#include "platform/ui/Forms.h"
#include "platform/uipack/cxMisc.h"
#include "scriptlib/host/qzDBUtil.h"
#include "scriptlib/host/qzSnapshot.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using TCall = TfsMethodHelper&;
constexpr const char16_t* cQD4 = u"QD4";

// Must come before a handler dereferences CDataDM, MainDM or dmZor; one of them missing is enough
// to raise.
void NeedHost() {
  if (!CDataDM || !MainDM || !dmZor) throw EInvalidOperation(u"The application host is not running");
}

// A script array (or one value) as the values of a list.
std::vector<Variant> Values(const Variant& v) {
  // An array is read over its own bounds, so one running from 3 to 5 gives three items. A single
  // value becomes a list of one, while Null and Empty give an empty list.
  std::vector<Variant> r;
  if (const TVarArray* a = v.Array()) {
    for (int32_t i = a->LowBound(1); i <= a->HighBound(1); ++i) {
      const int32_t idx[] = {i};
      r.push_back(a->Get(idx));
    }
  } else if (!v.IsNull() && !v.IsEmpty()) {
    r.push_back(v);
  }
  return r;
}

// The window is looked up anew at each call, so a script that runs before it opens gets an
// exception rather than a null reference.
TMainFrm& NeedMainFrm() {
  if (!MainFrm) throw EInvalidOperation(u"The main window is not open");
  return *MainFrm;
}

Variant FormValue(TCustomForm* f) { return fsObjectToValue(f); }

Variant CDataExecWP(TCall c) {
  NeedHost();
  return CDataDM->CDataExecWP(fsStr(c, 0), Values(c.VParam(1)));
}

// The dataset helpers check MainDM themselves where they call the server.
// Value lists pass as the script gave them: a variant array or Null.
Variant Init_Data_CDSCall(TCall c) {
  Init_Data_CDS(fsArg<TClientDataSet>(c, 0), fsStr(c, 1));
  return Variant(0);
}

Variant Add_Data_CDSCall(TCall c) {
  Add_Data_CDS(fsArg<TClientDataSet>(c, 0), c.VParam(1));
  return Variant(0);
}

Variant Read_Blob_CDSCall(TCall c) {
  Read_Blob_CDS(fsStr(c, 0), fsArg<TClientDataSet>(c, 1), fsArg<TClientDataSet>(c, 2));
  return Variant(0);
}

Variant Save_Blob_CDSCall(TCall c) {
  Save_Blob_CDS(fsStr(c, 0), fsArg<TClientDataSet>(c, 1), fsArg<TClientDataSet>(c, 2));
  return Variant(0);
}

Variant Get_Data_WPCall(TCall c) {
  // The numbers follow the script declaration, where fields, values, local flag and design data
  // stand at 3, 4, 5 and 6. The host function takes these four in the opposite order, so a change
  // to the declaration must be carried over here by hand.
  return Get_Data_WP(fsInt(c, 0), fsStr(c, 1), fsArg<TClientDataSet>(c, 2), fsArg<TDesignData>(c, 6), fsBool(c, 5),
                     c.VParam(4), fsStr(c, 3));
}

Variant Refr_Data_WPCall(TCall c) {
  // RData stands at 3 in the declaration and goes last to the host, so the four arguments after it
  // are each one place further on than in Get_Data_WPCall.
  return Refr_Data_WP(fsInt(c, 0), fsStr(c, 1), fsArg<TClientDataSet>(c, 2), fsArg<TDesignData>(c, 7), fsBool(c, 6),
                      c.VParam(5), fsStr(c, 4), fsArg<TDataSet>(c, 3));
}

Variant Send_Data_CDSCall(TCall c) {
  return Send_Data_CDS(fsInt(c, 0), fsStr(c, 1), fsArg<TClientDataSet>(c, 2), fsArg<TDesignData>(c, 4), fsBool(c, 3));
}

Variant Get_Data_CDSCall(TCall c) {
  return Get_Data_CDS(fsInt(c, 0), fsStr(c, 1), fsArg<TClientDataSet>(c, 2), fsArg<TDesignData>(c, 4), fsBool(c, 3));
}

Variant MDITabSetAddTab(TCall c) {
  // The host takes the image before the hint, the script declares the hint (2) before the image
  // (3).
  NeedMainFrm().MDITabSetAddTab(fsArg<TForm>(c, 0), fsStr(c, 1), fsInt(c, 3), fsStr(c, 2));
  return Variant(0);
}

// Image -1 falls back to the form's own image, as a new tab does.
Variant MDITabSetTabCaption(TCall c) {
  TForm* form = fsArg<TForm>(c, 0);
  TcxTabSheet* tab = NeedMainFrm().GetTabForForm(form);
  // A form that has no tab is passed over without an error.
  if (!tab) return Variant(0);
  tab->SetCaption(fsStr(c, 1));
  tab->SetHint(fsStr(c, 2));
  int32_t image = fsInt(c, 3);
  if (image == -1) {
    // The cast gives null for a form of another class and for a null form, and the image then
    // stays -1.
    auto* df = dynamic_cast<TDesignForm*>(form);
    image = df ? df->FormImageIndex() : -1;
  }
  tab->ImageIndex = image;
  return Variant(0);
}

Variant GetTabForForm(TCall c) { return fsObjectToValue(NeedMainFrm().GetTabForForm(fsArg<TForm>(c, 0))); }

Variant Close_DataCall(TCall c) {
  Close_Data(fsArgRef<TDataModule>(c, 0));
  return Variant(0);
}

Variant InitDesignData(TCall c) {
  NeedHost();
  return fsObjectToValue(MainDM->InitDesignData(fsInt(c, 0)));
}

Variant CloseDesignDataCall(TCall c) {
  CloseDesignData(fsArg<TDesignData>(c, 0));
  return Variant(0);
}

Variant GetGlobalVar(TCall c) {
  // Spaces and letter case do not count, so " client_id " finds CLIENT_ID. An unknown name answers
  // 0 and raises nothing, and SERVERHOST without MainDM answers the empty text.
  const UnicodeString name = AnsiUpperCase(Trim(fsStr(c, 0)));
  if (name == u"CLIENT_ID") return Variant(Client_CID);
  if (name == u"SESSION_ID") return Variant(Client_SID);
  if (name == u"SERVERHOST") return MainDM ? Variant(MainDM->dmQD4Client()->ServerHost) : Variant(UnicodeString());
  return Variant(0);
}

Variant SetGlobalVar(TCall c) {
  const UnicodeString name = AnsiUpperCase(Trim(fsStr(c, 0)));
  const Variant& v = c.VParam(1);
  // These are the host's own globals, so a new id also applies to later calls that use them, such
  // as Get_Data below. An unknown name, or SERVERHOST without MainDM, changes nothing.
  if (name == u"CLIENT_ID") Client_CID = VarToIntDef(v);
  else if (name == u"SESSION_ID") Client_SID = VarToIntDef(v);
  else if (name == u"SERVERHOST" && MainDM) MainDM->dmQD4Client()->ServerHost = VarToStr(v);
  return Variant(0);
}

Variant Get_Data_Remote(TCall c) {
  NeedHost();
  return MainDM->Get_Data_Remote(fsInt(c, 0), fsStr(c, 1), fsArg<TDesignData>(c, 4), fsBool(c, 3),
                                 fsArg<TStream>(c, 2));
}

Variant Get_Data(TCall c) {
  NeedHost();
  UnicodeString error;
  // Eight arguments select the host's function and not this handler of the same name. The script
  // gives just the id, the command and the stream; the client and session ids come from the
  // globals.
  return Get_Data(Client_HID, Client_CID, Client_SID, nullptr, error, fsArg<TStream>(c, 2), fsStr(c, 1), fsInt(c, 0));
}

Variant RunForm(TCall c) {
  NeedHost();
  // AValue is a "var" parameter: the host works on this local Variant, and SetVParam hands it back
  // after the call. If RunForm raises, that step is skipped.
  Variant v = c.VParam(2);
  TCustomForm* f = dmZor->RunForm(nullptr, fsArg<TComponent>(c, 0), v, fsInt(c, 1));
  c.SetVParam(2, v);
  return FormValue(f);
}

Variant RunScript(TCall c) {
  NeedHost();
  Variant v = c.VParam(1);
  // The result is held in ok because the value has to be written back before the handler returns.
  const bool ok = dmZor->RunScript(fsInt(c, 0), v);
  c.SetVParam(1, v);
  return ok;
}

Variant RunStrList(TCall c) {
  NeedHost();
  Variant v = c.VParam(2);
  UnicodeString error;
  // Position 4 is KConcept and position 1 the string list. The value and the error text go back to
  // positions 2 and 3 whatever form is returned, so the script can read the error text after a
  // failure.
  TCustomForm* f = dmZor->RunStrList(nullptr, fsArg<TComponent>(c, 0), -1, fsInt(c, 4), error, v, nullptr,
                                     fsArgRef<TStringList>(c, 1), 0);
  c.SetVParam(2, v);
  c.SetVParam(3, error);
  return FormValue(f);
}

Variant RoundPrice(TCall c) {
  const double value = fsFloat(c, 0);
  const int32_t digits = fsInt(c, 1);
  const double r = RoundCommon(value, digits);
  // Keeps a positive price from becoming zero: if 0.001 with 2 digits rounds to 0, the answer is
  // the step 0.01. Zero and negative values keep their rounded result.
  if (r != 0 || value <= 0) return r;
  double step = 1;
  // At most one of the two loops runs: digits 2 gives 0.01, digits -2 gives 100, and digits 0
  // leaves the step at 1.
  for (int32_t i = 0; i < digits; ++i) step /= 10;
  for (int32_t i = 0; i > digits; --i) step *= 10;
  return step;
}

Currency ToCurrency(double v) {
  // Rounds to a whole number of scaled units before the cast, because the cast alone cuts the
  // fraction off: a product of 12.9999 would become 12 instead of 13.
  return Currency::FromScaled(static_cast<int64_t>(RoundCommon(v * Currency::CurrencyScale, 0)));
}

Variant MoneyToSamplCall(TCall c) { return MoneyToSampl(ToCurrency(fsFloat(c, 0))); }
Variant NumberToSamplCall(TCall c) { return NumberToSampl(ToCurrency(fsFloat(c, 0))); }

Variant ReadLexemCall(TCall c) {
  ReadLexem(fsArgRef<TStrings>(c, 0));
  return Variant(0);
}

Variant GetActionsCFG(TCall c) {
  NeedHost();
  dmZor->GetActionsCFG(fsInt(c, 0), fsArgRef<TStringList>(c, 1), fsArgRef<TStringList>(c, 2));
  return Variant(0);
}

// A window handle as the system takes it: the low 32 bits.
Variant TakeSnapshotCall(TCall c) {
  TakeSnapshot(static_cast<uint32_t>(fsInt64(c, 0)), fsArgRef<TStream>(c, 1));
  return Variant(0);
}

// In registration order; a null description shows the function's name.
const TfsMethodEntry kFunctions[] = {
    {u"function CDataExecWP(s: string; const ParamValues: array of Variant): Variant", CDataExecWP, cQD4},
    {u"procedure Init_Data_CDS(ACDS: TClientDataSet; AFields: string)", Init_Data_CDSCall, cQD4},
    {u"procedure Add_Data_CDS(ACDS: TClientDataSet; const AValue: array of variant)", Add_Data_CDSCall, cQD4},
    {u"procedure Read_Blob_CDS(BlobName: string; BCDS, ACDS: TClientDataSet)", Read_Blob_CDSCall, cQD4},
    {u"procedure Save_Blob_CDS(BlobName: string; BCDS, ACDS: TClientDataSet)", Save_Blob_CDSCall, cQD4},
    {u"function Close_Data(ADM: TDataModule)", Close_DataCall, cQD4},
    {u"function InitDesignData(AAId: integer): TDesignData", InitDesignData, cQD4},
    {u"procedure CloseDesignData(DDForm: TDesignData)", CloseDesignDataCall, cQD4},
    {u"function GetGlobalVar(VarName: String): Variant", GetGlobalVar, cQD4},
    {u"function SetGlobalVar(VarName: String; AValue: Variant)", SetGlobalVar, cQD4},
    {u"function Get_Data_WP(Aid: integer; ACommand: string; ACDS: TClientDataSet; AFields: string; const AValue: "
     u"array of variant; Is_Local: boolean = False; DDForm: TDesignData = nil): boolean",
     Get_Data_WPCall, cQD4},
    {u"function Refr_Data_WP(Aid: integer; ACommand: string; ACDS: TClientDataSet; RData: TDataSet; AFields: "
     u"string; const AValue: array of variant; Is_Local: boolean = False; DDForm: TDesignData = nil): boolean",
     Refr_Data_WPCall, cQD4},
    {u"function Get_Data_Remote(AId: Integer; ACommand: string; AStream: TStream; Is_Local: boolean = False; "
     u"DDForm: TDesignData = nil): boolean",
     Get_Data_Remote, cQD4},
    {u"function Send_Data_CDS(Aid: integer; ACommand: string; ACDS: TClientDataSet; Is_Local: boolean = False; "
     u"DDForm: TDesignData = nil): boolean",
     Send_Data_CDSCall, cQD4},
    {u"function Get_Data_CDS(Aid: integer; ACommand: string; ACDS: TClientDataSet; Is_Local: boolean = False; "
     u"DDForm: TDesignData = nil): boolean",
     Get_Data_CDSCall, cQD4},
    {u"function Get_Data(AId: Integer; ACommand: string; AStream: TStream): boolean", Get_Data, cQD4},
    {u"function RunForm(AOwner: TComponent; AId: Integer; var AValue: Variant): TDesignForm", RunForm, cQD4},
    {u"function RunScript(AId: Integer, var AValue: Variant): boolean", RunScript, cQD4},
    {u"function RunStrList(AOwner: TComponent; StrList: TStringList; var AValue: Variant; var ErrorMsg: string; "
     u"KConcept: integer = 1): TDesignForm",
     RunStrList, cQD4},
    {u"function RoundPrice(AValue: double; ADigit: integer): double", RoundPrice, cQD4},
    {u"function MoneyToSampl(Summa: double): string", MoneyToSamplCall, cQD4},
    {u"function NumberToSampl(Summa: double): string", NumberToSamplCall, cQD4},
    {u"procedure MDITabSetAddTab(AForm: TForm; ACaption: string = ''; AHint: string = ''; AImageIndex: integer = "
     u"-1)",
     MDITabSetAddTab, cQD4},
    {u"procedure MDITabSetTabCaption(AForm: TForm; ACaption: string; AHint: string = ''; AImageIndex: integer = -1)",
     MDITabSetTabCaption, cQD4},
    {u"function GetTabForForm(AForm: TForm): TcxTabSheet", GetTabForForm, cQD4},
    {u"procedure ReadLexem(LexemList: TStrings)", ReadLexemCall, cQD4},
    {u"procedure GetActionsCFG(Id_Cfg: Integer; slCFG, slActions: TStringList)", GetActionsCFG, cQD4},
    {u"procedure TakeSnapshot(hWin: Integer; aStream: TStream)", TakeSnapshotCall, cQD4},
};

// Matched to kFunctions by position alone. A function added or moved there needs its text or
// nullptr added or moved here at the same index.
const char16_t* const kDescriptions[] = {
    u"Выполнить SQL запрос к клиентской БД",
    nullptr,
    nullptr,
    u"Читает из блоб поля в CDS",
    u"Записывает из CDS в блоб поле",
    u"Закрывает все DataSetы",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    u"Запрос данных в удаленную БД",
    u"Обновление записи в RCDS",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    u"Добавить в приложение MDIChild окно",
    u"Устанавливает новое наименование для формы в списке форм",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
// Compares the lengths only: a forgotten entry stops the build, but two swapped entries compile
// and show each text at the wrong function.
static_assert(std::size(kFunctions) == std::size(kDescriptions));

}  // namespace

// Runs without a description go in as deferred tables, parsed when first used.
TQD4RTTIFunctions::TQD4RTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  const std::span<const TfsMethodEntry> all(kFunctions);
  // Keeps the order of the table while mixing both ways of registering: entry 0 has a description
  // and goes in alone, 1 and 2 go in as one run, 3 to 5 singly, then 6 to 9 as a run.
  for (size_t i = 0; i < all.size();) {
    if (kDescriptions[i]) {
      AScript->AddMethod(all[i].Syntax, all[i].Handler, all[i].Category, kDescriptions[i]);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < all.size() && !kDescriptions[j]) ++j;
    // Entry i has no description, so j is at least i + 1; the run is never empty and the loop
    // moves forward.
    AScript->AddMethods(all.subspan(i, j - i));
    i = j;
  }
}

}  // namespace qd4
