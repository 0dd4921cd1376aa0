/*
 * Publishes the control pack's classes to the script engine. One table per class pairs Pascal
 * declarations with small handlers; the constructor at the end walks the pack's class list and
 * registers each class with the table found under its name, adding enumerations on the way. When a
 * script uses a member, its handler turns the TSelf into a C++ object with fsSelf, reads the
 * arguments by position, calls the object and wraps the answer as a Variant. The handlers keep no
 * state; the tables and the name map are constant and shared by the scripts.
 */
#include "scriptlib/packs/DevExpr_RTTI.h"

#include <map>

#include "platform/rtl/Collation.h"
#include "platform/rtl/VarArray.h"
#include "platform/uipack/cxDataClasses.h"
#include "platform/uipack/cxLibrary.h"
#include "scriptlib/packs/DevExpr_RTTIEvents.h"
#include "scriptlib/standard/DragEvents.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ievents.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// An ordinal of one of the pack's enumerations; outside 0..Last it raises.
template <class E>
E OrdinalOf(const Variant& v, E Last) {
  // The value goes through a 32-bit integer first, so the range test sees a plain number and not
  // an already cast enumerator. With a Last whose ordinal is 2, the values 0, 1 and 2 pass while
  // -1 and 3 raise with the value in the message. Last is inclusive, so a member added at the end
  // of an enumeration needs its callers here to pass the new last one.
  int32_t i = v.AsInteger();
  if (i < 0 || i > int32_t(Last)) throw EArgumentException(u"Value out of range: " + VarToStr(v));
  return E(i);
}
template <class E>
E Ordinal(TCall c, int i, E Last) {
  // For method arguments: i is the position in the script declaration, counted from 0.
  return OrdinalOf<E>(c.VParam(i), Last);
}

// [Left, Top, Right, Bottom] from a script array; fewer than four elements raise.
TRect PackRect(const Variant& v) {
  // The array test comes first because bounds exist only for arrays. The count is high - low + 1,
  // so an array of 0..2 has three elements and raises, while 1..4 has four and is accepted.
  // Elements past the fourth are ignored.
  if (!v.IsArray() || VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1 < 4)
    throw EArgumentException(u"A rectangle is an array of four integers [Left, Top, Right, Bottom]");
  int32_t lo = VarArrayLowBound(v, 1);
  // Reads relative to the low bound, so a 1..4 array yields its elements 1, 2, 3 and 4 for k = 0
  // to 3. Each element is converted to an integer on its own, which lets the array hold Variants
  // of different kinds.
  auto at = [&](int k) { return VarArrayGet(v, {lo + k}).AsInteger(); };
  return {at(0), at(1), at(2), at(3)};
}

// The reverse of PackRect, for members that return bounds. A rectangle from (10, 20) to (110, 40)
// becomes a 0-based array [10, 20, 110, 40]: the last two are edges, not a width and a height. The
// script gets a fresh array, so changing an element does not move the object; the array can be
// handed on to a member that reads its argument with PackRect.
Variant RectValue(const TRect& r) {
  Variant a = VarArrayCreate({0, 3}, varVariant);
  const int32_t e[] = {r.Left, r.Top, r.Right, r.Bottom};
  for (int k = 0; k < 4; ++k) VarArrayPut(a, Variant(e[k]), {k});
  return a;
}

// The editor properties classes a script may switch an editor row to, by name.
void SwitchEditProperties(TcxCustomEditorRowProperties& p, const UnicodeString& name) {
  // Names are held in upper case because the argument is upper-cased before it is compared; an
  // entry typed in mixed case would not match. Functions stand in the second place, so a class
  // object is asked for when its row matches and not while the table is built. To open another
  // properties class to scripts through this path, add a row here.
  static const std::pair<const char16_t*, TClass (*)()> kSwitch[] = {
      {u"TCXPOPUPEDITPROPERTIES", &TcxPopupEditProperties::StaticClass},
      {u"TCXTEXTEDITPROPERTIES", &TcxTextEditProperties::StaticClass},
      {u"TCXMASKEDITPROPERTIES", &TcxMaskEditProperties::StaticClass},
      {u"TCXSPINEDITPROPERTIES", &TcxSpinEditProperties::StaticClass},
      {u"TCXCURRENCYEDITPROPERTIES", &TcxCurrencyEditProperties::StaticClass},
      {u"TCXDATEEDITPROPERTIES", &TcxDateEditProperties::StaticClass},
      {u"TCXCHECKBOXPROPERTIES", &TcxCheckBoxProperties::StaticClass},
      {u"TCXCOMBOBOXPROPERTIES", &TcxComboBoxProperties::StaticClass},
      {u"TCXBUTTONEDITPROPERTIES", &TcxButtonEditProperties::StaticClass},
  };
  // Makes the match independent of case: 'TcxSpinEditProperties' and 'tcxspineditproperties' both
  // find the fourth row. The first match ends the function; a name without a row falls out of the
  // loop and leaves p as it was, with no exception.
  UnicodeString upper = UpperCase(name);
  for (auto& [n, c] : kSwitch)
    if (upper == n) return p.SetEditPropertiesClass(c());
}

// The pattern of the tables below: the Pascal text gives the script engine the name, the parameter
// types and the defaults, and the handler under it must read the same parameters by 0-based
// position. A change to one needs the same change to the other, since the compiler cannot compare
// the text with the code.
const TfsMemberDecl kTcxCanvas[] = {
    fsMethod(u"procedure DrawText(const Text: string; R: Variant; Flags: Integer; Enabled: Boolean = True)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCanvas>(i);
               // R comes from the script as a Variant and is unpacked here; a short array raises
               // before anything is drawn. Argument 3 is read on each call, so the handler relies
               // on the declared default True being in place when the script leaves Enabled out.
               S.DrawText(fsStr(c, 0), PackRect(c.VParam(1)), fsInt(c, 2), fsBool(c, 3));
               return kNone;
             }),
    fsMethod(u"function TextWidth(const Text: string): Integer",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCanvas>(i);
               return Int(S.TextWidth(fsStr(c, 0)));
             }),
    fsProperty(u"Canvas", u"TCanvas",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCanvas>(i);
                 // No setter follows, so a script can draw on the returned TCanvas but cannot put
                 // another in its place.
                 return Obj(S.Canvas());
               }),
    fsProperty(
        u"Font", u"TFont",
        [](TSelf i) {
          auto& S = fsSelf<TcxCanvas>(i);
          return Obj(S.Font());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCanvas>(i);
          // A property setter gets the new value directly, without a call object, hence ValueAs
          // where methods use fsArg.
          S.SetFont(ValueAs<TFont>(v));
        }),
};

// The nodes form a tree that a script walks with these rows: getFirstChild goes down,
// getNextSibling across, Parent up, and GetNext gives the following node as the control orders
// them. Nodes come back as object references, so a reference kept by the script must not be used
// after Delete or DeleteChildren has removed its node.
const TfsMemberDecl kTcxTreeListNode[] = {
    fsMethod(u"function AddChild: TcxTreeListNode",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               return Obj(S.AddChild());
             }),
    fsMethod(u"function GetNext: TcxTreeListNode",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               return Obj(S.GetNext());
             }),
    fsMethod(u"function getNextSibling: TcxTreeListNode",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               return Obj(S.getNextSibling());
             }),
    fsMethod(u"function getFirstChild: TcxTreeListNode",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               return Obj(S.getFirstChild());
             }),
    fsMethod(u"procedure DeleteChildren",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               S.DeleteChildren();
               return kNone;
             }),
    fsMethod(u"procedure Delete",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               S.Delete();
               return kNone;
             }),
    fsMethod(u"procedure MakeVisible",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               S.MakeVisible();
               return kNone;
             }),
    fsMethod(u"procedure Expand(Recurse: Boolean)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               S.Expand(fsBool(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure MoveTo(ADestNode: TcxTreeListNode; AMode: TcxTreeListNodeAttachMode)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeListNode>(i);
               // AMode is limited to 0 up to tlamInsert. Scripts write the names that kEnums
               // registers in the order tlamAdd = 0, tlamAddFirst = 1, tlamAddChild = 2,
               // tlamAddChildFirst = 3, tlamInsert = 4; a mode past the last one raises while the
               // arguments are prepared, so the node has not moved.
               S.MoveTo(fsArg<TcxTreeListNode>(c, 0), Ordinal<TcxTreeListNodeAttachMode>(c, 1, tlamInsert));
               return kNone;
             }),
    fsIndexProperty(
        u"Values", u"Integer", u"Variant",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          return S.Values(fsInt(c, 0));
        },
        [](TSelf i, [[maybe_unused]] TCall c) {
          // For an indexed property the new value follows the index arguments: Node.Values[2] :=
          // 'x' arrives as argument 0 = 2 and argument 1 = 'x'.
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.SetValues(fsInt(c, 0), c.VParam(1));
          return kNone;
        }),
    fsProperty(u"Parent", u"TcxTreeListNode",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListNode>(i);
                 return Obj(S.Parent());
               }),
    fsProperty(u"Level", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListNode>(i);
                 return Int(S.Level());
               }),
    fsProperty(u"Count", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListNode>(i);
                 return Int(S.Count());
               }),
    fsProperty(
        u"HasChildren", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          return Variant(bool(S.HasChildren()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.SetHasChildren(v.AsBoolean());
        }),
    fsProperty(
        u"Visible", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          return Variant(S.Visible);
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.Visible = v.AsBoolean();
        }),
    fsProperty(
        u"Focused", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          return Variant(bool(S.Focused()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.SetFocused(v.AsBoolean());
        }),
    fsProperty(
        u"Expanded", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          return Variant(bool(S.Expanded()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.SetExpanded(v.AsBoolean());
        }),
    fsProperty(
        u"ImageIndex", u"Integer",
        [](TSelf i) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          // ImageIndex and SelectedIndex share one accessor and differ in the kind passed:
          // tlitImageIndex here, tlitSelectedIndex in the next property. The setter must name the
          // same kind as its getter, or a value written would not be the one read back. The third
          // kind, tlitStateIndex, has a script constant but no property in this table.
          return Int(S.ImageIndexOf(tlitImageIndex));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.SetImageIndexOf(tlitImageIndex, v.AsInteger());
        }),
    fsProperty(
        u"SelectedIndex", u"Integer",
        [](TSelf i) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          return Int(S.ImageIndexOf(tlitSelectedIndex));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.SetImageIndexOf(tlitSelectedIndex, v.AsInteger());
        }),
    fsProperty(
        u"Data", u"Variant",
        [](TSelf i) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          // The value crosses as a 64-bit number, so a pointer-sized integer keeps its bits on the
          // way out; the setter narrows it back to intptr_t. The node is given a number and
          // nothing more: an address kept in it does not keep the object behind it alive.
          return Variant(int64_t(S.Data));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTreeListNode>(i);
          S.Data = static_cast<intptr_t>(v.AsInt64());
        }),
};

// Two rows that belong together: nothing here balances them, so a script that calls BeginUpdate
// has to reach EndUpdate on each path out, an exception included.
const TfsMemberDecl kTcxEditingControl[] = {
    fsMethod(u"procedure BeginUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxEditingControl>(i);
               S.BeginUpdate();
               return kNone;
             }),
    fsMethod(u"procedure EndUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxEditingControl>(i);
               S.EndUpdate();
               return kNone;
             }),
};

// The event rows at the end attach script procedures through adapter classes. Events with the same
// parameters share one adapter: OnExpanding and OnCanSelectNode use TfsTreeListNodeChangingEvent,
// OnExpanded and OnCollapsed use TfsTreeListNodeChangedEvent. Changing a shared adapter therefore
// changes the handler for both.
const TfsMemberDecl kTcxCustomTreeList[] = {
    fsMethod(u"function CreateColumn(ABand: Integer = 0): TcxTreeListColumn",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               // ABand is declared as an Integer with the default 0 but read as an object
               // reference, so the script passes a band object, and leaving it out gives the
               // reference 0. Reading it as a number here would break the scripts that pass a
               // band.
               return Obj(S.CreateColumn(fsArg<TObject>(c, 0)));
             }),
    fsMethod(u"function ColumnByName(const AName: string): TcxTreeListColumn",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               return Obj(S.ColumnByName(fsStr(c, 0)));
             }),
    fsMethod(u"procedure StoreToRegistry(AStorageName: string)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               // The script chooses the storage name and nothing else; the flag is fixed at true,
               // whereas StoreToIniFile below takes its flag from the script and defaults it to
               // False.
               S.StoreToRegistry(fsStr(c, 0), true, UnicodeString());
               return kNone;
             }),
    fsMethod(u"procedure RestoreFromRegistry(AStorageName: string)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               // Both flags are fixed at false here. In the ini-file form the same two places are
               // AChildrenCreating and AChildrenDeleting, which the script may set, so a script
               // that needs them has to use the file.
               S.RestoreFromRegistry(fsStr(c, 0), false, false, UnicodeString());
               return kNone;
             }),
    fsMethod(
        u"procedure StoreToIniFile(AStorageName: string; AReCreate: Boolean = False; ASaveTreeListName: string = '')",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomTreeList>(i);
          S.StoreToIniFile(fsStr(c, 0), fsBool(c, 1), fsStr(c, 2));
          return kNone;
        }),
    fsMethod(u"procedure RestoreFromIniFile(AStorageName: string; AChildrenCreating: Boolean = False; "
             u"AChildrenDeleting: Boolean = False; ARestoreTreeListName: string = '')",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               // Four arguments, three of them with defaults: RestoreFromIniFile('a.ini') arrives
               // as 'a.ini', False, False and the default name, which gives it the same flags as
               // the registry form.
               S.RestoreFromIniFile(fsStr(c, 0), fsBool(c, 1), fsBool(c, 2), fsStr(c, 3));
               return kNone;
             }),
    fsMethod(u"procedure CopySelectedToClipboard",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               S.CopySelectedToClipboard(false);
               return kNone;
             }),
    fsMethod(u"procedure FullCollapse",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               S.FullCollapse();
               return kNone;
             }),
    fsMethod(u"procedure FullExpand",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               S.FullExpand();
               return kNone;
             }),
    fsMethod(u"procedure CancelSearching",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               S.CancelSearching();
               return kNone;
             }),
    fsMethod(u"procedure Clear",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               S.Clear();
               return kNone;
             }),
    fsMethod(u"procedure HideEdit",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTreeList>(i);
               S.HideEdit();
               return kNone;
             }),
    fsProperty(
        u"FocusedNode", u"TcxTreeListNode",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomTreeList>(i);
          return Obj(S.FocusedNode());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomTreeList>(i);
          // FocusedNode is the writable one of the three node properties; TopNode and DragNode
          // below have a getter alone, so a script can read them but not assign them.
          S.SetFocusedNode(ValueAs<TcxTreeListNode>(v));
        }),
    fsProperty(u"TopNode", u"TcxTreeListNode",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomTreeList>(i);
                 return Obj(S.TopNode());
               }),
    fsProperty(u"DragNode", u"TcxTreeListNode",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomTreeList>(i);
                 return Obj(S.DragNode());
               }),
    fsProperty(u"Count", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomTreeList>(i);
                 return Int(S.Count());
               }),
    fsProperty(u"AbsoluteVisibleCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomTreeList>(i);
                 return Int(S.AbsoluteVisibleCount());
               }),
    fsProperty(u"AbsoluteVisibleHeight", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomTreeList>(i);
                 return Int(S.AbsoluteVisibleHeight());
               }),
    fsProperty(u"ViewInfo", u"TcxTreeListViewInfo",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomTreeList>(i);
                 return Obj(S.ViewInfo());
               }),
    fsEvent(u"OnGetNodeImageIndex", fsEventClass<TfsTreeGetNodeImageIndexEvent>()),
    fsEvent(u"OnFocusedNodeChanged", fsEventClass<TfscxFocusedNodeChangedEvent>()),
    fsEvent(u"OnExpanding", fsEventClass<TfsTreeListNodeChangingEvent>()),
    fsEvent(u"OnHotTrackNode", fsEventClass<TfsTreeListOnHotTrackNodeEvent>()),
    fsEvent(u"OnCanSelectNode", fsEventClass<TfsTreeListNodeChangingEvent>()),
    fsEvent(u"OnCustomDrawDataCell", fsEventClass<TfsTreeListCustomDrawEditCellEvent>()),
    fsEvent(u"OnMoveTo", fsEventClass<TfsTreeListMoveToEvent>()),
    fsEvent(u"OnGetCellHint", fsEventClass<TfsOnGetCellHintEvent>()),
    fsEvent(u"OnExpanded", fsEventClass<TfsTreeListNodeChangedEvent>()),
    fsEvent(u"OnCollapsed", fsEventClass<TfsTreeListNodeChangedEvent>()),
};

// Add takes no parent; a node below another one is made with AddChild of that node. HitTest is
// registered on this class and again on TcxDBTreeList, and not on TcxCustomTreeList, so a change
// to one of the two rows needs the same change in the other.
const TfsMemberDecl kTcxTreeList[] = {
    fsMethod(u"function Add: TcxTreeListNode",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxTreeList>(i);
               return Obj(S.Add());
             }),
    fsProperty(u"HitTest", u"TcxTreeListHitTest",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeList>(i);
                 return Obj(S.HitTest());
               }),
};

const TfsMemberDecl kTcxCustomDBTreeList[] = {
    fsMethod(u"function FindNodeByKeyValue(const AKeyValue: Variant; AStartNode: Integer = 0; AExpandedOnly: Boolean = "
             u"False; AForward: Boolean = True): TcxDBTreeListNode",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDBTreeList>(i);
               // AStartNode uses the same device as ABand of CreateColumn: an Integer in the
               // declaration with the default 0, an object in the handler. A call with the key
               // alone therefore runs with the node reference 0, AExpandedOnly False and AForward
               // True.
               return Obj(S.FindNodeByKeyValue(c.VParam(0), fsArg<TcxTreeListNode>(c, 1), fsBool(c, 2), fsBool(c, 3)));
             }),
};

// The edit offers three forms of its value. EditValue is the one a script may assign; EditingValue
// and PrevEditValue are read-only. The locking, posting and validating calls stand next to them,
// and these rows add no checks, so the order of the calls is up to the script.
const TfsMemberDecl kTcxCustomEdit[] = {
    fsMethod(u"procedure LockChangeEvents(ALock, AInvokeChangedOnUnlock: boolean)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomEdit>(i);
               // One method locks and unlocks, by its first argument: a call with ALock True needs
               // a later one with False, and AreChangeEventsLocked below tells the present state.
               // The second argument has no default and must be given even when locking.
               S.LockChangeEvents(fsBool(c, 0), fsBool(c, 1));
               return kNone;
             }),
    fsMethod(u"function AreChangeEventsLocked: Boolean",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomEdit>(i);
               return Variant(bool(S.AreChangeEventsLocked()));
             }),
    fsMethod(u"function CanPostEditValue: Boolean",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomEdit>(i);
               return Variant(bool(S.CanPostEditValue()));
             }),
    fsMethod(u"procedure PostEditValue",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomEdit>(i);
               S.PostEditValue();
               return kNone;
             }),
    fsMethod(u"procedure DisableValidate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomEdit>(i);
               // DisableValidate and EnableValidate are a pair; a script that leaves between them
               // leaves the edit in the disabled state.
               S.DisableValidate();
               return kNone;
             }),
    fsMethod(u"procedure EnableValidate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomEdit>(i);
               S.EnableValidate();
               return kNone;
             }),
    fsMethod(u"function ValidateEdit(ARaiseExceptionOnError: Boolean = True): Boolean",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomEdit>(i);
               // With no argument the declared default True is passed, which asks for an exception
               // on failure; a script that wants to test the Boolean result passes False.
               return Variant(S.ValidateEdit(fsBool(c, 0)));
             }),
    fsProperty(
        u"EditValue", u"Variant",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomEdit>(i);
          return Variant(S.EditValue());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomEdit>(i);
          // The Variant goes in as it is, whereas Text of the text edit below turns its value into
          // a string first.
          S.SetEditValue(v);
        }),
    fsProperty(u"EditingValue", u"Variant",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomEdit>(i);
                 return Variant(S.EditingValue());
               }),
    fsProperty(u"PrevEditValue", u"Variant",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomEdit>(i);
                 return Variant(S.PrevEditValue());
               }),
    fsEvent(u"OnSetEditValue", fsEventClass<TfsOnSetEditValue>()),
    fsEvent(u"OnFocusChanged", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxCustomTextEdit[] = {
    fsMethod(u"procedure SelectAll",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomTextEdit>(i);
               S.SelectAll();
               return kNone;
             }),
    fsProperty(
        u"Text", u"String",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomTextEdit>(i);
          return Variant(S.Text());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomTextEdit>(i);
          // VarToStr lets a script assign a number: 12 becomes '12' before it reaches the edit.
          S.SetText(VarToStr(v));
        }),
};

const TfsMemberDecl kTcxCustomPopupWindow[] = {
    fsMethod(u"procedure CloseUp",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomPopupWindow>(i);
               S.CloseUp();
               return kNone;
             }),
};

const TfsMemberDecl kTcxCustomMRUEdit[] = {
    fsMethod(u"procedure AddItem(const Value: string)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomMRUEdit>(i);
               S.AddItem(fsStr(c, 0));
               return kNone;
             }),
};

const TfsMemberDecl kTcxEditRepository[] = {
    fsIndexProperty(
        u"Items", u"Integer", u"TcxEditRepositoryItem",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxEditRepository>(i);
          // The index is passed on without a check here. fsNoWrite fills the place of the setter
          // that fsIndexProperty expects, which makes Items read-only; the other list rows that
          // end in fsNoWrite work the same way.
          return Obj(S.Items(fsInt(c, 0)));
        },
        fsNoWrite),
    fsProperty(u"Count", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxEditRepository>(i);
                 return Int(S.Count());
               }),
};

const TfsMemberDecl kTcxCheckListBoxItems[] = {
    fsMethod(u"function Add: TcxCheckListBoxItem",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCheckListBoxItems>(i);
               return Obj(S.Add());
             }),
    fsProperty(u"CheckListBox", u"TcxCustomInnerCheckListBox",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCheckListBoxItems>(i);
                 return Obj(S.CheckListBox());
               }),
};

const TfsMemberDecl kTdxBarWindowItem[] = {
    fsMethod(u"procedure SetFocus(ACheckBarControlVisibility: Boolean = False)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxBarWindowItem>(i);
               S.SetFocus(fsBool(c, 0));
               return kNone;
             }),
    fsEvent(u"OnChange", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnKeyDown", fsEventClass<TfsKeyEvent>()),
};

// Both Add and Insert return the new link, so the script sets it up through the result; neither
// takes a bar item as an argument.
const TfsMemberDecl kTdxBarItemLinks[] = {
    fsMethod(u"function Add: TdxBarItemLink",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxBarItemLinks>(i);
               return Obj(S.Add());
             }),
    fsMethod(u"function Insert(AIndex: Integer): TdxBarItemLink",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxBarItemLinks>(i);
               return Obj(S.Insert(fsInt(c, 0)));
             }),
    fsProperty(u"VisibleItemCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TdxBarItemLinks>(i);
                 return Int(S.VisibleItemCount());
               }),
};

const TfsMemberDecl kTdxStatusBarPanels[] = {
    fsIndexProperty(
        u"Items", u"Integer", u"TdxStatusBarPanel",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TdxStatusBarPanels>(i);
          return Obj(S.Items(fsInt(c, 0)));
        },
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TdxStatusBarPanels>(i);
          // Writable by index, unlike the lists that end in fsNoWrite: the panel to store is
          // argument 1, after the index, and is fetched as an object.
          S.SetItems(fsInt(c, 0), fsArg<TdxStatusBarPanel>(c, 1));
          return kNone;
        }),
};

const TfsMemberDecl kTcxPropertiesStore[] = {
    fsMethod(u"procedure StoreTo",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxPropertiesStore>(i);
               // StoreTo is called with a fixed false, and the script sees neither this flag nor a
               // storage name; RestoreFrom is the counterpart. With no arguments to say where the
               // properties go, that has to come from the component itself.
               S.StoreTo(false);
               return kNone;
             }),
    fsMethod(u"procedure RestoreFrom",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxPropertiesStore>(i);
               S.RestoreFrom();
               return kNone;
             }),
};

const TfsMemberDecl kTcxDataSummaryItems[] = {
    fsMethod(u"function Add: TcxDataSummaryItem",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxDataSummaryItems>(i);
               return Obj(S.Add());
             }),
    fsIndexProperty(
        u"Items", u"Integer", u"TcxDataSummaryItem",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxDataSummaryItems>(i);
          return Obj(S.Item(fsInt(c, 0)));
        },
        fsNoWrite),
};

const TfsMemberDecl kTcxDataSummary[] = {
    fsIndexProperty(
        u"FooterSummaryValues", u"Integer", u"Variant",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxDataSummary>(i);
          // Reached from a view as DataController.Summary.FooterSummaryValues[i]. The answer is
          // returned without a conversion, so the script sees the type the summary gave it.
          return S.FooterSummaryValues(fsInt(c, 0));
        },
        fsNoWrite),
};

// Reached as Fields of a data controller. The items are the TcxCustomDataField objects that Insert
// of the sorting list below takes as its second argument.
const TfsMemberDecl kTcxCustomDataFieldList[] = {
    fsIndexProperty(
        u"Items", u"Integer", u"TcxCustomDataField",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomDataFieldList>(i);
          return Obj(S.Items(fsInt(c, 0)));
        },
        fsNoWrite),
    fsProperty(u"ItemCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomDataFieldList>(i);
                 return Int(S.ItemCount());
               }),
};

const TfsMemberDecl kTcxSortingFieldList[] = {
    fsMethod(u"procedure Insert(Index: Integer; AField: TcxCustomDataField; ASortOrder: Integer)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxSortingFieldList>(i);
               // ASortOrder is declared as a plain Integer, so this check is what keeps a wrong
               // number from becoming a TcxDataSortOrder: 0 to soDescending pass, others raise
               // before the list is touched. Scripts can write soNone, soAscending and
               // soDescending, which kEnums registers as 0, 1 and 2.
               S.Insert(fsInt(c, 0), fsArg<TcxCustomDataField>(c, 1), Ordinal<TcxDataSortOrder>(c, 2, soDescending));
               return kNone;
             }),
};

// A grid view hands out this object as its DataController. Two pairs have to be kept balanced by
// the script, since these rows just forward: BeginUpdate with EndUpdate, and LockDataChangedNotify
// with UnlockDataChangedNotify.
const TfsMemberDecl kTcxCustomDataController[] = {
    fsIndexProperty(
        u"Values", u"Integer,Integer", u"Variant",
        [](TSelf i, [[maybe_unused]] TCall c) {
          // Two indexes, so the declaration lists 'Integer,Integer' and the new value in the
          // setter moves to argument 2: Values[5, 1] := 'x' arrives as 5, 1 and 'x'. Reading
          // argument 1 as the value, as one-index properties do, would store the second index.
          auto& S = fsSelf<TcxCustomDataController>(i);
          return S.Values(fsInt(c, 0), fsInt(c, 1));
        },
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomDataController>(i);
          S.SetValues(fsInt(c, 0), fsInt(c, 1), c.VParam(2));
          return kNone;
        }),
    fsMethod(u"function AppendRecord: Integer",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               return Int(S.AppendRecord());
             }),
    fsMethod(u"procedure BeginUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.BeginUpdate();
               return kNone;
             }),
    fsMethod(u"procedure EndUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.EndUpdate();
               return kNone;
             }),
    fsMethod(u"procedure UpdateData",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.UpdateData();
               return kNone;
             }),
    fsMethod(u"procedure DeleteSelection",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.DeleteSelection();
               return kNone;
             }),
    fsMethod(u"procedure GotoFirst",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.GotoFirst();
               return kNone;
             }),
    fsMethod(u"procedure GotoLast",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.GotoLast();
               return kNone;
             }),
    fsMethod(u"procedure GotoNext",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.GotoNext();
               return kNone;
             }),
    fsMethod(u"function IsEOF: Boolean",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               // IsEOF is the stop test for a loop of GotoFirst and GotoNext; testing it before
               // the loop body covers a controller with no records.
               return Variant(bool(S.IsEOF()));
             }),
    fsMethod(u"function RowCount: Integer",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               return Int(S.RowCount());
             }),
    fsMethod(u"procedure LockDataChangedNotify",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.LockDataChangedNotify();
               return kNone;
             }),
    fsMethod(u"procedure UnlockDataChangedNotify",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.UnlockDataChangedNotify();
               return kNone;
             }),
    fsMethod(u"procedure DeleteRecord(ARecordIndex: Integer)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               S.DeleteRecord(fsInt(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SetEditValue(AAItemIndex: Integer; AValue: Variant)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomDataController>(i);
               // Takes an item index but no record index, unlike Values with its two indexes, so
               // the controller decides which record is meant.
               S.SetEditValue(fsInt(c, 0), c.VParam(1));
               return kNone;
             }),
    fsProperty(u"Fields", u"TcxCustomDataFieldList",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomDataController>(i);
                 return Obj(S.Fields());
               }),
    fsProperty(
        u"FocusedRecordIndex", u"Integer",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomDataController>(i);
          return Int(S.FocusedRecordIndex());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomDataController>(i);
          // Assignment goes to ChangeFocusedRecordIndex, and the property gives the script no sign
          // of whether the focus moved; reading FocusedRecordIndex again tells.
          S.ChangeFocusedRecordIndex(v.AsInteger());
        }),
    fsProperty(u"Summary", u"TcxDataSummary",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomDataController>(i);
                 return Obj(S.Summary());
               }),
    fsProperty(
        u"RecordCount", u"Integer",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomDataController>(i);
          return Int(S.RecordCount());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomDataController>(i);
          S.SetRecordCount(v.AsInteger());
        }),
    fsProperty(u"DataControllerInfo", u"TcxCustomDataControllerInfo",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomDataController>(i);
                 return Obj(S.DataControllerInfo());
               }),
    fsEvent(u"OnSortingChanged", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnSortListChanged", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxDBDataController[] = {
    fsMethod(u"procedure DoUpdateRecord(ARecordIndex: Integer)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxDBDataController>(i);
               S.DoUpdateRecord(fsInt(c, 0));
               return kNone;
             }),
};

const TfsMemberDecl kTcxGridDBDataController[] = {
    fsMethod(u"function GetItemByFieldName(const AFieldName: string): TcxCustomGridTableItem",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxGridDBDataController>(i);
               // This lookup is offered on the grid's database controller.
               // TcxGridDBBandedTableView declares its DataController with this type, while the
               // row on TcxCustomGridView declares TcxCustomDataController, whose table has no
               // GetItemByFieldName.
               return Obj(S.GetItemByFieldName(fsStr(c, 0)));
             }),
};

const TfsMemberDecl kTcxCustomGridRecordViewInfo[] = {
    fsMethod(u"function GetBoundsForInvalidate(AItem: TcxCustomGridTableItem): Variant",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridRecordViewInfo>(i);
               return RectValue(S.GetBoundsForInvalidate(fsArg<TcxCustomGridTableItem>(c, 0)));
             }),
};

// A record offers its cells twice: Values passes Variants through, DisplayTexts passes strings
// both ways, and each goes to its own setter. Focused, Selected and Expanded are writable, while
// Index and RecordIndex are not, so a script cannot move a record by assigning its place.
const TfsMemberDecl kTcxCustomGridRecord[] = {
    fsIndexProperty(
        u"Values", u"Integer", u"Variant",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          return S.Values(fsInt(c, 0));
        },
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          S.SetValues(fsInt(c, 0), c.VParam(1));
          return kNone;
        }),
    fsIndexProperty(
        u"DisplayTexts", u"Integer", u"string",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          return Variant(S.DisplayTexts(fsInt(c, 0)));
        },
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          S.SetDisplayTexts(fsInt(c, 0), fsStr(c, 1));
          return kNone;
        }),
    fsProperty(
        u"Focused", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          return Variant(bool(S.Focused()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          S.SetFocused(v.AsBoolean());
        }),
    fsProperty(
        u"Selected", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          return Variant(bool(S.Selected()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          S.SetSelected(v.AsBoolean());
        }),
    fsProperty(
        u"Expanded", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          return Variant(bool(S.Expanded()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridRecord>(i);
          S.SetExpanded(v.AsBoolean());
        }),
    fsProperty(u"HasCells", u"Boolean",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridRecord>(i);
                 return Variant(bool(S.HasCells()));
               }),
    fsProperty(u"Index", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridRecord>(i);
                 return Int(S.Index());
               }),
    fsProperty(u"RecordIndex", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridRecord>(i);
                 // RecordIndex is the number to use with the data controller's Values; Index is
                 // the position among the view's records, which sorting and filtering change.
                 // Mixing them can go unnoticed on an unsorted view and pick wrong records on a
                 // sorted one.
                 return Int(S.RecordIndex());
               }),
    fsProperty(u"ViewInfo", u"TcxCustomGridRecordViewInfo",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridRecord>(i);
                 return Obj(S.ViewInfo());
               }),
};

const TfsMemberDecl kTcxCustomGridTableViewData[] = {
    fsMethod(u"function GetRecordByIndex(AIndex: Integer): TcxCustomGridRecord",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridTableViewData>(i);
               return Obj(S.GetRecordByIndex(fsInt(c, 0)));
             }),
};

const TfsMemberDecl kTcxGridViewData[] = {
    fsMethod(u"procedure Expand(ARecurse: Boolean)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxGridViewData>(i);
               S.Expand(fsBool(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure Collapse(ARecurse: Boolean)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxGridViewData>(i);
               S.Collapse(fsBool(c, 0));
               return kNone;
             }),
};

const TfsMemberDecl kTcxCustomGridTableController[] = {
    fsIndexProperty(
        u"SelectedRecords", u"Integer", u"TcxCustomGridRecord",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomGridTableController>(i);
          return Obj(S.SelectedRecords(fsInt(c, 0)));
        },
        fsNoWrite),
    fsMethod(u"function GoToNext(AGoIntoDetail: Boolean; ASyncSelection: Boolean = True): Boolean",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridTableController>(i);
               // AGoIntoDetail must be given, ASyncSelection defaults to True. The Boolean is the
               // method's own answer, so a script can test it to see whether to go on.
               return Variant(S.GoToNext(fsBool(c, 0), fsBool(c, 1)));
             }),
    fsMethod(u"procedure CancelIncSearching",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridTableController>(i);
               S.CancelIncSearching();
               return kNone;
             }),
    fsProperty(u"SelectedRecordCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridTableController>(i);
                 return Int(S.SelectedRecordCount());
               }),
    fsProperty(
        u"FocusedItem", u"TcxCustomGridTableItem",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridTableController>(i);
          return Obj(S.FocusedItem());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridTableController>(i);
          // Focus in a table has two halves with setters of their own: FocusedItem for the column,
          // and FocusedRecord or FocusedRecordIndex for the record. A script that wants one given
          // cell sets both halves.
          S.SetFocusedItem(ValueAs<TcxCustomGridTableItem>(v));
        }),
    fsProperty(
        u"FocusedRecord", u"TcxCustomGridRecord",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridTableController>(i);
          return Obj(S.FocusedRecord());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridTableController>(i);
          S.SetFocusedRecord(ValueAs<TcxCustomGridRecord>(v));
        }),
    fsProperty(
        u"FocusedRecordIndex", u"Integer",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridTableController>(i);
          return Int(S.FocusedRecordIndex());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridTableController>(i);
          S.SetFocusedRecordIndex(v.AsInteger());
        }),
};

// The row-based counterpart of the table above: SelectedRows, SelectedRowCount and FocusedRow deal
// in TcxCustomGridRow where the other deals in TcxCustomGridRecord. A script gets an object of
// this type from Controller of TcxGridTableView.
const TfsMemberDecl kTcxGridTableController[] = {
    fsIndexProperty(
        u"SelectedRows", u"Integer", u"TcxCustomGridRow",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxGridTableController>(i);
          return Obj(S.SelectedRows(fsInt(c, 0)));
        },
        fsNoWrite),
    fsMethod(u"procedure ClearSelection",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxGridTableController>(i);
               S.ClearSelection();
               return kNone;
             }),
    fsProperty(u"EditingController", u"TcxGridTableEditingController",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridTableController>(i);
                 return Obj(S.EditingController());
               }),
    fsProperty(u"SelectedRowCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridTableController>(i);
                 return Int(S.SelectedRowCount());
               }),
    fsProperty(
        u"TopRowIndex", u"Integer",
        [](TSelf i) {
          auto& S = fsSelf<TcxGridTableController>(i);
          return Int(S.TopRowIndex());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxGridTableController>(i);
          S.SetTopRowIndex(v.AsInteger());
        }),
    fsProperty(
        u"FocusedRow", u"TcxCustomGridRow",
        [](TSelf i) {
          auto& S = fsSelf<TcxGridTableController>(i);
          return Obj(S.FocusedRow());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxGridTableController>(i);
          S.SetFocusedRow(ValueAs<TcxCustomGridRow>(v));
        }),
};

// Two pairs need balancing by the script, BeginUpdate with EndUpdate and BeginLoad with EndLoad.
// In the event rows OnMouseDown and OnMouseUp share an adapter, as do OnMouseEnter and
// OnMouseLeave, so the script procedures within each pair have the same parameters.
const TfsMemberDecl kTcxCustomGridView[] = {
    fsMethod(u"procedure BeginUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               S.BeginUpdate();
               return kNone;
             }),
    fsMethod(u"procedure EndUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               S.EndUpdate();
               return kNone;
             }),
    fsMethod(u"procedure BeginLoad",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               S.BeginLoad();
               return kNone;
             }),
    fsMethod(u"procedure EndLoad",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               S.EndLoad();
               return kNone;
             }),
    fsMethod(u"procedure StoreToRegistry(AStorageName: string)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               // Flag, options and view name are fixed here. StoreToIniFile has the same four
               // places and lets the script fill them, with AReCreate False and AOptions 0 as
               // defaults.
               S.StoreToRegistry(fsStr(c, 0), true, 0, UnicodeString());
               return kNone;
             }),
    fsMethod(u"procedure RestoreFromRegistry(AStorageName: string)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               // The options are fixed at gsoUseFilter | gsoUseSummary, so a restore from the
               // registry asks for the filter and the summaries too; the ini-file form starts from
               // AOptions 0 and leaves the choice to the script. Read against the ini-file form's
               // parameters, creating children is on and deleting them is off.
               S.RestoreFromRegistry(fsStr(c, 0), true, false, gsoUseFilter | gsoUseSummary, UnicodeString());
               return kNone;
             }),
    fsMethod(u"procedure StoreToIniFile(AStorageName: string; AReCreate: Boolean = False; AOptions: integer = 0; "
             u"ASaveViewName: string = '')",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               // The option set is one byte, so the script's integer is cut to its low eight bits:
               // 3 stays 3, while 0x103 also gives 3. The options are bits joined with 'or', and a
               // number above 255 raises no error here.
               S.StoreToIniFile(fsStr(c, 0), fsBool(c, 1), uint8_t(fsInt(c, 2) & 0xFF), fsStr(c, 3));
               return kNone;
             }),
    fsMethod(u"procedure RestoreFromIniFile(AStorageName: string; AChildrenCreating: Boolean = False; "
             u"AChildrenDeleting: Boolean = False; AOptions: integer = 0; ARestoreViewName: string = '')",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridView>(i);
               // AOptions is argument 3 here and argument 2 in StoreToIniFile, because restoring
               // has one flag more. The same cut to eight bits applies.
               S.RestoreFromIniFile(fsStr(c, 0), fsBool(c, 1), fsBool(c, 2), uint8_t(fsInt(c, 3) & 0xFF), fsStr(c, 4));
               return kNone;
             }),
    fsProperty(u"DataController", u"TcxCustomDataController",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridView>(i);
                 // Declared with the general controller type, so scripts see the members of
                 // TcxCustomDataController; the banded database view has its own DataController
                 // row with a narrower type.
                 return Obj(S.DataController());
               }),
    fsProperty(u"Site", u"TcxGridSite",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridView>(i);
                 // Site.ViewInfo.GetHitTest(X, Y) is the path by which a mouse handler finds what
                 // lies under the pointer.
                 return Obj(S.Site());
               }),
    fsProperty(
        u"Focused", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridView>(i);
          return Variant(bool(S.Focused()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridView>(i);
          S.SetFocused(v.AsBoolean());
        }),
    fsEvent(u"OnKeyDown", fsEventClass<TfsKeyEvent>()),
    fsEvent(u"OnStartDrag", fsEventClass<TfsStartDragEvent>()),
    fsEvent(u"OnDragDrop", fsEventClass<TfsDragDropEvent>()),
    fsEvent(u"OnDragOver", fsEventClass<TfsDragOverEvent>()),
    fsEvent(u"OnMouseDown", fsEventClass<TfsMouseEvent>()),
    fsEvent(u"OnMouseUp", fsEventClass<TfsMouseEvent>()),
    fsEvent(u"OnMouseEnter", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnMouseMove", fsEventClass<TfsMouseMoveEvent>()),
    fsEvent(u"OnMouseLeave", fsEventClass<TfsNotifyEvent>()),
};

// OnCellClick shares the adapter named for double clicks, and OnEditValueChanged shares one with
// OnEditChanged; the events of a pair have the same handler parameters, so one script procedure
// can serve both.
const TfsMemberDecl kTcxCustomGridTableView[] = {
    fsIndexProperty(
        u"SortedItems", u"Integer", u"TcxCustomGridTableItem",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomGridTableView>(i);
          // SortedItems goes with SortedItemCount, not ItemCount: with ten items of which two are
          // sorted, the indexes to use are 0 and 1.
          return Obj(S.SortedItems(fsInt(c, 0)));
        },
        fsNoWrite),
    fsMethod(u"procedure ClearItems",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridTableView>(i);
               S.ClearItems();
               return kNone;
             }),
    fsMethod(u"function FindItemByName(const AName: string): TcxCustomGridTableItem",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridTableView>(i);
               return Obj(S.FindItemByName(fsStr(c, 0)));
             }),
    fsProperty(u"ItemCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridTableView>(i);
                 return Int(S.ItemCount());
               }),
    fsProperty(u"SortedItemCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridTableView>(i);
                 return Int(S.SortedItemCount());
               }),
    fsProperty(u"ViewInfo", u"TcxCustomGridTableViewInfo",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridTableView>(i);
                 return Obj(S.ViewInfo());
               }),
    fsEvent(u"OnCellClick", fsEventClass<TfsCellDblClickEvent>()),
    fsEvent(u"OnCellDblClick", fsEventClass<TfsCellDblClickEvent>()),
    fsEvent(u"OnEditValueChanged", fsEventClass<TfsCustomTableItemEvent>()),
    fsEvent(u"OnEditChanged", fsEventClass<TfsCustomTableItemEvent>()),
    fsEvent(u"OnFocusedRecordChanged", fsEventClass<TfsFocusedRecordChangedEvent>()),
    fsEvent(u"OnCanFocusRecord", fsEventClass<TfsCanFocusRecordEvent>()),
};

// CreateColumn is registered three times, here and on the two database views further down, with a
// different result type each time. The narrower declarations tell the script that it gets a
// TcxGridDBColumn or a TcxGridDBBandedColumn.
const TfsMemberDecl kTcxGridTableView[] = {
    fsMethod(u"function CreateColumn: TcxGridColumn",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxGridTableView>(i);
               return Obj(S.CreateColumn());
             }),
    fsIndexProperty(
        u"Columns", u"Integer", u"TcxGridColumn",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxGridTableView>(i);
          return Obj(S.Columns(fsInt(c, 0)));
        },
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxGridTableView>(i);
          S.SetColumns(fsInt(c, 0), fsArg<TcxGridColumn>(c, 1));
          return kNone;
        }),
    fsProperty(u"ColumnCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridTableView>(i);
                 return Int(S.ColumnCount());
               }),
    fsProperty(u"ViewData", u"TcxGridViewData",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridTableView>(i);
                 return Obj(S.ViewData());
               }),
    fsProperty(u"Controller", u"TcxGridTableController",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridTableView>(i);
                 return Obj(S.Controller());
               }),
    fsEvent(u"OnColumnHeaderClick", fsEventClass<TfsColumnHeaderClickEvent>()),
    fsEvent(u"OnColumnPosChanged", fsEventClass<TfsGridColumnEvent>()),
};

// Items is declared as the default property, so a script may write Bands[1] for Bands.Items[1].
// The lists in the other tables use fsIndexProperty and need the property name.
const TfsMemberDecl kTcxGridBands[] = {
    fsDefaultProperty(
        u"Items", u"Integer", u"TcxGridBand",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxGridBands>(i);
          return Obj(S.Item(fsInt(c, 0)));
        },
        fsNoWrite),
};

const TfsMemberDecl kTcxGridDBTableView[] = {
    fsMethod(u"function CreateColumn: TcxGridDBColumn",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxGridDBTableView>(i);
               return Obj(S.CreateColumn());
             }),
};

// Controller and DataController are declared here with types that belong to this view.
// TcxGridTableView names TcxGridTableController for its Controller, so a script that needs what
// the banded controller adds depends on the row here.
const TfsMemberDecl kTcxGridDBBandedTableView[] = {
    fsMethod(u"function CreateColumn: TcxGridDBBandedColumn",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxGridDBBandedTableView>(i);
               return Obj(S.CreateColumn());
             }),
    fsProperty(u"Controller", u"TcxGridBandedTableController",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridDBBandedTableView>(i);
                 return Obj(S.Controller());
               }),
    fsProperty(u"DataController", u"TcxGridDBDataController",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridDBBandedTableView>(i);
                 return Obj(S.DataController());
               }),
};

const TfsMemberDecl kTcxCustomGridViewInfo[] = {
    fsMethod(u"function GetHitTest(X, Y: Integer): TcxCustomGridHitTest",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridViewInfo>(i);
               // The declared result is the general TcxCustomGridHitTest; GridRecord and Item are
               // registered on TcxGridRecordHitTest and TcxGridRecordCellHitTest, so a script has
               // to know which kind it got, for instance from HitTestCode, before it uses them.
               return Obj(S.GetHitTest(fsInt(c, 0), fsInt(c, 1)));
             }),
};

const TfsMemberDecl kTcxVerticalGridRows[] = {
    fsIndexProperty(
        u"Items", u"Integer", u"TcxCustomRow",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxVerticalGridRows>(i);
          return Obj(S.Items(fsInt(c, 0)));
        },
        fsNoWrite),
    fsProperty(u"Count", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxVerticalGridRows>(i);
                 return Int(S.Count());
               }),
};

const TfsMemberDecl kTcxCustomVerticalGrid[] = {
    fsMethod(u"function AddChild(AParent: TcxCustomRow; ARowClass: string): TcxCustomRow",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               // The row class travels as text, as in AddChild(Parent, 'TcxEditorRow'); turning
               // the name into a class is left to the grid, and the declared result is the general
               // TcxCustomRow.
               return Obj(S.AddChild(fsArg<TcxCustomRow>(c, 0), fsStr(c, 1)));
             }),
    fsMethod(u"function FirstRow: TcxCustomRow",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               return Obj(S.FirstRow());
             }),
    fsMethod(u"procedure RestoreFromIniFile(const AStorageName: string)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               S.RestoreFromIniFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure StoreToIniFile(const AStorageName: string; AReCreate: Boolean = False)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               S.StoreToIniFile(fsStr(c, 0), fsBool(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure ClearRows",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               S.ClearRows();
               return kNone;
             }),
    fsMethod(u"procedure FullCollapse",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               S.FullCollapse();
               return kNone;
             }),
    fsMethod(u"procedure FullExpand",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               S.FullExpand();
               return kNone;
             }),
    fsMethod(u"procedure Remove(ARow: TcxCustomRow)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomVerticalGrid>(i);
               S.Remove(fsArg<TcxCustomRow>(c, 0));
               return kNone;
             }),
    fsProperty(u"Rows", u"TcxVerticalGridRows",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomVerticalGrid>(i);
                 return Obj(S.Rows());
               }),
    fsProperty(
        u"FocusedRow", u"TcxCustomRow",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomVerticalGrid>(i);
          return Obj(S.FocusedRow());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomVerticalGrid>(i);
          S.SetFocusedRow(ValueAs<TcxCustomRow>(v));
        }),
    fsProperty(u"InplaceEditor", u"TcxCustomEdit",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomVerticalGrid>(i);
                 // InplaceEditor is declared as TcxCustomEdit, so the members of that table,
                 // PostEditValue among them, are open to a script on the running editor.
                 return Obj(S.InplaceEditor());
               }),
    fsProperty(u"HitTest", u"TcxvgHitTest",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomVerticalGrid>(i);
                 return Obj(S.HitTest());
               }),
    fsEvent(u"OnItemChanged", fsEventClass<TfsVerticalGridItemChangedEvent>()),
};

const TfsMemberDecl kTcxCustomRow[] = {
    fsIndexProperty(
        u"Rows", u"Integer", u"TcxCustomRow",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxCustomRow>(i);
          // Rows and Count list the direct children, so visiting a whole branch takes recursion:
          // handle a row, then do the same for Rows[0] to Rows[Count - 1]. A row without children
          // has Count 0 and ends the descent. Parent leads the other way.
          return Obj(S.Rows(fsInt(c, 0)));
        },
        fsNoWrite),
    fsProperty(u"Count", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomRow>(i);
                 return Int(S.Count());
               }),
    fsProperty(u"Parent", u"TcxCustomRow",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomRow>(i);
                 return Obj(S.Parent());
               }),
};

const TfsMemberDecl kTdxCustomCalloutPopup[] = {
    fsMethod(u"procedure Popup(AOwnerControl: TWinControl; AOwnerBounds: Variant)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomCalloutPopup>(i);
               // AOwnerBounds is an array such as [0, 0, 80, 24] and goes through PackRect, so a
               // value that is not an array, or has too few elements, raises and no popup opens.
               S.Popup(fsArg<TWinControl>(c, 0), PackRect(c.VParam(1)));
               return kNone;
             }),
    fsMethod(u"procedure Close",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomCalloutPopup>(i);
               S.Close();
               return kNone;
             }),
    fsMethod(u"procedure MyPaint",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomCalloutPopup>(i);
               S.MyPaint();
               return kNone;
             }),
};

const TfsMemberDecl kTcxPageControl[] = {
    fsIndexProperty(
        u"Pages", u"Integer", u"TcxTabSheet",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxPageControl>(i);
          return Obj(S.Pages(fsInt(c, 0)));
        },
        fsNoWrite),
    fsProperty(u"PageCount", u"integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxPageControl>(i);
                 return Int(S.PageCount());
               }),
    fsEvent(u"OnPageChanging", fsEventClass<TfsPageChangingEvent>()),
};

// Controller of a dock control leads here, and DockControls with DockControlCount leads from here
// to the dock controls, so a script can get from one panel to the others.
const TfsMemberDecl kTdxDockingController[] = {
    fsIndexProperty(
        u"DockControls", u"Integer", u"TdxCustomDockControl",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TdxDockingController>(i);
          return Obj(S.DockControls(fsInt(c, 0)));
        },
        fsNoWrite),
    fsProperty(u"DockControlCount", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TdxDockingController>(i);
                 return Int(S.DockControlCount());
               }),
};

const TfsMemberDecl kTdxCustomDockControl[] = {
    fsMethod(u"procedure Activate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomDockControl>(i);
               S.Activate();
               return kNone;
             }),
    fsMethod(u"procedure MakeFloating",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomDockControl>(i);
               S.MakeFloating();
               return kNone;
             }),
    fsMethod(u"procedure DockTo(AControl: TdxCustomDockControl; AType, AIndex: Integer)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomDockControl>(i);
               // AType is checked from 0 to dtBottom, and AIndex is not checked here. kEnums
               // registers no names for TdxDockingType, so a script writes the docking type as a
               // number.
               S.DockTo(fsArg<TdxCustomDockControl>(c, 0), Ordinal<TdxDockingType>(c, 1, dtBottom), fsInt(c, 2));
               return kNone;
             }),
    fsProperty(u"Active", u"boolean",
               [](TSelf i) {
                 auto& S = fsSelf<TdxCustomDockControl>(i);
                 return Variant(bool(S.Active()));
               }),
    fsProperty(u"Controller", u"TdxDockingController",
               [](TSelf i) {
                 auto& S = fsSelf<TdxCustomDockControl>(i);
                 return Obj(S.Controller());
               }),
    fsEvent(u"OnActivate", fsEventClass<TfsdxActivateEvent>()),
    fsEvent(u"OnVisibleChanged", fsEventClass<TfsdxDockControlNotifyEvent>()),
    fsEvent(u"OnClose", fsEventClass<TfsdxDockControlNotifyEvent>()),
};

const TfsMemberDecl kTdxCustomMemData[] = {
    fsMethod(u"procedure SaveToBinaryFile(FileName: String)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomMemData>(i);
               S.SaveToBinaryFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromBinaryFile(FileName: String)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomMemData>(i);
               S.LoadFromBinaryFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure CopyFromDataSet(DataSet: TDataSet)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomMemData>(i);
               // fsArgRef yields a reference, so this method and LoadFromDataSet need a real
               // dataset, where an argument read with fsArg can stand for no object. The two are
               // separate operations of the memory table and not two names for one.
               S.CopyFromDataSet(fsArgRef<TDataSet>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromDataSet(DataSet: TDataSet)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomMemData>(i);
               S.LoadFromDataSet(fsArgRef<TDataSet>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure MoveCurRecordTo(Index : Integer)",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomMemData>(i);
               S.MoveCurRecordTo(fsInt(c, 0));
               return kNone;
             }),
};

// Like the edit repository, this pairs Items with Count and has no rows to add or remove, so
// scripts can look styles up here but not change the list.
const TfsMemberDecl kTcxStyleRepository[] = {
    fsIndexProperty(
        u"Items", u"Integer", u"TcxCustomStyle",
        [](TSelf i, [[maybe_unused]] TCall c) {
          auto& S = fsSelf<TcxStyleRepository>(i);
          return Obj(S.Items(fsInt(c, 0)));
        },
        fsNoWrite),
    fsProperty(u"Count", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxStyleRepository>(i);
                 return Int(S.Count());
               }),
};

const TfsMemberDecl kTcxCustomSplitter[] = {
    fsMethod(u"procedure CloseSplitter",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomSplitter>(i);
               S.CloseSplitter();
               return kNone;
             }),
};

const TfsMemberDecl kTcxCustomGridHitTest[] = {
    fsMethod(u"function HitTestCode: Integer",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomGridHitTest>(i);
               // The C++ accessor is Code; scripts call it HitTestCode, a function and not a
               // property. Its number is passed on as an Integer, and kEnums registers no names
               // for the codes.
               return Int(S.Code());
             }),
};

const TfsMemberDecl kTcxCustomFontNameComboBox[] = {
    fsMethod(u"function AddMRUFontName(const AFontName: string): Integer",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TcxCustomFontNameComboBox>(i);
               return Int(S.AddMRUFontName(fsStr(c, 0)));
             }),
};

const TfsMemberDecl kTdxCustomBreadcrumbEdit[] = {
    fsMethod(u"procedure BeginUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomBreadcrumbEdit>(i);
               S.BeginUpdate();
               return kNone;
             }),
    fsMethod(u"procedure EndUpdate",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxCustomBreadcrumbEdit>(i);
               S.EndUpdate();
               return kNone;
             }),
    fsProperty(
        u"Selected", u"TdxBreadcrumbEditNode",
        [](TSelf i) {
          auto& S = fsSelf<TdxCustomBreadcrumbEdit>(i);
          return Obj(S.Selected());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TdxCustomBreadcrumbEdit>(i);
          // Selected takes a node object. FindNodeByKeyValue of the database controller below gets
          // one from a key, so a script selects by key in two steps.
          S.SetSelected(ValueAs<TdxBreadcrumbEditNode>(v));
        }),
};

const TfsMemberDecl kTdxDBBreadcrumbEditController[] = {
    fsMethod(u"function FindNodeByKeyValue(const AKeyValue: Variant): TdxDBBreadcrumbEditNode",
             [](TSelf i, [[maybe_unused]] TCall c) {
               auto& S = fsSelf<TdxDBBreadcrumbEditController>(i);
               return Obj(S.FindNodeByKeyValue(c.VParam(0)));
             }),
};

const TfsMemberDecl kTcxCustomInplaceEditContainer[] = {
    fsProperty(u"ItemIndex", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomInplaceEditContainer>(i);
                 return Int(S.ItemIndex());
               }),
};

const TfsMemberDecl kTcxTreeListEditCellViewInfo[] = {
    fsProperty(u"Column", u"TcxTreeListColumn",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListEditCellViewInfo>(i);
                 return Obj(S.Column);
               }),
    fsProperty(u"Node", u"TcxTreeListNode",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListEditCellViewInfo>(i);
                 return Obj(S.Node);
               }),
    fsProperty(u"BoundsRect", u"Variant",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListEditCellViewInfo>(i);
                 // Column, Node and BoundsRect are read as plain members at the time of the call.
                 // BoundsRect is copied into an array, so a handler that changes the array does
                 // not move the cell.
                 return RectValue(S.BoundsRect);
               }),
};

// The flags say whether something was hit, the objects what it was. HitNode and HitColumn are
// handed on without a look at the flags, so a script tests HitAtNode or HitAtColumn first.
const TfsMemberDecl kTcxTreeListHitTest[] = {
    fsProperty(u"HitAtNode", u"Boolean",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListHitTest>(i);
                 return Variant(S.HitAtNode);
               }),
    fsProperty(u"HitAtImage", u"Boolean",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListHitTest>(i);
                 return Variant(S.HitAtImage);
               }),
    fsProperty(u"HitAtColumn", u"Boolean",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListHitTest>(i);
                 return Variant(S.HitAtColumn);
               }),
    fsProperty(u"HitNode", u"TcxTreeListNode",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListHitTest>(i);
                 return Obj(S.HitNode);
               }),
    fsProperty(u"HitColumn", u"TcxTreeListColumn",
               [](TSelf i) {
                 auto& S = fsSelf<TcxTreeListHitTest>(i);
                 return Obj(S.HitColumn);
               }),
};

const TfsMemberDecl kTcxTreeListViewInfo[] = {
    fsProperty(u"DefaultRowHeight", u"Integer",
               [](TSelf i) {
                 (void)fsSelf<TcxTreeListViewInfo>(i);
                 // DefaultRowHeight belongs to the class and not to an object, so the answer is
                 // the same for different tree lists. The instance is still fetched with fsSelf
                 // and dropped, which keeps this row like the others in using its TSelf.
                 return Int(TcxTreeListViewInfo::DefaultRowHeight);
               }),
};

const TfsMemberDecl kTcxDBTreeList[] = {
    fsProperty(u"HitTest", u"TcxTreeListHitTest",
               [](TSelf i) {
                 auto& S = fsSelf<TcxDBTreeList>(i);
                 return Obj(S.HitTest());
               }),
};

const TfsMemberDecl kTcxControl[] = {
    fsProperty(u"IsFocused", u"Boolean",
               [](TSelf i) {
                 auto& S = fsSelf<TcxControl>(i);
                 return Variant(bool(S.IsFocused()));
               }),
    fsEvent(u"OnMouseLeave", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxCustomDropDownEdit[] = {
    fsProperty(
        u"DroppedDown", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomDropDownEdit>(i);
          return Variant(bool(S.DroppedDown()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomDropDownEdit>(i);
          S.SetDroppedDown(v.AsBoolean());
        }),
    fsProperty(u"PopupWindow", u"TcxCustomEditPopupWindow",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomDropDownEdit>(i);
                 return Obj(S.PopupWindow());
               }),
};

const TfsMemberDecl kTcxCustomComboBoxProperties[] = {
    fsProperty(u"Items", u"TStrings",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomComboBoxProperties>(i);
                 // Items has no setter: a script changes the lines of the TStrings it gets and
                 // cannot assign another list in its place.
                 return Obj(S.Items());
               }),
};

const TfsMemberDecl kTcxEditRepositoryItem[] = {
    fsProperty(u"Properties", u"TcxCustomEditProperties",
               [](TSelf i) {
                 auto& S = fsSelf<TcxEditRepositoryItem>(i);
                 // Declared as the general TcxCustomEditProperties, whose table holds events
                 // alone; Items of a combo box is registered on TcxCustomComboBoxProperties.
                 return Obj(S.Properties());
               }),
};

const TfsMemberDecl kTdxBarItem[] = {
    fsProperty(u"CurItemLink", u"TdxBarItemLink",
               [](TSelf i) {
                 auto& S = fsSelf<TdxBarItem>(i);
                 // One step of the path from a bar item to its live editor: CurItemLink gives the
                 // link, Control of the link the item control, and Edit, registered on
                 // TcxBarEditItemControl, the edit.
                 return Obj(S.CurItemLink());
               }),
    fsEvent(u"OnClick", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxCustomBarEditItem[] = {
    fsProperty(u"CurEditValue", u"Variant",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomBarEditItem>(i);
                 // Returned without a conversion. There is no setter, so a script reads here what
                 // is being edited but cannot write it.
                 return S.CurEditValue();
               }),
};

const TfsMemberDecl kTcxBarEditItemControl[] = {
    fsProperty(u"Edit", u"TcxCustomEdit",
               [](TSelf i) {
                 auto& S = fsSelf<TcxBarEditItemControl>(i);
                 return Obj(S.Edit());
               }),
};

const TfsMemberDecl kTdxBarEdit[] = {
    fsProperty(u"CurText", u"String",
               [](TSelf i) {
                 auto& S = fsSelf<TdxBarEdit>(i);
                 // The explicit UnicodeString makes a string of whatever text type CurText
                 // returns, so the script's value does not follow later typing.
                 return Variant(UnicodeString(S.CurText()));
               }),
};

const TfsMemberDecl kTdxBarDateCombo[] = {
    fsProperty(
        u"Date", u"TDateTime",
        [](TSelf i) {
          auto& S = fsSelf<TdxBarDateCombo>(i);
          return Variant(S.Date());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TdxBarDateCombo>(i);
          // TDateTime is a floating number of days with the time as its fraction, so the value is
          // read as a double: a fraction of .25 is six hours. Reading it as an integer would lose
          // the time of day.
          S.SetDate(v.AsDouble());
        }),
};

const TfsMemberDecl kTdxBarItemLink[] = {
    fsProperty(u"Control", u"TdxBarItemControl",
               [](TSelf i) {
                 auto& S = fsSelf<TdxBarItemLink>(i);
                 return Obj(S.Control());
               }),
};

const TfsMemberDecl kTcxCustomDataControllerInfo[] = {
    fsProperty(u"TotalSortingFieldList", u"TcxSortingFieldList",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomDataControllerInfo>(i);
                 // DataController.DataControllerInfo.TotalSortingFieldList is the full path from a
                 // view; the list has no setter, so a script works on the sorting through its
                 // Insert.
                 return Obj(S.TotalSortingFieldList());
               }),
};

const TfsMemberDecl kTcxCustomGrid[] = {
    fsProperty(u"ActiveLevel", u"TcxGridLevel",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGrid>(i);
                 return Obj(S.ActiveLevel());
               }),
};

const TfsMemberDecl kTcxGridItemDataBinding[] = {
    fsProperty(
        u"ValueTypeClass", u"string",
        [](TSelf i) {
          auto& S = fsSelf<TcxGridItemDataBinding>(i);
          // The class reference can be null, for a binding with no value type; it is tested before
          // ClassName is called, and the script then reads an empty string.
          return Variant(S.ValueTypeClass() ? S.ValueTypeClass()->ClassName() : UnicodeString());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxGridItemDataBinding>(i);
          // The string type is the one name accepted; another name leaves the type as it was,
          // without an error. SameText ignores case, so 'TcxStringValueType' matches. A further
          // value type needs its own comparison and class here.
          if (SameText(VarToStr(v), u"TCXSTRINGVALUETYPE")) S.SetValueTypeClass(TcxStringValueType::StaticClass());
        }),
};

// The two events OnGetProperties and OnGetPropertiesForEdit share one adapter, so a single script
// procedure can serve both when display and editor are to match.
const TfsMemberDecl kTcxCustomGridTableItem[] = {
    fsProperty(
        u"Focused", u"Boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          return Variant(bool(S.Focused()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          S.SetFocused(v.AsBoolean());
        }),
    fsProperty(
        u"EditValue", u"Variant",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          return Variant(S.EditValue());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          S.SetEditValue(v);
        }),
    fsProperty(
        u"SortOrder", u"TcxGridSortOrder",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          // Handed out as a number but declared as TcxGridSortOrder, so a script can compare the
          // result with soAscending and the other names that kEnums registers for that type.
          return Int(S.SortOrder());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          // A setter has the value in hand and no TCall, so the check is made with OrdinalOf and
          // not Ordinal. A number above soDescending raises, and the sorting stays as it is.
          S.SetSortOrder(OrdinalOf<TcxDataSortOrder>(v, soDescending));
        }),
    fsProperty(u"Index", u"Integer",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridTableItem>(i);
                 return Int(S.Index());
               }),
    fsProperty(u"FocusedCellViewInfo", u"TcxGridTableDataCellViewInfo",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridTableItem>(i);
                 return Obj(S.FocusedCellViewInfo());
               }),
    fsProperty(
        u"PropertiesClassName", u"string",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          return Variant(UnicodeString(S.PropertiesClassName()));
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomGridTableItem>(i);
          // The name is passed on as text. Unlike EditPropertiesClass of the vertical grid rows,
          // it is not limited to a list in this unit.
          S.SetPropertiesClassName(VarToStr(v));
        }),
    fsEvent(u"OnCustomDrawCell", fsEventClass<TfsGridTableDataCellCustomDrawEvent>()),
    fsEvent(u"OnGetCellHint", fsEventClass<TfsGridGetCellHintEvent>()),
    fsEvent(u"OnGetDisplayText", fsEventClass<TfsGridGetDisplayTextEvent>()),
    fsEvent(u"OnGetProperties", fsEventClass<TfsGridGetPropertiesEvent>()),
    fsEvent(u"OnGetPropertiesForEdit", fsEventClass<TfsGridGetPropertiesEvent>()),
};

const TfsMemberDecl kTcxCustomGridCellViewInfo[] = {
    fsProperty(u"Bounds", u"Variant",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomGridCellViewInfo>(i);
                 return RectValue(S.Bounds);
               }),
};

const TfsMemberDecl kTcxGridTableDataCellViewInfo[] = {
    fsProperty(u"Item", u"TcxCustomGridTableItem",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridTableDataCellViewInfo>(i);
                 return Obj(S.Item);
               }),
    fsProperty(u"Value", u"Variant",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridTableDataCellViewInfo>(i);
                 return Variant(S.Value());
               }),
};

const TfsMemberDecl kTcxGridEditingController[] = {
    fsProperty(u"Edit", u"TcxCustomEdit",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridEditingController>(i);
                 return Obj(S.Edit());
               }),
};

// From the site a script can go three ways: to the view it shows, to the control that contains it,
// and to the view info, where GetHitTest is registered. In an event whose sender is a site,
// GridView is the way back to the view.
const TfsMemberDecl kTcxGridSite[] = {
    fsProperty(u"GridView", u"TcxCustomGridView",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridSite>(i);
                 return Obj(S.GridView());
               }),
    fsProperty(u"Container", u"TcxControl",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridSite>(i);
                 return Obj(S.Container());
               }),
    fsProperty(u"ViewInfo", u"TcxCustomGridViewInfo",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridSite>(i);
                 return Obj(S.ViewInfo());
               }),
};

const TfsMemberDecl kTcxCustomRowProperties[] = {
    fsProperty(u"Row", u"TcxCustomRow",
               [](TSelf i) {
                 auto& S = fsSelf<TcxCustomRowProperties>(i);
                 return Obj(S.Row());
               }),
};

const TfsMemberDecl kTcxCustomEditorRowProperties[] = {
    fsProperty(
        u"EditPropertiesClass", u"string",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomEditorRowProperties>(i);
          // Reads the name of the class in force, so a script can check whether its assignment was
          // taken: after a name that SwitchEditProperties does not know, the old name is still
          // returned.
          return Variant(S.EditPropertiesClassName());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomEditorRowProperties>(i);
          SwitchEditProperties(S, VarToStr(v));
        }),
};

const TfsMemberDecl kTcxvgHitTest[] = {
    fsProperty(u"HitAtCaption", u"Boolean",
               [](TSelf i) {
                 auto& S = fsSelf<TcxvgHitTest>(i);
                 return Variant(S.HitAtCaption);
               }),
};

const TfsMemberDecl kTcxEditorRow[] = {
    fsProperty(u"EditProperties", u"TcxCustomEditProperties",
               [](TSelf i) {
                 auto& S = fsSelf<TcxEditorRow>(i);
                 // Read-only: to get another kind of editor a script sets EditPropertiesClass of
                 // the row's properties, and then reads EditProperties afresh, since an object
                 // fetched earlier may belong to the former class.
                 return Obj(S.EditProperties());
               }),
};

const TfsMemberDecl kTcxTabSheet[] = {
    fsProperty(
        u"PageControl", u"TcxPageControl",
        [](TSelf i) {
          auto& S = fsSelf<TcxTabSheet>(i);
          return Obj(S.PageControl());
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxTabSheet>(i);
          S.SetPageControl(ValueAs<TcxPageControl>(v));
        }),
    fsEvent(u"OnShow", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxCustomHintStyle[] = {
    fsProperty(
        u"Standard", u"boolean",
        [](TSelf i) {
          auto& S = fsSelf<TcxCustomHintStyle>(i);
          // Standard exists on TcxHintStyle, while the property is registered on the general
          // TcxCustomHintStyle. The dynamic_cast decides: a style of another class reads as False.
          // The static_cast runs only in the branch where the dynamic_cast has succeeded, which is
          // what makes it valid.
          return Variant(dynamic_cast<TcxHintStyle*>(&S) ? static_cast<TcxHintStyle&>(S).Standard : false);
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TcxCustomHintStyle>(i);
          // The same test for writing: on a style that is not a TcxHintStyle the assignment does
          // nothing and raises nothing.
          if (auto* h = dynamic_cast<TcxHintStyle*>(&S)) h->Standard = v.AsBoolean();
        }),
};

const TfsMemberDecl kTcxGridRecordHitTest[] = {
    fsProperty(u"GridRecord", u"TcxCustomGridRecord",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridRecordHitTest>(i);
                 return Obj(S.GridRecord);
               }),
    fsProperty(u"GridView", u"TcxCustomGridView",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridRecordHitTest>(i);
                 return Obj(S.GridView);
               }),
};

// Adds the column to what TcxGridRecordHitTest gives; the record and the item together name one
// cell.
const TfsMemberDecl kTcxGridRecordCellHitTest[] = {
    fsProperty(u"Item", u"TcxCustomGridTableItem",
               [](TSelf i) {
                 auto& S = fsSelf<TcxGridRecordCellHitTest>(i);
                 return Obj(S.Item);
               }),
};

const TfsMemberDecl kTdxDBBreadcrumbEditNode[] = {
    fsProperty(
        u"KeyValue", u"Variant",
        [](TSelf i) {
          auto& S = fsSelf<TdxDBBreadcrumbEditNode>(i);
          return S.KeyValue;
        },
        [](TSelf i, const Variant& v) {
          auto& S = fsSelf<TdxDBBreadcrumbEditNode>(i);
          S.KeyValue = v;
        }),
};

const TfsMemberDecl kTdxDBBreadcrumbEdit[] = {
    fsProperty(u"Controller", u"TdxDBBreadcrumbEditController",
               [](TSelf i) {
                 auto& S = fsSelf<TdxDBBreadcrumbEdit>(i);
                 // FindNodeByKeyValue sits on this controller, not on the edit, so lookups by key
                 // go through Controller.
                 return Obj(S.Controller());
               }),
    fsEvent(u"OnPathValidate", fsEventClass<TfsBreadcrumbEditPathValidateEvent>()),
};

// The view styles here and the item styles below offer OnGetContentStyle with the same adapter, so
// one script procedure can style a whole view or a single column.
const TfsMemberDecl kTcxCustomGridTableViewStyles[] = {
    fsEvent(u"OnGetContentStyle", fsEventClass<TfsGetContentStyleEvent>()),
};

const TfsMemberDecl kTcxCustomGridTableItemStyles[] = {
    fsEvent(u"OnGetContentStyle", fsEventClass<TfsGetContentStyleEvent>()),
};

// These events hang on the properties object, so they are not found among the rows of
// TcxCustomEdit. OnButtonClick and OnValidate use adapters of their own; the other five are plain
// notify events.
const TfsMemberDecl kTcxCustomEditProperties[] = {
    fsEvent(u"OnChange", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnEditValueChanged", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnButtonClick", fsEventClass<TfsEditButtonClickEvent>()),
    fsEvent(u"OnCloseUp", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnInitPopup", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnPopup", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnValidate", fsEventClass<TfsEditValidateEvent>()),
};

// The same event name as in TcxCustomEditProperties but with the plain notify adapter, so a
// handler for this class gets the sender alone. The two rows must stay apart, since a handler
// bound through the wrong adapter would get other parameters than the event supplies.
const TfsMemberDecl kTcxCustomMRUEditProperties[] = {
    fsEvent(u"OnButtonClick", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxCheckListBox[] = {
    fsEvent(u"OnClickCheck", fsEventClass<TfsClickCheckEvent>()),
};

const TfsMemberDecl kTcxFilterCriteria[] = {
    fsEvent(u"OnChanged", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxVerticalGrid[] = {
    fsEvent(u"OnEditValueChanged", fsEventClass<TfsVerticalGridChangedEvent>()),
};

const TfsMemberDecl kTcxVerticalGridStyles[] = {
    fsEvent(u"OnGetHeaderStyle", fsEventClass<TfsGetHeaderStyleEvent>()),
};

// Both events ask for a style and share an adapter, so one signature has to serve the two.
const TfsMemberDecl kTcxTreeListStyles[] = {
    fsEvent(u"OnGetContentStyle", fsEventClass<TfsTreeListGetContentStyleEvent>()),
    fsEvent(u"OnGetHotTrackStyle", fsEventClass<TfsTreeListGetContentStyleEvent>()),
};

const TfsMemberDecl kTcxCustomTabControl[] = {
    fsEvent(u"OnChange", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kTcxCustomHintStyleController[] = {
    fsEvent(u"OnShowHintEx", fsEventClass<TfsShowHintExEvent>()),
};

// Ties a class name to its member table. Members is a span over one of the constant arrays above:
// it copies nothing and stays valid because those arrays live as long as the program.
struct TMembers {
  // Must be spelled as the class's own ClassName returns it, since the constructor looks it up by
  // that text.
  const char16_t* Class;
  std::span<const TfsMemberDecl> Members;
};

// The order of the rows does not matter, as they go into a map; the class list decides the order
// of registration. A new member table has no effect until it has a row here. A second row for the
// same class would be dropped, because emplace keeps the first, so further members of a class go
// into its existing table. A row whose class is not in the class list is not looked up.
const TMembers kMembers[] = {
    {u"TcxCanvas", kTcxCanvas},
    {u"TcxTreeListNode", kTcxTreeListNode},
    {u"TcxEditingControl", kTcxEditingControl},
    {u"TcxCustomTreeList", kTcxCustomTreeList},
    {u"TcxTreeList", kTcxTreeList},
    {u"TcxCustomDBTreeList", kTcxCustomDBTreeList},
    {u"TcxCustomEdit", kTcxCustomEdit},
    {u"TcxCustomTextEdit", kTcxCustomTextEdit},
    {u"TcxCustomPopupWindow", kTcxCustomPopupWindow},
    {u"TcxCustomMRUEdit", kTcxCustomMRUEdit},
    {u"TcxEditRepository", kTcxEditRepository},
    {u"TcxCheckListBoxItems", kTcxCheckListBoxItems},
    {u"TdxBarWindowItem", kTdxBarWindowItem},
    {u"TdxBarItemLinks", kTdxBarItemLinks},
    {u"TdxStatusBarPanels", kTdxStatusBarPanels},
    {u"TcxPropertiesStore", kTcxPropertiesStore},
    {u"TcxDataSummaryItems", kTcxDataSummaryItems},
    {u"TcxDataSummary", kTcxDataSummary},
    {u"TcxCustomDataFieldList", kTcxCustomDataFieldList},
    {u"TcxSortingFieldList", kTcxSortingFieldList},
    {u"TcxCustomDataController", kTcxCustomDataController},
    {u"TcxDBDataController", kTcxDBDataController},
    {u"TcxGridDBDataController", kTcxGridDBDataController},
    {u"TcxCustomGridRecordViewInfo", kTcxCustomGridRecordViewInfo},
    {u"TcxCustomGridRecord", kTcxCustomGridRecord},
    {u"TcxCustomGridTableViewData", kTcxCustomGridTableViewData},
    {u"TcxGridViewData", kTcxGridViewData},
    {u"TcxCustomGridTableController", kTcxCustomGridTableController},
    {u"TcxGridTableController", kTcxGridTableController},
    {u"TcxCustomGridView", kTcxCustomGridView},
    {u"TcxCustomGridTableView", kTcxCustomGridTableView},
    {u"TcxGridTableView", kTcxGridTableView},
    {u"TcxGridBands", kTcxGridBands},
    {u"TcxGridDBTableView", kTcxGridDBTableView},
    {u"TcxGridDBBandedTableView", kTcxGridDBBandedTableView},
    {u"TcxCustomGridViewInfo", kTcxCustomGridViewInfo},
    {u"TcxVerticalGridRows", kTcxVerticalGridRows},
    {u"TcxCustomVerticalGrid", kTcxCustomVerticalGrid},
    {u"TcxCustomRow", kTcxCustomRow},
    {u"TdxCustomCalloutPopup", kTdxCustomCalloutPopup},
    {u"TcxPageControl", kTcxPageControl},
    {u"TdxDockingController", kTdxDockingController},
    {u"TdxCustomDockControl", kTdxCustomDockControl},
    {u"TdxCustomMemData", kTdxCustomMemData},
    {u"TcxStyleRepository", kTcxStyleRepository},
    {u"TcxCustomSplitter", kTcxCustomSplitter},
    {u"TcxCustomGridHitTest", kTcxCustomGridHitTest},
    {u"TcxCustomFontNameComboBox", kTcxCustomFontNameComboBox},
    {u"TdxCustomBreadcrumbEdit", kTdxCustomBreadcrumbEdit},
    {u"TdxDBBreadcrumbEditController", kTdxDBBreadcrumbEditController},
    {u"TcxCustomInplaceEditContainer", kTcxCustomInplaceEditContainer},
    {u"TcxTreeListEditCellViewInfo", kTcxTreeListEditCellViewInfo},
    {u"TcxTreeListHitTest", kTcxTreeListHitTest},
    {u"TcxTreeListViewInfo", kTcxTreeListViewInfo},
    {u"TcxDBTreeList", kTcxDBTreeList},
    {u"TcxControl", kTcxControl},
    {u"TcxCustomDropDownEdit", kTcxCustomDropDownEdit},
    {u"TcxCustomComboBoxProperties", kTcxCustomComboBoxProperties},
    {u"TcxEditRepositoryItem", kTcxEditRepositoryItem},
    {u"TdxBarItem", kTdxBarItem},
    {u"TcxCustomBarEditItem", kTcxCustomBarEditItem},
    {u"TcxBarEditItemControl", kTcxBarEditItemControl},
    {u"TdxBarEdit", kTdxBarEdit},
    {u"TdxBarDateCombo", kTdxBarDateCombo},
    {u"TdxBarItemLink", kTdxBarItemLink},
    {u"TcxCustomDataControllerInfo", kTcxCustomDataControllerInfo},
    {u"TcxCustomGrid", kTcxCustomGrid},
    {u"TcxGridItemDataBinding", kTcxGridItemDataBinding},
    {u"TcxCustomGridTableItem", kTcxCustomGridTableItem},
    {u"TcxCustomGridCellViewInfo", kTcxCustomGridCellViewInfo},
    {u"TcxGridTableDataCellViewInfo", kTcxGridTableDataCellViewInfo},
    {u"TcxGridEditingController", kTcxGridEditingController},
    {u"TcxGridSite", kTcxGridSite},
    {u"TcxCustomRowProperties", kTcxCustomRowProperties},
    {u"TcxCustomEditorRowProperties", kTcxCustomEditorRowProperties},
    {u"TcxvgHitTest", kTcxvgHitTest},
    {u"TcxEditorRow", kTcxEditorRow},
    {u"TcxTabSheet", kTcxTabSheet},
    {u"TcxCustomHintStyle", kTcxCustomHintStyle},
    {u"TcxGridRecordHitTest", kTcxGridRecordHitTest},
    {u"TcxGridRecordCellHitTest", kTcxGridRecordCellHitTest},
    {u"TdxDBBreadcrumbEditNode", kTdxDBBreadcrumbEditNode},
    {u"TdxDBBreadcrumbEdit", kTdxDBBreadcrumbEdit},
    {u"TcxCustomGridTableViewStyles", kTcxCustomGridTableViewStyles},
    {u"TcxCustomGridTableItemStyles", kTcxCustomGridTableItemStyles},
    {u"TcxCustomEditProperties", kTcxCustomEditProperties},
    {u"TcxCustomMRUEditProperties", kTcxCustomMRUEditProperties},
    {u"TcxCheckListBox", kTcxCheckListBox},
    {u"TcxFilterCriteria", kTcxFilterCriteria},
    {u"TcxVerticalGrid", kTcxVerticalGrid},
    {u"TcxVerticalGridStyles", kTcxVerticalGridStyles},
    {u"TcxTreeListStyles", kTcxTreeListStyles},
    {u"TcxCustomTabControl", kTcxCustomTabControl},
    {u"TcxCustomHintStyleController", kTcxCustomHintStyleController},
};

// Enumerations and types, registered just before the first class that uses them.
struct TEnumDecl {
  // The class this entry waits for. If the pack's class list does not contain it, the type is not
  // registered.
  const char16_t* Before;
  const char16_t* Name;
  // Comma-separated; the position gives the value, so in a plain enumeration the first name is 0
  // and the third is 2.
  const char16_t* Members;  // nullptr: a type of integer kind
  bool Set = false;         // members 1, 2, 4, ... instead of 0, 1, 2, ...
};
// Three entries share TcxTreeListNode and are registered in the order given here. The names must
// follow the order of the C++ enumerations, because the handlers turn the script's numbers into
// enumerators by a cast: soDescending stands third and so has to be 2 on both sides.
const TEnumDecl kEnums[] = {
    {u"TcxTreeListNode", u"TcxTreeListNodeAttachMode",
     u"tlamAdd, tlamAddFirst, tlamAddChild, tlamAddChildFirst, tlamInsert"},
    // A set (1, 2, 4): the node image-index event passes the kind as its member.
    {u"TcxTreeListNode", u"TcxTreeListImageIndexType", u"tlitImageIndex, tlitSelectedIndex, tlitStateIndex", true},
    {u"TcxTreeListNode", u"TImageIndex", nullptr},
    {u"TcxCheckListBoxItem", u"TcxCheckBoxState", u"cbsUnchecked, cbsChecked, cbsGrayed"},
    {u"TcxCustomDataSummaryItem", u"TcxSummaryKind", u"skNone, skSum, skMin, skMax, skCount, skAverage"},
    {u"TcxCustomGridTableItem", u"TcxGridSortOrder", u"soNone, soAscending, soDescending"},
};

// The first parameter is unnamed because the routine belongs to no object. The stream is fetched
// by reference and so is required; the name is optional.
Variant SkinLoad(TObject*, TfsMethodHelper& c) {
  const Variant& name = c.VParam(1);
  // The declaration's lone-quote default arrives as Null: any skin of the stream.
  return Variant(dxSkinsUserSkinLoadFromStream(fsArgRef<TStream>(c, 0),
                                               name.IsNull() || name.IsEmpty() ? UnicodeString() : VarToStr(name)));
}

}  // namespace

// Registers the pack with one script: the types a class needs, then the class, and after the last
// class the one global function. It runs again for each new script, while the name map inside it
// is built once.
TDevExprRTTIFunctions::TDevExprRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // Comes first, before the class list and its class objects are asked for.
  InitPackLibrary();
  // A local static: the first construction fills the map and later ones reuse it, and C++
  // guarantees that two threads arriving together still build it once. The spans in it point at
  // the tables above, so filling the map copies no members.
  static const std::map<UnicodeString, std::span<const TfsMemberDecl>> byName = [] {
    std::map<UnicodeString, std::span<const TfsMemberDecl>> m;
    for (const TMembers& x : kMembers) m.emplace(x.Class, x.Members);
    return m;
  }();
  // The list's order is the registration order, which is what the Before field of the enumerations
  // relies on.
  for (const TcxPackClass& c : PackClasses()) {
    // c.Class is a function, called here to get the class object for its name, and handed on
    // uncalled to fsAddClass below.
    TClass cls = c.Class();
    for (const TEnumDecl& e : kEnums) {
      // There is no break after a match, as one class can have several entries: TcxTreeListNode
      // picks up three on its pass.
      if (cls->ClassName() != e.Before) continue;
      // Set is tested first, so an entry marked as a set must have Members. Of the three entries
      // for TcxTreeListNode, the attach mode goes to AddEnum with values 0 to 4, the image index
      // type to AddEnumSet with 1, 2 and 4, and TImageIndex, without members, becomes a type of
      // integer kind.
      if (e.Set) AScript->AddEnumSet(e.Name, e.Members);
      else if (e.Members) AScript->AddEnum(e.Name, e.Members);
      else AScript->AddType(e.Name, fvtInt);
    }
    auto it = byName.find(cls->ClassName());
    // A class without a table is still registered, with an empty span, so scripts can name it and
    // its ancestor is recorded. Leaving it out would take away a type that declarations in the
    // tables may mention as a parameter or result.
    fsAddClass(AScript, {c.Class, c.Ancestor, it == byName.end() ? std::span<const TfsMemberDecl>() : it->second});
  }
  // A routine without a class, registered with the category DevExpress. The lone quote in the
  // default is part of the text the engine reads; SkinLoad is written for the Null it yields, so
  // the two have to change together. The lambda drops the class and name arguments, as a single
  // routine needs no dispatch by name.
  AScript->AddMethod(
      u"function dxSkinsUserSkinLoadFromStream(AStream: TStream; const ASkinName: string = '): Boolean",
      [](TObject* i, TClass, const UnicodeString&, TfsMethodHelper* c) { return SkinLoad(i, *c); }, u"DevExpress");
}

}  // namespace qd4
