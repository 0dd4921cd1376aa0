// TImageEnRTTIFunctions: the imaging classes for scripts.
//
// Registers the set TIEMouseInteract (miZoom = 1 to miMovingScroll = 2048),
// then TIEBaseBitmap to TImageEnDBView of ImageEn.h with their methods and
// properties, and the view's OnViewChange through TfsViewChangeEvent.
#pragma once

#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "scriptlib/packs/ImageEn.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

// Puts the imaging components into the class registry, for stored forms that hold them.
void RegisterImageEnClasses();

class TImageEnRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TImageEnRTTIFunctions(TfsScript* AScript);
};

// OnViewChange: Sender, Change.
void fsViewChangeEvent(TfsCustomEvent& e, TObject* Sender, int32_t Change);
using TfsViewChangeEvent = TfsEventAdapter<TIEViewChangeEvent, fsViewChangeEvent>;

}  // namespace qd4
