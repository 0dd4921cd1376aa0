/*
 * Builds one static table of the pack's classes and feeds it to two users: PackClasses hands it
 * out as a span, and InitPackLibrary registers its classes, some further ones and the enumeration
 * names. The UI and data libraries are started before the registration callback is handed to
 * RegisterLater.
 */
#include "platform/uipack/cxLibrary.h"

#include <mutex>
#include <vector>

#include "platform/classes/TypeNames.h"
#include "platform/data/DataLibrary.h"
#include "platform/ui/UILibrary.h"
#include "platform/uipack/cxDataClasses.h"

namespace qd4 {

namespace {
// Each QD4_CX_REGISTER entry of the .def becomes one record, in the .def's order. StaticClass is
// stored as a function pointer and called only in the registration loop.
const TcxPackClass kClasses[] = {
#define QD4_CX_REGISTER(Name, Ancestor) {&Name::StaticClass, Ancestor},
#include "platform/uipack/cxPackClasses.def"
#undef QD4_CX_REGISTER
};
}  // namespace

std::span<const TcxPackClass> PackClasses() { return kClasses; }

void InitPackLibrary() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished; if it throws, the next call tries
  // again.
  std::call_once(once, [] {
    InitUILibrary();
    InitDataLibrary();
    RegisterLater([] {
      for (const TcxPackClass& c : kClasses) RegisterClass(c.Class());
      // Classes of stored forms that scripts do not see.
      RegisterClasses({TcxPropertiesStoreComponent::StaticClass(), TcxHintStyle::StaticClass(),
                       TcxGridTableOptionsView::StaticClass(), TdxCustomRibbonForm::StaticClass(),
                       TdxRibbonForm::StaticClass(), TcxPCProperties::StaticClass()});
      RegisterEnumType(u"TcxGridSortOrder", {u"soNone", u"soAscending", u"soDescending"});
      RegisterEnumType(u"TcxSummaryKind", {u"skNone", u"skSum", u"skMin", u"skMax", u"skCount", u"skAverage"});
      RegisterEnumType(u"TcxCheckBoxState", {u"cbsUnchecked", u"cbsChecked", u"cbsGrayed"});
      RegisterEnumType(u"TcxPCButtonMode", {u"cbmNone", u"cbmActiveTab", u"cbmEveryTab", u"cbmActiveAndHoverTabs"});
      RegisterEnumType(u"TcxTreeListNodeAttachMode",
                       {u"tlamAdd", u"tlamAddFirst", u"tlamAddChild", u"tlamAddChildFirst", u"tlamInsert"});
    });
  });
}

}  // namespace qd4
