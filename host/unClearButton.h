// TAdvClearButton: a small glyph button that sits at the right edge of an
// editor and clears it (its value or text, as the editor's kind asks).
#pragma once

#include <cstdint>

#include "platform/uipack/cxDataClasses.h"

namespace qd4 {

class TCustomImageList;

class TAdvClearButton : public TcxButton {
  QD4_DECLARE_CLASS(TAdvClearButton, TcxButton)

 public:
  static constexpr int32_t ClearImageIndex = 229;

  // 21 by 21, hint "Очистить параметр" shown, hand-point cursor, flat, not
  // focusable; the image 229 of dmZor's image list when dmZor exists.
  explicit TAdvClearButton(TComponent* AOwner = nullptr);

  TControl* ClearControl() const { return FControl; }
  // Binds the editor (freeing it unbinds) and puts the button at its right
  // edge with the editor's top and height.
  void SetClearControl(TControl* Value);

  // OnClick when assigned, instead of clearing; otherwise the editor by its
  // kind: a text editor's text and a most-recently-used editor's text
  // emptied, a lookup combo box's and a date editor's value Null, a button
  // editor's text emptied and its Tag 0; any other control is left alone.
  void Click() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TCustomImageList* Images = nullptr;
  int32_t ImageIndex = -1;
  bool GlyphOnly = true;
  bool Flat = true;

 private:
  TControl* FControl = nullptr;
};

// Puts TAdvClearButton on the designer's palette page "ZorScript".
void RegisterClearButton();

}  // namespace qd4
