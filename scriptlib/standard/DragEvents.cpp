/*
 * Carries drag events into script procedures: the arguments become variants, the handler runs, and
 * a var argument is then read back from the handler's parameter.
 */
#include "scriptlib/standard/DragEvents.h"

namespace qd4 {

namespace {
Variant Obj(const TObject* o) { return fsObjectToValue(o); }
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }
}  // namespace

void fsStartDragEvent(TfsCustomEvent& e, TObject* Sender, TDragObject*& DragObject) {
  e.InvokeHandler({Obj(Sender), Obj(DragObject)});
  // The result is checked against TDragObject before it replaces the caller's pointer.
  DragObject = detail::CheckedCast<TDragObject>(fsValueToObject(Param(e, 1), TDragObject::StaticClass()));
}

void fsDragOverEvent(TfsCustomEvent& e, TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State,
                     bool& Accept) {
  e.InvokeHandler({Obj(Sender), Obj(Source), Variant(X), Variant(Y), Variant(int32_t(State)), Variant(Accept)});
  // Accept is sixth in the list passed above, hence index 5.
  Accept = Param(e, 5).AsBoolean();
}

void fsDragDropEvent(TfsCustomEvent& e, TObject* Sender, TObject* Source, int32_t X, int32_t Y) {
  e.InvokeHandler({Obj(Sender), Obj(Source), Variant(X), Variant(Y)});
}

}  // namespace qd4
