/*
 * Gives scripts a set of native functions and carries them out. The TZorRTTIFunctions constructor
 * registers types, constants, an enumeration and the functions, then hands over to
 * AddZorBridgeClasses. When a script calls a function, its wrapper gets a TfsMethodHelper, reads
 * the arguments by position, calls the platform and answers with a Variant. The positions follow
 * the declaration text registered beside the wrapper, so the two must change together. The
 * wrappers share one piece of state, the pair gFacts and gService, which SetEjectSeams writes and
 * EjectUSB reads.
 */
#include "scriptlib/host/Zor_RTTI.h"

#include "host/DsgnForm.h"
#include "platform/os/WindowManager.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/VarArray.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "scriptlib/host/Zor_RTTIClasses.h"
#include "scriptlib/host/Zor_RTTIRoutines.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using TCall = TfsMethodHelper&;

// Not owned. Null selects the system's implementation, and EjectUSB looks at the pointer on each
// call, so a change counts from the next ejection.
TDriveFacts* gFacts = nullptr;
TEjectService* gService = nullptr;

constexpr const char16_t* cZorScript = u"ZorScript";

// A script's window handle or message parameter: its low 32 bits.
uint32_t Low32(TCall c, int i) { return static_cast<uint32_t>(fsInt64(c, i)); }
// A handle with the top bit set becomes a negative Integer: 0x80000001 goes out as -2147483647,
// and Low32 turns that back into the same bits.
Variant HandleValue(HWND h) { return Variant(int32_t(h)); }

Variant FindForm(TCall c) {
  const UnicodeString name = fsStr(c, 0);
  TScreen& s = Screen();
  // Walks down from the highest index, so of several forms with the same name the one latest in
  // the screen's list is found.
  for (int i = s.FormCount() - 1; i >= 0; --i)
    if (s.Forms(i)->Name() == name) return fsObjectToValue(s.Forms(i));
  return fsObjectToValue(nullptr);
}

// Without leading and trailing blanks and control characters.
UnicodeString Trimmed(const UnicodeString& s) {
  // The text kept is the half-open range from b to e: " ab " ends with b = 1 and e = 3. A text of
  // blanks alone ends with b equal to e and gives an empty string.
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

Variant OutMessage(TCall c) {
  TObject* to = fsArgObject(c, 1, TObject::StaticClass());
  // A dynamic_cast of null gives null, so an ADest that resolves to no object also ends at the
  // test of dest.
  auto* dest = dynamic_cast<TfsScript*>(to);
  if (auto* form = dynamic_cast<TDesignForm*>(to)) dest = form->scrCode;
  if (!dest) return Variant(0);
  // The name is trimmed and uppercased before it is sent: " refresh " arrives as "REFRESH", so
  // InpMessage has to compare with uppercase names. Sender and value pass through as the script
  // gave them.
  const Variant args = VarArrayOf({c.VParam(0), Variant(AnsiUpperCase(Trimmed(fsStr(c, 2)))), c.VParam(3)});
  return dest->CallFunction(u"InpMessage", args);
}

Variant WriteCmpToStream(TCall c) {
  WriteComponentToStream(fsArgRef<TStream>(c, 0), &fsArgRef<TComponent>(c, 1), fsBool(c, 2));
  return Variant(0);
}

Variant ReadCmpFromStream(TCall c) {
  ReadComponentFromStream(fsArgRef<TStream>(c, 0), &fsArgRef<TComponent>(c, 1));
  return Variant(0);
}

void Notice(const char16_t* Text, uint32_t Icon) {
  Application().MessageBox(Text, Application().Title(), MB_OK | Icon);
}

Variant EjectUSB(TCall c) {
  const UnicodeString letter = fsStr(c, 0);
  if (letter.empty()) return false;
  const bool tell = fsBool(c, 3);
  // Only the first character of the letter counts, so "E:" works like "E". Facts and service fall
  // back separately, so a test may replace just one.
  const TEjectOutcome o =
      EjectDrive(letter[0], fsInt(c, 1), fsInt(c, 2), tell, fsBool(c, 4), gFacts ? *gFacts : SystemDriveFacts(),
                 gService ? *gService : SystemEjectService());
  switch (o) {
    // The refusal for an internal drive is shown even when the script asked for no messages; the
    // other notices depend on tell.
    case ejInternal: Notice(u"Il est impossible d'йjecter un pйriphйrique interne !", MB_ICONWARNING); break;
    case ejRemoved:
      if (tell) Notice(u"Le matйriel peut-кtre retirй en toute sйcuritй !", MB_ICONINFORMATION);
      break;
    case ejMediumEjected:
      if (tell) Notice(u"Le lecteur est ouvert !", MB_ICONINFORMATION);
      break;
    case ejInUse:
      if (tell) Notice(u"Le lecteur est en cours d'utilisation par un autre processus !", MB_ICONWARNING);
      break;
    default: break;
  }
  return EjectSucceeded(o);
}

// Through the application's queue, which reaches a child control's handle as
// well as a form's; the window manager knows only top-level windows.
Variant PostMessageFn(TCall c) {
  // wParam is widened without sign and lParam with sign: -1 arrives as 0xFFFFFFFF in the first and
  // stays -1 in the second.
  return Application().PostMessage(Low32(c, 0), Low32(c, 1), WPARAM(Low32(c, 2)), LPARAM(int32_t(Low32(c, 3))));
}

Variant FindWindowFn(TCall c) { return HandleValue(FindWindow(fsStr(c, 0), fsStr(c, 1))); }

Variant FindWindowExFn(TCall c) {
  const UnicodeString part = fsStr(c, 0);
  // An empty text is found at position 0 of any caption, so without this test the first window
  // listed would be the answer.
  if (part.empty()) return HandleValue(0);
  for (const TWindowInfo& w : TWindowManager::Instance().EnumWindows())
    if (w.Caption.substr(0, 255).find(part) != UnicodeString::npos) return HandleValue(w.Handle);
  return HandleValue(0);
}

constexpr int32_t GWL_EXSTYLE = -20, GWL_STYLE = -16;
constexpr uint32_t WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000, WS_SYSMENU = 0x00080000, WS_DISABLED = 0x08000000,
                   WS_VISIBLE = 0x10000000, WS_MINIMIZE = 0x20000000, WS_EX_TOPMOST = 8;

// Builds the style bits from the control's properties. A visible, enabled form with a border in
// its normal state gives 0x10000000 + 0x00C00000 + 0x00080000 = 0x10C80000.
Variant GetWindowLongFn(TCall c) {
  TWinControl* w = FindControl(Low32(c, 0));
  if (!w) return Variant(0);
  // Null for a control that is not a form, which can then show only the visible and disabled bits.
  auto* f = dynamic_cast<TCustomForm*>(w);
  uint32_t v = 0;
  switch (fsInt(c, 1)) {
    case GWL_STYLE:
      if (w->Visible()) v |= WS_VISIBLE;
      if (!w->Enabled()) v |= WS_DISABLED;
      if (f && f->WindowState() == wsMinimized) v |= WS_MINIMIZE;
      if (f && f->WindowState() == wsMaximized) v |= WS_MAXIMIZE;
      if (f && f->BorderStyle() != bsNone) v |= WS_CAPTION | WS_SYSMENU;
      break;
    case GWL_EXSTYLE:
      if (f && f->FormStyle() == fsStayOnTop) v |= WS_EX_TOPMOST;
      break;
    default: break;
  }
  return Variant(int32_t(v));
}

Variant EmulateKey(TCall c) {
  const HWND w = Low32(c, 0);
  const WPARAM key = Low32(c, 1);
  Application().PostMessage(w, WM_KEYDOWN, key, 0);
  Application().PostMessage(w, WM_KEYUP, key, 0);
  return Variant(0);
}

Variant ForceForegroundWindow(TCall c) {
  // An unknown handle and a control that is not a form both give null here, and so the answer
  // false.
  auto* f = dynamic_cast<TCustomForm*>(FindControl(Low32(c, 0)));
  if (!f) return false;
  try {
    if (f->WindowState() == wsMinimized) f->SetWindowState(wsNormal);
    if (Screen().ActiveForm() != f) {
      f->BringToFront();
      f->SetFocus();
    }
  } catch (const Exception&) {
    // A hidden or disabled form cannot come forward: the answer says so.
  }
  // Read back from the screen, not inferred from the calls above, so a form that was active
  // already also answers true.
  return Screen().ActiveForm() == f;
}

Variant SendMessageStr(TCall c) {
  // Must live until SendMessage returns, because data.lpData points into this buffer. By the
  // UTF-16 rule with a terminating zero, "ab" takes 6 bytes.
  const std::vector<uint8_t> bytes = CopyDataTextBytes(fsStr(c, 3));
  TCopyDataStruct data;
  data.dwData = Low32(c, 2);
  data.cbData = static_cast<uint32_t>(bytes.size());
  data.lpData = bytes.data();
  return Variant(int32_t(SendMessage(Low32(c, 0), Low32(c, 1), 0, reinterpret_cast<LPARAM>(&data))));
}

// The root keys are written as signed 32-bit numbers: -2147483647 has the bits 0x80000001, which
// the RootKey writer recovers by keeping the low 32 bits.
const TfsConstDecl kConsts[] = {
    {u"HKEY_CURRENT_USER", u"Integer", -2147483647},
    {u"HKEY_LOCAL_MACHINE", u"Integer", -2147483646},
    {u"HKEY_USERS", u"Integer", -2147483645},
    {u"KEY_READ", u"Integer", 131097},
    {u"KEY_WRITE", u"Integer", 131078},
    {u"KEY_ALL_ACCESS", u"Integer", 983103},
};

// After FindForm and OutMessage, which carry descriptions.
const TfsMethodEntry kFunctions[] = {
    {u"procedure zWriteCmpToStream(Stream: TStream; Root: TComponent; AsText: Boolean = True)", WriteCmpToStream,
     cZorScript},
    {u"procedure zReadCmpFromStream(Stream: TStream; Root: TComponent)", ReadCmpFromStream, cZorScript},
    {u"function GetKeyState(VirtKey: integer): integer", zorrtti::GetKeyState, cZorScript},
    {u"function Eject_USB(LetVol: Char; Rep,TempRep: Integer; MessageEject,MultiSupport: Boolean): Boolean", EjectUSB,
     cZorScript},
    {u"function GetKeyboardLayout(idProcess: Integer = 0): Integer", zorrtti::GetKeyboardLayout, cZorScript},
    {u"function ActivateKeyboardLayout(hkl, Flags: Integer): Integer", zorrtti::ActivateKeyboardLayout, cZorScript},
    {u"function PostMessage(hWnd, Msg, wParam, lParam: Integer): Boolean", PostMessageFn, cZorScript},
    {u"function FindWindow(lpClassName, lpWindowName: String): Integer", FindWindowFn, cZorScript},
    {u"function FindWindowEx(lpWindowName: String): Integer", FindWindowExFn, cZorScript},
    {u"function GetWindowLong(hWnd: Integer; nIndex: Integer): Integer", GetWindowLongFn, cZorScript},
    {u"procedure EmulateKey(Wnd: Integer; VKey: Integer)", EmulateKey, cZorScript},
    {u"function ForceForegroundWindow(hWnd: Integer): Boolean", ForceForegroundWindow, cZorScript},
    {u"function SendMessageStr(hWnd, Msg, dwData: Integer; cbData: string): integer", SendMessageStr, cZorScript},
};

}  // namespace

// Both pointers are replaced on each call, so replacing one alone means passing the other again or
// letting it go back to the system's.
void SetEjectSeams(TDriveFacts* Facts, TEjectService* Service) {
  gFacts = Facts;
  gService = Service;
}

TZorRTTIFunctions::TZorRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  TfsScript* s = AScript;
  s->AddType(u"TCursor", fvtInt);
  s->AddType(u"TCaption", fvtString);
  s->AddType(u"TPoint", fvtVariant);
  s->AddType(u"TRect", fvtVariant);
  s->AddType(u"THintInfo", fvtVariant);
  fsAddConsts(s, kConsts);
  s->AddEnum(u"TDragState", u"dsDragEnter, dsDragLeave, dsDragMove");
  s->AddMethod(u"function FindForm(const FormName : string): TForm", FindForm, cZorScript, u"Поиск созданной формы");
  s->AddMethod(u"function OutMessage(AOwner, ADest: TComponent; AName: string; AValue: variant): variant", OutMessage,
               cZorScript, u"Передать сообщение в форму или скрипт");
  s->AddMethods(kFunctions);
  AddZorBridgeClasses(s);
}

}  // namespace qd4
