// TfsGraphicsRTTIFunctions: the graphics library for scripts.
//
// Registers the 52 colour names as Integer constants first (AddColorConst,
// in the order of the colour-name table), then the enumerations of fonts,
// pens and brushes, and TFont, TPen, TBrush, TCanvas, TGraphic, TPicture,
// TMetafile, TMetafileCanvas and TBitmap over platform/ui.  The settings of
// fonts, pens and brushes (Color, Name, Size, Style, Width, ...) are published
// properties and come through the class records.
#pragma once

#include "platform/classes/Component.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsGraphicsRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsGraphicsRTTIFunctions(TfsScript* AScript);
  // Registers the colour Name as an Integer constant with its value; a name
  // the colour table does not know is ignored.
  void AddColorConst(const UnicodeString& Name);
};

// The library's marker component; it does nothing at run time.
class TfsGraphicsRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsGraphicsRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace qd4
