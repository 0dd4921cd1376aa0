/*
 * Adds the designer's tree classes and the report classes to a script, using the same scheme of
 * member tables as the window library. AddZorDesignerTreeClasses and AddZorReportClasses are
 * called from AddZorBridgeClasses and attach the tables through the local Find and Add. The value
 * event is the one adapter function here, and it carries data both ways between the report and the
 * script.
 */
#include "scriptlib/host/Zor_RTTIPacks.h"

#include "report/frxClass.h"
#include "report/frxExport.h"
#include "scriptlib/packs/EControl.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

void fsZorGetValueEvent(TfsCustomEvent& e, const UnicodeString& VarName, Variant& Value) {
  e.InvokeHandler({Variant(VarName), Value});
  // Parameter 1 is the handler's second one. Reading it after the call hands the script's
  // assignment to the report; without this line the value would stay inside the script.
  Value = e.Handler->GetParam(1)->Value();
}

namespace {

using namespace fsdecl;

void Find(TfsScript* s, const char16_t* Name, std::span<const TfsMemberDecl> Members) {
  if (TfsClassVariable* c = s->FindClass(Name)) fsAddMembers(c, Members);
}

void Add(TfsScript* s, TClass (*Class)(), const char16_t* Ancestor, std::span<const TfsMemberDecl> Members = {}) {
  // When AddClass answers null, the members go to the class already registered under that name,
  // and the ancestor is not applied.
  if (TfsClassVariable* c = s->AddClass(Class(), Ancestor)) fsAddMembers(c, Members);
  else if (!Members.empty())
    if (TfsClassVariable* found = s->FindClass(Class()->ClassName())) fsAddMembers(found, Members);
}

// ---- the designer's object tree ----

const TfsMemberDecl kSprig[] = {
    fsMethod(u"function ItemClassName: string",
             [](TSelf i, TCall) { return Variant(fsSelf<TSprig>(i).ItemClassName()); }),
};

// ---- the report pack ----

const TfsMemberDecl kExportFilter[] = {
    fsEvent(u"OnBeforeExport", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnAfterExport", fsEventClass<TfsNotifyEvent>()),
};

TfrxReport& Report(TSelf i) { return fsSelf<TfrxReport>(i); }

// These rows reach scripts only if TfrxReport is registered already, since AddZorReportClasses
// looks it up and does not create it.
const TfsMemberDecl kReport[] = {
    fsProperty(u"Script", u"TfsScript", [](TSelf i) { return Obj(Report(i).Script()); }),
    fsProperty(u"Engine", u"TfrxCustomEngine", [](TSelf i) { return Obj(Report(i).Engine()); }),
    fsMethod(u"function PrepareReport(ClearLastReport: Boolean = True): Boolean",
             [](TSelf i, TCall c) { return Variant(Report(i).PrepareReport(fsBool(c, 0))); }),
    fsMethod(u"function Print: Boolean", [](TSelf i, TCall) { return Variant(Report(i).Print()); }),
    fsMethod(u"procedure ShowPreparedReport",
             [](TSelf i, TCall) {
               Report(i).ShowPreparedReport();
               return Variant(0);
             }),
    fsMethod(u"function Export(Filter: TfrxCustomExportFilter): Boolean",
             [](TSelf i, TCall c) { return Variant(Report(i).Export(fsArg<TfrxCustomExportFilter>(c, 0))); }),
    fsEvent(u"OnGetValue", fsEventClass<TfsZorGetValueEvent>()),
};

}  // namespace

void AddZorDesignerTreeClasses(TfsScript* s) {
  // Comes first because TSprig names it as ancestor.
  Add(s, &TInformant::StaticClass, u"TObject");
  Add(s, &TSprig::StaticClass, u"TInformant", kSprig);
}

void AddZorReportClasses(TfsScript* s) {
  // The export events sit on this base filter; the three filters below it add no members here.
  Add(s, &TfrxCustomExportFilter::StaticClass, u"TComponent", kExportFilter);
  Add(s, &TfrxBaseDialogExportFilter::StaticClass, u"TfrxCustomExportFilter");
  Add(s, &TfrxBIFFExport::StaticClass, u"TfrxBaseDialogExportFilter");
  Add(s, &TfrxXLSXExport::StaticClass, u"TfrxBaseDialogExportFilter");
  Find(s, u"TfrxReport", kReport);
}

}  // namespace qd4
