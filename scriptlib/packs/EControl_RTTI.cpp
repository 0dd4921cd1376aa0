/*
 * Describes an editor and designer kit to the script engine through static tables, and carries
 * three of its events into script procedures. The constructor walks the tables and hands each row
 * to the script; a row gives a class, its ancestor's name and its own members. Member lambdas cast
 * the script's self to the native object and forward the call to it. Events run the other way: an
 * adapter packs the native arguments into variants, runs the handler and, where the event allows
 * it, reads changed values back. RegisterEControlClasses stands apart from this and needs no
 * script.
 */
#include "scriptlib/packs/EControl_RTTI.h"

#include "scriptlib/packs/EControl.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using namespace fsdecl;

// Reads a handler parameter after the call, which is how a script's changes reach native code. The
// index counts from 0 in the order given to InvokeHandler.
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }

TCustomSyntaxMemo& Memo(TSelf i) { return fsSelf<TCustomSyntaxMemo>(i); }
TPlainTextSyntExport& Exp(TSelf i) { return fsSelf<TPlainTextSyntExport>(i); }

const TfsMemberDecl kMemo[] = {
    fsProperty(
        u"CaretPos_X", u"Integer", [](TSelf i) { return Variant(Memo(i).CaretPos().X); },
        [](TSelf i, const Variant& v) {
          // The caret is set as a whole point, so the present Y is read first and passed back with
          // the new X.
          Memo(i).SetCaretPos({v.AsInteger(), Memo(i).CaretPos().Y});
        }),
    fsProperty(
        u"CaretPos_Y", u"Integer", [](TSelf i) { return Variant(Memo(i).CaretPos().Y); },
        [](TSelf i, const Variant& v) {
          Memo(i).SetCaretPos({Memo(i).CaretPos().X, v.AsInteger()});
        }),
    fsProperty(
        u"CaretStrPos", u"Integer", [](TSelf i) { return Variant(Memo(i).CaretStrPos()); },
        [](TSelf i, const Variant& v) { Memo(i).SetCaretStrPos(v.AsInteger()); }),
    fsMethod(u"procedure BeginUpdate",
             [](TSelf i, TCall) {
               Memo(i).BeginUpdate();
               return kNone;
             }),
    fsMethod(u"procedure EndUpdate",
             [](TSelf i, TCall) {
               Memo(i).EndUpdate();
               return kNone;
             }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Memo(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure ExecCommand(Command: integer)",
             [](TSelf i, TCall c) {
               // Argument indexes follow the order in the declaration string, from 0; a change to
               // the signature has to be matched here.
               Memo(i).ExecCommand(fsInt(c, 0));
               return kNone;
             }),
    fsEvent(u"OnTextChanged", fsEventClass<TfsTextChangedEvent>()),
};

const TfsMemberDecl kExport[] = {
    fsMethod(u"procedure ExportAll",
             [](TSelf i, TCall) {
               Exp(i).ExportAll();
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const AFileName: string)",
             [](TSelf i, TCall c) {
               Exp(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
};

const TfsMemberDecl kStrings[] = {
    fsMethod(u"procedure InsertTxt(const s: String; Pos: integer)",
             [](TSelf i, TCall c) {
               fsSelf<TSyntMemoStrings>(i).InsertTxt(fsStr(c, 0), fsInt(c, 1));
               return kNone;
             }),
};

const TfsMemberDecl kPrinter[] = {
    fsMethod(u"procedure Print",
             [](TSelf i, TCall) {
               fsSelf<TecCustomPrinter>(i).Print();
               return kNone;
             }),
};

const TfsMemberDecl kGutterObjects[] = {
    fsMethod(u"function Add: TGutterObject", [](TSelf i, TCall) { return Obj(fsSelf<TGutterObjects>(i).Add()); }),
};

const TfsMemberDecl kObjTree[] = {
    fsEvent(u"OnCreateSprigNode", fsEventClass<TfsCreateSprigNodeEvent>()),
};

const TfsMemberDecl kInspector[] = {
    fsEvent(u"OnAcceptProperty", fsEventClass<TfsAcceptPropertyEvent>()),
};

// The kit's bases that the classes below name as ancestors, so that their
// members (Create among them) are found through them.
const TfsClassDecl kBases[] = {
    {&TBaseDesigner::StaticClass, u"TComponent", {}},
    {&TCustomInspectorList::StaticClass, u"TCustomListBox", {}},
};

// Ancestors are given by name, and a row whose ancestor is in this table stands below it; keep
// that order when adding one. Members sit on the highest class that has them: kMemo on
// TCustomSyntaxMemo serves both TSyntaxMemo and TDBSyntaxMemo, whose own lists are empty.
const TfsClassDecl kClasses[] = {
    {&TCustomGutterObject::StaticClass, u"TCollectionItem", {}},
    {&TGutterObject::StaticClass, u"TCustomGutterObject", {}},
    {&TCustomSyntaxMemo::StaticClass, u"TCustomControl", kMemo},
    {&TSyntaxMemo::StaticClass, u"TCustomSyntaxMemo", {}},
    {&TDBSyntaxMemo::StaticClass, u"TCustomSyntaxMemo", {}},
    {&TPlainTextSyntExport::StaticClass, u"TComponent", kExport},
    {&TBaseFormattedExport::StaticClass, u"TPlainTextSyntExport", {}},
    {&TRTFSyntExport::StaticClass, u"TBaseFormattedExport", {}},
    {&THTMLSyntExport::StaticClass, u"TBaseFormattedExport", {}},
    {&TSyntMemoStrings::StaticClass, u"TStrings", kStrings},
    {&TecCustomPrinter::StaticClass, u"TComponent", kPrinter},
    {&TecSyntPrinter::StaticClass, u"TecCustomPrinter", {}},
    {&TGutter::StaticClass, u"TPersistent", {}},
    {&TGutterObjects::StaticClass, u"TOwnedCollection", kGutterObjects},
    {&TzCustomFormDesigner::StaticClass, u"TBaseDesigner", {}},
    {&TzFormDesigner::StaticClass, u"TzCustomFormDesigner", {}},
    {&TCustomDesignerObjTree::StaticClass, u"TTreeView", {}},
    {&TComponentCombo::StaticClass, u"TCustomComboBox", {}},
    {&TDesignerObjTree::StaticClass, u"TCustomDesignerObjTree", kObjTree},
    {&TInspectorList::StaticClass, u"TCustomInspectorList", kInspector},
    {&TLoadableComponent::StaticClass, u"TComponent", {}},
    {&TSyntAnalyzer::StaticClass, u"TLoadableComponent", {}},
};

}  // namespace

void RegisterEControlClasses() {
  // A shorter list than kClasses: the custom bases, the gutter classes and the memo strings are
  // described to scripts but not registered here.
  RegisterClasses({TSyntaxMemo::StaticClass(), TDBSyntaxMemo::StaticClass(), TPlainTextSyntExport::StaticClass(),
                   TRTFSyntExport::StaticClass(), THTMLSyntExport::StaticClass(), TecSyntPrinter::StaticClass(),
                   TzFormDesigner::StaticClass(), TDesignerObjTree::StaticClass(), TComponentCombo::StaticClass(),
                   TInspectorList::StaticClass(), TSyntAnalyzer::StaticClass()});
}

TEControlRTTIFunctions::TEControlRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // Scripts see IProperty as a plain variant, the same form in which fsAcceptPropertyEvent passes
  // PropEdit on.
  AScript->AddType(u"IProperty", fvtVariant);
  // The bases go in first because rows of kClasses name them as ancestors.
  for (const TfsClassDecl& c : kBases) fsAddClass(AScript, c);
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

// One way only: the arguments are passed by value and nothing is read back from the script.
void fsTextChangedEvent(TfsCustomEvent& e, TObject* Sender, int32_t Pos, int32_t Count, int32_t LineChange) {
  e.InvokeHandler({Obj(Sender), Variant(Pos), Variant(Count), Variant(LineChange)});
}

void fsCreateSprigNodeEvent(TfsCustomEvent& e, TObject* Sender, TSprig* Sprig, UnicodeString& Text, bool& Accept) {
  // Text and Accept go in with their current values, so a handler that leaves them alone hands the
  // same values back.
  e.InvokeHandler({Obj(Sender), Obj(Sprig), Variant(Text), Variant(Accept)});
  // Sender and Sprig take indexes 0 and 1, so Text is 2 and Accept is 3.
  Text = VarToStr(Param(e, 2));
  Accept = Param(e, 3).AsBoolean();
}

void fsAcceptPropertyEvent(TfsCustomEvent& e, const Variant& PropEdit, UnicodeString& PropName, bool& Accept) {
  e.InvokeHandler({PropEdit, Variant(PropName), Variant(Accept)});
  // With no Sender in front, the indexes are one lower than in fsCreateSprigNodeEvent: PropEdit is
  // 0, PropName 1 and Accept 2.
  PropName = VarToStr(Param(e, 1));
  Accept = Param(e, 2).AsBoolean();
}

}  // namespace qd4
