// TEControlRTTIFunctions: the syntax editor and designer classes for scripts.
//
// Registers the variant type IProperty, the kit's bases TBaseDesigner and
// TCustomInspectorList (so that the classes naming them find their
// ancestors' members), then the memo, its strings, gutter,
// exporters and printer, the designer with its object tree, component combo
// box and inspector list, and the syntax analyzer (EControl.h), with their
// members and the three events through their adapters.
#pragma once

#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "scriptlib/packs/EControl.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

class TSprig;

// Puts the kit's components into the class registry, for stored forms that hold them.
void RegisterEControlClasses();

class TEControlRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TEControlRTTIFunctions(TfsScript* AScript);
};

// OnTextChanged: Sender, Pos, Count, LineChange.
void fsTextChangedEvent(TfsCustomEvent& e, TObject* Sender, int32_t Pos, int32_t Count, int32_t LineChange);
using TfsTextChangedEvent = TfsEventAdapter<TTextChangedEvent, fsTextChangedEvent>;

// OnCreateSprigNode: Text and Accept come back from the procedure.
void fsCreateSprigNodeEvent(TfsCustomEvent& e, TObject* Sender, TSprig* Sprig, UnicodeString& Text, bool& Accept);
using TfsCreateSprigNodeEvent = TfsEventAdapter<TCreateSprigNodeEvent, fsCreateSprigNodeEvent>;

// OnAcceptProperty: no Sender; PropName and Accept come back from the procedure.
void fsAcceptPropertyEvent(TfsCustomEvent& e, const Variant& PropEdit, UnicodeString& PropName, bool& Accept);
using TfsAcceptPropertyEvent = TfsEventAdapter<TAcceptPropertyEvent, fsAcceptPropertyEvent>;

}  // namespace qd4
