/*
 * Brings the script engine and the class libraries it needs up in a fixed order, then feeds one
 * table of module factories into the engine's list. The same table serves the listing, which walks
 * the engine's list and puts a name and a unit to the factories it recognises. Start-up has to run
 * before the global script exists, since a script gets its modules when it is set up. The listing
 * shows what the engine's list holds at the moment of the call.
 */
#include "scriptlib/ScriptLibraries.h"

#include <mutex>

#include "platform/classes/Object.h"
#include "platform/data/DataLibrary.h"
#include "platform/ui/UILibrary.h"
#include "platform/uipack/cxLibrary.h"
#include "platform/uipack/cxPivotGrid.h"
#include "report/frxClass.h"
#include "script/fs_isysrtti.h"
#include "scriptlib/host/Core_RTTI.h"
#include "scriptlib/host/FS_RTTI.h"
#include "scriptlib/host/NET_RTTI.h"
#include "scriptlib/host/QD4_RTTI.h"
#include "scriptlib/host/Zor_RTTI.h"
#include "scriptlib/packs/DevExpr_RTTI.h"
#include "scriptlib/packs/EControl_RTTI.h"
#include "scriptlib/packs/ImageEn_RTTI.h"
#include "scriptlib/packs/StoreZEV_RTTI.h"
#include "scriptlib/packs/ZEV_RTTI.h"
#include "scriptlib/packs/ZipTV_RTTI.h"
#include "scriptlib/packs/frxClassRTTI.h"
#include "scriptlib/standard/fs_iclassesrtti.h"
#include "scriptlib/standard/fs_idbrtti.h"
#include "scriptlib/standard/fs_idialogsrtti.h"
#include "scriptlib/standard/fs_iextctrlsrtti.h"
#include "scriptlib/standard/fs_iformsrtti.h"
#include "scriptlib/standard/fs_igraphicsrtti.h"
#include "scriptlib/standard/fs_iinirtti.h"
#include "scriptlib/standard/fs_imenusrtti.h"

namespace qd4 {

namespace {

// The modules of this library in unit order; the places of the libraries
// still to come are marked.
const std::vector<TfsLibraryModule>& OwnModules() {
  // Row order is the order of the appends during start-up, so moving a row changes which classes a
  // module finds registered when it runs. The table is built on the first call, not at program
  // load, so it does not depend on the order in which static objects of other units are made.
  static const std::vector<TfsLibraryModule> m = {
      {u"TfsClassesRTTIFunctions", u"fs_iclassesrtti", fsModuleClass<TfsClassesRTTIFunctions>()},
      {u"TfsGraphicsRTTIFunctions", u"fs_igraphicsrtti", fsModuleClass<TfsGraphicsRTTIFunctions>()},
      {u"TfsFormsRTTIFunctions", u"fs_iformsrtti", fsModuleClass<TfsFormsRTTIFunctions>()},
      {u"TfsExtCtrlsRTTIFunctions", u"fs_iextctrlsrtti", fsModuleClass<TfsExtCtrlsRTTIFunctions>()},
      {u"TfsDialogsRTTIFunctions", u"fs_idialogsrtti", fsModuleClass<TfsDialogsRTTIFunctions>()},
      {u"TfsIniRTTIFunctions", u"fs_iinirtti", fsModuleClass<TfsIniRTTIFunctions>()},
      {u"TfsMenusRTTIFunctions", u"fs_imenusrtti", fsModuleClass<TfsMenusRTTIFunctions>()},
      {u"TfrxReportRTTIFunctions", u"frxClassRTTI", fsModuleClass<TfrxReportRTTIFunctions>()},
      {u"TfsDBRTTIFunctions", u"fs_idbrtti", fsModuleClass<TfsDBRTTIFunctions>()},
      {u"TZorRTTIFunctions", u"Zor_RTTI", fsModuleClass<TZorRTTIFunctions>()},
      {u"TDevExprRTTIFunctions", u"DevExpr_RTTI", fsModuleClass<TDevExprRTTIFunctions>()},
      {u"TEControlRTTIFunctions", u"EControl_RTTI", fsModuleClass<TEControlRTTIFunctions>()},
      {u"TFSRTTIFunctions", u"FS_RTTI", fsModuleClass<TFSRTTIFunctions>()},
      {u"TABSRTTIFunctions", u"ZEV_RTTI", fsModuleClass<TABSRTTIFunctions>()},
      {u"TZipTVRTTIFunctions", u"ZipTV_RTTI", fsModuleClass<TZipTVRTTIFunctions>()},
      {u"TQD4RTTIFunctions", u"QD4_RTTI", fsModuleClass<TQD4RTTIFunctions>()},
      {u"TCoreRTTIFunctions", u"Core_RTTI", fsModuleClass<TCoreRTTIFunctions>()},
      {u"TStoreABSRTTIFunctions", u"StoreZEV_RTTI", fsModuleClass<TStoreABSRTTIFunctions>()},
      {u"TImageEnRTTIFunctions", u"ImageEn_RTTI", fsModuleClass<TImageEnRTTIFunctions>()},
      {u"TNETRTTIFunctions", u"NET_RTTI", fsModuleClass<TNETRTTIFunctions>()},
  };
  return m;
}

}  // namespace

void InitScriptLibraries() {
  // Callers on other threads wait here until the first one is done. If the body throws, the flag
  // stays unset, and the next call runs the whole body again from the engine's initialisation.
  static std::once_flag once;
  std::call_once(once, [] {
    fsInitEngine();
    InitUILibrary();
    InitDataLibrary();
    InitPackLibrary();
    // The check stands ahead of the class registration and the appends, so when it raises, this
    // call has added no module to the list.
    if (HasGlobalUnit())
      throw EInvalidOperation(u"The script libraries start after the global script was made without them");
    // The registrations are handed over as a callback that captures nothing, so it stays valid
    // whenever it is run.
    RegisterLater([] {
      RegisterClasses({TfsClassesRTTI::StaticClass(), TfsGraphicsRTTI::StaticClass(), TfsFormsRTTI::StaticClass(),
                       TfsExtCtrlsRTTI::StaticClass(), TfsDialogsRTTI::StaticClass(), TfsIniRTTI::StaticClass(),
                       TfsMenusRTTI::StaticClass(), TfsDBRTTI::StaticClass()});
      // The pack components that stored forms may hold.
      RegisterEControlClasses();
      RegisterZipTVClasses();
      RegisterImageEnClasses();
      RegisterReportClasses();
      RegisterPivotGridClasses();
    });
    for (const TfsLibraryModule& m : OwnModules()) fsAddModuleClass(m.Class);
  });
}

std::vector<TfsLibraryModule> fsLibraryModules() {
  std::vector<TfsLibraryModule> r;
  std::vector<TfsRTTIModuleClass>* list = RTTIModuleClassList();
  // Without a list the result is empty, not an error.
  if (!list) return r;
  const TfsRTTIModuleClass sys = fsModuleClass<TfsSysFunctions>();
  for (TfsRTTIModuleClass c : *list) {
    // The number is the place in the whole list, known modules included: an unknown factory in
    // third place becomes "module 3".
    TfsLibraryModule m{u"module " + AsciiToUnicode(std::to_string(r.size() + 1)), UnicodeString(), c};
    if (c == sys) m = {u"TfsSysFunctions", u"fs_isysrtti", c};
    // Modules are recognised by comparing factories, which needs fsModuleClass to give an equal
    // value each time it is asked for the same class. A match replaces the provisional name and
    // unit.
    for (const TfsLibraryModule& own : OwnModules())
      if (own.Class == c) m = own;
    r.push_back(m);
  }
  return r;
}

}  // namespace qd4
