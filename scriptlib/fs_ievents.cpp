/*
 * Carries native control events into script procedures and brings changed arguments back.
 * GetMethod wraps DoEvent and the adapter's own pointer as a native event, so the adapter must
 * live as long as the control may fire it. DoEvent packs the arguments as variants, runs the
 * procedure and then reads parameters back by position. Positions count from 0 with Sender first,
 * so a read-back index must match the argument's place in the InvokeHandler list.
 */
#include "scriptlib/fs_ievents.h"

namespace qd4 {

namespace {

Variant Obj(TObject* o) { return fsObjectToValue(o); }
// The script sees the low eight bits of the shift state.
Variant Shift(TShiftState s) { return Variant(int32_t(s & 0xFF)); }
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }

}  // namespace

void TfsMouseEvent::DoEvent(TObject* Sender, TMouseButton Button, TShiftState Shift_, int32_t X, int32_t Y) {
  InvokeHandler({Obj(Sender), Variant(int32_t(Button)), Shift(Shift_), Variant(X), Variant(Y)});
}
std::any TfsMouseEvent::GetMethod() { return TMouseEvent(this, &TfsMouseEvent::DoEvent); }

void TfsMouseMoveEvent::DoEvent(TObject* Sender, TShiftState Shift_, int32_t X, int32_t Y) {
  InvokeHandler({Obj(Sender), Shift(Shift_), Variant(X), Variant(Y)});
}
std::any TfsMouseMoveEvent::GetMethod() { return TMouseMoveEvent(this, &TfsMouseMoveEvent::DoEvent); }

void TfsKeyEvent::DoEvent(TObject* Sender, uint16_t& Key, TShiftState Shift_) {
  InvokeHandler({Obj(Sender), Variant(int32_t(Key)), Shift(Shift_)});
  // The cast keeps the low 16 bits, so 65537 comes back as 1.
  Key = static_cast<uint16_t>(Param(*this, 1).AsInteger());
}
std::any TfsKeyEvent::GetMethod() { return TKeyEvent(this, &TfsKeyEvent::DoEvent); }

void TfsKeyPressEvent::DoEvent(TObject* Sender, char16_t& Key) {
  // The key travels as a string of one character, and only the first character is taken back: "ab"
  // gives "a".
  InvokeHandler({Obj(Sender), Variant(UnicodeString(1, Key))});
  UnicodeString s = VarToStr(Param(*this, 1));
  Key = s.empty() ? u'\0' : s[0];
}
std::any TfsKeyPressEvent::GetMethod() { return TKeyPressEvent(this, &TfsKeyPressEvent::DoEvent); }

void TfsCloseEvent::DoEvent(TObject* Sender, TCloseAction& Action) {
  InvokeHandler({Obj(Sender), Variant(int32_t(Action))});
  // Count includes Sender, so a value above 1 means there is an Action parameter to read.
  if (Handler->Count() > 1) Action = static_cast<TCloseAction>(Param(*this, 1).AsInteger());
}
std::any TfsCloseEvent::GetMethod() { return TCloseEvent(this, &TfsCloseEvent::DoEvent); }

void TfsCloseQueryEvent::DoEvent(TObject* Sender, bool& CanClose) {
  InvokeHandler({Obj(Sender), Variant(CanClose)});
  CanClose = Param(*this, 1).AsBoolean();
}
std::any TfsCloseQueryEvent::GetMethod() { return TCloseQueryEvent(this, &TfsCloseQueryEvent::DoEvent); }

void TfsCanResizeEvent::DoEvent(TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize) {
  InvokeHandler({Obj(Sender), Variant(NewWidth), Variant(NewHeight), Variant(Resize)});
  // The values are copied one at a time, so a procedure with only Sender and NewWidth has its
  // width taken over before the read at position 2 fails.
  NewWidth = Param(*this, 1).AsInteger();
  NewHeight = Param(*this, 2).AsInteger();
  Resize = Param(*this, 3).AsBoolean();
}
std::any TfsCanResizeEvent::GetMethod() { return TCanResizeEvent(this, &TfsCanResizeEvent::DoEvent); }

}  // namespace qd4
