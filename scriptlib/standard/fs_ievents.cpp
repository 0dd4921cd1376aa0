/*
 * Carries control and form events into script procedures and brings changed arguments back. Each
 * function lists the native arguments with Sender at position 0 and runs the procedure through
 * InvokeHandler. Where the native event has by-reference arguments, it then reads them by
 * position, so those indexes must follow the order of the list.
 */
#include "scriptlib/standard/fs_ievents.h"

namespace qd4 {

namespace {

Variant Obj(TObject* o) { return fsObjectToValue(o); }
// The script sees the low eight bits of the shift state.
Variant Shift(TShiftState s) { return Variant(int32_t(s & 0xFF)); }
// Gives the parameter's current value, so it must be called after InvokeHandler to see what the
// script left.
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }

}  // namespace

void fsMouseEvent(TfsCustomEvent& e, TObject* Sender, TMouseButton Button, TShiftState Shift_, int32_t X, int32_t Y) {
  e.InvokeHandler({Obj(Sender), Variant(int32_t(Button)), Shift(Shift_), Variant(X), Variant(Y)});
}

void fsMouseMoveEvent(TfsCustomEvent& e, TObject* Sender, TShiftState Shift_, int32_t X, int32_t Y) {
  e.InvokeHandler({Obj(Sender), Shift(Shift_), Variant(X), Variant(Y)});
}

void fsKeyEvent(TfsCustomEvent& e, TObject* Sender, uint16_t& Key, TShiftState Shift_) {
  e.InvokeHandler({Obj(Sender), Variant(int32_t(Key)), Shift(Shift_)});
  // The cast keeps 16 bits: 65549 left by the script becomes key 13.
  Key = static_cast<uint16_t>(Param(e, 1).AsInteger());
}

void fsKeyPressEvent(TfsCustomEvent& e, TObject* Sender, char16_t& Key) {
  e.InvokeHandler({Obj(Sender), Variant(UnicodeString(1, Key))});
  UnicodeString s = VarToStr(Param(e, 1));
  // Just the first character counts, so 'ab' gives 'a'.
  Key = s.empty() ? u'\0' : s[0];
}

void fsCloseEvent(TfsCustomEvent& e, TObject* Sender, TCloseAction& Action) {
  e.InvokeHandler({Obj(Sender), Variant(int32_t(Action))});
  // Position 1 exists only if the procedure declares a second parameter.
  if (e.Handler->Count() > 1) Action = static_cast<TCloseAction>(Param(e, 1).AsInteger());
}

void fsCloseQueryEvent(TfsCustomEvent& e, TObject* Sender, bool& CanClose) {
  e.InvokeHandler({Obj(Sender), Variant(CanClose)});
  CanClose = Param(e, 1).AsBoolean();
}

void fsCanResizeEvent(TfsCustomEvent& e, TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize) {
  e.InvokeHandler({Obj(Sender), Variant(NewWidth), Variant(NewHeight), Variant(Resize)});
  NewWidth = Param(e, 1).AsInteger();
  NewHeight = Param(e, 2).AsInteger();
  Resize = Param(e, 3).AsBoolean();
}

}  // namespace qd4
