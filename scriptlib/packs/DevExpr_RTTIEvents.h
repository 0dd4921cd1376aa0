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
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

// Both arguments go in by value, so nothing the procedure assigns to them gets back to the
// control. The alias takes this function as a template argument, so its parameters after e must
// stay in step with the pack's event type.
void fsEditButtonClickEvent(TfsCustomEvent& e, TObject* Sender, int32_t AButtonIndex);
using TfsEditButtonClickEvent = TfsEventAdapter<TcxEditButtonClickEvent, fsEditButtonClickEvent>;

// AIndex is the one reference here and so the one way to answer. The node and the index type are
// inputs that tell the procedure which image is being asked for.
void fsTreeGetNodeImageIndexEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode,
                                  TcxTreeListImageIndexType AIndexType, int32_t& AIndex);
using TfsTreeGetNodeImageIndexEvent = TfsEventAdapter<TcxTreeListGetNodeImageIndexEvent, fsTreeGetNodeImageIndexEvent>;

void fsTreeListNodeChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode);
using TfsTreeListNodeChangedEvent = TfsEventAdapter<TcxTreeListNodeChangedEvent, fsTreeListNodeChangedEvent>;

// Both nodes have the same type, so swapping them would still compile. The order is the previous
// node first, then the one that now has the focus.
void fscxFocusedNodeChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* APrevFocusedNode,
                                 TcxTreeListNode* AFocusedNode);
using TfscxFocusedNodeChangedEvent = TfsEventAdapter<TcxTreeListFocusedNodeChangedEvent, fscxFocusedNodeChangedEvent>;

// AStyle is a reference to the pointer itself: the answer is which style object to use, not a
// change made inside the one passed in.
void fsGetContentStyleEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord,
                            TcxCustomGridTableItem* AItem, TcxStyle*& AStyle);
using TfsGetContentStyleEvent = TfsEventAdapter<TcxGridGetCellStyleEvent, fsGetContentStyleEvent>;

// The record goes in by value and AAllow by reference, so the procedure can answer yes or no but
// cannot point the focus at another record.
void fsCanFocusRecordEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord, bool& AAllow);
using TfsCanFocusRecordEvent = TfsEventAdapter<TcxGridAllowRecordEvent, fsCanFocusRecordEvent>;

void fsGetHeaderStyleEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomRow* ARow, TcxStyle*& AStyle);
using TfsGetHeaderStyleEvent = TfsEventAdapter<TcxvgGetHeaderStyleEvent, fsGetHeaderStyleEvent>;

// Button and shift state are plain inputs. AHandled is the only argument that can carry an answer
// back to the grid.
void fsCellDblClickEvent(TfsCustomEvent& e, TObject* Sender, TcxGridTableDataCellViewInfo* ACellViewInfo,
                         TMouseButton AButton, TShiftState AShift, bool& AHandled);
using TfsCellDblClickEvent = TfsEventAdapter<TcxGridCellClickEvent, fsCellDblClickEvent>;

void fsCustomTableItemEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridTableItem* AItem);
using TfsCustomTableItemEvent = TfsEventAdapter<TcxGridTableItemEvent, fsCustomTableItemEvent>;

void fsVerticalGridChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomEditorRowProperties* ARowProperties);
using TfsVerticalGridChangedEvent = TfsEventAdapter<TcxvgEditValueChangedEvent, fsVerticalGridChangedEvent>;

// This has the same pack event type and the same parameters as fsGridColumnEvent below. The two
// adapters differ only in the function they name, so a change to TcxGridColumnEvent touches both.
void fsColumnHeaderClickEvent(TfsCustomEvent& e, TObject* Sender, TcxGridColumn* AColumn);
using TfsColumnHeaderClickEvent = TfsEventAdapter<TcxGridColumnEvent, fsColumnHeaderClickEvent>;

void fsGridColumnEvent(TfsCustomEvent& e, TObject* Sender, TcxGridColumn* AColumn);
using TfsGridColumnEvent = TfsEventAdapter<TcxGridColumnEvent, fsGridColumnEvent>;

// Active comes by value: the procedure learns of the new state and has no argument with which to
// refuse it.
void fsdxActivateEvent(TfsCustomEvent& e, TObject* Sender, bool Active);
using TfsdxActivateEvent = TfsEventAdapter<TdxActivateEvent, fsdxActivateEvent>;

void fsdxDockControlNotifyEvent(TfsCustomEvent& e, TObject* Sender);
using TfsdxDockControlNotifyEvent = TfsEventAdapter<TdxDockControlNotifyEvent, fsdxDockControlNotifyEvent>;

// The previous record comes before the focused one. Both have the same type, so the compiler will
// not notice a swap.
void fsFocusedRecordChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* APrevFocusedRecord,
                                 TcxCustomGridRecord* AFocusedRecord, bool ANewItemRecordFocusingChanged);
using TfsFocusedRecordChangedEvent = TfsEventAdapter<TcxGridFocusedRecordChangedEvent, fsFocusedRecordChangedEvent>;

// Unlike fsTreeListNodeChangedEvent, which passes the node alone, this one has Allow by reference,
// so the procedure can still stop the change.
void fsTreeListNodeChangingEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode, bool& Allow);
using TfsTreeListNodeChangingEvent = TfsEventAdapter<TcxTreeListNodeChangingEvent, fsTreeListNodeChangingEvent>;

// It has the same shape as fsGridTableDataCellCustomDrawEvent but a different view info class, so
// the two adapters cannot stand in for each other.
void fsTreeListCustomDrawEditCellEvent(TfsCustomEvent& e, TObject* Sender, TcxCanvas* ACanvas,
                                       TcxTreeListEditCellViewInfo* AViewInfo, bool& ADone);
using TfsTreeListCustomDrawEditCellEvent =
    TfsEventAdapter<TcxTreeListCustomDrawEditCellEvent, fsTreeListCustomDrawEditCellEvent>;

// There are two separate answers, IsCopy and Done. The node list is passed as a plain pointer, so
// the procedure cannot put another list in its place.
void fsTreeListMoveToEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* AttachNode,
                           TcxTreeListNodeAttachMode AttachMode, TList* Nodes, bool& IsCopy, bool& Done);
using TfsTreeListMoveToEvent = TfsEventAdapter<TcxTreeListMoveToEvent, fsTreeListMoveToEvent>;

void fsGridTableDataCellCustomDrawEvent(TfsCustomEvent& e, TObject* Sender, TcxCanvas* ACanvas,
                                        TcxGridTableDataCellViewInfo* AViewInfo, bool& ADone);
using TfsGridTableDataCellCustomDrawEvent =
    TfsEventAdapter<TcxGridTableDataCellCustomDrawEvent, fsGridTableDataCellCustomDrawEvent>;

// The state before the click comes first and the new one second, both of one type. Neither is a
// reference, so the click cannot be undone through the arguments.
void fsClickCheckEvent(TfsCustomEvent& e, TObject* Sender, int32_t AIndex, TcxCheckBoxState APrevState,
                       TcxCheckBoxState ANewState);
using TfsClickCheckEvent = TfsEventAdapter<TcxClickCheckEvent, fsClickCheckEvent>;

void fsTreeListOnHotTrackNodeEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListNode* ANode, TShiftState AShift,
                                   TCursor& ACursor);
using TfsTreeListOnHotTrackNodeEvent = TfsEventAdapter<TcxTreeListHotTrackNodeEvent, fsTreeListOnHotTrackNodeEvent>;

// All three arguments after Sender are references: the value itself, the message and the error
// flag. They are separate, so setting the text does not set the flag.
void fsEditValidateEvent(TfsCustomEvent& e, TObject* Sender, Variant& DisplayValue, UnicodeString& ErrorText,
                         bool& Error);
using TfsEditValidateEvent = TfsEventAdapter<TcxEditValidateEvent, fsEditValidateEvent>;

// The mouse position is const, while the text, the multi-line flag and the text rectangle are
// references. The rectangle reaches the script as an array copy.
void fsGridGetCellHintEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord,
                            TcxGridTableDataCellViewInfo* ACellViewInfo, const TPoint& AMousePos,
                            UnicodeString& AHintText, bool& AIsHintMultiLine, TRect& AHintTextRect);
using TfsGridGetCellHintEvent = TfsEventAdapter<TcxGridGetCellHintEvent, fsGridGetCellHintEvent>;

void fsGridGetDisplayTextEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord, UnicodeString& AText);
using TfsGridGetDisplayTextEvent = TfsEventAdapter<TcxGridGetDisplayTextEvent, fsGridGetDisplayTextEvent>;

// As with the style events, the reference is to the pointer, so the procedure chooses another
// properties object for the record.
void fsGridGetPropertiesEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomGridRecord* ARecord,
                              TcxCustomEditProperties*& AProperties);
using TfsGridGetPropertiesEvent = TfsEventAdapter<TcxGridGetPropertiesEvent, fsGridGetPropertiesEvent>;

// HintInfo is a reference for the pack's sake, but the script sees 0 in its place. Caption,
// HintStr and CanShow are what a procedure can work with.
void fsShowHintExEvent(TfsCustomEvent& e, TObject* Sender, UnicodeString& Caption, UnicodeString& HintStr,
                       bool& CanShow, THintInfo& HintInfo);
using TfsShowHintExEvent = TfsEventAdapter<TcxShowHintExEvent, fsShowHintExEvent>;

void fsOnSetEditValue(TfsCustomEvent& e, TObject* Sender, const Variant& Value, bool& AcceptValue);
using TfsOnSetEditValue = TfsEventAdapter<TcxSetEditValueEvent, fsOnSetEditValue>;

// The column comes before the node here, while the grid's fsGetContentStyleEvent passes the record
// before the item. Keep the orders apart when copying code between them.
void fsTreeListGetContentStyleEvent(TfsCustomEvent& e, TObject* Sender, TcxTreeListColumn* AColumn,
                                    TcxTreeListNode* ANode, TcxStyle*& AStyle);
using TfsTreeListGetContentStyleEvent =
    TfsEventAdapter<TcxTreeListGetContentStyleEvent, fsTreeListGetContentStyleEvent>;

// The arguments describe the position that was left. A procedure that needs the new row has to ask
// Sender for it.
void fsVerticalGridItemChangedEvent(TfsCustomEvent& e, TObject* Sender, TcxCustomRow* AOldRow, int32_t AOldCellIndex);
using TfsVerticalGridItemChangedEvent = TfsEventAdapter<TcxvgItemChangedEvent, fsVerticalGridItemChangedEvent>;

void fsPageChangingEvent(TfsCustomEvent& e, TObject* Sender, TcxTabSheet* NewPage, bool& AllowChange);
using TfsPageChangingEvent = TfsEventAdapter<TcxPageChangingEvent, fsPageChangingEvent>;

// ACell is typed as a plain TObject, so this signature promises nothing about its class.
void fsOnGetCellHintEvent(TfsCustomEvent& e, TObject* Sender, TObject* ACell, UnicodeString& AText, bool& ANeedShow);
using TfsOnGetCellHintEvent = TfsEventAdapter<TcxTreeListGetCellHintEvent, fsOnGetCellHintEvent>;

// The path is const. The node found, the error text and the error flag are three separate
// references.
void fsBreadcrumbEditPathValidateEvent(TfsCustomEvent& e, TObject* Sender, const UnicodeString& APath,
                                       TdxBreadcrumbEditNode*& ANode, UnicodeString& AErrorText, bool& AError);
using TfsBreadcrumbEditPathValidateEvent =
    TfsEventAdapter<TdxBreadcrumbEditPathValidateEvent, fsBreadcrumbEditPathValidateEvent>;

}  // namespace qd4
