/*
 * Declares the program's own components to scripts. Each class is a row with its class function,
 * the name of its ancestor and a member table, and two functions pass the rows to fsAddClass in
 * table order. They are separate because AddZorBridgeClasses calls them at different points: the
 * file templates in the middle, the other components at its end. The event functions at the top
 * are what the adapters run when a native event fires; they wrap the arguments and call the
 * script's handler.
 */
#include "scriptlib/host/Zor_RTTIHost.h"

#include "host/FileTemplateStore.h"
#include "host/qzClientDataSet.h"
#include "host/qzCopyFile.h"
#include "host/qzZEVTable.h"
#include "host/unClearButton.h"
#include "platform/os/ExeInfo.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {
using namespace fsdecl;
}  // namespace

// The count is wrapped in a new Variant, so a handler that changes its parameter does not
// influence the copy.
void fsCopyProgressEvent(TfsCustomEvent& e, TObject* Sender, int32_t CentWritten) {
  e.InvokeHandler({Obj(Sender), Variant(CentWritten)});
}

void fsOnError(TfsCustomEvent& e, TObject* Sender, const UnicodeString& ErrorMsg) {
  e.InvokeHandler({Obj(Sender), Variant(ErrorMsg)});
}

void fsOnExecCommandEvent(TfsCustomEvent& e, const UnicodeString& ACommand) { e.InvokeHandler({Variant(ACommand)}); }

namespace {

const TfsMemberDecl kFileTemplate[] = {
    fsMethod(u"function AsString: string", [](TSelf i, TCall) { return Variant(fsSelf<TFileTemplate>(i).AsString()); }),
};

// Items is the default property, so a script can write List[0] for List.Items[0]. It has no
// writer.
const TfsMemberDecl kFileTemplateList[] = {
    fsDefaultProperty(
        u"Items", u"Integer", u"TFileTemplate",
        [](TSelf i, TCall c) { return Obj(fsSelf<TFileTemplateList>(i).GetItems(fsInt(c, 0))); }, fsNoWrite),
};

// The store has an empty member table: scripts get the class and its ancestor, with no additions
// from here.
const TfsClassDecl kFileTemplates[] = {
    {&TFileTemplate::StaticClass, u"TCollectionItem", kFileTemplate},
    {&TFileTemplateList::StaticClass, u"TOwnedCollection", kFileTemplateList},
    {&TFileTemplateStore::StaticClass, u"TComponent", {}},
};

const TfsMemberDecl kFileCopy[] = {
    fsMethod(u"procedure ExecCopy",
             [](TSelf i, TCall) {
               fsSelf<TqzFileCopy>(i).ExecCopy();
               return kNone;
             }),
    fsEvent(u"OnCopyProgress", fsEventClass<TfsCopyProgressEvent>()),
    fsEvent(u"OnError", fsEventClass<TfsOnError>()),
};

// OnEndScroll passes only a sender, so the stock notify adapter is enough; OnExecCommand needs its
// own for the command text.
const TfsMemberDecl kCommandDataSet[] = {
    fsMethod(u"procedure ExecCommand(ACommand: string)",
             [](TSelf i, TCall c) {
               fsSelf<TqzClientDataSet>(i).ExecCommand(fsStr(c, 0));
               return kNone;
             }),
    fsEvent(u"OnExecCommand", fsEventClass<TfsOnExecCommandEvent>()),
    fsEvent(u"OnEndScroll", fsEventClass<TfsNotifyEvent>()),
};

// OnEndScroll is declared again because this class and the command dataset are registered under
// different ancestors.
const TfsMemberDecl kTable[] = {
    fsEvent(u"OnEndScroll", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kExeInfo[] = {
    fsMethod(u"procedure GetVersionInfoOfApp(const AAppName:String)",
             [](TSelf i, TCall c) {
               fsSelf<TExeInfo>(i).GetVersionInfoOfApp(fsStr(c, 0));
               return kNone;
             }),
};

// The ancestors TClientDataSet, TABSTable and TcxButton are registered by
// libraries that come later: here only their names are recorded.
const TfsClassDecl kComponents[] = {
    {&TqzFileCopy::StaticClass, u"TComponent", kFileCopy},
    {&TqzClientDataSet::StaticClass, u"TClientDataSet", kCommandDataSet},
    {&TqzZEVTable::StaticClass, u"TABSTable", kTable},
    {&TExeInfo::StaticClass, u"TComponent", kExeInfo},
    {&TAdvClearButton::StaticClass, u"TcxButton", {}},
};

}  // namespace

void AddZorFileTemplates(TfsScript* s) {
  for (const TfsClassDecl& d : kFileTemplates) fsAddClass(s, d);
}

void AddZorHostComponents(TfsScript* s) {
  for (const TfsClassDecl& d : kComponents) fsAddClass(s, d);
}

}  // namespace qd4
