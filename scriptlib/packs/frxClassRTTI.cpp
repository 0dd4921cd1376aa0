/*
 * Describes the report's component, band, page, data set and engine classes in a static table,
 * which the module's constructor walks to add each one to the script. Only TfrxReport brings a
 * member table of its own.
 */
#include "scriptlib/packs/frxClassRTTI.h"

#include "report/frxClass.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using TCall = TfsMethodHelper&;

// Both accessors take the variable's name as argument 0; when writing, the new value follows it as
// argument 1.
const TfsMemberDecl kReport[] = {
    fsIndexProperty(
        u"Variables", u"String", u"Variant",
        [](TObject* i, TCall c) { return fsSelf<TfrxReport>(i).Variable(fsStr(c, 0)); },
        [](TObject* i, TCall c) {
          fsSelf<TfrxReport>(i).SetVariable(fsStr(c, 0), c.VParam(1));
          return Variant(0);
        }),
};

// Ancestors are given by name and stand above their descendants, such as TfrxBand above
// TfrxReportTitle. TComponent and TPersistent come from the classes library.
const TfsClassDecl kClasses[] = {
    {&TfrxComponent::StaticClass, u"TComponent", {}},      {&TfrxView::StaticClass, u"TfrxComponent", {}},
    {&TfrxMemoView::StaticClass, u"TfrxView", {}},         {&TfrxBand::StaticClass, u"TfrxComponent", {}},
    {&TfrxReportTitle::StaticClass, u"TfrxBand", {}},      {&TfrxPageHeader::StaticClass, u"TfrxBand", {}},
    {&TfrxPageFooter::StaticClass, u"TfrxBand", {}},       {&TfrxMasterData::StaticClass, u"TfrxBand", {}},
    {&TfrxReportSummary::StaticClass, u"TfrxBand", {}},    {&TfrxPage::StaticClass, u"TfrxComponent", {}},
    {&TfrxReportPage::StaticClass, u"TfrxPage", {}},       {&TfrxDataSet::StaticClass, u"TComponent", {}},
    {&TfrxDBDataset::StaticClass, u"TfrxDataSet", {}},     {&TfrxCustomEngine::StaticClass, u"TPersistent", {}},
    {&TfrxReport::StaticClass, u"TfrxComponent", kReport},
};

}  // namespace

TfrxReportRTTIFunctions::TfrxReportRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

}  // namespace qd4
