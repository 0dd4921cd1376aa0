/*
 * Gives scripts the forms and standard controls by way of constant tables. A table row pairs a
 * Pascal declaration, which the script sees, with a small function that does the work in C++. When
 * a script uses a member, the function receives an instance handle and, for methods, the
 * arguments; it turns the handle into a typed reference, calls the control and wraps the outcome
 * as a Variant. The tables hold no changing state. The constructor at the end hands them to the
 * script, with constants and types before classes and the application object after its class.
 */
#include "scriptlib/standard/fs_iformsrtti.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ievents.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsFormsRTTI, TComponent) {}

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// These helpers turn the untyped handle into the class whose methods the rows call. The type named
// here must fit the class that the table is attached to in kClasses: Ctl goes with TControl, Win
// with TWinControl, Frm with TCustomForm.
TControl& Ctl(TSelf i) { return fsSelf<TControl>(i); }
TWinControl& Win(TSelf i) { return fsSelf<TWinControl>(i); }
TCustomForm& Frm(TSelf i) { return fsSelf<TCustomForm>(i); }

// Attached to TControl, so classes linked below it in kClasses share these rows. An event row
// names an adapter class that must suit the handler's parameters, which is why the mouse button
// events share TfsMouseEvent while OnMouseMove has its own.
const TfsMemberDecl kControl[] = {
    fsProperty(
        u"Parent", u"TWinControl", [](TSelf i) { return Obj(Ctl(i).Parent()); },
        [](TSelf i, const Variant& v) {
          // The assigned value is first resolved to an object, with TWinControl as the expected
          // class, and then narrowed to the pointer type SetParent takes.
          Ctl(i).SetParent(detail::CheckedCast<TWinControl>(fsValueToObject(v, TWinControl::StaticClass())));
        }),
    fsMethod(u"procedure Hide",
             [](TSelf i, TCall) {
               Ctl(i).Hide();
               // A Pascal procedure yields nothing, but the function behind the row must still
               // return a value; kNone fills that place.
               return kNone;
             }),
    fsMethod(u"procedure Show",
             [](TSelf i, TCall) {
               Ctl(i).Show();
               return kNone;
             }),
    fsMethod(u"procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)",
             [](TSelf i, TCall c) {
               // Arguments are read by position, from zero, in the order of the declaration
               // string. SetBounds(10, 20, 300, 40) therefore passes 10 as ALeft from index 0 and
               // 40 as AHeight from index 3. Changing the string means changing these indexes too.
               Ctl(i).SetBounds(fsInt(c, 0), fsInt(c, 1), fsInt(c, 2), fsInt(c, 3));
               return kNone;
             }),
    fsEvent(u"OnCanResize", fsEventClass<TfsCanResizeEvent>()),
    fsEvent(u"OnClick", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnDblClick", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnMouseDown", fsEventClass<TfsMouseEvent>()),
    fsEvent(u"OnMouseMove", fsEventClass<TfsMouseMoveEvent>()),
    fsEvent(u"OnMouseUp", fsEventClass<TfsMouseEvent>()),
    fsEvent(u"OnResize", fsEventClass<TfsNotifyEvent>()),
};

// Members that need a windowed control, so TLabel, which is linked straight to TControl, does not
// get them. OnKeyDown and OnKeyUp share one adapter, while OnKeyPress uses another.
const TfsMemberDecl kWinControl[] = {
    fsMethod(u"procedure SetFocus",
             [](TSelf i, TCall) {
               Win(i).SetFocus();
               return kNone;
             }),
    fsMethod(u"procedure Invalidate",
             [](TSelf i, TCall) {
               Win(i).Invalidate();
               return kNone;
             }),
    fsEvent(u"OnEnter", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnExit", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnKeyDown", fsEventClass<TfsKeyEvent>()),
    fsEvent(u"OnKeyPress", fsEventClass<TfsKeyPressEvent>()),
    fsEvent(u"OnKeyUp", fsEventClass<TfsKeyEvent>()),
};

// The reference is to TCustomCombo although the table below is attached to TCustomComboBox, so
// this relies on the second being derived from the first.
TCustomCombo& Combo(TSelf i) { return fsSelf<TCustomCombo>(i); }

// DroppedDown and ItemIndex can be read and written: the first function is the getter, the second
// the setter, which converts the script's value to the type the control takes.
const TfsMemberDecl kCustomComboBox[] = {
    fsProperty(
        u"DroppedDown", u"Boolean", [](TSelf i) { return Variant(Combo(i).DroppedDown()); },
        [](TSelf i, const Variant& v) { Combo(i).SetDroppedDown(v.AsBoolean()); }),
    fsProperty(
        u"ItemIndex", u"Integer", [](TSelf i) { return Int(Combo(i).ItemIndex()); },
        [](TSelf i, const Variant& v) { Combo(i).SetItemIndex(v.AsInteger()); }),
    fsEvent(u"OnChange", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnDropDown", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnCloseUp", fsEventClass<TfsNotifyEvent>()),
};

TCustomListBox& LBox(TSelf i) { return fsSelf<TCustomListBox>(i); }

// SelCount is given a getter and no setter, so it is read-only for scripts. Selected takes an
// index and therefore uses the argument list in both directions.
const TfsMemberDecl kCustomListBox[] = {
    fsProperty(
        u"ItemIndex", u"Integer", [](TSelf i) { return Int(LBox(i).ItemIndex()); },
        [](TSelf i, const Variant& v) { LBox(i).SetItemIndex(v.AsInteger()); }),
    fsProperty(u"SelCount", u"Integer", [](TSelf i) { return Int(LBox(i).SelCount()); }),
    fsIndexProperty(
        u"Selected", u"Integer", u"Boolean", [](TSelf i, TCall c) { return Variant(LBox(i).Selected(fsInt(c, 0))); },
        [](TSelf i, TCall c) {
          // For an indexed property the new value follows the index in the same list: Selected[3]
          // := True arrives as 3 at position 0 and True at position 1.
          LBox(i).SetSelected(fsInt(c, 0), fsBool(c, 1));
          return kNone;
        }),
};

// Hide and Show are declared again although TControl has them. Here they are called on a
// TCustomForm reference, which matters wherever the form's versions are not virtual overrides.
// ShowModal hands its result back as an Integer, to be compared with the mr constants below, and
// ModalResult accepts the same numbers.
const TfsMemberDecl kCustomForm[] = {
    fsMethod(u"procedure Close",
             [](TSelf i, TCall) {
               Frm(i).Close();
               return kNone;
             }),
    fsMethod(u"procedure Hide",
             [](TSelf i, TCall) {
               Frm(i).Hide();
               return kNone;
             }),
    fsMethod(u"procedure Show",
             [](TSelf i, TCall) {
               Frm(i).Show();
               return kNone;
             }),
    fsMethod(u"function ShowModal: Integer", [](TSelf i, TCall) { return Int(Frm(i).ShowModal()); }),
    fsEvent(u"OnActivate", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnClose", fsEventClass<TfsCloseEvent>()),
    fsEvent(u"OnCloseQuery", fsEventClass<TfsCloseQueryEvent>()),
    fsEvent(u"OnCreate", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnDestroy", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnDeactivate", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnHide", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnPaint", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnShow", fsEventClass<TfsNotifyEvent>()),
    fsProperty(u"Canvas", u"TCanvas", [](TSelf i) { return Obj(Frm(i).Canvas()); }),
    fsProperty(
        u"ModalResult", u"Integer", [](TSelf i) { return Int(Frm(i).ModalResult()); },
        [](TSelf i, const Variant& v) { Frm(i).SetModalResult(static_cast<TModalResult>(v.AsInteger())); }),
};

TApplication& App(TSelf i) { return fsSelf<TApplication>(i); }

// Members of the single application object, which scripts reach through the variable added at the
// end of the constructor. ExeName has no setter.
const TfsMemberDecl kApplication[] = {
    fsMethod(u"procedure Minimize",
             [](TSelf i, TCall) {
               App(i).Minimize();
               return kNone;
             }),
    fsMethod(u"procedure ProcessMessages",
             [](TSelf i, TCall) {
               App(i).ProcessMessages();
               return kNone;
             }),
    fsMethod(u"procedure Restore",
             [](TSelf i, TCall) {
               App(i).Restore();
               return kNone;
             }),
    fsProperty(u"ExeName", u"String", [](TSelf i) { return Variant(App(i).ExeName()); }),
};

// A row holds the class, the name of its parent for scripts, and its own members; empty braces
// mean that it adds none. The parent decides what is inherited: TComboBox leads to
// TCustomComboBox, TWinControl, TControl and TComponent, so SetFocus on a combo box is found in
// kWinControl. A parent that is itself in this table stands above its children, and new rows
// should keep that order because the constructor adds them from top to bottom.
const TfsClassDecl kClasses[] = {
    {&TControl::StaticClass, u"TComponent", kControl},
    {&TWinControl::StaticClass, u"TControl", kWinControl},
    {&TCustomControl::StaticClass, u"TWinControl", {}},
    {&TGraphicControl::StaticClass, u"TControl", {}},
    {&TGroupBox::StaticClass, u"TWinControl", {}},
    {&TLabel::StaticClass, u"TControl", {}},
    {&TEdit::StaticClass, u"TWinControl", {}},
    {&TMemo::StaticClass, u"TWinControl", {}},
    {&TCustomComboBox::StaticClass, u"TWinControl", kCustomComboBox},
    {&TComboBox::StaticClass, u"TCustomComboBox", {}},
    {&TButton::StaticClass, u"TWinControl", {}},
    {&TCheckBox::StaticClass, u"TWinControl", {}},
    {&TRadioButton::StaticClass, u"TWinControl", {}},
    {&TCustomListBox::StaticClass, u"TWinControl", kCustomListBox},
    {&TListBox::StaticClass, u"TCustomListBox", {}},
    {&TControlScrollBar::StaticClass, u"TPersistent", {}},
    {&TScrollingWinControl::StaticClass, u"TWinControl", {}},
    {&TScrollBox::StaticClass, u"TScrollingWinControl", {}},
    {&TCustomForm::StaticClass, u"TScrollingWinControl", kCustomForm},
    {&TForm::StaticClass, u"TCustomForm", {}},
    {&TDataModule::StaticClass, u"TComponent", {}},
    {&TApplication::StaticClass, u"TComponent", kApplication},
};

// The values are not consecutive: mrNo is 7 and mrAll is 12. A script that tests ShowModal = mrOk
// compares the returned Integer with 1.
const TfsConstDecl kModalResults[] = {
    {u"mrNone", u"Integer", 0},     {u"mrOk", u"Integer", 1},        {u"mrCancel", u"Integer", 2},
    {u"mrAbort", u"Integer", 3},    {u"mrRetry", u"Integer", 4},     {u"mrIgnore", u"Integer", 5},
    {u"mrYes", u"Integer", 6},      {u"mrNo", u"Integer", 7},        {u"mrAll", u"Integer", 12},
    {u"mrNoToAll", u"Integer", 13}, {u"mrYesToAll", u"Integer", 14},
};

// Cursor numbers run downwards from 0. crSize and crSizeAll are two names for the same value, -22,
// so a script cannot tell them apart by number.
const TfsConstDecl kCursors[] = {
    {u"crDefault", u"Integer", 0},     {u"crNone", u"Integer", -1},       {u"crArrow", u"Integer", -2},
    {u"crCross", u"Integer", -3},      {u"crIBeam", u"Integer", -4},      {u"crSize", u"Integer", -22},
    {u"crSizeNESW", u"Integer", -6},   {u"crSizeNS", u"Integer", -7},     {u"crSizeNWSE", u"Integer", -8},
    {u"crSizeWE", u"Integer", -9},     {u"crUpArrow", u"Integer", -10},   {u"crHourGlass", u"Integer", -11},
    {u"crDrag", u"Integer", -12},      {u"crNoDrop", u"Integer", -13},    {u"crHSplit", u"Integer", -14},
    {u"crVSplit", u"Integer", -15},    {u"crMultiDrag", u"Integer", -16}, {u"crSQLWait", u"Integer", -17},
    {u"crNo", u"Integer", -18},        {u"crAppStart", u"Integer", -19},  {u"crHelp", u"Integer", -20},
    {u"crHandPoint", u"Integer", -21}, {u"crSizeAll", u"Integer", -22},
};

// Plain integers, to match TFormBorderStyle and TBorderStyle, which the constructor adds as
// integer types.
const TfsConstDecl kBorderStyles[] = {
    {u"bsNone", u"Integer", 0},   {u"bsSingle", u"Integer", 1},     {u"bsSizeable", u"Integer", 2},
    {u"bsDialog", u"Integer", 3}, {u"bsToolWindow", u"Integer", 4}, {u"bsSizeToolWin", u"Integer", 5},
};

// Windows virtual-key codes in decimal, for use in key handlers. Two runs are regular: VK_NUMPAD0
// to VK_NUMPAD9 are 96 plus the digit, and the function keys are 111 plus their number, so VK_F5
// is 116. Letter and digit keys have no name here; on Windows their codes equal the character
// codes, such as 65 for A.
const TfsConstDecl kKeys[] = {
    {u"VK_RBUTTON", u"Integer", 2},     {u"VK_CANCEL", u"Integer", 3},     {u"VK_MBUTTON", u"Integer", 4},
    {u"VK_BACK", u"Integer", 8},        {u"VK_TAB", u"Integer", 9},        {u"VK_RETURN", u"Integer", 13},
    {u"VK_SHIFT", u"Integer", 16},      {u"VK_CONTROL", u"Integer", 17},   {u"VK_MENU", u"Integer", 18},
    {u"VK_PAUSE", u"Integer", 19},      {u"VK_CAPITAL", u"Integer", 20},   {u"VK_ESCAPE", u"Integer", 27},
    {u"VK_SPACE", u"Integer", 32},      {u"VK_PRIOR", u"Integer", 33},     {u"VK_NEXT", u"Integer", 34},
    {u"VK_END", u"Integer", 35},        {u"VK_HOME", u"Integer", 36},      {u"VK_LEFT", u"Integer", 37},
    {u"VK_UP", u"Integer", 38},         {u"VK_RIGHT", u"Integer", 39},     {u"VK_DOWN", u"Integer", 40},
    {u"VK_INSERT", u"Integer", 45},     {u"VK_DELETE", u"Integer", 46},    {u"VK_HELP", u"Integer", 47},
    {u"VK_LWIN", u"Integer", 91},       {u"VK_RWIN", u"Integer", 92},      {u"VK_APPS", u"Integer", 93},
    {u"VK_NUMPAD0", u"Integer", 96},    {u"VK_NUMPAD1", u"Integer", 97},   {u"VK_NUMPAD2", u"Integer", 98},
    {u"VK_NUMPAD3", u"Integer", 99},    {u"VK_NUMPAD4", u"Integer", 100},  {u"VK_NUMPAD5", u"Integer", 101},
    {u"VK_NUMPAD6", u"Integer", 102},   {u"VK_NUMPAD7", u"Integer", 103},  {u"VK_NUMPAD8", u"Integer", 104},
    {u"VK_NUMPAD9", u"Integer", 105},   {u"VK_MULTIPLY", u"Integer", 106}, {u"VK_ADD", u"Integer", 107},
    {u"VK_SEPARATOR", u"Integer", 108}, {u"VK_SUBTRACT", u"Integer", 109}, {u"VK_DECIMAL", u"Integer", 110},
    {u"VK_DIVIDE", u"Integer", 111},    {u"VK_F1", u"Integer", 112},       {u"VK_F2", u"Integer", 113},
    {u"VK_F3", u"Integer", 114},        {u"VK_F4", u"Integer", 115},       {u"VK_F5", u"Integer", 116},
    {u"VK_F6", u"Integer", 117},        {u"VK_F7", u"Integer", 118},       {u"VK_F8", u"Integer", 119},
    {u"VK_F9", u"Integer", 120},        {u"VK_F10", u"Integer", 121},      {u"VK_F11", u"Integer", 122},
    {u"VK_F12", u"Integer", 123},       {u"VK_NUMLOCK", u"Integer", 144},  {u"VK_SCROLL", u"Integer", 145},
};

// The order is left, right, centre and not the order on screen, so taCenter is 2.
const TfsConstDecl kAlignments[] = {
    {u"taLeftJustify", u"Integer", 0},
    {u"taRightJustify", u"Integer", 1},
    {u"taCenter", u"Integer", 2},
};

}  // namespace

TfsFormsRTTIFunctions::TfsFormsRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  fsAddConsts(AScript, kModalResults);
  fsAddConsts(AScript, kCursors);
  fsAddConsts(AScript, kBorderStyles);
  fsAddConsts(AScript, kKeys);
  fsAddConsts(AScript, kCursors);  // a second time, as the library always did; the repetition is ignored
  // These type names become other names for the integer type. A script can declare a variable as
  // TAlignment and store taCenter in it, which is simply 2.
  for (const char16_t* t : {u"TFormBorderStyle", u"TBorderStyle", u"TAlignment", u"TLeftRight"})
    AScript->AddType(t, fvtInt);
  // The constants are declared as Integer rather than TAlignment, so they do not depend on the
  // type names added just before.
  fsAddConsts(AScript, kAlignments);

  // AddEnumSet is for types whose names can be combined, as in [ssShift, ssCtrl]; AddEnum is for
  // types that hold one name at a time.
  AScript->AddEnumSet(u"TShiftState", u"ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble");
  // The string carries names without numbers, so position alone can fix the values. Reordering or
  // inserting a name would shift those after it away from the values the controls use: alTop must
  // stay directly after alNone, and alClient last.
  AScript->AddEnum(u"TAlign", u"alNone, alTop, alBottom, alLeft, alRight, alClient");
  AScript->AddEnum(u"TMouseButton", u"mbLeft, mbRight, mbMiddle");
  AScript->AddEnumSet(u"TAnchors", u"akLeft, akTop, akRight, akBottom");
  AScript->AddEnum(u"TBevelCut", u"bvNone, bvLowered, bvRaised, bvSpace");
  AScript->AddEnum(u"TTextLayout", u"tlTop, tlCenter, tlBottom");
  AScript->AddEnum(u"TEditCharCase", u"ecNormal, ecUpperCase, ecLowerCase");
  AScript->AddEnum(u"TScrollStyle", u"ssNone, ssHorizontal, ssVertical, ssBoth");
  AScript->AddEnum(u"TComboBoxStyle", u"csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable");
  AScript->AddEnum(u"TCheckBoxState", u"cbUnchecked, cbChecked, cbGrayed");
  AScript->AddEnum(u"TListBoxStyle", u"lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable");
  AScript->AddEnum(u"TWindowState", u"wsNormal, wsMinimized, wsMaximized");
  AScript->AddEnum(u"TFormStyle", u"fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop");
  AScript->AddEnumSet(u"TBorderIcons", u"biSystemMenu, biMinimize, biMaximize, biHelp");
  AScript->AddEnum(u"TPosition",
                   u"poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter");
  AScript->AddEnum(u"TCloseAction", u"caNone, caHide, caFree, caMinimize");

  // Classes follow the types, because their member declarations and properties refer to types by
  // name.
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
  // The address of the program's own application object is passed, so scripts act on the running
  // application and not on a copy. It comes after the loop because its class, TApplication, is the
  // last row added there.
  AScript->AddObject(u"Application", &Application());
}

}  // namespace qd4
