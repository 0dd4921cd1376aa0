/*
 * Makes client datasets, a dataset provider, the design data module, ribbon and design forms, the
 * tray icon and application events known to a script, along with two command-line functions.
 * Static tables hold the declarations; their lambdas get the native object from the instance
 * handle and the arguments by position. Class tables join a native class to its ancestor's script
 * name and its members. The tables do nothing by themselves: the constructor walks them for the
 * script it is given, with ancestors from this unit ahead of their descendants.
 */
#include "scriptlib/host/Core_RTTI.h"

#include "host/DsgnData.h"
#include "host/DsgnForm.h"
#include "platform/classes/Streams.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/ui/AppEvnts.h"
#include "platform/ui/TrayIcon.h"
#include "platform/uipack/cxMisc.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using namespace fsdecl;

TCustomClientDataSet& CDS(TSelf i) { return fsSelf<TCustomClientDataSet>(i); }

// The members are declared on the custom class, and TClientDataSet has them through its ancestor,
// which is why its own row in the class table has an empty list. Methods without a result return
// kNone.
const TfsMemberDecl kClientDataSet[] = {
    fsMethod(u"procedure LoadFromFile(const FileName: string)",
             [](TSelf i, TCall c) {
               CDS(i).LoadFromFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const FileName: string)",
             [](TSelf i, TCall c) {
               CDS(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               TStream& s = fsArgRef<TStream>(c, 0);
               // A memory stream that a script has just filled stands at its end, and loading from
               // there would find nothing: after writing 500 bytes the position is 500. Other
               // kinds of stream are read from where they stand.
               if (dynamic_cast<TMemoryStream*>(&s)) s.SetPosition(0);
               CDS(i).LoadFromStream(s);
               return kNone;
             }),
    fsMethod(u"procedure SaveToStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               TStream& s = fsArgRef<TStream>(c, 0);
               // A memory stream is emptied first, since saving 300 bytes over an old 500 would
               // leave 200 stale bytes behind them. Other streams keep their content and are
               // written at their current position.
               if (auto* m = dynamic_cast<TMemoryStream*>(&s)) m->Clear();
               CDS(i).SaveToStream(s);
               return kNone;
             }),
    fsMethod(u"procedure CreateDataSet",
             [](TSelf i, TCall) {
               CDS(i).CreateDataSet();
               return kNone;
             }),
    fsMethod(u"procedure EmptyDataSet",
             [](TSelf i, TCall) {
               CDS(i).EmptyDataSet();
               return kNone;
             }),
    fsMethod(u"procedure AppendData(const Data: Variant; HitEOF: Boolean)",
             [](TSelf i, TCall c) {
               // Data is passed on as the variant the script gave, while HitEOF, at position 1, is
               // converted to a native Boolean.
               CDS(i).AppendData(c.VParam(0), fsBool(c, 1));
               return kNone;
             }),
    fsProperty(
        u"Data", u"Variant", [](TSelf i) { return CDS(i).Data(); },
        [](TSelf i, const Variant& v) { CDS(i).SetData(v); }),
};

TDesignData& Module(TSelf i) { return fsSelf<TDesignData>(i); }

// ParamStream has a getter and a setter. ParamCommand is declared with a getter alone, so it is
// there for scripts to read.
const TfsMemberDecl kDesignData[] = {
    fsProperty(
        u"ParamStream", u"TStream", [](TSelf i) { return fsObjectToValue(Module(i).ParamStream()); },
        [](TSelf i, const Variant& v) {
          Module(i).SetParamStream(detail::CheckedCast<TStream>(fsValueToObject(v, TStream::StaticClass())));
        }),
    fsProperty(u"ParamCommand", u"String", [](TSelf i) { return Variant(Module(i).ParamCommand()); }),
};

// Kept apart from the design module's members because these events are added to TDataModule, a
// class this unit does not register itself.
const TfsMemberDecl kDataModule[] = {
    fsEvent(u"OnCreate", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnDestroy", fsEventClass<TfsNotifyEvent>()),
};

const TfsMemberDecl kRibbonForm[] = {
    fsProperty(
        u"DisableAero", u"Boolean", [](TSelf i) { return Variant(fsSelf<TdxRibbonForm>(i).DisableAero); },
        [](TSelf i, const Variant& v) { fsSelf<TdxRibbonForm>(i).DisableAero = v.AsBoolean(); }),
};

const TfsMemberDecl kDesignForm[] = {
    fsProperty(
        u"Params", u"Variant", [](TSelf i) { return fsSelf<TDesignForm>(i).Params(); },
        [](TSelf i, const Variant& v) { fsSelf<TDesignForm>(i).SetParams(v); }),
};

const TfsClassDecl kDataClasses[] = {
    {&TCustomClientDataSet::StaticClass, u"TDataSet", kClientDataSet},
    {&TClientDataSet::StaticClass, u"TCustomClientDataSet", {}},
    {&TDataSetProvider::StaticClass, u"TBaseProvider", {}},
};

// Each row names the class of the row above as its ancestor, starting from TForm, so the rows must
// stay in this order. A design form thereby offers DisableAero as well as its own Params.
const TfsClassDecl kFormClasses[] = {
    {&TdxCustomRibbonForm::StaticClass, u"TForm", {}},
    {&TdxRibbonForm::StaticClass, u"TdxCustomRibbonForm", kRibbonForm},
    {&TDesignForm::StaticClass, u"TdxRibbonForm", kDesignForm},
};

const TfsMemberDecl kTrayIcon[] = {fsEvent(u"OnDblClick", fsEventClass<TfsNotifyEvent>())};
const TfsMemberDecl kApplicationEvents[] = {fsEvent(u"OnMinimize", fsEventClass<TfsNotifyEvent>())};

// Both classes descend directly from TComponent and not from each other, so the order of these two
// rows is free.
const TfsClassDecl kShellClasses[] = {
    {&TTrayIcon::StaticClass, u"TComponent", kTrayIcon},
    {&TApplicationEvents::StaticClass, u"TComponent", kApplicationEvents},
};

const TfsMethodEntry kFunctions[] = {
    {u"function ParamCount: Integer", fsrtti::ParamCount, u""},
    {u"function ParamStr(Index: Integer): string", fsrtti::ParamStr, u""},
};

}  // namespace

TCoreRTTIFunctions::TCoreRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  TfsScript* s = AScript;
  for (const TfsClassDecl& d : kDataClasses) fsAddClass(s, d);
  s->AddMethods(kFunctions);
  fsAddClass(s, {&TDesignData::StaticClass, u"TDataModule", kDesignData});
  // If no TDataModule is registered, the two events are left out and the remaining classes are
  // still added. Since the events go on the ancestor, TDesignData and other data modules share
  // them.
  if (TfsClassVariable* dm = s->FindClass(u"TDataModule")) fsAddMembers(dm, kDataModule);
  for (const TfsClassDecl& d : kFormClasses) fsAddClass(s, d);
  for (const TfsClassDecl& d : kShellClasses) fsAddClass(s, d);
}

}  // namespace qd4
