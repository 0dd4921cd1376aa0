/*
 * Gives scripts the extended, tabbed, tree, list and date controls by describing them in constant
 * tables that the constructor hands to the engine. A member row joins a script declaration to
 * lambdas that receive the instance as a TObject, cast it to its class, call it and turn the
 * result into a Variant. Objects go out through Obj and come in through ValueAs, fsArg or
 * fsArgRef, so a script can walk from a tree view to its nodes and pass a node back. Class rows
 * gather the member rows, and enumeration rows supply the type names.
 */
#include "scriptlib/standard/fs_iextctrlsrtti.h"

#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ListView.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsExtCtrlsRTTI, TComponent) {}

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// An event row pairs the event's name with the adapter class that carries it to a script
// procedure. The adapter must fit the signature of the native event; OnPaint here and OnTimer
// below both use the engine's TfsNotifyEvent.
const TfsMemberDecl kPaintBox[] = {fsEvent(u"OnPaint", fsEventClass<TfsNotifyEvent>())};
const TfsMemberDecl kTimer[] = {fsEvent(u"OnTimer", fsEventClass<TfsNotifyEvent>())};

// An indexed property has both handlers take a call object. The getter finds the index at position
// 0; the setter finds the index there too and the new value at position 1, so Checked[2] := True
// arrives as 2 and True.
const TfsMemberDecl kCheckListBox[] = {
    fsIndexProperty(
        u"Checked", u"Integer", u"Boolean",
        [](TSelf i, TCall c) { return Variant(fsSelf<TCheckListBox>(i).Checked(fsInt(c, 0))); },
        [](TSelf i, TCall c) {
          fsSelf<TCheckListBox>(i).SetChecked(fsInt(c, 0), fsBool(c, 1));
          return kNone;
        }),
};

// The setter goes through ValueAs, so nil reaches SetPageControl as a null pointer, while an
// object of another class raises before the sheet is touched.
const TfsMemberDecl kTabSheet[] = {
    fsProperty(
        u"PageControl", u"TPageControl", [](TSelf i) { return Obj(fsSelf<TTabSheet>(i).PageControl()); },
        [](TSelf i, const Variant& v) { fsSelf<TTabSheet>(i).SetPageControl(ValueAs<TPageControl>(v)); }),
};

// Handlers receive a bare TObject because one handler type serves every class, and this cast gives
// them the page control back. The similar helpers further down do the same for their own classes.
TPageControl& Pages(TSelf i) { return fsSelf<TPageControl>(i); }

// PageCount and Pages have no setter, so scripts can only read them. In the Pages handler the
// outer call is the cast helper above and the inner one is the control's own method, which takes
// the index from position 0.
const TfsMemberDecl kPageControl[] = {
    fsMethod(u"procedure SelectNextPage(GoForward: Boolean)",
             [](TSelf i, TCall c) {
               Pages(i).SelectNextPage(fsBool(c, 0));
               return kNone;
             }),
    fsProperty(u"PageCount", u"Integer", [](TSelf i) { return Int(Pages(i).PageCount()); }),
    fsIndexProperty(u"Pages", u"Integer", u"TTabSheet",
                    [](TSelf i, TCall c) { return Obj(Pages(i).Pages(fsInt(c, 0))); }),
};

// Items is a plain indexed property here, so a script has to write its name, as in
// Panels.Items[0]. The list view collections and the tree nodes use fsDefaultProperty instead,
// which lets the index follow the object directly.
const TfsMemberDecl kStatusPanels[] = {
    fsMethod(u"function Add: TStatusPanel", [](TSelf i, TCall) { return Obj(fsSelf<TStatusPanels>(i).Add()); }),
    fsIndexProperty(u"Items", u"Integer", u"TStatusPanel",
                    [](TSelf i, TCall c) { return Obj(fsSelf<TStatusPanels>(i).Items(fsInt(c, 0))); }),
};

TTreeNode& Node(TSelf i) { return fsSelf<TTreeNode>(i); }

// Data crosses as a 64-bit integer and is cast to intptr_t on the way in, so a script sees a
// number and not an object. These handlers neither follow it nor free what it may refer to. Count
// has no setter, while the index properties and Text can be written.
const TfsMemberDecl kTreeNode[] = {
    fsMethod(u"procedure Delete",
             [](TSelf i, TCall) {
               // A script variable that still names the deleted node holds a stale handle from
               // here on. Passing it to a setter that uses ValueAs, such as the tree view's
               // Selected, raises.
               Node(i).Delete();
               return kNone;
             }),
    fsMethod(u"function EditText: Boolean", [](TSelf i, TCall) { return Variant(Node(i).EditText()); }),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(Node(i).Count()); }),
    fsProperty(
        u"Data", u"Pointer", [](TSelf i) { return Variant(int64_t(Node(i).Data())); },
        [](TSelf i, const Variant& v) { Node(i).SetData(static_cast<intptr_t>(v.AsInt64())); }),
    fsProperty(
        u"ImageIndex", u"Integer", [](TSelf i) { return Int(Node(i).ImageIndex()); },
        [](TSelf i, const Variant& v) { Node(i).SetImageIndex(v.AsInteger()); }),
    fsProperty(
        u"SelectedIndex", u"Integer", [](TSelf i) { return Int(Node(i).SelectedIndex()); },
        [](TSelf i, const Variant& v) { Node(i).SetSelectedIndex(v.AsInteger()); }),
    fsProperty(
        u"StateIndex", u"Integer", [](TSelf i) { return Int(Node(i).StateIndex()); },
        [](TSelf i, const Variant& v) { Node(i).SetStateIndex(v.AsInteger()); }),
    fsProperty(
        u"Text", u"String", [](TSelf i) { return Variant(Node(i).Text()); },
        [](TSelf i, const Variant& v) { Node(i).SetText(VarToStr(v)); }),
};

TTreeNodes& Nodes(TSelf i) { return fsSelf<TTreeNodes>(i); }

// Add and AddChild take the node as a pointer, so a script can pass nil when there is no node to
// relate the new one to. Both return the new node, which lets a script keep it and hang children
// on it: n := Items.Add(nil, 'a') and then Items.AddChild(n, 'b').
const TfsMemberDecl kTreeNodes[] = {
    fsMethod(u"function Add(Node: TTreeNode; const S: string): TTreeNode",
             [](TSelf i, TCall c) { return Obj(Nodes(i).Add(fsArg<TTreeNode>(c, 0), fsStr(c, 1))); }),
    fsMethod(u"function AddChild(Node: TTreeNode; const S: string): TTreeNode",
             [](TSelf i, TCall c) { return Obj(Nodes(i).AddChild(fsArg<TTreeNode>(c, 0), fsStr(c, 1))); }),
    fsMethod(u"procedure BeginUpdate",
             [](TSelf i, TCall) {
               // Scripts put this before a run of changes and must match it with EndUpdate, which
               // is a separate call and is not made for them.
               Nodes(i).BeginUpdate();
               return kNone;
             }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Nodes(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure Delete(Node: TTreeNode)",
             [](TSelf i, TCall c) {
               // Delete needs an actual node: fsArgRef yields a reference, unlike the pointer that
               // fsArg gives Add and AddChild, so nil is no valid argument here.
               Nodes(i).Delete(&fsArgRef<TTreeNode>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure EndUpdate",
             [](TSelf i, TCall) {
               Nodes(i).EndUpdate();
               return kNone;
             }),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(Nodes(i).Count()); }),
    fsDefaultProperty(u"Item", u"Integer", u"TTreeNode",
                      [](TSelf i, TCall c) { return Obj(Nodes(i).Item(fsInt(c, 0))); }),
};

TTreeView& Tree(TSelf i) { return fsSelf<TTreeView>(i); }

// Items can only be read, so scripts change the nodes through the TTreeNodes object it returns.
// Selected and TopItem can be assigned; nil passes a null pointer to the control, and an object
// that is not a TTreeNode raises in ValueAs first.
const TfsMemberDecl kTreeView[] = {
    fsMethod(u"procedure FullCollapse",
             [](TSelf i, TCall) {
               Tree(i).FullCollapse();
               return kNone;
             }),
    fsMethod(u"procedure FullExpand",
             [](TSelf i, TCall) {
               Tree(i).FullExpand();
               return kNone;
             }),
    fsProperty(u"Items", u"TTreeNodes", [](TSelf i) { return Obj(Tree(i).Items()); }),
    fsProperty(
        u"Selected", u"TTreeNode", [](TSelf i) { return Obj(Tree(i).Selected()); },
        [](TSelf i, const Variant& v) { Tree(i).SetSelected(ValueAs<TTreeNode>(v)); }),
    fsProperty(
        u"TopItem", u"TTreeNode", [](TSelf i) { return Obj(Tree(i).TopItem()); },
        [](TSelf i, const Variant& v) { Tree(i).SetTopItem(ValueAs<TTreeNode>(v)); }),
};

// Add returns the new column, so a script can set its properties straight away. As Items is the
// default property, Columns[0] and Columns.Items[0] mean the same.
const TfsMemberDecl kListColumns[] = {
    fsMethod(u"function Add: TListColumn", [](TSelf i, TCall) { return Obj(fsSelf<TListColumns>(i).Add()); }),
    fsDefaultProperty(u"Items", u"Integer", u"TListColumn",
                      [](TSelf i, TCall c) { return Obj(fsSelf<TListColumns>(i).Items(fsInt(c, 0))); }),
};

TListItem& LItem(TSelf i) { return fsSelf<TListItem>(i); }

// Selected is a Boolean of the single item here, whereas the tree view's Selected is the node
// itself. Data follows the same integer convention as in the tree node table. SubItems accepts a
// TStrings object, and a value of another class raises before SetSubItems runs.
const TfsMemberDecl kListItem[] = {
    fsMethod(u"procedure Delete",
             [](TSelf i, TCall) {
               LItem(i).Delete();
               return kNone;
             }),
    fsMethod(u"function EditCaption: Boolean", [](TSelf i, TCall) { return Variant(LItem(i).EditCaption()); }),
    fsProperty(
        u"Caption", u"String", [](TSelf i) { return Variant(LItem(i).Caption()); },
        [](TSelf i, const Variant& v) { LItem(i).SetCaption(VarToStr(v)); }),
    fsProperty(
        u"Checked", u"Boolean", [](TSelf i) { return Variant(LItem(i).Checked()); },
        [](TSelf i, const Variant& v) { LItem(i).SetChecked(v.AsBoolean()); }),
    fsProperty(
        u"Data", u"Pointer", [](TSelf i) { return Variant(int64_t(LItem(i).Data())); },
        [](TSelf i, const Variant& v) { LItem(i).SetData(static_cast<intptr_t>(v.AsInt64())); }),
    fsProperty(
        u"ImageIndex", u"Integer", [](TSelf i) { return Int(LItem(i).ImageIndex()); },
        [](TSelf i, const Variant& v) { LItem(i).SetImageIndex(v.AsInteger()); }),
    fsProperty(
        u"Selected", u"Boolean", [](TSelf i) { return Variant(LItem(i).Selected()); },
        [](TSelf i, const Variant& v) { LItem(i).SetSelected(v.AsBoolean()); }),
    fsProperty(
        u"StateIndex", u"Integer", [](TSelf i) { return Int(LItem(i).StateIndex()); },
        [](TSelf i, const Variant& v) { LItem(i).SetStateIndex(v.AsInteger()); }),
    fsProperty(
        u"SubItems", u"TStrings", [](TSelf i) { return Obj(LItem(i).SubItems()); },
        [](TSelf i, const Variant& v) { LItem(i).SetSubItems(ValueAs<TStrings>(v)); }),
};

TListItems& LItems(TSelf i) { return fsSelf<TListItems>(i); }

// The same shape as the tree nodes table, but the list is flat, so Add takes no argument and
// returns an item whose Caption the script sets afterwards.
const TfsMemberDecl kListItems[] = {
    fsMethod(u"function Add: TListItem", [](TSelf i, TCall) { return Obj(LItems(i).Add()); }),
    fsMethod(u"procedure BeginUpdate",
             [](TSelf i, TCall) {
               LItems(i).BeginUpdate();
               return kNone;
             }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               LItems(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure Delete(Index: Integer)",
             [](TSelf i, TCall c) {
               // Takes a position, not an item as the tree's Delete does. Removal renumbers the
               // items behind it, so a script that deletes several should count down from Count -
               // 1.
               LItems(i).Delete(fsInt(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure EndUpdate",
             [](TSelf i, TCall) {
               LItems(i).EndUpdate();
               return kNone;
             }),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(LItems(i).Count()); }),
    fsDefaultProperty(u"Item", u"Integer", u"TListItem",
                      [](TSelf i, TCall c) { return Obj(LItems(i).Item(fsInt(c, 0))); }),
};

// Each row gives a class, the ancestor scripts see and the members added here; empty braces add
// none. Rows are registered from top to bottom, so TCustomRichEdit has to stay above TRichEdit,
// which names it. The other ancestors, such as TWinControl, TButton and TCustomListBox, have no
// row in this table and must come from elsewhere.
const TfsClassDecl kClasses[] = {
    {&TShape::StaticClass, u"TGraphicControl", {}},
    {&TPaintBox::StaticClass, u"TGraphicControl", kPaintBox},
    {&TImage::StaticClass, u"TGraphicControl", {}},
    {&TBevel::StaticClass, u"TGraphicControl", {}},
    {&TTimer::StaticClass, u"TComponent", kTimer},
    {&TPanel::StaticClass, u"TCustomControl", {}},
    {&TSplitter::StaticClass, u"TGraphicControl", {}},
    {&TBitBtn::StaticClass, u"TButton", {}},
    {&TSpeedButton::StaticClass, u"TGraphicControl", {}},
    {&TCheckListBox::StaticClass, u"TCustomListBox", kCheckListBox},
    {&TTabControl::StaticClass, u"TWinControl", {}},
    {&TTabSheet::StaticClass, u"TWinControl", kTabSheet},
    {&TPageControl::StaticClass, u"TWinControl", kPageControl},
    {&TStatusPanel::StaticClass, u"TPersistent", {}},
    {&TStatusPanels::StaticClass, u"TPersistent", kStatusPanels},
    {&TStatusBar::StaticClass, u"TWinControl", {}},
    {&TTreeNode::StaticClass, u"TPersistent", kTreeNode},
    {&TTreeNodes::StaticClass, u"TPersistent", kTreeNodes},
    {&TTreeView::StaticClass, u"TWinControl", kTreeView},
    {&TTrackBar::StaticClass, u"TWinControl", {}},
    {&TProgressBar::StaticClass, u"TWinControl", {}},
    {&TListColumn::StaticClass, u"TPersistent", {}},
    {&TListColumns::StaticClass, u"TPersistent", kListColumns},
    {&TListItem::StaticClass, u"TPersistent", kListItem},
    {&TListItems::StaticClass, u"TPersistent", kListItems},
    {&TIconOptions::StaticClass, u"TPersistent", {}},
    {&TListView::StaticClass, u"TWinControl", {}},
    {&TToolButton::StaticClass, u"TGraphicControl", {}},
    {&TToolBar::StaticClass, u"TWinControl", {}},
    {&TMonthCalColors::StaticClass, u"TPersistent", {}},
    {&TDateTimePicker::StaticClass, u"TWinControl", {}},
    {&TMonthCalendar::StaticClass, u"TWinControl", {}},
    {&TCustomRichEdit::StaticClass, u"TWinControl", {}},
    {&TRichEdit::StaticClass, u"TCustomRichEdit", {}},
};

// One type to register, in either of two forms that Name tells apart.
struct TEnumDecl {
  // Null marks a plain integer type instead of an enumeration.
  const char16_t* Name;
  // Comma-separated member names, or the type's own name when Name is null.
  const char16_t* Members;
};

// Member order matters, since the strings carry no numbers. Scripts write members without their
// type, so a name must not occur twice: four types share the prefix bs, yet bsLowered, bsBox, bsUp
// and bsNew and their neighbours all differ. TNumGlyphs uses the null form because it has no named
// members.
const TEnumDecl kEnums[] = {
    {u"TShapeType", u"stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle"},
    {u"TBevelStyle", u"bsLowered, bsRaised"},
    {u"TBevelShape", u"bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer"},
    {u"TResizeStyle", u"rsNone, rsLine, rsUpdate, rsPattern"},
    {u"TButtonLayout", u"blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom"},
    {u"TButtonState", u"bsUp, bsDisabled, bsDown, bsExclusive"},
    {u"TButtonStyle", u"bsAutoDetect, bsWin31, bsNew"},
    {u"TBitBtnKind", u"bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll"},
    {nullptr, u"TNumGlyphs"},
    {u"TTabPosition", u"tpTop, tpBottom, tpLeft, tpRight"},
    {u"TTabStyle", u"tsTabs, tsButtons, tsFlatButtons"},
    {u"TStatusPanelStyle", u"psText, psOwnerDraw"},
    {u"TStatusPanelBevel", u"pbNone, pbLowered, pbRaised"},
    {u"TSortType", u"stNone, stData, stText, stBoth"},
    {u"TTrackBarOrientation", u"trHorizontal, trVertical"},
    {u"TTickMark", u"tmBottomRight, tmTopLeft, tmBoth"},
    {u"TTickStyle", u"tsNone, tsAuto, tsManual"},
    {u"TProgressBarOrientation", u"pbHorizontal, pbVertical"},
    {u"TIconArrangement", u"iaTop, iaLeft"},
    {u"TListArrangement", u"arAlignBottom, arAlignLeft, arAlignRight, arAlignTop, arDefault, arSnapToGrid"},
    {u"TViewStyle", u"vsIcon, vsSmallIcon, vsList, vsReport"},
    {u"TToolButtonStyle", u"tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider"},
    {u"TDateTimeKind", u"dtkDate, dtkTime"},
    {u"TDTDateMode", u"dmComboBox, dmUpDown"},
    {u"TDTDateFormat", u"dfShort, dfLong"},
    {u"TDTCalAlignment", u"dtaLeft, dtaRight"},
    {u"TCalDayOfWeek",
     u"dowMonday, dowTuesday, dowWednesday, dowThursday, dowFriday, dowSaturday, dowSunday, dowLocaleDefault"},
};

}  // namespace

// Types are registered before classes, so their names are in place when the class rows arrive.
TfsExtCtrlsRTTIFunctions::TfsExtCtrlsRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  for (const TEnumDecl& e : kEnums) {
    // The TNumGlyphs row takes the else branch and becomes AddType with TNumGlyphs and fvtInt; the
    // other rows go to AddEnum.
    if (e.Name) AScript->AddEnum(e.Name, e.Members);
    else AScript->AddType(e.Members, fvtInt);
  }
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

}  // namespace qd4
