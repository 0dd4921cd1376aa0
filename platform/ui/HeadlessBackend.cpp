/*
 * Runs the user interface without a display, with scripted JSON lines in place of the user.
 * AddAnswers sorts the lines into two queues: message boxes and dialogs draw on the answers, and
 * WaitInput takes one action per call and sends it through RunAction to the User functions.
 * Questions, actions, modal results and popups are logged to a numbered transcript. A question
 * without a usable answer gets a fallback reply, and in strict mode also goes to Fail. Repaints
 * are collected until input is awaited, the clipboard lives in memory, and timers tick when
 * AdvanceClock moves the simulated clock.
 */
#include "platform/ui/HeadlessBackend.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/classes/TypeNames.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Paths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StandardViews.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/UserInput.h"

namespace qd4 {

namespace {

struct TButtonName {
  TModalResult Result;
  const char16_t* Name;
};

// Read in both directions, by ButtonName for the transcript and by ParseButton for answers, so a
// name logged here can be used as an answer as it stands.
const TButtonName kButtons[] = {{mrOk, u"OK"},
                                {mrCancel, u"Cancel"},
                                {mrAbort, u"Abort"},
                                {mrRetry, u"Retry"},
                                {mrIgnore, u"Ignore"},
                                {mrYes, u"Yes"},
                                {mrNo, u"No"},
                                {mrClose, u"Close"},
                                {mrHelp, u"Help"},
                                {mrTryAgain, u"TryAgain"},
                                {mrContinue, u"Continue"},
                                {mrAll, u"All"},
                                {mrNoToAll, u"NoToAll"},
                                {mrYesToAll, u"YesToAll"}};

UnicodeString ButtonName(TModalResult r) {
  for (const TButtonName& b : kButtons)
    if (b.Result == r) return b.Name;
  // A result outside the table is written as its number, which ParseButton also accepts.
  return r == mrNone ? UnicodeString(u"None") : IntToStr(r);
}

// A button or modal result as an answer gives it: "Yes", "mrYes", "&Yes", 6.
TModalResult ParseButton(const TJsonValue& v) {
  // A number is taken without checking it against the table; the caller decides whether it fits
  // the question.
  if (v.IsInteger()) return TModalResult(v.AsInt());
  if (v.Kind() == TJsonValue::jBool) return v.AsBool() ? mrOk : mrCancel;
  // -1 stands for no button at all and is what the callers test for.
  if (!v.IsString()) return -1;
  UnicodeString s;
  // Drops accelerator marks and spaces, so "&Yes to All" becomes "YestoAll" and matches YesToAll
  // without regard to case.
  for (char16_t c : v.AsString())
    if (c != u'&' && c != u' ') s += c;
  // The prefix goes only when something follows it, so "mrYes" is read as "Yes".
  if (s.size() > 2 && SameText(s.substr(0, 2), u"mr")) s = s.substr(2);
  for (const TButtonName& b : kButtons)
    if (SameText(b.Name, s)) return b.Result;
  return -1;
}

// These names are also what the "kind" of an answer is compared with, so renaming one stops
// existing answer files from matching.
UnicodeString DialogKindName(TDialogKind k) {
  switch (k) {
    case dkOpen: return u"OpenDialog";
    case dkSave: return u"SaveDialog";
    case dkOpenPicture: return u"OpenPictureDialog";
    case dkSavePicture: return u"SavePictureDialog";
    case dkColor: return u"ColorDialog";
    case dkFont: return u"FontDialog";
    case dkPrint: return u"PrintDialog";
    case dkPrinterSetup: return u"PrinterSetupDialog";
    case dkSelectDirectory: return u"SelectDirectory";
    default: return u"InputQuery";
  }
}

TJsonValue StyleNames(uint32_t style) {
  TJsonValue a = TJsonValue::Array();
  for (const UnicodeString& n : SetToNames(u"TFontStyles", style)) a.Push(n);
  return a;
}

// Must give names that TryGetEnumValue knows for TPrintRange, because ReadPrintAnswer uses this
// result as its default and looks it up again.
const char16_t* RangeName(TPrintRange r) {
  return r == prSelection ? u"prSelection" : r == prPageNums ? u"prPageNums" : u"prAllPages";
}

UnicodeString NameOf(const TComponent* c) { return c ? c->Name() : UnicodeString(); }

[[noreturn]] void Bad(const UnicodeString& what) { throw EUserInput(what); }

// The default is for a missing field only; a field of the wrong type raises, so a mistyped script
// shows up as an error and not as a silent default.
int32_t IntField(const TJsonValue& o, const char16_t* key, int32_t def) {
  const TJsonValue* v = o.Find(key);
  if (!v) return def;
  if (!v->IsNumber()) Bad(UnicodeString(u"\"") + key + u"\" must be a number");
  return int32_t(v->AsInt());
}

UnicodeString StrField(const TJsonValue& o, const char16_t* key, const UnicodeString& def = {}) {
  const TJsonValue* v = o.Find(key);
  if (!v) return def;
  if (!v->IsString()) Bad(UnicodeString(u"\"") + key + u"\" must be a string");
  return v->AsString();
}

// A missing list means no keys held. A number is taken as the raw bits, while names may carry the
// "ss" prefix: ["ssCtrl", "Shift"] gives ssCtrl | ssShift.
TShiftState ParseShift(const TJsonValue* v) {
  if (!v) return 0;
  if (v->IsNumber()) return TShiftState(v->AsInt());
  if (v->Kind() != TJsonValue::jArray) Bad(u"\"shift\" must be a list of names or a number");
  TShiftState s = 0;
  static const std::pair<const char16_t*, TShiftState> names[] = {
      {u"Shift", ssShift}, {u"Alt", ssAlt},       {u"Ctrl", ssCtrl},    {u"Left", ssLeft},
      {u"Right", ssRight}, {u"Middle", ssMiddle}, {u"Double", ssDouble}};
  for (const TJsonValue& e : v->Items()) {
    // An entry that is not a string becomes an empty name, which matches nothing and is reported
    // below as "?".
    UnicodeString n = e.IsString() ? e.AsString() : UnicodeString();
    if (n.size() > 2 && SameText(n.substr(0, 2), u"ss")) n = n.substr(2);
    bool found = false;
    for (const auto& [name, bit] : names)
      if (SameText(name, n)) s |= bit, found = true;
    if (!found) Bad(u"Unknown shift state " + UnicodeString(e.IsString() ? e.AsString() : u"?"));
  }
  return s;
}

uint16_t ParseKey(const TJsonValue* v) {
  if (!v) Bad(u"\"key\" is missing");
  if (v->IsNumber()) return uint16_t(v->AsInt());
  if (!v->IsString()) Bad(u"\"key\" must be a number or a name");
  // Held in 32 bits so that a negative result can mean an unknown name; it is narrowed to a key
  // code only after that test.
  int32_t k = VirtualKeyByName(v->AsString());
  if (k < 0) Bad(u"Unknown key " + v->AsString());
  return uint16_t(k);
}

TDateTime ParseDate(const UnicodeString& s) {
  // YYYY-MM-DD, optionally followed by THH:MM or THH:MM:SS.
  auto num = [&](size_t at, size_t len) {
    // Checked before the text is cut, so a short date raises the same EUserInput as a malformed
    // one.
    if (at + len > s.size()) Bad(u"Invalid date " + s);
    int32_t v;
    if (!TryStrToInt(s.substr(at, len), v)) Bad(u"Invalid date " + s);
    return v;
  };
  // Fields are read at fixed positions, so they need their leading zeros: "2024-03-05" gives 2024,
  // 3 and 5, but "2024-3-5" fails because the month is read as "3-".
  int y = num(0, 4), m = num(5, 2), d = num(8, 2), hh = 0, mm = 0, ss = 0;
  // Once anything follows the date, both hour and minute are required; the seconds are read only
  // when the text goes beyond the minutes.
  if (s.size() > 10) {
    hh = num(11, 2);
    mm = num(14, 2);
    if (s.size() > 16) ss = num(17, 2);
  }
  TDateTime out;
  // Numbers that parse but name no real moment, such as month 13, are turned away here.
  if (!TryEncodeDateTime(y, m, d, hh, mm, ss, 0, out)) Bad(u"Invalid date " + s);
  return out;
}

// Looks among the components root owns, then the controls placed directly on it, then inside each
// owned component in turn. The nearer match wins when a name occurs twice, so components of a
// frame do not hide those of the form.
TComponent* FindIn(TComponent* root, UnicodeStringView name, int depth = 0) {
  // Limits the search to root and eight levels below it.
  if (depth > 8) return nullptr;
  if (TComponent* c = root->FindComponent(name)) return c;
  if (auto* w = dynamic_cast<TWinControl*>(root))
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      if (SameText(c->Name(), name)) return c;
    }
  for (int i = 0; i < root->ComponentCount(); ++i)
    if (TComponent* c = FindIn(root->Components(i), name, depth + 1)) return c;
  return nullptr;
}

// The form an action names, else the modal, active or main form; the control
// it names in that form, else the form itself (nil when there is none).
// Raises EUserInput for a form or a control that is not there.
TComponent* ActionTarget(const TJsonValue& act, TCustomForm*& form) {
  form = nullptr;
  if (const TJsonValue* f = act.Find(u"form")) {
    if (!f->IsString()) Bad(u"\"form\" must be a name");
    form = Screen().FindForm(f->AsString());
    if (!form) Bad(u"No form named " + f->AsString());
  } else {
    // A modal form comes first because it is the one a user could reach while it is open.
    form = Screen().ModalForm() ? Screen().ModalForm() : Screen().ActiveCustomForm();
    if (!form) form = Application().MainForm();
  }
  // The form returned here may be null; RunAction decides which actions can do without one.
  if (!act.Find(u"control")) return form;
  UnicodeString cn = StrField(act, u"control");
  TComponent* target = form ? FindIn(form, cn) : nullptr;
  if (!target) Bad(u"Form " + NameOf(form) + u" has no control " + cn);
  return target;
}

// Text typed into a password box is no one's to read in the transcript.
bool TypesIntoPasswordBox(const TJsonValue& act) {
  const TJsonValue* n = act.Find(u"action");
  if (!n || !n->IsString()) return false;
  const UnicodeString name = AnsiLowerCase(n->AsString());
  if (name != u"settext" && name != u"type") return false;
  // A target that cannot be found counts as no password box. RunAction looks it up again and
  // raises the same error, which WaitInput then logs.
  try {
    TCustomForm* form;
    auto* edit = dynamic_cast<TCustomEdit*>(ActionTarget(act, form));
    return edit && edit->PasswordChar() != 0;
  } catch (const Exception&) {
    return false;
  }
}

bool IsFileDialog(TDialogKind k) { return k == dkOpen || k == dkSave || k == dkOpenPicture || k == dkSavePicture; }

// The dialog as its transcript line: its kind, caption and what it starts with.
TJsonValue DialogLine(const TDialogRequest& r, const UnicodeString& kind) {
  TJsonValue line = TJsonValue::Object();
  line.Set(u"kind", kind);
  line.Set(u"caption", r.Title);
  if (r.Kind == dkInputQuery) {
    line.Set(u"text", r.Prompt);
    line.Set(u"value", r.Value);
  } else if (IsFileDialog(r.Kind)) {
    line.Set(u"filter", r.Filter);
    line.Set(u"filterIndex", r.FilterIndex);
    line.Set(u"initialDir", r.InitialDir);
    line.Set(u"fileName", r.FileName);
    line.Set(u"defaultExt", r.DefaultExt);
    line.Set(u"options", TJsonValue(int64_t(r.Options)));
  } else if (r.Kind == dkSelectDirectory) {
    line.Set(u"root", r.Root);
    line.Set(u"directory", r.Directory);
    line.Set(u"options", TJsonValue(int64_t(r.Options)));
  } else if (r.Kind == dkColor) {
    line.Set(u"color", ColorToString(r.Color));
  } else if (r.Kind == dkFont) {
    TJsonValue f = TJsonValue::Object();
    f.Set(u"name", r.FontName);
    f.Set(u"size", r.FontSize);
    f.Set(u"style", StyleNames(r.FontStyle));
    f.Set(u"color", ColorToString(r.FontColor));
    line.Set(u"font", std::move(f));
  } else if (r.Kind == dkPrint) {
    line.Set(u"copies", r.Copies);
    line.Set(u"fromPage", r.FromPage);
    line.Set(u"toPage", r.ToPage);
    line.Set(u"range", RangeName(r.PrintRange));
  }
  return line;
}

// A colour as an answer gives it: a number or a name.
TColor ColorAnswer(const TJsonValue& c) {
  // A value that is neither number nor string is passed on as "?", which StringToColor refuses
  // with an error.
  return c.IsNumber() ? TColor(c.AsInt()) : StringToColor(c.IsString() ? c.AsString() : u"?");
}

// The files an answer chooses ("files", else "file"), as the dialog r takes them.
void ReadFilesAnswer(const TJsonValue& ans, const TDialogRequest& r, TDialogRequest& out) {
  const bool opening = r.Kind == dkOpen || r.Kind == dkOpenPicture;
  // out begins as a copy of the request, so names already in it would otherwise be mixed with the
  // chosen ones.
  out.Files.clear();
  if (const TJsonValue* fl = ans.Find(u"files")) {
    if (fl->Kind() != TJsonValue::jArray) Bad(u"\"files\" must be a list");
    for (const TJsonValue& e : fl->Items()) {
      if (!e.IsString()) Bad(u"\"files\" must be a list of names");
      out.Files.push_back(e.AsString());
    }
  } else {
    // An OK that names no file accepts the name the dialog opened with, as pressing the button
    // would.
    out.Files.push_back(StrField(ans, u"file", r.FileName));
  }
  if (out.Files.empty() || out.Files.front().empty()) Bad(u"no file chosen");
  // Several names are accepted only if the dialog was opened for multiple selection.
  if (out.Files.size() > 1 && !(r.Options & ofAllowMultiSelect)) Bad(u"the dialog takes one file");
  // Only the opening dialogs insist on existing files; a save dialog may name a new one even with
  // this option set.
  if (opening && (r.Options & ofFileMustExist))
    for (const UnicodeString& f : out.Files)
      if (!FileExists(f)) Bad(u"the file " + f + u" does not exist");
  // Callers that want a single name read FileName, so it always repeats the first entry of Files.
  out.FileName = out.Files.front();
  out.FilterIndex = IntField(ans, u"filterIndex", r.FilterIndex);
}

// The folder an answer chooses, inside the dialog's root.
void ReadDirectoryAnswer(const TJsonValue& ans, const TDialogRequest& r, TDialogRequest& out) {
  // Without a folder in the answer the dialog's starting folder is taken, or its root if it had
  // none.
  out.Directory = StrField(ans, u"directory", r.Directory.empty() ? r.Root : r.Directory);
  if (out.Directory.empty()) Bad(u"no folder chosen");
  if (!DirectoryWithin(out.Directory, r.Root)) Bad(u"the folder " + out.Directory + u" is not inside " + r.Root);
  // Existence matters only when the dialog asked for it; otherwise a folder yet to be created may
  // be chosen.
  if ((r.Options & sdValidateDir) && !DirectoryExists(out.Directory))
    Bad(u"the folder " + out.Directory + u" does not exist");
}

// The font an answer's "font" chooses: what it leaves out stays.
void ReadFontAnswer(const TJsonValue& ans, const TDialogRequest& r, TDialogRequest& out) {
  const TJsonValue* f = ans.Find(u"font");
  if (!f) return;
  out.FontName = StrField(*f, u"name", r.FontName);
  out.FontSize = IntField(*f, u"size", r.FontSize);
  if (const TJsonValue* st = f->Find(u"style")) {
    // A number is stored as the raw style bits, while a list holds the names of TFontStyles.
    if (st->IsNumber()) {
      out.FontStyle = uint32_t(st->AsInt());
    } else {
      std::vector<UnicodeString> names;
      for (const TJsonValue& e : st->Items()) names.push_back(e.IsString() ? e.AsString() : UnicodeString());
      if (!TryNamesToSet(u"TFontStyles", names, out.FontStyle)) Bad(u"unknown font style");
    }
  }
  if (const TJsonValue* c = f->Find(u"color")) out.FontColor = ColorAnswer(*c);
}

void ReadPrintAnswer(const TJsonValue& ans, const TDialogRequest& r, TDialogRequest& out) {
  out.Copies = IntField(ans, u"copies", r.Copies);
  out.FromPage = IntField(ans, u"fromPage", r.FromPage);
  out.ToPage = IntField(ans, u"toPage", r.ToPage);
  // Leaving out the range keeps the one the dialog opened with, passed through its name.
  UnicodeString range = StrField(ans, u"range", RangeName(r.PrintRange));
  int32_t rv;
  if (!TryGetEnumValue(u"TPrintRange", range, rv)) Bad(u"unknown print range " + range);
  out.PrintRange = TPrintRange(rv);
  if (const TJsonValue* p = ans.Find(u"printToFile")) out.PrintToFile = p->AsBool();
}

// The dialog r as the OK answer ans fills it in; raises EUserInput for an
// answer the dialog would not take.
TDialogRequest ConfirmedDialog(const TJsonValue& ans, const TDialogRequest& r) {
  // Works on a copy, so an answer refused halfway leaves the caller's request as it was. A printer
  // setup has nothing to fill in and comes back unchanged.
  TDialogRequest out = r;
  if (r.Kind == dkInputQuery) {
    out.Value = StrField(ans, u"text", r.Value);
  } else if (IsFileDialog(r.Kind)) {
    ReadFilesAnswer(ans, r, out);
  } else if (r.Kind == dkSelectDirectory) {
    ReadDirectoryAnswer(ans, r, out);
  } else if (r.Kind == dkColor) {
    if (const TJsonValue* c = ans.Find(u"color")) out.Color = ColorAnswer(*c);
  } else if (r.Kind == dkFont) {
    ReadFontAnswer(ans, r, out);
  } else if (r.Kind == dkPrint) {
    ReadPrintAnswer(ans, r, out);
  }
  return out;
}

// What a confirmed dialog gives, as its line's "result".
void AddDialogResult(TJsonValue& line, const TDialogRequest& r) {
  // Print and printer setup dialogs add no result; their line ends with the answer alone.
  if (r.Kind == dkInputQuery) line.Set(u"result", r.Value);
  else if (r.Kind == dkSelectDirectory) line.Set(u"result", r.Directory);
  else if (IsFileDialog(r.Kind)) {
    TJsonValue fl = TJsonValue::Array();
    for (const UnicodeString& f : r.Files) fl.Push(f);
    line.Set(u"result", std::move(fl));
  } else if (r.Kind == dkColor) {
    line.Set(u"result", ColorToString(r.Color));
  } else if (r.Kind == dkFont) {
    line.Set(u"result", r.FontName + u" " + IntToStr(r.FontSize));
  }
}

// An action's target: the form and the control it names (the form itself
// without a control, a table's cell editor while one is open).
struct TActionOn {
  const TJsonValue& Act;
  const UnicodeString& Name;
  TComponent* Target;
  TCustomForm* Form;
  // Says whether the script named a control. Target alone cannot tell, as it is the form when none
  // was named.
  bool HasControl;
  // Win and Ctl turn a target of the wrong type into EUserInput, which WaitInput logs, so the
  // handlers need no null checks of their own.
  TWinControl* Win() const {
    auto* w = dynamic_cast<TWinControl*>(Target);
    if (!w) Bad(NameOf(Target) + u" is not a windowed control");
    return w;
  }
  TControl* Ctl() const {
    auto* c = dynamic_cast<TControl*>(Target);
    if (!c) Bad(NameOf(Target) + u" is not a control");
    return c;
  }
};

void KeyAction(const TActionOn& a) {
  // A named control gets the key itself. If only a form is named, its active control gets it, or
  // the form when nothing is active. With neither, null is passed and UserKey picks the receiver.
  TWinControl* t =
      a.HasControl
          ? a.Win()
          : (a.Act.Find(u"form") && a.Form ? (a.Form->ActiveControl() ? a.Form->ActiveControl() : a.Form) : nullptr);
  UserKey(t, ParseKey(a.Act.Find(u"key")), ParseShift(a.Act.Find(u"shift")));
}

void SelectAction(const TActionOn& a) {
  // The most specific field wins: a cell, then an index, then a text. Either col or row is enough
  // to mean a cell, and the other one counts as 0.
  if (a.Act.Find(u"col") || a.Act.Find(u"row"))
    UserSelectCell(a.Ctl(), IntField(a.Act, u"col", 0), IntField(a.Act, u"row", 0));
  else if (a.Act.Find(u"index")) UserSelect(a.Ctl(), IntField(a.Act, u"index", 0));
  else UserSelectText(a.Ctl(), StrField(a.Act, u"item"));
}

void MouseAction(const TActionOn& a) {
  TControl* c = a.Ctl();
  UnicodeString ev = AnsiLowerCase(StrField(a.Act, u"event", u"move"));
  // Without coordinates the pointer goes to the middle of the control: (100, 20) for one of 200 by
  // 40.
  int32_t x = IntField(a.Act, u"x", c->Width() / 2), y = IntField(a.Act, u"y", c->Height() / 2);
  UnicodeString bn = AnsiLowerCase(StrField(a.Act, u"button", u"left"));
  if (bn.rfind(u"mb", 0) == 0) bn = bn.substr(2);
  // 255 marks an unknown name, since the enumeration has no value of its own for that. The prefix
  // was removed above, so "mbRight" and "right" are the same.
  TMouseButton b = bn == u"right" ? mbRight : bn == u"middle" ? mbMiddle : bn == u"left" ? mbLeft : TMouseButton(255);
  if (b == TMouseButton(255)) Bad(u"Unknown mouse button " + bn);
  TShiftState sh = ParseShift(a.Act.Find(u"shift"));
  if (ev == u"down") UserMouseDown(c, b, sh, x, y);
  else if (ev == u"up") UserMouseUp(c, b, sh, x, y);
  else if (ev == u"move") UserMouseMove(c, sh, x, y);
  else Bad(u"Unknown mouse event " + ev);
}

void DragAction(const TActionOn& a) {
  auto* s = dynamic_cast<TSplitter*>(a.Target);
  if (!s) Bad(NameOf(a.Target) + u" is not a splitter");
  UserDragSplitter(s, IntField(a.Act, u"delta", 0));
}

// "expand" and "collapse": a node by its index, or by its text ("item").
void ExpandAction(const TActionOn& a) {
  TControl* c = a.Ctl();
  int32_t index = IntField(a.Act, u"index", -1);
  // The text is consulted only when no index was given; an index of 0 or more is passed on
  // unchecked by this function.
  if (index < 0 && a.Act.Find(u"item")) {
    auto* tv = dynamic_cast<TTreeView*>(c);
    // Tried only when the control is not a tree view, so at most one of the two searches below
    // runs. Each stops at the first node whose text matches, ignoring case.
    auto* sv = tv ? nullptr : dynamic_cast<TStandardView*>(c);
    UnicodeString item = StrField(a.Act, u"item");
    for (int32_t i = 0; tv && i < tv->Items()->Count() && index < 0; ++i)
      if (SameText(tv->Items()->Item(i)->Text(), item)) index = i;
    for (int32_t i = 0, n = sv ? sv->ViewNodeCount() : 0; i < n && index < 0; ++i)
      if (SameText(sv->ViewNodeText(i, 0), item)) index = i;
    if (index < 0) Bad(NameOf(c) + u" has no node " + item);
  }
  // One handler serves both actions, and the action's own name decides between opening and
  // closing.
  UserExpand(c, index, a.Name == u"expand");
}

void ValueAction(const TActionOn& a) {
  const TJsonValue* v = a.Act.Find(u"value");
  if (!v) Bad(u"The value action needs a \"value\"");
  // The JSON type picks the type of the value: numbers, booleans and null keep their meaning, and
  // what remains is read as text.
  UserPickValue(a.Ctl(), v->Kind() == TJsonValue::jNumber ? Variant(v->AsNumber())
                         : v->Kind() == TJsonValue::jBool ? Variant(v->AsBool())
                         : v->Kind() == TJsonValue::jNull ? Null()
                                                          : Variant(v->AsString()));
}

// The actions on a form or a control, by their lower-case name.
struct TAction {
  const char16_t* Name;
  void (*Run)(const TActionOn&);
};
// RunAction compares these names exactly with a lower-cased action name, so a new entry must be in
// lower case. Handlers are plain function pointers, which works for the lambdas because they
// capture nothing.
const TAction kActions[] = {
    {u"click", [](const TActionOn& a) { UserClick(a.Target); }},
    {u"dblclick", [](const TActionOn& a) { UserDblClick(a.Ctl()); }},
    {u"key", KeyAction},
    {u"type", [](const TActionOn& a) { UserType(a.Win(), StrField(a.Act, u"text")); }},
    {u"settext", [](const TActionOn& a) { UserSetText(a.Win(), StrField(a.Act, u"text")); }},
    {u"edit",
     [](const TActionOn& a) { UserEditCell(a.Ctl(), IntField(a.Act, u"col", 0), IntField(a.Act, u"row", 0)); }},
    {u"select", SelectAction},
    {u"check", [](const TActionOn& a) { UserCheckItem(a.Ctl(), IntField(a.Act, u"index", 0)); }},
    {u"close", [](const TActionOn& a) { UserClose(a.Form); }},
    {u"mouse", MouseAction},
    {u"resize",
     [](const TActionOn& a) {
       // A side that the action leaves out keeps its current length, so a script can change the
       // width alone.
       TControl* c = a.Ctl();
       UserResize(c, IntField(a.Act, u"width", c->Width()), IntField(a.Act, u"height", c->Height()));
     }},
    {u"focus", [](const TActionOn& a) { UserFocus(a.Win()); }},
    {u"scroll", [](const TActionOn& a) { UserScroll(a.Ctl(), IntField(a.Act, u"position", 0)); }},
    {u"date", [](const TActionOn& a) { UserDate(a.Ctl(), ParseDate(StrField(a.Act, u"date"))); }},
    {u"drag", DragAction},
    {u"expand", ExpandAction},
    {u"collapse", ExpandAction},
    {u"column", [](const TActionOn& a) { UserColumnClick(a.Ctl(), IntField(a.Act, u"index", 0)); }},
    {u"value", ValueAction},
    {u"button", [](const TActionOn& a) { UserEditButton(a.Ctl(), IntField(a.Act, u"index", 0)); }},
    {u"closetab", [](const TActionOn& a) { UserCloseTab(a.Ctl(), IntField(a.Act, u"index", 0)); }},
    {u"activate", [](const TActionOn& a) { UserActivate(a.Form); }},
};

}  // namespace

// Writes the box as one line, such as "program: Caption: text", leaving out the caption part when
// it is empty. Line ends at the end of the text are removed so that just one closes the line;
// those inside the text stay.
void WriteBoxToStderr(const UnicodeString& Caption, const UnicodeString& Text) {
  std::string line = program_invocation_short_name;
  line += ": ";
  if (!Caption.empty()) line += UnicodeToUtf8(Caption) + ": ";
  line += UnicodeToUtf8(Text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool BoxesReachStderr() {
  // The cast gives null for another kind of backend, and the answer is then false.
  auto* h = dynamic_cast<THeadlessBackend*>(&UIBackend());
  return h && h->BoxesToStderr();
}

THeadlessBackend::THeadlessBackend() = default;

THeadlessBackend::~THeadlessBackend() {
  if (FFile) std::fclose(FFile);
}

// The order matters: strict mode is read first because a failed answers file depends on it, and
// the transcript is opened before the answers so that their error can be written to it. An empty
// variable counts as unset for both files.
std::unique_ptr<THeadlessBackend> THeadlessBackend::FromEnvironment() {
  auto b = std::make_unique<THeadlessBackend>();
  const char* strict = std::getenv("QD4_STRICT");
  b->FStrict = strict && (std::string(strict) == "1" || SameText(Utf8ToUnicode(strict), u"true"));
  if (const char* t = std::getenv("QD4_TRANSCRIPT"); t && *t) {
    try {
      b->SetTranscriptFile(Utf8ToUnicode(t));
    } catch (const Exception& e) {
      // A transcript that cannot be opened does not stop the run; lines are still kept in memory.
      std::fprintf(stderr, "qd4: %s\n", e.what());
    }
  }
  if (const char* a = std::getenv("QD4_ANSWERS"); a && *a) {
    try {
      b->LoadAnswers(Utf8ToUnicode(a));
    } catch (const Exception& e) {
      std::fprintf(stderr, "qd4: %s: %s\n", a, e.what());
      TJsonValue line = TJsonValue::Object();
      line.Set(u"kind", u"error");
      line.Set(u"error", UnicodeString(e.Message()));
      b->Log(std::move(line));
      if (b->FStrict) b->Fail(u"the answers file cannot be used: " + e.Message());
    }
  }
  return b;
}

void THeadlessBackend::SetTranscriptFile(const UnicodeString& FileName) {
  if (FFile) std::fclose(FFile);
  // Cleared before anything can return or raise, so the destructor never closes the same file
  // twice.
  FFile = nullptr;
  if (FileName.empty()) return;
  // Opened for appending, so a file that already exists keeps its earlier lines.
  FFile = std::fopen(UnicodeToUtf8(MapPath(FileName)).c_str(), "a");
  if (!FFile) throw EFCreateError(u"Cannot create file \"" + FileName + u"\". " + SysErrorMessage(errno));
}

void THeadlessBackend::LoadAnswers(const UnicodeString& FileName) {
  // Read in binary and split by AddAnswers, which deals with both kinds of line end itself.
  std::ifstream f(UnicodeToUtf8(MapPath(FileName)), std::ios::binary);
  if (!f) throw EFOpenError(u"Cannot open file \"" + FileName + u"\". " + SysErrorMessage(errno));
  std::stringstream ss;
  ss << f.rdbuf();
  AddAnswers(ss.str());
}

void THeadlessBackend::AddAnswers(std::string_view Utf8Lines) {
  // Lines are collected here first and reach the real queues only after the last one has parsed,
  // so a bad line adds nothing at all.
  std::deque<TJsonValue> answers, actions;
  size_t pos = 0;
  int line = 0;
  // The end position is included so that text without a final newline is still read. On the last
  // line pos becomes size + 1, which ends the loop.
  while (pos <= Utf8Lines.size()) {
    size_t end = Utf8Lines.find('\n', pos);
    if (end == std::string_view::npos) end = Utf8Lines.size();
    std::string_view l = Utf8Lines.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    // A UTF-8 byte order mark is accepted at the very start only; left in place it would upset the
    // parser.
    if (line == 1 && l.size() >= 3 && l.substr(0, 3) == "\xEF\xBB\xBF") l.remove_prefix(3);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    // Blank lines and comments are skipped after being counted, so the number in an error matches
    // the line seen in an editor.
    if (l.empty() || l.front() == '#') continue;
    try {
      TJsonValue v = TJsonValue::Parse(l);
      if (v.Kind() != TJsonValue::jObject) throw EConvertError(u"an answer or an action must be an object");
      // An object with both fields is treated as an action, because that is tested first.
      if (v.Find(u"action")) actions.push_back(std::move(v));
      else if (v.Find(u"answer")) answers.push_back(std::move(v));
      else throw EConvertError(u"neither \"answer\" nor \"action\"");
    } catch (const EConvertError& e) {
      throw EConvertError(u"Line " + IntToStr(line) + u": " + e.Message());
    }
  }
  // Each queue keeps its own order, but how answers and actions were interleaved in the text is
  // not remembered.
  for (auto& a : answers) FAnswers.push_back(std::move(a));
  for (auto& a : actions) FActions.push_back(std::move(a));
}

// Copies the members behind a running number, so "seq" comes first in each line. The line is kept
// in memory whether or not a file is open.
void THeadlessBackend::Log(TJsonValue Line) {
  TJsonValue l = TJsonValue::Object();
  l.Set(u"seq", TJsonValue(++FSeq));
  for (const auto& [k, v] : Line.Members()) l.Set(k, v);
  std::string s = l.Write();
  FTranscript.push_back(s);
  if (FFile) {
    s += '\n';
    std::fwrite(s.data(), 1, s.size(), FFile);
    // Flushed line by line so that the transcript is complete up to the moment a program stops
    // abruptly.
    std::fflush(FFile);
  }
}

// With a handler set this returns and the caller carries on, which is why callers log their line
// and settle their state before calling it. Without one the process ends with status 3.
void THeadlessBackend::Fail(const UnicodeString& Reason) {
  if (OnStrictFailure) {
    OnStrictFailure(Reason);
    return;
  }
  if (FFile) std::fflush(FFile);
  std::fprintf(stderr, "qd4: strict headless mode: %s\n", UnicodeToUtf8(Reason).c_str());
  std::fflush(stderr);
  // _Exit runs no destructors and flushes no streams, hence the flushing by hand above.
  std::_Exit(3);
}

// Does not remove the answer. The pointer leads into the queue and is valid only until the front
// is popped. Null with an empty Error means the queue is empty; null with an Error means the next
// answer belongs to another kind and stays there for it.
const TJsonValue* THeadlessBackend::PeekAnswer(const UnicodeString& Kind, UnicodeString& Error) {
  if (FAnswers.empty()) return nullptr;
  const TJsonValue& a = FAnswers.front();
  if (const TJsonValue* k = a.Find(u"kind"); k && k->IsString() && !SameText(k->AsString(), Kind)) {
    Error = u"the next answer is for a " + k->AsString();
    return nullptr;
  }
  return &a;
}

TModalResult THeadlessBackend::MessageBox(const TMessageBoxRequest& Request) {
  TJsonValue line = TJsonValue::Object();
  line.Set(u"kind", Request.Kind);
  line.Set(u"caption", Request.Caption);
  line.Set(u"text", Request.Text);
  line.Set(u"icon", Request.Icon);
  TJsonValue buttons = TJsonValue::Array();
  for (TModalResult b : Request.Buttons) buttons.Push(ButtonName(b));
  line.Set(u"buttons", std::move(buttons));
  line.Set(u"default", ButtonName(Request.Default));
  UnicodeString err;
  TModalResult result = mrNone;
  bool answered = false;
  if (const TJsonValue* a = PeekAnswer(Request.Kind, err)) {
    const TJsonValue* v = a->Find(u"answer");
    TModalResult r = v ? ParseButton(*v) : -1;
    bool offered = std::find(Request.Buttons.begin(), Request.Buttons.end(), r) != Request.Buttons.end();
    // The result must be one of the offered buttons. A box that lists no buttons accepts only its
    // own cancel result.
    if (r >= 0 && (offered || (Request.Buttons.empty() && r == Request.Cancel))) {
      result = r;
      answered = true;
    } else {
      err = u"the answer " + Utf8ToUnicode(v ? v->Write() : std::string("?")) + u" is not a button of the box";
    }
    // Removed even if it did not fit, so one wrong answer does not hold up those behind it. The
    // message above is built first, as it reads from the entry.
    FAnswers.pop_front();
  }
  if (!answered) {
    // An unanswered box acts as if dismissed: it returns its cancel result, or its default button
    // when it has none.
    result = Request.Cancel != mrNone ? Request.Cancel : Request.Default;
    line.Set(u"unanswered", true);
    if (!err.empty()) line.Set(u"error", err);
  }
  line.Set(u"answer", ButtonName(result));
  Log(std::move(line));
  if (FBoxesToStderr) WriteBoxToStderr(Request.Caption, Request.Text);
  // Left until the line has been logged, since Fail may not return.
  if (!answered && FStrict)
    Fail(u"unanswered " + Request.Kind + u" \"" + Request.Text + u"\"" + (err.empty() ? UnicodeString() : u": " + err));
  return result;
}

// Changes the request only when an OK answer is accepted in full. Cancel counts as answered and is
// no strict failure, while a refused OK is reported as unanswered with the reason and returns
// false.
bool THeadlessBackend::ExecuteDialog(TDialogRequest& r) {
  UnicodeString kind = DialogKindName(r.Kind);
  TJsonValue line = DialogLine(r, kind);
  UnicodeString err;
  bool answered = false, confirmed = false;
  if (const TJsonValue* a = PeekAnswer(kind, err)) {
    // Copied because the entry is popped before it is read.
    TJsonValue ans = *a;
    FAnswers.pop_front();
    const TJsonValue* v = ans.Find(u"answer");
    TModalResult b = v ? ParseButton(*v) : -1;
    if (b == mrCancel) {
      answered = true;
    } else if (b == mrOk) {
      try {
        r = ConfirmedDialog(ans, r);
        answered = confirmed = true;
      } catch (const Exception& e) {
        err = e.Message();
      }
    } else {
      err = u"the answer must be OK or Cancel";
    }
  }
  if (!answered) {
    line.Set(u"unanswered", true);
    if (!err.empty()) line.Set(u"error", err);
  }
  line.Set(u"answer", confirmed ? u"OK" : u"Cancel");
  // Uses the request after the answer was applied, while the rest of the line was made from it
  // before.
  if (confirmed) AddDialogResult(line, r);
  Log(std::move(line));
  if (!answered && FStrict) Fail(u"unanswered " + kind + (err.empty() ? UnicodeString() : u": " + err));
  return confirmed;
}

bool THeadlessBackend::WaitInput(TCustomForm*) {
  // Paints first, so an action meets the controls as a user would see them.
  PaintPending();
  // False tells the caller that the script has nothing more to offer.
  if (FActions.empty()) return false;
  // Taken off the queue before it runs, because an action that opens a modal form can bring
  // control back here, and that nested call must get the following action.
  TJsonValue act = std::move(FActions.front());
  FActions.pop_front();
  TJsonValue line = TJsonValue::Object();
  line.Set(u"kind", u"action");
  for (const auto& [k, v] : act.Members()) line.Set(k, v);
  // Changes the logged copy only; act still holds the real text that RunAction types.
  if (TypesIntoPasswordBox(act)) line.Set(u"text", u"***");
  // Logged before it runs, so the action's line precedes those of the boxes and dialogs it brings
  // up.
  Log(line);
  try {
    RunAction(act, line);
  } catch (const EUserInput& e) {
    TJsonValue err = TJsonValue::Object();
    err.Set(u"kind", u"error");
    err.Set(u"action", act.Find(u"action") ? *act.Find(u"action") : TJsonValue());
    err.Set(u"error", e.Message());
    Log(std::move(err));
    if (FStrict) Fail(u"action failed: " + e.Message());
  }
  return true;
}

void THeadlessBackend::RunAction(const TJsonValue& act, TJsonValue&) {
  const TJsonValue* nameV = act.Find(u"action");
  if (!nameV || !nameV->IsString()) Bad(u"\"action\" must be a name");
  UnicodeString name = AnsiLowerCase(nameV->AsString());

  // These three concern the whole application and are handled before a target is looked up, so
  // they work with no form open.
  if (name == u"clock") {
    int32_t ms = IntField(act, u"ms", 0);
    if (ms < 0) Bad(u"\"ms\" must not be negative");
    AdvanceClock(uint64_t(ms));
    return;
  }
  if (name == u"wait") return;
  if (name == u"terminate") {
    Application().Terminate();
    return;
  }

  TCustomForm* form = nullptr;
  const bool hasControl = act.Find(u"control") != nullptr;
  TComponent* target = ActionTarget(act, form);
  // A key can go ahead without a target because UserKey accepts null, and paint because it first
  // serves the pending list.
  if (!target && name != u"key" && name != u"paint") Bad(u"No form to act on");
  // A table editing a cell in place hands what is typed, picked or pressed to its editor.
  if (auto* table = dynamic_cast<TStandardView*>(target); table && hasControl) {
    // Selecting by column or row moves the table's own current cell, so it stays with the table
    // even while an editor is open.
    const bool cell = (act.Find(u"col") || act.Find(u"row")) && name == u"select";
    int row = -1, col = -1;
    // The editor is null when no cell is being edited, and the action then goes to the table as
    // named.
    if (TControl* editor = table->ViewCellEditor(row, col);
        editor && !cell &&
        (name == u"type" || name == u"settext" || name == u"value" || name == u"select" || name == u"button" ||
         name == u"key" || name == u"date"))
      target = editor;
  }
  // Built after the target may have been switched to the editor, so the handlers see the editor
  // without knowing about tables.
  const TActionOn on{act, name, target, form, hasControl};
  if (name == u"paint") {
    // Pending repaints are done first; a control named in the action is then painted even if
    // nothing had marked it.
    PaintPending();
    if (hasControl) UserPaint(on.Ctl());
    return;
  }
  for (const TAction& a : kActions)
    if (name == a.Name) return a.Run(on);
  Bad(u"Unknown action " + nameV->AsString());
}

TModalResult THeadlessBackend::ModalStarved(TCustomForm* Form) {
  TJsonValue line = TJsonValue::Object();
  line.Set(u"kind", u"modal");
  line.Set(u"name", NameOf(Form));
  line.Set(u"caption", Form ? Form->Caption() : UnicodeString());
  line.Set(u"answer", u"Cancel");
  line.Set(u"unanswered", true);
  Log(std::move(line));
  // Remembered so that EndModal does not log a second line for the same form.
  FStarved.insert(Form);
  if (FStrict) Fail(u"unanswered modal form " + NameOf(Form));
  return mrCancel;
}

void THeadlessBackend::EndModal(TCustomForm* Form, TModalResult Result) {
  // erase returns 1 for a form already logged by ModalStarved and forgets it as well, so the form
  // is logged normally the next time it is shown.
  if (FStarved.erase(Form)) return;
  TJsonValue line = TJsonValue::Object();
  line.Set(u"kind", u"modal");
  line.Set(u"name", NameOf(Form));
  line.Set(u"caption", Form ? Form->Caption() : UnicodeString());
  line.Set(u"answer", ButtonName(Result));
  Log(std::move(line));
}

// Only records the menu's position and top-level captions; no item is chosen here.
void THeadlessBackend::Popup(TPopupMenu* Menu, int32_t X, int32_t Y) {
  TJsonValue line = TJsonValue::Object();
  line.Set(u"kind", u"popup");
  line.Set(u"name", NameOf(Menu));
  line.Set(u"x", X);
  line.Set(u"y", Y);
  TJsonValue items = TJsonValue::Array();
  if (Menu)
    for (int i = 0; i < Menu->Items()->Count(); ++i) items.Push(Menu->Items()->Items(i)->Caption());
  line.Set(u"items", std::move(items));
  Log(std::move(line));
}

// Showing a control also reveals what lies on it, so the whole subtree is marked. Children that
// are still hidden do no harm, as PaintPending skips whatever is not showing.
void THeadlessBackend::ShowControl(TControl* Control, bool Visible) {
  if (!Visible || !Control) return;
  std::vector<TControl*> work{Control};
  while (!work.empty()) {
    TControl* c = work.back();
    work.pop_back();
    Invalidate(c);
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) work.push_back(w->Controls(i));
  }
}

void THeadlessBackend::ControlChanged(TControl* Control, TControlChange Change) {
  // Only a new size, text or parent marks the control here; other kinds of change add nothing to
  // the list.
  if (Change == ccBounds || Change == ccText || Change == ccParent) Invalidate(Control);
}

void THeadlessBackend::Invalidate(TControl* Control) {
  if (!Control || !Control->PaintsItself()) return;
  // A handle is stored and not the pointer, because the control may be destroyed before the list
  // is painted. Each control is listed once however often it is invalidated.
  TObjectHandle h = ObjectToHandle(Control);
  if (std::find(FDirty.begin(), FDirty.end(), h) == FDirty.end()) FDirty.push_back(h);
}

void THeadlessBackend::PaintPending() {
  std::vector<TObjectHandle> dirty;
  // Swapping empties the list before painting starts, so a control invalidated by a paint handler
  // waits for the next pass and cannot keep this loop running.
  dirty.swap(FDirty);
  for (TObjectHandle h : dirty) {
    if (!IsLiveHandle(h)) continue;
    auto* c = dynamic_cast<TControl*>(ObjectFromHandle(h));
    if (!c || !c->Showing()) continue;
    try {
      UserPaint(c);
    } catch (const Exception& e) {
      Application().HandleException(c, e);
    }
  }
}

// The clipboard holds text or a picture, never both: setting one withdraws the other.
void THeadlessBackend::SetClipboardText(const UnicodeString& Text) {
  FClipText = Text;
  FHasClipText = true;
  FHasClipRaster = false;
}

// Out is left as it was when there is no picture.
bool THeadlessBackend::ClipboardRaster(TRaster& Out) {
  if (!FHasClipRaster) return false;
  Out = FClipRaster;
  return true;
}

void THeadlessBackend::SetClipboardRaster(const TRaster& Raster) {
  FClipRaster = Raster;
  FHasClipRaster = true;
  FHasClipText = false;
  FClipText.clear();
}

void THeadlessBackend::ClearClipboard() {
  FClipText.clear();
  FHasClipText = false;
  FHasClipRaster = false;
  FClipRaster = TRaster();
}

void THeadlessBackend::StartTimer(TTimer* Timer, uint32_t Interval) {
  // An interval of 0 would be due again at once for ever and keep AdvanceClock from finishing.
  if (!Timer || Interval == 0) return;
  // Starting a running timer again replaces its entry: it counts from the current simulated time
  // and moves behind the others in start order.
  FTimers[Timer] = {Interval, FClock + Interval, ++FTimerOrder};
}

void THeadlessBackend::StopTimer(TTimer* Timer) { FTimers.erase(Timer); }

// Runs the ticks due up to the target in time order. For a timer of 300 ms started at 0, advancing
// by 1000 ticks at 300, 600 and 900, leaves the clock at 1000 and the next tick due at 1200.
void THeadlessBackend::AdvanceClock(uint64_t Milliseconds) {
  uint64_t target = FClock + Milliseconds;
  // A terminated application handles no more ticks.
  while (!Application().Terminated()) {
    TTimer* next = nullptr;
    TTimerState best{};
    // The search starts afresh for each tick because a handler may start or stop timers. Timers
    // due at the same moment run in the order they were started.
    for (const auto& [t, s] : FTimers)
      if (s.Due <= target && (!next || s.Due < best.Due || (s.Due == best.Due && s.Order < best.Order))) {
        next = t;
        best = s;
      }
    if (!next) break;
    // The clock stands at the tick's own time while the handler runs, so a timer started there
    // counts from that moment and not from the target.
    FClock = best.Due;
    // The next due time is set before the handler runs; afterwards the entry might be gone or
    // replaced, and writing to it would revive a stopped timer.
    FTimers[next].Due += best.Interval;
    try {
      UserTimer(next);
    } catch (const Exception& e) {
      Application().HandleException(next, e);
    }
  }
  // Covers the time left after the last tick, and also applies when termination ended the loop
  // early.
  FClock = target;
}

}  // namespace qd4
