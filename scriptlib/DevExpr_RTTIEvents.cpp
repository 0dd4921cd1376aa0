/*
 * Carries events of the user-interface pack into bound script procedures. GetMethod wraps an
 * adapter's DoEvent in the native event type. When the control fires, DoEvent turns its arguments
 * into Variants, runs the procedure through InvokeHandler and then reads results back from the
 * handler's parameters. Parameters count from 0 in the order of the InvokeHandler list, with
 * Sender at 0, so that list and the indices below it must change together. Reading back has to
 * follow InvokeHandler, because the script leaves its answers in those parameters.
 */
#include "scriptlib/DevExpr_RTTIEvents.h"

#include "platform/classes/Lists.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

namespace {

Variant Obj(const TObject* o) { return fsObjectToValue(o); }
// Keeps the low 16 bits of the shift state, so a bit above them does not reach the script: 0x10004
// arrives as 4.
Variant Shift16(TShiftState s) { return Variant(int32_t(s & 0xFFFF)); }
// Reads a parameter's current value, which after InvokeHandler is what the script left there. It
// needs a bound Handler, since it goes through that pointer unchecked.
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }
// Turns the handle a script left in parameter i back into an object of class T. The class is
// passed to the conversion and checked in the cast, because a script can store an object of
// another kind there.
template <class T>
T* ParamObject(TfsCustomEvent& e, int i) {
  return detail::CheckedCast<T>(fsValueToObject(Param(e, i), T::StaticClass()));
}
// Builds a zero-based array of Variants, the form in which scripts index it: four numbers give the
// bounds 0 to 3. The counter k moves on with each element, so the list order is the index order.
Variant IntArray(std::initializer_list<int32_t> v) {
  Variant a = VarArrayCreate({0, int(v.size()) - 1}, varVariant);
  int k = 0;
  for (int32_t x : v) VarArrayPut(a, Variant(x), {k++});
  return a;
}
Variant PointValue(const TPoint& p) { return IntArray({p.X, p.Y}); }
Variant RectValue(const TRect& r) { return IntArray({r.Left, r.Top, r.Right, r.Bottom}); }

}  // namespace

// The simplest case: both arguments go in by value and nothing is read back.
void TfsEditButtonClickEvent::DoEvent(TObject* Sender, int32_t AButtonIndex) {
  InvokeHandler({Obj(Sender), Variant(AButtonIndex)});
}
// The std::any holds exactly this event type, and whoever unpacks it must ask for the same one.
// The event value refers to this adapter, so the adapter has to live as long as the control can
// fire it.
std::any TfsEditButtonClickEvent::GetMethod() { return TcxEditButtonClickEvent(this, &TfsEditButtonClickEvent::DoEvent); }

void TfsTreeGetNodeImageIndexEvent::DoEvent(TObject* Sender, TcxTreeListNode* ANode, TcxTreeListImageIndexType AIndexType, int32_t& AIndex) {
  // The kind as its member of the script's set TcxTreeListImageIndexType
  // (1 image, 2 selected, 4 state; the overlays 8 and 16), so a handler
  // that compares it with tlitSelectedIndex is right.
  InvokeHandler({Obj(Sender), Obj(ANode), Variant(int32_t(1) << AIndexType), Variant(AIndex)});
  // Sender, node and kind take 0 to 2, so the index is parameter 3. It was passed in with its
  // current value, which is what a handler that does not assign it gives back.
  AIndex = Param(*this, 3).AsInteger();
}
std::any TfsTreeGetNodeImageIndexEvent::GetMethod() { return TcxTreeListGetNodeImageIndexEvent(this, &TfsTreeGetNodeImageIndexEvent::DoEvent); }

void TfsTreeListNodeChangedEvent::DoEvent(TObject* Sender, TcxTreeListNode* ANode) {
  InvokeHandler({Obj(Sender), Obj(ANode)});
}
std::any TfsTreeListNodeChangedEvent::GetMethod() { return TcxTreeListNodeChangedEvent(this, &TfsTreeListNodeChangedEvent::DoEvent); }

// The previously focused node comes before the new one, and a script procedure must declare them
// in that order.
void TfscxFocusedNodeChangedEvent::DoEvent(TObject* Sender, TcxTreeListNode* APrevFocusedNode, TcxTreeListNode* AFocusedNode) {
  InvokeHandler({Obj(Sender), Obj(APrevFocusedNode), Obj(AFocusedNode)});
}
std::any TfscxFocusedNodeChangedEvent::GetMethod() { return TcxTreeListFocusedNodeChangedEvent(this, &TfscxFocusedNodeChangedEvent::DoEvent); }

// The style goes in as a handle and comes back as one, so a script can keep the proposed style or
// put another object in its place.
void TfsGetContentStyleEvent::DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, TcxCustomGridTableItem* AItem, TcxStyle*& AStyle) {
  InvokeHandler({Obj(Sender), Obj(ARecord), Obj(AItem), Obj(AStyle)});
  AStyle = ParamObject<TcxStyle>(*this, 3);
}
std::any TfsGetContentStyleEvent::GetMethod() { return TcxGridGetCellStyleEvent(this, &TfsGetContentStyleEvent::DoEvent); }

// The incoming AAllow is passed on as the starting value, so a handler that does not touch it
// leaves the pack's own decision in force.
void TfsCanFocusRecordEvent::DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, bool& AAllow) {
  InvokeHandler({Obj(Sender), Obj(ARecord), Variant(AAllow)});
  AAllow = Param(*this, 2).AsBoolean();
}
std::any TfsCanFocusRecordEvent::GetMethod() { return TcxGridAllowRecordEvent(this, &TfsCanFocusRecordEvent::DoEvent); }

// There is one object less than in the cell style event above, which puts the style at index 2
// instead of 3.
void TfsGetHeaderStyleEvent::DoEvent(TObject* Sender, TcxCustomRow* ARow, TcxStyle*& AStyle) {
  InvokeHandler({Obj(Sender), Obj(ARow), Obj(AStyle)});
  AStyle = ParamObject<TcxStyle>(*this, 2);
}
std::any TfsGetHeaderStyleEvent::GetMethod() { return TcxvgGetHeaderStyleEvent(this, &TfsGetHeaderStyleEvent::DoEvent); }

// The button crosses as its ordinal number and the shift state as 16 bits. Of the five parameters
// just the last, at index 4, is read back.
void TfsCellDblClickEvent::DoEvent(TObject* Sender, TcxGridTableDataCellViewInfo* ACellViewInfo, TMouseButton AButton, TShiftState AShift, bool& AHandled) {
  InvokeHandler({Obj(Sender), Obj(ACellViewInfo), Variant(int32_t(AButton)), Shift16(AShift), Variant(AHandled)});
  AHandled = Param(*this, 4).AsBoolean();
}
std::any TfsCellDblClickEvent::GetMethod() { return TcxGridCellClickEvent(this, &TfsCellDblClickEvent::DoEvent); }

void TfsCustomTableItemEvent::DoEvent(TObject* Sender, TcxCustomGridTableItem* AItem) {
  InvokeHandler({Obj(Sender), Obj(AItem)});
}
std::any TfsCustomTableItemEvent::GetMethod() { return TcxGridTableItemEvent(this, &TfsCustomTableItemEvent::DoEvent); }

void TfsVerticalGridChangedEvent::DoEvent(TObject* Sender, TcxCustomEditorRowProperties* ARowProperties) {
  InvokeHandler({Obj(Sender), Obj(ARowProperties)});
}
std::any TfsVerticalGridChangedEvent::GetMethod() { return TcxvgEditValueChangedEvent(this, &TfsVerticalGridChangedEvent::DoEvent); }

void TfsColumnHeaderClickEvent::DoEvent(TObject* Sender, TcxGridColumn* AColumn) {
  InvokeHandler({Obj(Sender), Obj(AColumn)});
}
std::any TfsColumnHeaderClickEvent::GetMethod() { return TcxGridColumnEvent(this, &TfsColumnHeaderClickEvent::DoEvent); }

// Wraps the same native event type as TfsColumnHeaderClickEvent, with the same arguments; the two
// differ only in the adapter class.
void TfsGridColumnEvent::DoEvent(TObject* Sender, TcxGridColumn* AColumn) {
  InvokeHandler({Obj(Sender), Obj(AColumn)});
}
std::any TfsGridColumnEvent::GetMethod() { return TcxGridColumnEvent(this, &TfsGridColumnEvent::DoEvent); }

void TfsdxActivateEvent::DoEvent(TObject* Sender, bool Active) {
  InvokeHandler({Obj(Sender), Variant(Active)});
}
std::any TfsdxActivateEvent::GetMethod() { return TdxActivateEvent(this, &TfsdxActivateEvent::DoEvent); }

void TfsdxDockControlNotifyEvent::DoEvent(TObject* Sender) {
  InvokeHandler({Obj(Sender)});
}
std::any TfsdxDockControlNotifyEvent::GetMethod() { return TdxDockControlNotifyEvent(this, &TfsdxDockControlNotifyEvent::DoEvent); }

// The flag at the end is information for the script. It is not read back, so assigning it has no
// effect on the grid.
void TfsFocusedRecordChangedEvent::DoEvent(TObject* Sender, TcxCustomGridRecord* APrevFocusedRecord, TcxCustomGridRecord* AFocusedRecord, bool ANewItemRecordFocusingChanged) {
  InvokeHandler({Obj(Sender), Obj(APrevFocusedRecord), Obj(AFocusedRecord), Variant(ANewItemRecordFocusingChanged)});
}
std::any TfsFocusedRecordChangedEvent::GetMethod() { return TcxGridFocusedRecordChangedEvent(this, &TfsFocusedRecordChangedEvent::DoEvent); }

// Allow makes the round trip as parameter 2, which is how a script refuses the change of node.
void TfsTreeListNodeChangingEvent::DoEvent(TObject* Sender, TcxTreeListNode* ANode, bool& Allow) {
  InvokeHandler({Obj(Sender), Obj(ANode), Variant(Allow)});
  Allow = Param(*this, 2).AsBoolean();
}
std::any TfsTreeListNodeChangingEvent::GetMethod() { return TcxTreeListNodeChangingEvent(this, &TfsTreeListNodeChangingEvent::DoEvent); }

// The canvas is passed as an object, so the script draws on it directly during the call. ADone
// then tells the control whether the cell is finished.
void TfsTreeListCustomDrawEditCellEvent::DoEvent(TObject* Sender, TcxCanvas* ACanvas, TcxTreeListEditCellViewInfo* AViewInfo, bool& ADone) {
  InvokeHandler({Obj(Sender), Obj(ACanvas), Obj(AViewInfo), Variant(ADone)});
  ADone = Param(*this, 3).AsBoolean();
}
std::any TfsTreeListCustomDrawEditCellEvent::GetMethod() { return TcxTreeListCustomDrawEditCellEvent(this, &TfsTreeListCustomDrawEditCellEvent::DoEvent); }

// Two answers come back, IsCopy from index 4 and Done from index 5. The node list crosses as an
// object, so the script sees the list itself and not a copy of it.
void TfsTreeListMoveToEvent::DoEvent(TObject* Sender, TcxTreeListNode* AttachNode, TcxTreeListNodeAttachMode AttachMode, TList* Nodes, bool& IsCopy, bool& Done) {
  InvokeHandler({Obj(Sender), Obj(AttachNode), Variant(int32_t(AttachMode)), Obj(Nodes), Variant(IsCopy), Variant(Done)});
  IsCopy = Param(*this, 4).AsBoolean();
  Done = Param(*this, 5).AsBoolean();
}
std::any TfsTreeListMoveToEvent::GetMethod() { return TcxTreeListMoveToEvent(this, &TfsTreeListMoveToEvent::DoEvent); }

void TfsGridTableDataCellCustomDrawEvent::DoEvent(TObject* Sender, TcxCanvas* ACanvas, TcxGridTableDataCellViewInfo* AViewInfo, bool& ADone) {
  InvokeHandler({Obj(Sender), Obj(ACanvas), Obj(AViewInfo), Variant(ADone)});
  ADone = Param(*this, 3).AsBoolean();
}
std::any TfsGridTableDataCellCustomDrawEvent::GetMethod() { return TcxGridTableDataCellCustomDrawEvent(this, &TfsGridTableDataCellCustomDrawEvent::DoEvent); }

// Both check box states cross as ordinal numbers, the earlier one first.
void TfsClickCheckEvent::DoEvent(TObject* Sender, int32_t AIndex, TcxCheckBoxState APrevState, TcxCheckBoxState ANewState) {
  InvokeHandler({Obj(Sender), Variant(AIndex), Variant(int32_t(APrevState)), Variant(int32_t(ANewState))});
}
std::any TfsClickCheckEvent::GetMethod() { return TcxClickCheckEvent(this, &TfsClickCheckEvent::DoEvent); }

void TfsTreeListOnHotTrackNodeEvent::DoEvent(TObject* Sender, TcxTreeListNode* ANode, TShiftState AShift, TCursor& ACursor) {
  InvokeHandler({Obj(Sender), Obj(ANode), Shift16(AShift), Variant(int32_t(ACursor))});
  // The script's integer is cut to 16 signed bits before it becomes a cursor. Negative numbers
  // survive, so -21 stays -21, while 65535 turns into -1.
  ACursor = TCursor(int16_t(Param(*this, 3).AsInteger()));
}
std::any TfsTreeListOnHotTrackNodeEvent::GetMethod() { return TcxTreeListHotTrackNodeEvent(this, &TfsTreeListOnHotTrackNodeEvent::DoEvent); }

// DisplayValue is a Variant already and goes in as it is. The error text and the error flag are
// read back from indices 2 and 3.
void TfsEditValidateEvent::DoEvent(TObject* Sender, Variant& DisplayValue, UnicodeString& ErrorText, bool& Error) {
  InvokeHandler({Obj(Sender), DisplayValue, Variant(ErrorText), Variant(Error)});
  // VarToStr accepts whatever type the script stored, so a number assigned to the parameter still
  // ends up as text.
  ErrorText = VarToStr(Param(*this, 2));
  Error = Param(*this, 3).AsBoolean();
}
std::any TfsEditValidateEvent::GetMethod() { return TcxEditValidateEvent(this, &TfsEditValidateEvent::DoEvent); }

// Seven arguments, with the mouse position and the rectangle packed into arrays. The hint text at
// index 4 is the one result taken from the script.
void TfsGridGetCellHintEvent::DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, TcxGridTableDataCellViewInfo* ACellViewInfo, const TPoint& AMousePos, UnicodeString& AHintText, bool& AIsHintMultiLine, TRect& AHintTextRect) {
  InvokeHandler({Obj(Sender), Obj(ARecord), Obj(ACellViewInfo), PointValue(AMousePos), Variant(AHintText), Variant(AIsHintMultiLine), RectValue(AHintTextRect)});
  AHintText = VarToStr(Param(*this, 4));
}
std::any TfsGridGetCellHintEvent::GetMethod() { return TcxGridGetCellHintEvent(this, &TfsGridGetCellHintEvent::DoEvent); }

// The text the grid was about to show goes in, and the script's version of it comes out, so a
// handler can extend the text as well as replace it.
void TfsGridGetDisplayTextEvent::DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, UnicodeString& AText) {
  InvokeHandler({Obj(Sender), Obj(ARecord), Variant(AText)});
  AText = VarToStr(Param(*this, 2));
}
std::any TfsGridGetDisplayTextEvent::GetMethod() { return TcxGridGetDisplayTextEvent(this, &TfsGridGetDisplayTextEvent::DoEvent); }

void TfsGridGetPropertiesEvent::DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, TcxCustomEditProperties*& AProperties) {
  InvokeHandler({Obj(Sender), Obj(ARecord), Obj(AProperties)});
  // The result is checked to be edit properties before the grid gets it, because a script could
  // have stored an object of some other class.
  AProperties = ParamObject<TcxCustomEditProperties>(*this, 2);
}
std::any TfsGridGetPropertiesEvent::GetMethod() { return TcxGridGetPropertiesEvent(this, &TfsGridGetPropertiesEvent::DoEvent); }

// The hint record has no script form, and the 0 in its place keeps the number of arguments at
// five, as the procedure's parameter list expects. Caption, hint text and the show flag come back
// from indices 1 to 3.
void TfsShowHintExEvent::DoEvent(TObject* Sender, UnicodeString& Caption, UnicodeString& HintStr, bool& CanShow, THintInfo& HintInfo) {
  InvokeHandler({Obj(Sender), Variant(Caption), Variant(HintStr), Variant(CanShow), Variant(0)});
  Caption = VarToStr(Param(*this, 1));
  HintStr = VarToStr(Param(*this, 2));
  CanShow = Param(*this, 3).AsBoolean();
  (void)HintInfo;
}
std::any TfsShowHintExEvent::GetMethod() { return TcxShowHintExEvent(this, &TfsShowHintExEvent::DoEvent); }

// Value is const here and goes in unwrapped. The script's answer is the flag at index 2.
void TfsOnSetEditValue::DoEvent(TObject* Sender, const Variant& Value, bool& AcceptValue) {
  InvokeHandler({Obj(Sender), Value, Variant(AcceptValue)});
  AcceptValue = Param(*this, 2).AsBoolean();
}
std::any TfsOnSetEditValue::GetMethod() { return TcxSetEditValueEvent(this, &TfsOnSetEditValue::DoEvent); }

// The column comes before the node, unlike the grid's style event, where the record comes before
// the item.
void TfsTreeListGetContentStyleEvent::DoEvent(TObject* Sender, TcxTreeListColumn* AColumn, TcxTreeListNode* ANode, TcxStyle*& AStyle) {
  InvokeHandler({Obj(Sender), Obj(AColumn), Obj(ANode), Obj(AStyle)});
  AStyle = ParamObject<TcxStyle>(*this, 3);
}
std::any TfsTreeListGetContentStyleEvent::GetMethod() { return TcxTreeListGetContentStyleEvent(this, &TfsTreeListGetContentStyleEvent::DoEvent); }

void TfsVerticalGridItemChangedEvent::DoEvent(TObject* Sender, TcxCustomRow* AOldRow, int32_t AOldCellIndex) {
  InvokeHandler({Obj(Sender), Obj(AOldRow), Variant(AOldCellIndex)});
}
std::any TfsVerticalGridItemChangedEvent::GetMethod() { return TcxvgItemChangedEvent(this, &TfsVerticalGridItemChangedEvent::DoEvent); }

// The page passed is the one about to be shown. Setting parameter 2 to False keeps the current
// page.
void TfsPageChangingEvent::DoEvent(TObject* Sender, TcxTabSheet* NewPage, bool& AllowChange) {
  InvokeHandler({Obj(Sender), Obj(NewPage), Variant(AllowChange)});
  AllowChange = Param(*this, 2).AsBoolean();
}
std::any TfsPageChangingEvent::GetMethod() { return TcxPageChangingEvent(this, &TfsPageChangingEvent::DoEvent); }

// ACell is declared as a plain TObject, so this adapter promises the script nothing about the
// cell's class.
void TfsOnGetCellHintEvent::DoEvent(TObject* Sender, TObject* ACell, UnicodeString& AText, bool& ANeedShow) {
  InvokeHandler({Obj(Sender), Obj(ACell), Variant(AText), Variant(ANeedShow)});
  AText = VarToStr(Param(*this, 2));
  ANeedShow = Param(*this, 3).AsBoolean();
}
std::any TfsOnGetCellHintEvent::GetMethod() { return TcxTreeListGetCellHintEvent(this, &TfsOnGetCellHintEvent::DoEvent); }

// The path is input, and the other three are answers: the node found at index 2, the error text at
// 3 and the error flag at 4. The node alone needs the class check.
void TfsBreadcrumbEditPathValidateEvent::DoEvent(TObject* Sender, const UnicodeString& APath, TdxBreadcrumbEditNode*& ANode, UnicodeString& AErrorText, bool& AError) {
  InvokeHandler({Obj(Sender), Variant(APath), Obj(ANode), Variant(AErrorText), Variant(AError)});
  ANode = ParamObject<TdxBreadcrumbEditNode>(*this, 2);
  AErrorText = VarToStr(Param(*this, 3));
  AError = Param(*this, 4).AsBoolean();
}
std::any TfsBreadcrumbEditPathValidateEvent::GetMethod() { return TdxBreadcrumbEditPathValidateEvent(this, &TfsBreadcrumbEditPathValidateEvent::DoEvent); }

}  // namespace qd4
