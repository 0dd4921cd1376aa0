// The event adapters of the user-interface pack: one per signature of the
// pack's events, each handing the native arguments to the bound script
// procedure and copying the by-reference ones that the pack reads back
// (a style to use, False to refuse a focus or page change, True for a cell
// drawn, a hint text) from the procedure's parameters after it returns.
//
// Objects cross as handles, shift states as their 16 bits, rectangles as
// [Left, Top, Right, Bottom] and points as [X, Y] arrays (copies: changing
// them changes nothing), the hint record as 0.  An object a procedure leaves
// in a parameter is checked against the class the pack expects.
#pragma once

#include "platform/uipack/cxDataClasses.h"
#include "script/fs_imembers.h"

namespace qd4 {

// Shows the pattern the other adapters share. The inherited constructor binds the script
// procedure, and DoEvent must have exactly the parameters of the native event, or GetMethod could
// not wrap it.
class TfsEditButtonClickEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, int32_t AButtonIndex);
  std::any GetMethod() override;
};

// AIndex is a reference in both directions: the control proposes an image index and uses what is
// in it after the call.
class TfsTreeGetNodeImageIndexEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTreeListNode* ANode, TcxTreeListImageIndexType AIndexType, int32_t& AIndex);
  std::any GetMethod() override;
};

// A pure notification: without a reference parameter, the script cannot influence the control
// through the arguments.
class TfsTreeListNodeChangedEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTreeListNode* ANode);
  std::any GetMethod() override;
};

class TfscxFocusedNodeChangedEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTreeListNode* APrevFocusedNode, TcxTreeListNode* AFocusedNode);
  std::any GetMethod() override;
};

// AStyle is a reference to a pointer, so a handler can swap the style object itself. Changing the
// properties of the style passed in would instead affect whatever else uses that object.
class TfsGetContentStyleEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, TcxCustomGridTableItem* AItem, TcxStyle*& AStyle);
  std::any GetMethod() override;
};

// Asks the script before a record gets the focus. AAllow carries the answer back to the grid.
class TfsCanFocusRecordEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, bool& AAllow);
  std::any GetMethod() override;
};

// The counterpart of TfsGetContentStyleEvent for the rows of a vertical grid, with the row in
// place of the record and item.
class TfsGetHeaderStyleEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomRow* ARow, TcxStyle*& AStyle);
  std::any GetMethod() override;
};

// AHandled set to True tells the grid that the script has dealt with the click.
class TfsCellDblClickEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxGridTableDataCellViewInfo* ACellViewInfo, TMouseButton AButton, TShiftState AShift, bool& AHandled);
  std::any GetMethod() override;
};

// Takes the general table item class, whereas the two column adapters below are typed for
// TcxGridColumn.
class TfsCustomTableItemEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomGridTableItem* AItem);
  std::any GetMethod() override;
};

class TfsVerticalGridChangedEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomEditorRowProperties* ARowProperties);
  std::any GetMethod() override;
};

class TfsColumnHeaderClickEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxGridColumn* AColumn);
  std::any GetMethod() override;
};

// Has the same parameters as TfsColumnHeaderClickEvent. It is a class of its own, so the two can
// be told apart where adapters are chosen by class.
class TfsGridColumnEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxGridColumn* AColumn);
  std::any GetMethod() override;
};

// Active tells the script which way the change went, so one procedure can serve both activation
// and deactivation.
class TfsdxActivateEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, bool Active);
  std::any GetMethod() override;
};

// Passes nothing but the sender, so a script has to get further details from that object.
class TfsdxDockControlNotifyEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender);
  std::any GetMethod() override;
};

class TfsFocusedRecordChangedEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomGridRecord* APrevFocusedRecord, TcxCustomGridRecord* AFocusedRecord, bool ANewItemRecordFocusingChanged);
  std::any GetMethod() override;
};

// Runs before the change, unlike TfsTreeListNodeChangedEvent, and can therefore still prevent it
// through Allow.
class TfsTreeListNodeChangingEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTreeListNode* ANode, bool& Allow);
  std::any GetMethod() override;
};

// Has the same shape as TfsGridTableDataCellCustomDrawEvent. The view info class differs, so the
// two cannot share one DoEvent.
class TfsTreeListCustomDrawEditCellEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCanvas* ACanvas, TcxTreeListEditCellViewInfo* AViewInfo, bool& ADone);
  std::any GetMethod() override;
};

// The one adapter here with two flags as answers: IsCopy chooses between copying and moving, and
// Done says that the script has finished the operation itself.
class TfsTreeListMoveToEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTreeListNode* AttachNode, TcxTreeListNodeAttachMode AttachMode, TList* Nodes, bool& IsCopy, bool& Done);
  std::any GetMethod() override;
};

class TfsGridTableDataCellCustomDrawEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCanvas* ACanvas, TcxGridTableDataCellViewInfo* AViewInfo, bool& ADone);
  std::any GetMethod() override;
};

// Passes the state before and after the click, so a handler need not remember the earlier one.
class TfsClickCheckEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, int32_t AIndex, TcxCheckBoxState APrevState, TcxCheckBoxState ANewState);
  std::any GetMethod() override;
};

// ACursor starts as the cursor in use, and the script may replace it for the node under the mouse.
class TfsTreeListOnHotTrackNodeEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTreeListNode* ANode, TShiftState AShift, TCursor& ACursor);
  std::any GetMethod() override;
};

// DisplayValue is a reference because the native event declares it so. The script's answer travels
// in ErrorText and Error.
class TfsEditValidateEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, Variant& DisplayValue, UnicodeString& ErrorText, bool& Error);
  std::any GetMethod() override;
};

// The reference parameters follow the native event. Of these, AHintText is the one filled from the
// script.
class TfsGridGetCellHintEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, TcxGridTableDataCellViewInfo* ACellViewInfo, const TPoint& AMousePos, UnicodeString& AHintText, bool& AIsHintMultiLine, TRect& AHintTextRect);
  std::any GetMethod() override;
};

class TfsGridGetDisplayTextEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, UnicodeString& AText);
  std::any GetMethod() override;
};

// Lets a script choose the editor for a record. As with the styles, the reference to a pointer
// allows the whole object to be exchanged.
class TfsGridGetPropertiesEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomGridRecord* ARecord, TcxCustomEditProperties*& AProperties);
  std::any GetMethod() override;
};

// HintInfo is here to match the native signature, and a script sees 0 in its position.
class TfsShowHintExEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, UnicodeString& Caption, UnicodeString& HintStr, bool& CanShow, THintInfo& HintInfo);
  std::any GetMethod() override;
};

// Value is a const reference, so a script can accept or refuse the new value but not change it
// here.
class TfsOnSetEditValue : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, const Variant& Value, bool& AcceptValue);
  std::any GetMethod() override;
};

class TfsTreeListGetContentStyleEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTreeListColumn* AColumn, TcxTreeListNode* ANode, TcxStyle*& AStyle);
  std::any GetMethod() override;
};

// Reports the row and cell that were left. The new position is not among the arguments, so a
// handler has to ask the sender for it.
class TfsVerticalGridItemChangedEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxCustomRow* AOldRow, int32_t AOldCellIndex);
  std::any GetMethod() override;
};

// Runs before the page changes, which is why AllowChange can still stop it.
class TfsPageChangingEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TcxTabSheet* NewPage, bool& AllowChange);
  std::any GetMethod() override;
};

// The tree list's hint event, smaller than TfsGridGetCellHintEvent: no mouse position or
// rectangle, but a flag that decides whether the hint is shown.
class TfsOnGetCellHintEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TObject* ACell, UnicodeString& AText, bool& ANeedShow);
  std::any GetMethod() override;
};

// Gives the script a typed path to resolve. It answers with a node, or with an error text and the
// error flag.
class TfsBreadcrumbEditPathValidateEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, const UnicodeString& APath, TdxBreadcrumbEditNode*& ANode, UnicodeString& AErrorText, bool& AError);
  std::any GetMethod() override;
};

}  // namespace qd4
