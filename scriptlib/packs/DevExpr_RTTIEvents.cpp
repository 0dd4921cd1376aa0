/*
 * Carries events of the user-interface controls into script handlers and brings the handlers'
 * answers back. Each function turns its native arguments into Variants, in the order of its own
 * parameters after e, and passes them to e.InvokeHandler. Where the script may change a value, the
 * function then reads it from e.Handler by zero-based position, with Sender at 0, and assigns it
 * to the caller's reference. The list and the positions must therefore change together. The
 * read-back has to follow the call, and if the call throws, the caller's values stay as they were.
 */
#include "scriptlib/packs/DevExpr_RTTIEvents.h"

#include "platform/classes/Lists.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

namespace {

// Objects travel to the script as plain values. ParamObject is the way back for those that a
// handler may replace.
Variant Obj(const TObject* o) { return fsObjectToValue(o); }
// Keeps the low 16 bits of the shift state, so higher bits never reach the script: 0x10004 arrives
// as 4.
Variant Shift16(TShiftState s) { return Variant(int32_t(s & 0xFFFF)); }
// Reads the handler's parameter as it stands at the moment of the call, so it gives the script's
// answer only after InvokeHandler has returned. The index counts Sender as 0.
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }
template <class T>
T* ParamObject(TfsCustomEvent& e, int i) {
  // T's class goes along with the conversion and the result passes a checked cast, because the
  // script's value carries no static type and the caller stores it in a T pointer.
  return detail::CheckedCast<T>(fsValueToObject(Param(e, i), T::StaticClass()));
}
// Builds a zero-based Variant array whose upper bound is the count less one. The elements are
// Variants that hold integers, not raw integers.
Variant IntArray(std::initializer_list<int32_t> v) {
  Variant a = VarArrayCreate({0, int(v.size()) - 1}, varVariant);
  int k = 0;
  // The index steps along with the value: for {30, 12} the bounds are 0 to 1, 30 goes to index 0
  // and 12 to index 1.
  for (int32_t x : v) VarArrayPut(a, Variant(x), {k++});
  return a;
}
// A point has no object to wrap, so the script gets an array with X at 0 and Y at 1.
Variant PointValue(const TPoint& p) { return IntArray({p.X, p.Y}); }
// The order is left, top, right, bottom at indexes 0 to 3. Script code depends on these positions.
Variant RectValue(const TRect& r) { return IntArray({r.Left, r.Top, r.Right, r.Bottom}); }

}  // namespace

void fsEditButtonClickEvent(TfsCustomEvent& e, TObject* Sender, int32_t AButtonIndex) {
  e.InvokeHandler({Obj(Sender), Variant(AButtonIndex)});
}

void fsTreeGetNodeImageIndexEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode,
                                  TcxTreeListImageIndexType AIndexType, int32_t& AIndex) {
  // The kind as its member of the script's set TcxTreeListImageIndexType
  // (1 image, 2 selected, 4 state; the overlays 8 and 16), so a handler
  // that compares it with tlitSelectedIndex is right.
  e.InvokeHandler({Obj(Sender), Obj(ANode), Variant(int32_t(1) << AIndexType), Variant(AIndex)});
  // Position 3 is the image index, since Sender, node and kind come before it. The current index
  // went in at the same place, so the handler can see it before it decides.
  AIndex = Param(e, 3).AsInteger();
}

void fsTreeListNodeChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode) {
  e.InvokeHandler({Obj(Sender), Obj(ANode)});
}

void fscxFocusedNodeChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* APrevFocusedNode,
                                 TcxTreeListNode* AFocusedNode) {
  e.InvokeHandler({Obj(Sender), Obj(APrevFocusedNode), Obj(AFocusedNode)});
}

void fsGetContentStyleEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord,
                            TcxCustomGridTableItem* AItem, TcxStyle*& AStyle) {
  e.InvokeHandler({Obj(Sender), Obj(ARecord), Obj(AItem), Obj(AStyle)});
  // The handler may put another style in place of the one passed in. The record and the item at 1
  // and 2 are input only.
  AStyle = ParamObject<TcxStyle>(e, 3);
}

void fsCanFocusRecordEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord, bool& AAllow) {
  e.InvokeHandler({Obj(Sender), Obj(ARecord), Variant(AAllow)});
  AAllow = Param(e, 2).AsBoolean();
}

void fsGetHeaderStyleEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomRow* ARow, TcxStyle*& AStyle) {
  e.InvokeHandler({Obj(Sender), Obj(ARow), Obj(AStyle)});
  // The style is at 2 here, not at 3 as in fsGetContentStyleEvent, because a row takes the place
  // of both record and item.
  AStyle = ParamObject<TcxStyle>(e, 2);
}

void fsCellDblClickEvent(TfsCustomEvent& e, TObject* Sender, TcxGridTableDataCellViewInfo* ACellViewInfo,
                         TMouseButton AButton, TShiftState AShift, bool& AHandled) {
  // The mouse button goes in as its ordinal, and the shift state as a 16-bit mask.
  e.InvokeHandler({Obj(Sender), Obj(ACellViewInfo), Variant(int32_t(AButton)), Shift16(AShift), Variant(AHandled)});
  AHandled = Param(e, 4).AsBoolean();
}

void fsCustomTableItemEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridTableItem* AItem) {
  e.InvokeHandler({Obj(Sender), Obj(AItem)});
}

void fsVerticalGridChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomEditorRowProperties* ARowProperties) {
  e.InvokeHandler({Obj(Sender), Obj(ARowProperties)});
}

void fsColumnHeaderClickEvent(TfsCustomEvent& e, TObject* Sender, TcxGridColumn* AColumn) {
  e.InvokeHandler({Obj(Sender), Obj(AColumn)});
}

void fsGridColumnEvent(TfsCustomEvent& e, TObject* Sender, TcxGridColumn* AColumn) {
  e.InvokeHandler({Obj(Sender), Obj(AColumn)});
}

void fsdxActivateEvent(TfsCustomEvent& e, TObject* Sender, bool Active) {
  e.InvokeHandler({Obj(Sender), Variant(Active)});
}

void fsdxDockControlNotifyEvent(TfsCustomEvent& e, TObject* Sender) { e.InvokeHandler({Obj(Sender)}); }

// Both records are passed as they are, the previous one first. The script cannot alter the move,
// as nothing is read back.
void fsFocusedRecordChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* APrevFocusedRecord,
                                 TcxCustomGridRecord* AFocusedRecord, bool ANewItemRecordFocusingChanged) {
  e.InvokeHandler({Obj(Sender), Obj(APrevFocusedRecord), Obj(AFocusedRecord), Variant(ANewItemRecordFocusingChanged)});
}

void fsTreeListNodeChangingEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode, bool& Allow) {
  e.InvokeHandler({Obj(Sender), Obj(ANode), Variant(Allow)});
  // The handler's answer replaces the proposed one, which lets the script veto the change of node.
  Allow = Param(e, 2).AsBoolean();
}

void fsTreeListCustomDrawEditCellEvent(TfsCustomEvent& e, TObject* Sender, TcxCanvas* ACanvas,
                                       TcxTreeListEditCellViewInfo* AViewInfo, bool& ADone) {
  e.InvokeHandler({Obj(Sender), Obj(ACanvas), Obj(AViewInfo), Variant(ADone)});
  ADone = Param(e, 3).AsBoolean();
}

void fsTreeListMoveToEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* AttachNode,
                           TcxTreeListNodeAttachMode AttachMode, TList* Nodes, bool& IsCopy, bool& Done) {
  e.InvokeHandler(
      {Obj(Sender), Obj(AttachNode), Variant(int32_t(AttachMode)), Obj(Nodes), Variant(IsCopy), Variant(Done)});
  // Two answers come from one call: the copy flag at 4 and the done flag at 5. The node list at 3
  // is passed as an object, so the script works on the caller's own list.
  IsCopy = Param(e, 4).AsBoolean();
  Done = Param(e, 5).AsBoolean();
}

void fsGridTableDataCellCustomDrawEvent(TfsCustomEvent& e, TObject* Sender, TcxCanvas* ACanvas,
                                        TcxGridTableDataCellViewInfo* AViewInfo, bool& ADone) {
  e.InvokeHandler({Obj(Sender), Obj(ACanvas), Obj(AViewInfo), Variant(ADone)});
  ADone = Param(e, 3).AsBoolean();
}

void fsClickCheckEvent(TfsCustomEvent& e, TObject* Sender, int32_t AIndex, TcxCheckBoxState APrevState,
                       TcxCheckBoxState ANewState) {
  // Both check states go in as ordinals, the earlier one before the new one.
  e.InvokeHandler({Obj(Sender), Variant(AIndex), Variant(int32_t(APrevState)), Variant(int32_t(ANewState))});
}

void fsTreeListOnHotTrackNodeEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode, TShiftState AShift,
                                   TCursor& ACursor) {
  e.InvokeHandler({Obj(Sender), Obj(ANode), Shift16(AShift), Variant(int32_t(ACursor))});
  // Cursor numbers may be negative, so the script's integer is cut to a signed 16-bit value first:
  // -21 stays -21, and 65515 also becomes -21.
  ACursor = TCursor(int16_t(Param(e, 3).AsInteger()));
}

void fsEditValidateEvent(TfsCustomEvent& e, TObject* Sender, Variant& DisplayValue, UnicodeString& ErrorText,
                         bool& Error) {
  e.InvokeHandler({Obj(Sender), DisplayValue, Variant(ErrorText), Variant(Error)});
  // VarToStr accepts values that are not strings, so a handler that assigned the number 12 gives
  // the text "12".
  ErrorText = VarToStr(Param(e, 2));
  Error = Param(e, 3).AsBoolean();
}

void fsGridGetCellHintEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord,
                            TcxGridTableDataCellViewInfo* ACellViewInfo, const TPoint& AMousePos,
                            UnicodeString& AHintText, bool& AIsHintMultiLine, TRect& AHintTextRect) {
  e.InvokeHandler({Obj(Sender), Obj(ARecord), Obj(ACellViewInfo), PointValue(AMousePos), Variant(AHintText),
                   Variant(AIsHintMultiLine), RectValue(AHintTextRect)});
  // The hint text is at 4, after the mouse position, which takes one place as a single array and
  // not two.
  AHintText = VarToStr(Param(e, 4));
}

void fsGridGetDisplayTextEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord, UnicodeString& AText) {
  e.InvokeHandler({Obj(Sender), Obj(ARecord), Variant(AText)});
  AText = VarToStr(Param(e, 2));
}

void fsGridGetPropertiesEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord,
                              TcxCustomEditProperties*& AProperties) {
  e.InvokeHandler({Obj(Sender), Obj(ARecord), Obj(AProperties)});
  // The properties object is checked against the base class TcxCustomEditProperties, so the
  // handler may return an object of a descendant class.
  AProperties = ParamObject<TcxCustomEditProperties>(e, 2);
}

void fsShowHintExEvent(TfsCustomEvent& e, TObject* Sender, UnicodeString& Caption, UnicodeString& HintStr,
                       bool& CanShow, THintInfo& HintInfo) {
  e.InvokeHandler({Obj(Sender), Variant(Caption), Variant(HintStr), Variant(CanShow), Variant(0)});
  // Caption and hint text are separate answers at 1 and 2, and the flag at 3 decides on showing.
  Caption = VarToStr(Param(e, 1));
  HintStr = VarToStr(Param(e, 2));
  CanShow = Param(e, 3).AsBoolean();
  (void)HintInfo;
}

void fsOnSetEditValue(TfsCustomEvent& e, TObject* Sender, const Variant& Value, bool& AcceptValue) {
  // Value is already a Variant and goes in without conversion. Only the acceptance flag at 2 is an
  // answer.
  e.InvokeHandler({Obj(Sender), Value, Variant(AcceptValue)});
  AcceptValue = Param(e, 2).AsBoolean();
}

void fsTreeListGetContentStyleEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListColumn* AColumn,
                                    TcxTreeListNode* ANode, TcxStyle*& AStyle) {
  e.InvokeHandler({Obj(Sender), Obj(AColumn), Obj(ANode), Obj(AStyle)});
  AStyle = ParamObject<TcxStyle>(e, 3);
}

void fsVerticalGridItemChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomRow* AOldRow, int32_t AOldCellIndex) {
  e.InvokeHandler({Obj(Sender), Obj(AOldRow), Variant(AOldCellIndex)});
}

void fsPageChangingEvent(TfsCustomEvent& e, TObject* Sender, TcxTabSheet* NewPage, bool& AllowChange) {
  e.InvokeHandler({Obj(Sender), Obj(NewPage), Variant(AllowChange)});
  AllowChange = Param(e, 2).AsBoolean();
}

// ACell is declared as a plain TObject, so this function promises the script nothing about the
// cell's class.
void fsOnGetCellHintEvent(TfsCustomEvent& e, TObject* Sender, TObject* ACell, UnicodeString& AText, bool& ANeedShow) {
  e.InvokeHandler({Obj(Sender), Obj(ACell), Variant(AText), Variant(ANeedShow)});
  AText = VarToStr(Param(e, 2));
  ANeedShow = Param(e, 3).AsBoolean();
}

void fsBreadcrumbEditPathValidateEvent(TfsCustomEvent& e, TObject* Sender, const UnicodeString& APath,
                                       TdxBreadcrumbEditNode*& ANode, UnicodeString& AErrorText, bool& AError) {
  e.InvokeHandler({Obj(Sender), Variant(APath), Obj(ANode), Variant(AErrorText), Variant(AError)});
  // The handler can supply the node for the path as well as report an error. The path at 1 is
  // constant input, which puts the three answers at 2, 3 and 4. They are assigned in turn, so if a
  // later conversion throws, the node is already replaced.
  ANode = ParamObject<TdxBreadcrumbEditNode>(e, 2);
  AErrorText = VarToStr(Param(e, 3));
  AError = Param(e, 4).AsBoolean();
}

}  // namespace qd4
