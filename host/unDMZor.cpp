/*
 * Turns stored script text into running forms, data modules and plain scripts, and writes such
 * text back. RunForm and RunScript fetch a script through MainDM and hand it to RunStrList, whose
 * type tag picks ExecuteFormScript or ExecuteScript. CompileModule makes the intermediate code of
 * a data module, which Run_Init_Data loads and runs. Forms and modules use two scripts: the code
 * script holds the handlers and the events script, its child, attaches them, so the code is
 * compiled or loaded first. Execute_Kid_Form is shared state, set to the script's id before
 * anything runs.
 */
#include "host/unDMZor.h"

#include <memory>

#include "host/CData.h"
#include "host/DsgnData.h"
#include "host/DsgnForm.h"
#include "host/HostMessageBox.h"
#include "host/MainData.h"
#include "host/qzStrUtils.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/Trim.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Menus.h"
#include "platform/uipack/cxControls.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

// Replaces a missing or empty code section, so that Compile is given a complete program.
const char16_t kEmptyCodeScript[] = u"begin\r\nend.";

namespace {

const char16_t kPosition[] = u"\r\nPosition: ";

// Blanks and control characters off both ends.
bool SameLine(const UnicodeString& a, const char16_t* b) { return AnsiCompareText(a, b) == 0; }

// First index of a line equal to Tag from From on, or -1.
int FindLine(const TStrings& s, const UnicodeString& Tag, int From) {
  // The whole line has to equal the tag, apart from letter case; a tag that shares its line with
  // other text is not found.
  for (int i = From; i < s.Count(); ++i)
    if (SameLine(s.Strings(i), Tag.c_str())) return i;
  return -1;
}

// Only Latin letters, digits and the underscore pass, with no digit in front. Names that pass are
// pasted unquoted into generated script source, so loosening this check lets other text from an
// events or actions line become program code.
bool IsIdentifier(UnicodeStringView s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
  }
  return true;
}

// Identifiers joined by dots (Button1.OnClick).
bool IsDottedName(const UnicodeString& s) {
  // Each part between dots is checked by itself, so an empty part fails: "Button1.OnClick" passes,
  // while "Button1." and "A..B" do not.
  size_t b = 0;
  for (;;) {
    const size_t e = s.find(u'.', b);
    if (!IsIdentifier(UnicodeStringView(s).substr(b, e == UnicodeString::npos ? UnicodeString::npos : e - b)))
      return false;
    if (e == UnicodeString::npos) return true;
    b = e + 1;
  }
}

// Makes a script string literal; a quote inside is doubled, so O'Neil becomes 'O''Neil'.
UnicodeString Quoted(const UnicodeString& v) {
  UnicodeString r = u"'";
  for (char16_t c : v) {
    r += c;
    if (c == u'\'') r += c;
  }
  return r + u"'";
}

// Accepts an optional minus, digits and at most one dot, with at least one digit: "-1.5" passes,
// while "-", "." and "1.2.3" fail.
bool IsNumberLiteral(const UnicodeString& v) {
  size_t i = (!v.empty() && v[0] == u'-') ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < v.size(); ++i) {
    if (v[i] >= u'0' && v[i] <= u'9') digits = true;
    else if (v[i] == u'.' && !dot) dot = true;
    else return false;
  }
  return digits;
}

// "Name=Value" split at the first "=", both trimmed.
void SplitPair(const UnicodeString& line, UnicodeString& name, UnicodeString& value) {
  // Later equal signs stay in the value: "A=B=C" gives "A" and "B=C". A line with no equal sign
  // becomes all name with an empty value, which the event parsers then reject as a bad handler.
  const size_t eq = line.find(u'=');
  name = Trim(line.substr(0, eq));
  value = eq == UnicodeString::npos ? UnicodeString() : Trim(line.substr(eq + 1));
}

void WriteAnsi(TStream& s, const UnicodeString& text) {
  const AnsiString a = UnicodeToAnsi(text);
  if (!a.empty()) s.WriteBuffer(a.data(), static_cast<int64_t>(a.size()));
}

UnicodeString ErrorText(const TfsScript& s) {
  UnicodeString e = s.ErrorMsg();
  if (!e.empty() && !s.ErrorPos().empty()) e += kPosition + s.ErrorPos();
  return e;
}

// The code and events scripts of a module, as the loader and the writer make
// them.
void SetUpModuleScripts(TDesignData& m) {
  // Both scripts are made with the module as their owner. Callers read the stored components into
  // the module before this call, so that AddForm finds them there.
  m.scrCode = new TfsScript(&m);
  m.scrEvents = new TfsScript(&m);
  TfsScript& c = *m.scrCode;
  c.AddRTTI();
  c.SetParent(fsGlobalUnit());
  // As a child of the code script, the events script can resolve the handler names declared in the
  // code.
  m.scrEvents->SetParent(&c);
  c.AddForm(&m);
  c.AddObject(u"Self", &m);
  c.AddObject(u"Form", &m);
  // CompileModule and Run_Init_Data share this set-up, so names the code was compiled against are
  // declared again when its intermediate code is loaded. Keep additions here rather than in one of
  // the two callers.
  c.AddVariable(u"Client_HID", u"string", UnicodeString());
  c.AddVariable(u"Client_CID", u"integer", 0);
  c.AddVariable(u"Client_SID", u"integer", 0);
  // MainDM is tested when a unit is asked for, not when the callback is set; without it the unit
  // text stays as passed in.
  c.OnGetUnit = [](TfsScript* s, const UnicodeString& n, UnicodeString& t) {
    if (MainDM) MainDM->fsScriptGetUnit(s, n, t);
  };
}

// The shared grid styles; colours are the platform's (blue-green-red).
void MakeGridStyles(TdmZor* Owner, TcxStyleRepository*& Repository) {
  Repository = new TcxStyleRepository(Owner);
  Repository->SetName(u"StyleRepository");
  constexpr TColor kNoColor = clNone;
  struct TStyleDef {
    const char16_t* Name;
    TColor Color;      // kNoColor: the style's default
    TColor TextColor;  // kNoColor: the style's default
    TFontStyles Font;  // non-zero: Tahoma in these styles
  };
  static const TStyleDef defs[] = {
      {u"LightGrayStyle", 0xE6E6E6, kNoColor, 0},
      {u"BoldStyle", kNoColor, clWindowText, fsBold},
      {u"BoldItalicStyle", kNoColor, kNoColor, fsBold | fsItalic},
      {u"BoldNavyStyle", kNoColor, clNavy, fsBold},
      {u"CellStyle", clTeal, clWhite, 0},
      {u"ContentStyle1", 0xF2EBE2, kNoColor, 0},
      {u"ContentStyle2", clMoneyGreen, kNoColor, 0},
      {u"ContentStyle3", 0xC0F8F7, kNoColor, 0},
      {u"ErrorStyle", 0xD0DEFD, kNoColor, 0},
      {u"OfficeBlueStyle", 0xE7F3E7, kNoColor, 0},
      {u"OfficeGreenStyle", 0x20D5E8D0, kNoColor, 0},
      {u"HiddenStyle", 0xBAC4C9, clWindowText, 0},
      {u"RedFontStyle", kNoColor, clRed, 0},
      {u"BlueFontStyle", kNoColor, clBlue, 0},
      {u"IncStyle", clYellow, clBlack, 0},
      {u"ContentStyle4", 0x20CCFFFF, kNoColor, 0},
      {u"ContentStyle5", 0xFFFFC1, kNoColor, 0},
      {u"Style1", 0xB3FFB3, kNoColor, 0},
      {u"Style2", 0x20D9E7D0, kNoColor, 0},
      {u"Style3", 0xFFEBD9, kNoColor, 0},
      {u"Style4", 0xCCFFCC, kNoColor, 0},
      {u"Style5", 0x20FFCC99, kNoColor, 0},
      {u"Style6", 0x209F9EF0, kNoColor, 0},
      {u"Style7", 0x20FFFFBF, kNoColor, 0},
      {u"Style8", clSilver, kNoColor, 0},
      {u"Style9", 0x20FFF4EA, kNoColor, 0},
  };
  for (const TStyleDef& d : defs) {
    // The data module owns the style; the repository only groups it.
    auto* st = new TcxStyle(Owner);
    st->SetName(d.Name);
    st->SetStyleRepository(Repository);
    if (d.Color != kNoColor) st->Color = d.Color;
    if (d.TextColor != kNoColor) st->TextColor = d.TextColor;
    if (d.Font) {
      st->Font()->SetName(u"Tahoma");
      st->Font()->SetStyle(d.Font);
    }
  }
}

}  // namespace

QD4_IMPLEMENT_CLASS(TdmZor, TDataModule) {}

TdmZor::TdmZor(TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"dmZor");
  IniParam = new TMemIniFile(UnicodeString());
  ImageList = new TImageList(this);
  ImageList->SetName(u"ImageList");
  MakeGridStyles(this, StyleRepository);
  ActionList = new TActionList(this);
  ActionList->SetName(u"ActionList");
  ActionList->SetImages(ImageList);
  struct TActionDef {
    const char16_t* Name;
    const char16_t* Caption;
    int32_t Image;
  };
  static const TActionDef defs[] = {
      {u"aWindowClose", u"Закрыть", 2},
      {u"aExportViewXLS", u"Экспорт таблицы в Excel", 9},
      {u"aExportViewTXT", u"Экспорт таблицы в текстовый файл", 124},
      {u"aViewCopy", u"Копировать выделенное", 76},
      {u"aCopyCell", u"Копировать значение ячейки", 272},
  };
  for (const TActionDef& d : defs) {
    auto* a = new TAction(this);
    a->SetName(d.Name);
    a->SetCaption(d.Caption);
    a->SetImageIndex(d.Image);
    a->SetActionList(ActionList);
    // The close action is recognised by image number 2. Its row must keep that number and no other
    // row may take it, because the lines after the loop dereference this pointer.
    if (d.Image == 2) aWindowClose = a;
  }
  aWindowClose->SetShortCut(ShortCut(VK_F10, 0));
  aWindowClose->OnExecute = TNotifyEvent(
      [this](TObject*) {
        // The form that holds the control which fired the action.
        TComponent* c = aWindowClose->ActionComponent();
        // A component that is not a control, such as a menu item, casts to null here, and then no
        // form is closed.
        auto* ctl = dynamic_cast<TControl*>(c);
        while (ctl && !dynamic_cast<TCustomForm*>(ctl)) ctl = ctl->Parent();
        if (auto* f = dynamic_cast<TCustomForm*>(ctl)) f->Close();
      },
      this);
}

// IniParam is made without an owner, unlike the lists, and so is deleted by hand.
TdmZor::~TdmZor() { delete IniParam; }

// Returns 2 or 3 for exactly those values and 1 for any other value. The result is 0 when there is
// no type tag or its value cannot be read; RunStrList then takes the whole text as code. The first
// line that starts with the tag decides.
int32_t TdmZor::GetScriptType(const TStrings& StrList) {
  for (int i = 0; i < StrList.Count(); ++i) {
    UnicodeString line = StrList.Strings(i);
    if (AnsiCompareText(line.substr(0, 6), u"<type>") != 0) continue;
    // The tag may be spread over several lines: an opening tag, "3" and a closing tag on three
    // lines are joined without separators before the value is taken.
    for (int j = i + 1; AnsiUpperCase(line).find(u"</TYPE>") == UnicodeString::npos && j < StrList.Count(); ++j)
      line += StrList.Strings(j);
    UnicodeString value;
    if (!GetTagValue(u"type", line, 1, value)) return 0;
    if (value == u"2") return 2;
    if (value == u"3") return 3;
    return 1;
  }
  return 0;
}

// Copies the lines between the opening and closing tag lines. Without a closing line it returns
// false and leaves Out as it was; an empty section returns true with Out cleared, so callers can
// tell the two apart.
bool TdmZor::ReadSection(const TStrings& StrList, const UnicodeString& Tag, TStrings& Out) {
  const int open = FindLine(StrList, u"<" + Tag + u">", 0);
  const int close = FindLine(StrList, u"</" + Tag + u">", open < 0 ? 0 : open + 1);
  if (close < 0) return false;
  Out.Clear();
  for (int i = open + 1; i < close; ++i) Out.Add(StrList.Strings(i));
  return true;
}

// Splits script text into its parts. A list is overwritten only when its section is present, so
// callers pass in empty lists. The form's lines are written to FormStream as ANSI text and the
// stream is rewound for reading. A null ActionsSource skips the config section.
void TdmZor::ReadFormScript(const TStrings& StrList, TStream& FormStream, UnicodeString& FormName,
                            TStrings* ActionsSource, TStrings& EventsSource, TStrings& CodeSource) {
  TStringList form;
  FormName.clear();
  if (ReadSection(StrList, u"form", form)) {
    if (form.Count() > 0) {
      const UnicodeString first = form.Strings(0);
      // The name is what follows the first blank before the colon: "object Form1: TForm1" gives
      // "Form1".
      const UnicodeString head = Trim(first.substr(0, first.find(u':')));
      const size_t blank = head.find(u' ');
      if (blank != UnicodeString::npos) FormName = Trim(head.substr(blank + 1));
    }
    for (int i = 0; i < form.Count(); ++i) WriteAnsi(FormStream, form.Strings(i) + u"\r\n");
  }
  FormStream.SetPosition(0);
  TStringList section;
  if (ReadSection(StrList, u"events", section)) EventsSource.Assign(&section);
  if (ActionsSource && ReadSection(StrList, u"config", section)) ActionsSource->Assign(&section);
  if (ReadSection(StrList, u"code", section)) CodeSource.Assign(&section);
  // Covers both an absent code section and one without lines.
  if (CodeSource.Count() == 0) CodeSource.SetText(kEmptyCodeScript);
}

// Generates the script that brings a form to life, in this order: attach the handlers, apply the
// actions, call OnCreate, show the form if it is modal. A malformed line stops it with Error set
// and Out holding only the part built so far, so Out is usable only on true.
bool TdmZor::MakeEventsScript(const TStrings& Events, const TStrings* Actions, TStrings& Out, UnicodeString& Error) {
  Out.Clear();
  Out.Add(u"begin");
  // Terminated is declared on the code script, which runs first; code that sets it there prevents
  // the handlers from being attached.
  Out.Add(u"if Terminated then Exit;");
  UnicodeString onCreate;
  for (int i = 0; i < Events.Count(); ++i) {
    UnicodeString event, handler;
    SplitPair(Events.Strings(i), event, handler);
    // Blank lines, and lines holding just an equal sign, are skipped rather than reported.
    if (event.empty() && handler.empty()) continue;
    if (!IsDottedName(event) || !IsIdentifier(handler)) {
      Error = u"Неверная строка событий: " + Events.Strings(i);
      return false;
    }
    // The line "Button1.OnClick=BtnClick" becomes "Self.Button1.OnClick:=@BtnClick;".
    Out.Add(u"Self." + event + u":=@" + handler + u";");
    if (onCreate.empty() && AnsiCompareText(event, u"OnCreate") == 0) onCreate = handler;
  }
  if (Actions && Actions->Count() > 0) {
    Out.Add(u"with Form do begin");
    for (int i = 0; i < Actions->Count(); ++i) {
      UnicodeString name, rest;
      SplitPair(Actions->Strings(i), name, rest);
      if (!IsDottedName(name)) {
        Error = u"Неверная строка действий: " + Actions->Strings(i);
        return false;
      }
      // The text after the equal sign has the layout GetActionsUserCFG writes: value, level flag,
      // type. For "btn=1~1~0" the value is "1" and the type 0, which yields "btn.Visible := True;
      // btn.Enabled := True;". The middle flag is not read here.
      const UnicodeString v = ExtractWord(1, rest, u'~');
      int32_t t = 0;
      if (!TryStrToInt(ExtractWord(3, rest, u'~'), t)) t = 0;
      // Type 0 is also the fallback for a type that is missing or not a number. Any value other
      // than "1" hides and disables the control.
      if (t == 0) {
        const UnicodeString b = v == u"1" ? u"True" : u"False";
        Out.Add(name + u".Visible := " + b + u"; " + name + u".Enabled := " + b + u";");
      } else if (t == 1 || t == 2 || t == 7 || t == 8) {
        Out.Add(name + u" := " + Quoted(v) + u";");
      } else if (t == 5) {
        Out.Add(name + u" := StrToDate(" + Quoted(v) + u");");
      } else {
        // For the remaining types a number or a single identifier, such as 12 or True, goes in
        // bare, and anything else as a string literal.
        Out.Add(name + u" := " + (IsNumberLiteral(v) || IsIdentifier(v) ? v : Quoted(v)) + u";");
      }
    }
    Out.Add(u"end;");
  }
  // The form was already created before its handlers were attached, so OnCreate has to be called
  // explicitly. It comes after the actions, so the handler sees their effect and can override it.
  // It may set Terminated, and the second test then keeps the form from being shown.
  if (!onCreate.empty()) {
    Out.Add(onCreate + u"(Application);");
    Out.Add(u"if Terminated then Exit;");
  }
  Out.Add(u"if not Form.HideForm and Form.ModalForm then");
  // ShowModal returns only when the form is closed, so the events script of a modal form is still
  // executing for as long as the form is open.
  Out.Add(u"  Form.ShowModal;");
  Out.Add(u"end.");
  return true;
}

// Runs stored script AId and returns the form if it is still alive. Null means that MainDM is
// absent, that the script could not be read, or that RunStrList returned no form. Error text goes
// to MainDM's exception log, not to the caller.
TCustomForm* TdmZor::RunForm(TCustomForm* AForm, TComponent* AOwner, Variant& AValue, int32_t AId) {
  TStringList script;
  int32_t kconcept = 0, image = 0;
  if (!MainDM || !MainDM->ReadScript(AId, kconcept, nullptr, script, image)) return nullptr;
  TStringList cfg, actions;
  GetActionsCFG(MainDM->Id_Config, cfg, actions);
  UnicodeString error;
  TCustomForm* f = RunStrList(AForm, AOwner, image, kconcept, error, AValue, &actions, script, AId);
  if (!error.empty()) MainDM->ExceptionLog(AId, UnicodeString(), error);
  // ExecuteFormScript gave the form the address of AValue, which belongs to the caller; a form
  // that lives on has to let go of it before this call returns.
  if (auto* d = dynamic_cast<TDesignForm*>(f)) d->ClearParamsRef();
  return f;
}

// Like RunForm, but with no existing form, owner or actions. Success means that the error text
// stayed empty. For plain code, AValue carries the parameters in and the script's Result out.
bool TdmZor::RunScript(int32_t AId, Variant& AValue) {
  TStringList script;
  int32_t kconcept = 0, image = 0;
  if (!MainDM || !MainDM->ReadScript(AId, kconcept, nullptr, script, image)) return false;
  UnicodeString error;
  TCustomForm* f = RunStrList(nullptr, nullptr, image, kconcept, error, AValue, nullptr, script, AId);
  if (auto* d = dynamic_cast<TDesignForm*>(f)) d->ClearParamsRef();
  if (!error.empty()) MainDM->ExceptionLog(AId, UnicodeString(), error);
  return error.empty();
}

// Types 1 and 3 carry a form, type 2 runs just its code section, and type 0 runs the whole text.
// ErrorMsg comes back with the script position appended when one is known.
TCustomForm* TdmZor::RunStrList(TCustomForm* AForm, TComponent* AOwner, int32_t KImage, int32_t KConcept,
                                UnicodeString& ErrorMsg, Variant& AValue, TStrings* ActionsCfg, const TStrings& StrList,
                                int32_t Kid_Form) {
  ErrorMsg.clear();
  UnicodeString pos;
  TCustomForm* result = nullptr;
  const int32_t kind = GetScriptType(StrList);
  if (kind == 1 || kind == 3) {
    TMemoryStream form;
    UnicodeString name;
    TStringList events, code;
    // The text's own config section is skipped by the null argument; the actions applied are those
    // in ActionsCfg.
    ReadFormScript(StrList, form, name, nullptr, events, code);
    TClass cls = KConcept == 1 ? TDesignForm::StaticClass() : KConcept == 200 ? TMainFrm::StaticClass() : nullptr;
    // A concept other than 1 or 200 has no form class: the call returns null with an empty
    // ErrorMsg, even when AForm was given.
    if (!cls) return nullptr;
    result =
        ExecuteFormScript(AForm, AOwner, KImage, pos, ErrorMsg, AValue, ActionsCfg, events, code, form, cls, Kid_Form);
  } else {
    TStringList code;
    if (kind == 2) {
      if (!ReadSection(StrList, u"code", code) || code.Count() == 0) code.SetText(kEmptyCodeScript);
    } else {
      code.Assign(&StrList);
    }
    Execute_Kid_Form = Kid_Form;
    ExecuteScript(code, AValue, pos, ErrorMsg);
  }
  if (!ErrorMsg.empty() && !pos.empty()) ErrorMsg += kPosition + pos;
  return result;
}

// Loads the form, compiles and runs its two scripts, and returns the form if it lives on. After a
// failure, a form made here is deleted and one passed in is returned. When the script sets
// Terminated or the form is modal, the form is deleted even if the caller supplied it, so AForm
// must not be used after a null result.
TCustomForm* TdmZor::ExecuteFormScript(TCustomForm* AForm, TComponent* AOwner, int32_t KImage, UnicodeString& ErrorPos,
                                       UnicodeString& ErrorMsg, Variant& AValue, TStrings* ActionsCfg,
                                       const TStrings& EventsSource, const TStrings& CodeSource, TStream& FormStream,
                                       TClass FormClass, int32_t Kid_Form) {
  ErrorMsg.clear();
  ErrorPos.clear();
  TCustomForm* form = AForm;
  bool made = false;
  if (!form) {
    if (AOwner == &Application()) {
      // Going through the application lets it take the form as its main form, which the title step
      // below tests for.
      form = Application().CreateForm(FormClass);
    } else {
      form = static_cast<TCustomForm*>(FormClass->Create(AOwner));
      // Made as the application makes its forms: a form never "created"
      // would not run its OnDestroy when it is freed.
      form->DoCreate();
    }
    made = true;
  }
  // A form made here that an exception leaves with no owner would be lost.
  struct TGuard {
    TCustomForm*& Form;
    // Switched off wherever this method deletes the form itself or hands it over; left on, the
    // guard would touch a form that is already gone.
    bool Armed;
    ~TGuard() {
      if (Armed && Form && !Form->Owner()) delete Form;
    }
  } guard{form, made};
  auto* design = dynamic_cast<TDesignForm*>(form);
  if (design) {
    design->SetKid_Form(Kid_Form);
    design->SetFormImageIndex(KImage);
  }
  Execute_Kid_Form = Kid_Form;
  if (FormStream.Size() > 0) {
    FormStream.SetPosition(0);
    // The components must be read before AddForm, which makes them known to the code script.
    ReadComponentFromStream(FormStream, form);
    if (Application().MainForm() == form && form->FormStyle() != fsMDIForm) Application().SetTitle(form->Caption());
  }
  if (design) design->SetFormParams(&AValue);

  // Owned by the form rather than by this call, because handlers attached to the form run from
  // these scripts after the method has returned.
  auto* code = new TfsScript(form);
  auto* events = new TfsScript(form);
  if (design) {
    design->scrCode = code;
    design->scrEvents = events;
  }
  code->AddRTTI();
  code->SetParent(fsGlobalUnit());
  code->SetLines(CodeSource);
  code->AddForm(form);
  code->AddObject(u"Self", form);
  code->AddObject(u"Form", form);
  code->OnGetUnit = [](TfsScript* s, const UnicodeString& n, UnicodeString& t) {
    if (MainDM) MainDM->fsScriptGetUnit(s, n, t);
  };
  // Declared on the parent script, so the code and the generated events script see the same
  // variable, and its final value is read back after both have run.
  code->AddVariable(u"Terminated", u"boolean", false);
  events->SetParent(code);

  auto fail = [&](const UnicodeString& msg, const UnicodeString& p) -> TCustomForm* {
    // The texts are copied out first, since deleting the form also frees the scripts they come
    // from.
    ErrorMsg = msg;
    ErrorPos = p;
    guard.Armed = false;
    if (made) {
      delete form;
      return nullptr;
    }
    return AForm;
  };
  // Both scripts are compiled before either is executed, so a syntax error or a bad events line is
  // reported before any script statement has run. The code goes first because the events script
  // refers to its handlers.
  if (!code->Compile()) return fail(code->ErrorMsg(), code->ErrorPos());
  TStringList lines;
  UnicodeString error;
  if (!MakeEventsScript(EventsSource, ActionsCfg, lines, error)) return fail(error, UnicodeString());
  events->SetLines(lines);
  if (!events->Compile()) return fail(events->ErrorMsg(), events->ErrorPos());
  code->Execute();
  events->Execute();
  if (!events->ErrorMsg().empty()) return fail(events->ErrorMsg(), events->ErrorPos());
  guard.Armed = false;
  const bool terminated = code->GetVariables(u"Terminated").AsBoolean();
  // A modal form has already been shown and closed inside the events script, so nothing is left to
  // hand back.
  if (terminated || (design && design->ModalForm())) {
    delete form;
    return nullptr;
  }
  return form;
}

// AValue goes in as Params and is replaced by Result: with AValue 4, the code "Result := Params +
// 1" leaves 5, and code that never sets Result leaves Null. A compile error returns false and
// keeps AValue. True says that the program compiled and was started, not how its run ended.
bool TdmZor::ExecuteScript(const TStrings& CodeSource, Variant& AValue, UnicodeString& ErrorPos,
                           UnicodeString& ErrorMsg) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->SetParent(fsGlobalUnit());
  s->OnGetUnit = [](TfsScript* sender, const UnicodeString& n, UnicodeString& t) {
    if (MainDM) MainDM->fsScriptGetUnit(sender, n, t);
  };
  s->AddVariable(u"Params", u"variant", AValue);
  s->AddVariable(u"Result", u"variant", Null());
  s->SetLines(CodeSource);
  if (!s->Compile()) {
    ErrorMsg = s->ErrorMsg();
    ErrorPos = s->ErrorPos();
    return false;
  }
  s->Execute();
  TfsCustomVariable* r = s->Find(u"Result");
  AValue = r ? s->GetVariables(u"Result") : Null();
  return true;
}

// The current configuration is resolved through its whole chain of levels, any other through its
// own id alone.
void TdmZor::GetActionsCFG(int32_t Id_Cfg, const TStrings& slCFG, TStrings& slActions) {
  std::vector<int32_t> levels;
  if (MainDM && Id_Cfg == MainDM->Id_Config) {
    levels = MainDM->arLevelCFG;
  } else {
    levels.push_back(Id_Cfg);
  }
  GetActionsUserCFG(levels, slActions, slCFG);
}

// Each cfg line holds name, level, value and type, separated by "~". The order of Levels is the
// priority, the first being the strongest. With Levels {5, 2}, the lines "btn~2~0~0" and
// "btn~5~1~0" give the single entry "btn=1~1~0".
void TdmZor::GetActionsUserCFG(const std::vector<int32_t>& Levels, TStrings& slActions, const TStrings& slCFG) {
  slActions.Clear();
  TStringList lines;
  if (!ReadSection(slCFG, u"cfg", lines)) return;
  struct TEntry {
    UnicodeString Name, Value;
    size_t Rank;
    int32_t Type;
  };
  std::vector<TEntry> entries;
  for (int i = 0; i < lines.Count(); ++i) {
    const UnicodeString line = lines.Strings(i);
    const UnicodeString name = ExtractWord(1, line, u'~');
    int32_t level = 0, type = 0;
    if (!TryStrToInt(ExtractWord(2, line, u'~'), level)) level = 0;
    if (!TryStrToInt(ExtractWord(4, line, u'~'), type)) type = 0;
    size_t rank = 0;
    while (rank < Levels.size() && Levels[rank] != level) ++rank;
    // A line for a level outside the chain is ignored.
    if (rank == Levels.size()) continue;
    TEntry* found = nullptr;
    for (TEntry& e : entries)
      if (AnsiCompareText(e.Name, name) == 0) found = &e;
    if (!found) {
      // Entries keep the order in which their names first appear, whichever level wins later.
      entries.push_back({name, ExtractWord(3, line, u'~'), rank, type});
    } else if (rank < found->Rank) {
      // A stronger level replaces the value and the rank, while the type stays that of the first
      // line accepted for the name. At equal rank the earlier line stays.
      found->Value = ExtractWord(3, line, u'~');
      found->Rank = rank;
    }
  }
  // The flag after the value is 1 when it came from the first level of the chain and 0 when a
  // later level supplied it.
  for (const TEntry& e : entries)
    slActions.Add(e.Name + u"=" + e.Value + u"~" + (e.Rank == 0 ? u"1" : u"0") + u"~" + IntToStr(e.Type));
}

// IniParam and the image list go away with this data module, so a script given them must not use
// them after that.
void TdmZor::SetVarsQD(TfsScript* Script) {
  Script->AddObject(u"IniParam", IniParam);
  Script->AddObject(u"Screen", &Screen());
  Script->AddObject(u"QDImageList", ImageList);
}

// Writes the layout ReadFormScript reads back. Section tags need lines of their own because
// FindLine compares whole lines. FormStream is copied byte for byte, so it must hold ANSI form
// text that ends in a line break; otherwise the closing form tag would join its last line and not
// be found.
void TdmZor::WriteFormScript(int32_t TypeScript, TStream& sScript, const TStrings& ActionsSource,
                             const TStrings& EventsSource, const TStrings& CodeSource, TStream& FormStream) {
  WriteAnsi(sScript, u"<type>" + IntToStr(TypeScript) + u"</type>\r\n<form>\r\n");
  FormStream.SetPosition(0);
  sScript.CopyFrom(FormStream, FormStream.Size());
  WriteAnsi(sScript, u"</form>\r\n<events>\r\n" + EventsSource.Text() + u"</events>\r\n<config>\r\n" +
                         ActionsSource.Text() + u"</config>\r\n<code>\r\n" + CodeSource.Text() + u"\r\n</code>\r\n");
}

// The form-less counterpart: type 2 makes RunStrList execute the code section by itself.
void TdmZor::WriteScript(TStream& sScript, const TStrings& CodeSource) {
  WriteAnsi(sScript, u"<type>2</type>\r\n<code>\r\n" + CodeSource.Text() + u"\r\n</code>\r\n");
}

// CompileModule with the error shown in a message box instead of returned.
bool TdmZor::Compile_Data(const TStrings& slScript, TStream& AForm, TStream& AEvents, TStream& ACode,
                          UnicodeString& FuncDestroy) {
  UnicodeString error;
  if (CompileModule(slScript, AForm, AEvents, ACode, FuncDestroy, error)) return true;
  HostMessageBox(error, u"Ошибка компиляции", hbiError);
  return false;
}

// Compiles a data module's text into the form stream and the intermediate code of its two scripts.
// AForm is written before the scripts are compiled, so it may be filled although the result is
// false; use the output streams only on true.
bool TdmZor::CompileModule(const TStrings& slScript, TStream& AForm, TStream& AEvents, TStream& ACode,
                           UnicodeString& FuncDestroy, UnicodeString& Error) {
  FuncDestroy.clear();
  TMemoryStream formText;
  UnicodeString name;
  TStringList events, code;
  ReadFormScript(slScript, formText, name, nullptr, events, code);
  // A temporary module that gives the compiler the real components to resolve names against; it is
  // destroyed on return.
  TDesignData module(nullptr);
  if (formText.Size() > 0) {
    formText.SetPosition(0);
    ReadComponentFromStream(formText, &module);
    WriteComponentToStream(AForm, &module, false);
    AForm.SetPosition(0);
  }
  SetUpModuleScripts(module);
  module.scrCode->SetLines(code);
  if (!module.scrCode->Compile()) {
    Error = module.scrCode->ErrorMsg() + u" " + module.scrCode->ErrorPos();
    return false;
  }
  // Unlike a form's events script, this one has no actions, no ShowModal and no Terminated test;
  // SetUpModuleScripts does not declare that variable.
  TStringList lines;
  lines.Add(u"begin");
  UnicodeString onCreate;
  for (int i = 0; i < events.Count(); ++i) {
    UnicodeString event, handler;
    SplitPair(events.Strings(i), event, handler);
    if (event.empty() && handler.empty()) continue;
    if (!IsDottedName(event) || !IsIdentifier(handler)) {
      Error = u"Неверная строка событий: " + events.Strings(i);
      return false;
    }
    if (AnsiCompareText(event, u"OnDestroy") == 0) {
      // The OnDestroy handler is not attached; its name is returned for the caller to use. If
      // several lines name it, the last one counts.
      FuncDestroy = handler;
      continue;
    }
    lines.Add(u"Self." + event + u":=@" + handler + u";");
    if (onCreate.empty() && AnsiCompareText(event, u"OnCreate") == 0) onCreate = handler;
  }
  if (!onCreate.empty()) lines.Add(onCreate + u"(Application);");
  lines.Add(u"end.");
  module.scrEvents->SetLines(lines);
  if (!module.scrEvents->Compile()) {
    Error = module.scrEvents->ErrorMsg() + u" " + module.scrEvents->ErrorPos();
    return false;
  }
  if (!module.scrCode->GetILCode(ACode) || !module.scrEvents->GetILCode(AEvents)) {
    Error = module.scrCode->ErrorMsg().empty() ? module.scrEvents->ErrorMsg() : module.scrCode->ErrorMsg();
    return false;
  }
  ACode.SetPosition(0);
  AEvents.SetPosition(0);
  return true;
}

// Builds a live module from the streams CompileModule filled. DForm is assigned before anything
// can fail and has no owner, so the caller must free it after a false result too.
bool TdmZor::Run_Init_Data(int32_t AAId, TStream& AForm, TStream& AEvents, TStream& ACode, TDesignData*& DForm,
                           UnicodeString* Error) {
  DForm = new TDesignData(nullptr);
  DForm->SetKid_Form(AAId);
  Execute_Kid_Form = AAId;
  if (AForm.Size() > 0) {
    AForm.SetPosition(0);
    ReadComponentFromStream(AForm, DForm);
  }
  SetUpModuleScripts(*DForm);
  ACode.SetPosition(0);
  // The code is loaded before the events script that refers to it, and both only after the
  // components have been read and the scripts set up.
  const bool codeLoaded = DForm->scrCode->SetILCode(ACode);
  AEvents.SetPosition(0);
  const bool eventsLoaded = DForm->scrEvents->SetILCode(AEvents);
  UnicodeString text;
  // A stored form that does not load names the module and its part.
  auto notLoaded = [&](const char16_t* part, const TfsScript& script) {
    const UnicodeString why = ErrorText(script);
    return u"Не загружен " + UnicodeString(part) + u" модуля AID = " + IntToStr(AAId) +
           (why.empty() ? UnicodeString() : u": " + why);
  };
  if (!codeLoaded) {
    text = notLoaded(u"код (kcode)", *DForm->scrCode);
  } else if (!eventsLoaded) {
    text = notLoaded(u"код событий (kevents)", *DForm->scrEvents);
  } else {
    DForm->scrEvents->Execute();
    text = ErrorText(*DForm->scrEvents);
  }
  if (text.empty()) return true;
  if (Error) *Error = text;
  // The failure is logged whether or not the caller asked for the text through Error.
  if (MainDM) MainDM->ExceptionLog(AAId, UnicodeString(), text);
  return false;
}

}  // namespace qd4
