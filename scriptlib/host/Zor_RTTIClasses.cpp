/*
 * Describes platform classes to scripts as constant tables of members and attaches the tables to
 * class symbols. A property or method row pairs a script declaration with lambdas that cast the
 * instance through fsSelf, convert the arguments, call the object and wrap the result; an event
 * row names the adapter class that calls the script's handler. AddZorBridgeClasses goes through
 * the classes in a fixed order, with Find for those expected to exist and Add for those introduced
 * here. Ancestors are given by name, so a class added here comes after any ancestor that is also
 * added here.
 */
#include "scriptlib/host/Zor_RTTIClasses.h"

#include "platform/classes/Collection.h"
#include "platform/classes/IniFiles.h"
#include "platform/data/DataSet.h"
#include "platform/os/Registry.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/OleCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "scriptlib/host/Zor_RTTIHost.h"
#include "scriptlib/host/Zor_RTTIPacks.h"
#include "scriptlib/standard/DragEvents.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

// The handler gets the field alone and nothing is read back, so what it assigns to its parameter
// does not reach the caller.
void fsFieldNotifyEvent(TfsCustomEvent& e, TField* Sender) { e.InvokeHandler({fsObjectToValue(Sender)}); }

// Sender first, then the node: a script handler has to declare its parameters in this order.
void fsTVExpandedEvent(TfsCustomEvent& e, TObject* Sender, TTreeNode* Node) {
  e.InvokeHandler({fsObjectToValue(Sender), fsObjectToValue(Node)});
}

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// Handles and root keys read as unsigned 32-bit numbers.
Variant Unsigned(uint32_t v) { return Variant(int64_t(v)); }
// Takes a handle or key in either spelling: -2147483647 and 2147483649 both give 0x80000001.
// Unsigned goes the other way and yields the positive one.
uint32_t Low32(const Variant& v) { return static_cast<uint32_t>(v.AsInt64()); }

// Used by property writers, which receive a plain Variant. The value is resolved with T's class as
// the expected one and then cast to T, so the setter gets a typed pointer.
template <class T>
T* ObjectOf(const Variant& v) {
  return detail::CheckedCast<T>(fsValueToObject(v, T::StaticClass()));
}

// ---- found classes ----

const TfsMemberDecl kField[] = {
    fsProperty(
        u"DataSet", u"TDataSet", [](TSelf i) { return Obj(fsSelf<TField>(i).DataSet()); },
        [](TSelf i, const Variant& v) { fsSelf<TField>(i).SetDataSet(ObjectOf<TDataSet>(v)); }),
    fsEvent(u"OnChange", fsEventClass<TfsFieldNotifyEvent>()),
};

// Index has no writer, so scripts can read an item's position but not move the item through it.
const TfsMemberDecl kCollectionItem[] = {
    fsProperty(u"Index", u"Integer", [](TSelf i) { return Int(fsSelf<TCollectionItem>(i).Index()); }),
};

const TfsMemberDecl kCollection[] = {
    fsMethod(u"function Add: TCollectionItem", [](TSelf i, TCall) { return Obj(fsSelf<TCollection>(i).Add()); }),
    fsMethod(u"procedure Assign(Source: TPersistent)",
             [](TSelf i, TCall c) {
               fsSelf<TCollection>(i).Assign(fsArg<TPersistent>(c, 0));
               return kNone;
             }),
};

// The parent handle is read from the raw argument through Low32, so the negative Integer that
// FindWindow may return names the same window here.
const TfsMemberDecl kCommonDialog[] = {
    fsMethod(u"function ExecutePW(ParentWnd: Integer): Boolean",
             [](TSelf i, TCall c) { return Variant(fsSelf<TCommonDialog>(i).ExecutePW(Low32(c.VParam(0)))); }),
};

// Left, Top, Right, Bottom, each taken as an integer.
TRect RectOf(const Variant& v) {
  // The bounds are asked for only once the value is known to be an array. Bounds 0 to 2 give 2 - 0
  // + 1 = 3 elements and raise; a longer array passes and its extra elements are ignored.
  if (!v.IsArray() || VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1 < 4)
    throw EConvertError(u"A rectangle is an array of four numbers: Left, Top, Right, Bottom");
  // Elements are counted from the array's own low bound, so an array from 1 to 4 works as well:
  // at(0) reads element 1.
  const int lo = VarArrayLowBound(v, 1);
  auto at = [&](int k) { return VarArrayGet(v, {lo + k}).AsInteger(); };
  return TRect{at(0), at(1), at(2), at(3)};
}

const TfsMemberDecl kCanvas[] = {
    fsProperty(
        u"Font", u"TFont", [](TSelf i) { return Obj(fsSelf<TCanvas>(i).Font()); },
        [](TSelf i, const Variant& v) { fsSelf<TCanvas>(i).SetFont(ObjectOf<TFont>(v)); }),
    fsMethod(u"procedure FillRect(const Rect: Variant)",
             [](TSelf i, TCall c) {
               // RectOf runs before FillRect is entered, so a value that is no rectangle raises
               // before anything is painted.
               fsSelf<TCanvas>(i).FillRect(RectOf(c.VParam(0)));
               return kNone;
             }),
};

// The three drag events use the shared drag adapters, one per event, because each has its own
// native signature.
const TfsMemberDecl kControl[] = {
    fsProperty(
        u"Enabled", u"Boolean", [](TSelf i) { return Variant(fsSelf<TControl>(i).Enabled()); },
        [](TSelf i, const Variant& v) { fsSelf<TControl>(i).SetEnabled(v.AsBoolean()); }),
    fsEvent(u"OnStartDrag", fsEventClass<TfsStartDragEvent>()),
    fsEvent(u"OnDragDrop", fsEventClass<TfsDragDropEvent>()),
    fsEvent(u"OnDragOver", fsEventClass<TfsDragOverEvent>()),
};

// A handle with the top bit set reads as a positive number here, while FindWindow gives the same
// bits as a negative Integer. Functions that take a handle cut both to the same 32 bits.
const TfsMemberDecl kApplication[] = {
    fsProperty(u"Handle", u"Integer", [](TSelf i) { return Unsigned(fsSelf<TApplication>(i).Handle()); }),
    fsProperty(u"MainForm", u"TForm", [](TSelf i) { return Obj(fsSelf<TApplication>(i).MainForm()); }),
};

// Shorthand for the rows below; the cast is repeated for each access, and no instance is kept
// between calls.
TWinControl& Win(TSelf i) { return fsSelf<TWinControl>(i); }

// Controls is read-only through fsNoWrite. The index goes to the control unchanged, so no range is
// tested in this row.
const TfsMemberDecl kWinControl[] = {
    fsProperty(u"ControlCount", u"Integer", [](TSelf i) { return Int(Win(i).ControlCount()); }),
    fsProperty(u"Handle", u"Integer", [](TSelf i) { return Unsigned(Win(i).Handle()); }),
    fsIndexProperty(
        u"Controls", u"Integer", u"TControl", [](TSelf i, TCall c) { return Obj(Win(i).Controls(fsInt(c, 0))); },
        fsNoWrite),
    fsMethod(u"function Focused: Boolean", [](TSelf i, TCall) { return Variant(Win(i).Focused()); }),
    fsMethod(u"procedure Invalidate",
             [](TSelf i, TCall) {
               Win(i).Invalidate();
               return kNone;
             }),
};

// Attached to the script class TForm, but the instance is cast to TCustomForm, the base class that
// these calls need.
const TfsMemberDecl kForm[] = {
    fsProperty(u"MDIChildCount", u"Integer", [](TSelf i) { return Int(fsSelf<TCustomForm>(i).MDIChildCount()); }),
    fsIndexProperty(
        u"MDIChildren", u"Integer", u"TForm",
        [](TSelf i, TCall c) { return Obj(fsSelf<TCustomForm>(i).MDIChildren(fsInt(c, 0))); }, fsNoWrite),
};

TCustomImageList& Images(TSelf i) { return fsSelf<TCustomImageList>(i); }

const TfsMemberDecl kImageList[] = {
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(Images(i).Count()); }),
    fsMethod(u"procedure Draw(Canvas: TCanvas; X: Integer; Y: Integer; Index: Integer; Enabled: Boolean = True)",
             [](TSelf i, TCall c) {
               // Reads five arguments in any case: the default True for Enabled stands in the
               // declaration text, not here. Canvas is taken by reference, since drawing needs a
               // real object.
               Images(i).Draw(fsArgRef<TCanvas>(c, 0), fsInt(c, 1), fsInt(c, 2), fsInt(c, 3), fsBool(c, 4));
               return kNone;
             }),
    fsMethod(u"function GetBitmap(Index: Integer; Image: TBitmap): Boolean",
             [](TSelf i, TCall c) { return Variant(Images(i).GetBitmap(fsInt(c, 0), fsArg<TBitmap>(c, 1))); }),
};

// One adapter serves the three events, as each passes a sender and a tree node.
const TfsMemberDecl kTreeView[] = {
    fsEvent(u"OnGetImageIndex", fsEventClass<TfsTVExpandedEvent>()),
    fsEvent(u"OnGetSelectedIndex", fsEventClass<TfsTVExpandedEvent>()),
    fsEvent(u"OnAddition", fsEventClass<TfsTVExpandedEvent>()),
};

const TfsMemberDecl kTreeNode[] = {
    fsMethod(u"procedure MoveTo(Destination: TTreeNode; Mode: Integer)",
             [](TSelf i, TCall c) {
               const int32_t mode = fsInt(c, 1);
               // The check has to come before the cast, because static_cast would turn any integer
               // into a TNodeAttachMode. Modes 0 to 4 pass; -1 or 5 raises and leaves the tree as
               // it was.
               if (mode < naAdd || mode > naInsert)
                 throw EConvertError(u"Node attach mode " + IntToStr(mode) + u" is not 0 to 4");
               fsSelf<TTreeNode>(i).MoveTo(fsArg<TTreeNode>(c, 0), static_cast<TNodeAttachMode>(mode));
               return kNone;
             }),
};

// A TMemIniFile keeps its changes in memory, so a script has to call UpdateFile to get them
// written to the file.
const TfsMemberDecl kMemIniFile[] = {
    fsMethod(u"procedure UpdateFile",
             [](TSelf i, TCall) {
               fsSelf<TMemIniFile>(i).UpdateFile();
               return kNone;
             }),
};

// ---- added classes ----

const TfsMemberDecl kScreen[] = {
    fsProperty(
        u"Cursor", u"Integer", [](TSelf i) { return Int(fsSelf<TScreen>(i).Cursor()); },
        [](TSelf i, const Variant& v) { fsSelf<TScreen>(i).SetCursor(static_cast<TCursor>(v.AsInteger())); }),
    fsProperty(u"ActiveControl", u"TWinControl", [](TSelf i) { return Obj(fsSelf<TScreen>(i).ActiveControl()); }),
    fsProperty(u"ActiveForm", u"TForm", [](TSelf i) { return Obj(fsSelf<TScreen>(i).ActiveForm()); }),
};

TRegistry& Reg(TSelf i) { return fsSelf<TRegistry>(i); }

// The rows work on the registry object's current state: a script sets RootKey, opens a key, reads
// or writes names relative to it and then closes it. OpenKey's Boolean answer tells whether there
// is a key to work on.
const TfsMemberDecl kRegistry[] = {
    fsConstructor(u"constructor Create(AAccess: Integer)",
                  [](TSelf i, TCall c) {
                    // fsConstructed delivers the instance, and the access mask is set on it
                    // afterwards. It has to be in place before the script opens a key, as opening
                    // uses it.
                    auto& r = detail::SelfAs<TRegistry>(&fsConstructed(i, c));
                    // Takes a mask such as the registered constant KEY_READ, 131097 or 0x20019.
                    r.SetAccess(Low32(c.VParam(0)));
                    return Obj(&r);
                  }),
    fsProperty(
        u"RootKey", u"Integer", [](TSelf i) { return Unsigned(Reg(i).RootKey()); },
        [](TSelf i, const Variant& v) { Reg(i).SetRootKey(Low32(v)); }),
    fsMethod(u"function OpenKey(const Key: string; CanCreate: Boolean): Boolean",
             [](TSelf i, TCall c) { return Variant(Reg(i).OpenKey(fsStr(c, 0), fsBool(c, 1))); }),
    fsMethod(u"procedure CloseKey",
             [](TSelf i, TCall) {
               Reg(i).CloseKey();
               return kNone;
             }),
    fsMethod(u"procedure WriteString(const Name, Value: string)",
             [](TSelf i, TCall c) {
               Reg(i).WriteString(fsStr(c, 0), fsStr(c, 1));
               return kNone;
             }),
    fsMethod(u"function ReadString(const Name: string): string",
             [](TSelf i, TCall c) { return Variant(Reg(i).ReadString(fsStr(c, 0))); }),
    fsMethod(u"procedure GetKeyNames(Strings: TStrings)",
             [](TSelf i, TCall c) {
               // The names go into a list that the script created and passes in; the row returns
               // nothing.
               Reg(i).GetKeyNames(fsArgRef<TStrings>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure GetValueNames(Strings: TStrings)",
             [](TSelf i, TCall c) {
               Reg(i).GetValueNames(fsArgRef<TStrings>(c, 0));
               return kNone;
             }),
};

// The contained, custom and plain action classes are added below this one without rows of their
// own, so this table is the place for what all actions share.
const TfsMemberDecl kBasicAction[] = {
    fsMethod(u"function Execute: Boolean", [](TSelf i, TCall) { return Variant(fsSelf<TBasicAction>(i).Execute()); }),
    fsEvent(u"OnExecute", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnUpdate", fsEventClass<TfsNotifyEvent>()),
    fsProperty(
        u"ActionComponent", u"TComponent", [](TSelf i) { return Obj(fsSelf<TBasicAction>(i).ActionComponent()); },
        [](TSelf i, const Variant& v) { fsSelf<TBasicAction>(i).SetActionComponent(ObjectOf<TComponent>(v)); }),
};

// Actions takes an index counted from 0, so a loop runs to ActionCount - 1. There is no writer.
const TfsMemberDecl kActionList[] = {
    fsProperty(u"ActionCount", u"Integer", [](TSelf i) { return Int(fsSelf<TCustomActionList>(i).ActionCount()); }),
    fsIndexProperty(
        u"Actions", u"Integer", u"TContainedAction",
        [](TSelf i, TCall c) { return Obj(fsSelf<TCustomActionList>(i).Actions(fsInt(c, 0))); }, fsNoWrite),
};

const TfsMemberDecl kDragControlObject[] = {
    fsProperty(u"Control", u"TControl", [](TSelf i) { return Obj(fsSelf<TBaseDragControlObject>(i).Control()); }),
};

// The writer converts through VarToStr, so a script may assign a number: 5 is stored as the text
// "5".
const TfsMemberDecl kClipboard[] = {
    fsProperty(
        u"AsText", u"string", [](TSelf i) { return Variant(fsSelf<TClipboard>(i).AsText()); },
        [](TSelf i, const Variant& v) { fsSelf<TClipboard>(i).SetAsText(VarToStr(v)); }),
};

// A class looked up by name: its additions, or nothing when no earlier library has it.
void Find(TfsScript* s, const char16_t* Name, std::span<const TfsMemberDecl> Members) {
  if (TfsClassVariable* c = s->FindClass(Name)) fsAddMembers(c, Members);
}

// A class added here: its members go to the class symbol even when an
// earlier library made it.
void Add(TfsScript* s, TClass (*Class)(), const char16_t* Ancestor, std::span<const TfsMemberDecl> Members = {}) {
  // A null answer from AddClass leads to a lookup under the class's own name. The ancestor given
  // here then has no effect, and with no members there is nothing left to do.
  if (TfsClassVariable* c = s->AddClass(Class(), Ancestor)) fsAddMembers(c, Members);
  else if (!Members.empty())
    if (TfsClassVariable* found = s->FindClass(Class()->ClassName())) fsAddMembers(found, Members);
}

}  // namespace

// The order matters wherever one row names another as its ancestor; a new class goes below its
// ancestor's row.
void AddZorBridgeClasses(TfsScript* s) {
  Find(s, u"TField", kField);
  Find(s, u"TCollectionItem", kCollectionItem);
  Find(s, u"TCollection", kCollection);
  Find(s, u"TCommonDialog", kCommonDialog);
  Add(s, &TOpenPictureDialog::StaticClass, u"TOpenDialog");
  // Names the open dialog of the previous row as its ancestor, so these two rows cannot be
  // swapped.
  Add(s, &TSavePictureDialog::StaticClass, u"TOpenPictureDialog");
  Find(s, u"TCanvas", kCanvas);
  Find(s, u"TControl", kControl);
  Find(s, u"TApplication", kApplication);
  Find(s, u"TWinControl", kWinControl);
  Find(s, u"TForm", kForm);
  Find(s, u"TCustomImageList", kImageList);
  Add(s, &TCustomEdit::StaticClass, u"TWinControl");
  Add(s, &TCustomLabel::StaticClass, u"TGraphicControl");
  Add(s, &TScreen::StaticClass, u"TComponent", kScreen);
  Add(s, &TCustomPanel::StaticClass, u"TCustomControl");
  Add(s, &TPadding::StaticClass, u"TMargins");
  Add(s, &TRegistry::StaticClass, u"TObject", kRegistry);
  Add(s, &TBasicAction::StaticClass, u"TComponent", kBasicAction);
  Add(s, &TContainedAction::StaticClass, u"TBasicAction");
  Add(s, &TCustomAction::StaticClass, u"TContainedAction");
  Add(s, &TAction::StaticClass, u"TCustomAction");
  Add(s, &TCustomActionList::StaticClass, u"TComponent", kActionList);
  Add(s, &TActionList::StaticClass, u"TCustomActionList");
  // Has to precede TImageList, which names it as ancestor.
  Add(s, &TDragImageList::StaticClass, u"TCustomImageList");
  Add(s, &TImageList::StaticClass, u"TDragImageList");
  Add(s, &TOwnedCollection::StaticClass, u"TCollection");
  // TFileTemplateList descends from TOwnedCollection, which the row above has just added.
  AddZorFileTemplates(s);
  Add(s, &TDragObject::StaticClass, u"TObject");
  Add(s, &TBaseDragControlObject::StaticClass, u"TDragObject", kDragControlObject);
  Add(s, &TDragControlObject::StaticClass, u"TBaseDragControlObject");
  Add(s, &TClipboard::StaticClass, u"TPersistent", kClipboard);
  // The script's global Clipboard is the program's one clipboard object, passed by address and not
  // created for the script. Its class and members are registered first.
  s->AddObject(u"Clipboard", &Clipboard());
  Find(s, u"TTreeView", kTreeView);
  Find(s, u"TTreeNode", kTreeNode);
  // Brings in TInformant and TSprig through the functions of the packs.
  AddZorDesignerTreeClasses(s);
  Find(s, u"TMemIniFile", kMemIniFile);
  AddZorReportClasses(s);
  Add(s, &TOleControl::StaticClass, u"TWinControl");
  // These components name ancestors that other libraries supply, and no row above depends on them.
  AddZorHostComponents(s);
}

}  // namespace qd4
