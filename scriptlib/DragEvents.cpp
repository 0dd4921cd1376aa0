/*
 * Bridges drag events to script procedures: each DoEvent packs its arguments as Variants, calls
 * InvokeHandler and, where the event has a by-reference parameter, reads that parameter back from
 * the handler, while GetMethod binds DoEvent as the callback.
 */
#include "scriptlib/DragEvents.h"

namespace qd4 {

namespace {
Variant Obj(const TObject* o) { return fsObjectToValue(o); }
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }
}  // namespace

void TfsStartDragEvent::DoEvent(TObject* Sender, TDragObject*& DragObject) {
  InvokeHandler({Obj(Sender), Obj(DragObject)});
  // Index 1 is DragObject's place in the list above, counted from 0, and must follow any change of
  // order.
  DragObject = detail::CheckedCast<TDragObject>(fsValueToObject(Param(*this, 1), TDragObject::StaticClass()));
}
std::any TfsStartDragEvent::GetMethod() { return TStartDragEvent(this, &TfsStartDragEvent::DoEvent); }

void TfsDragOverEvent::DoEvent(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State,
                               bool& Accept) {
  InvokeHandler({Obj(Sender), Obj(Source), Variant(X), Variant(Y), Variant(int32_t(State)), Variant(Accept)});
  Accept = Param(*this, 5).AsBoolean();
}
std::any TfsDragOverEvent::GetMethod() { return TDragOverEvent(this, &TfsDragOverEvent::DoEvent); }

void TfsDragDropEvent::DoEvent(TObject* Sender, TObject* Source, int32_t X, int32_t Y) {
  InvokeHandler({Obj(Sender), Obj(Source), Variant(X), Variant(Y)});
}
std::any TfsDragDropEvent::GetMethod() { return TDragDropEvent(this, &TfsDragDropEvent::DoEvent); }

}  // namespace qd4
