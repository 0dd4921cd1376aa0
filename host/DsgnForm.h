// TDesignForm, the base of every script form, and TMainFrm, the main window:
// a form's id, image, parameters and its two scripts.  The tabs of the main
// window, its docking and the messages between forms are the main window's
// own part and come with it; here stands what the form runner needs.
#pragma once

#include <cstdint>

#include "platform/rtl/Variant.h"
#include "platform/ui/Forms.h"
#include "platform/uipack/cxMisc.h"

namespace qd4 {

class TfsScript;

class TDesignForm : public TdxRibbonForm {
  QD4_DECLARE_CLASS(TDesignForm, TdxRibbonForm)

 public:
  // Caption "DesignForm", centred on its owner form, FormImageIndex -1.
  explicit TDesignForm(TComponent* AOwner = nullptr);
  // The scripts go first, while the form is whole: their event bindings
  // unbind themselves from the form and its controls.
  ~TDesignForm() override;

  // Set: the events script does not show the form modally.
  bool HideForm() const { return FHideForm; }
  void SetHideForm(bool v) { FHideForm = v; }
  // Set: the events script shows the form modally; the runner frees it when
  // the modal loop ends.
  bool ModalForm() const { return FModalForm; }
  void SetModalForm(bool v) { FModalForm = v; }
  int32_t Kid_Form() const { return FKid_Form; }
  void SetKid_Form(int32_t v) { FKid_Form = v; }
  int32_t FormImageIndex() const { return FFormImageIndex; }
  void SetFormImageIndex(int32_t v) { FFormImageIndex = v; }

  // Remembers the caller's variable (it must outlive the call that opens the
  // form, which clears it with ClearParamsRef) and keeps a copy of its value.
  void SetFormParams(Variant* Value);
  void ClearParamsRef() { FParams = nullptr; }
  // The value passed in when the form was opened.
  const Variant& Params() const { return FParamsValue; }
  // Goes to the caller's variable while the opening call runs; afterwards it
  // changes nothing.  Params keeps the opening value either way.
  void SetParams(const Variant& v);

  // Owned by the form (as its components); nil until the runner makes them.
  TfsScript* scrCode = nullptr;
  TfsScript* scrEvents = nullptr;

 private:
  bool FHideForm = false;
  bool FModalForm = false;
  Variant* FParams = nullptr;
  Variant FParamsValue;
  int32_t FKid_Form = 0;
  int32_t FFormImageIndex = -1;
};

// The main window of an MDI application: caption "QD4", centred on the screen.
class TMainFrm : public TDesignForm {
  QD4_DECLARE_CLASS(TMainFrm, TDesignForm)

 public:
  explicit TMainFrm(TComponent* AOwner = nullptr);
};

}  // namespace qd4
