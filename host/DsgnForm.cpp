#include "host/DsgnForm.h"

#include "platform/classes/Published.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TDesignForm, TdxRibbonForm) {
  r.AddProperty(Published(u"HideForm", &TDesignForm::HideForm, &TDesignForm::SetHideForm));
  r.AddProperty(Published(u"ModalForm", &TDesignForm::ModalForm, &TDesignForm::SetModalForm));
  r.AddProperty(Published(u"Kid_Form", &TDesignForm::Kid_Form, &TDesignForm::SetKid_Form));
  r.AddProperty(Published(u"FormImageIndex", &TDesignForm::FormImageIndex, &TDesignForm::SetFormImageIndex));
  r.AddProperty(Published(u"Params", &TDesignForm::Params, &TDesignForm::SetParams));
}

TDesignForm::TDesignForm(TComponent* AOwner) : TdxRibbonForm(AOwner) {
  SetCaption(u"DesignForm");
  SetPosition(poOwnerFormCenter);
}

TDesignForm::~TDesignForm() {
  delete scrEvents;
  scrEvents = nullptr;
  delete scrCode;
  scrCode = nullptr;
}

void TDesignForm::SetFormParams(Variant* Value) {
  FParams = Value;
  FParamsValue = Value ? *Value : Variant();
}

void TDesignForm::SetParams(const Variant& v) {
  if (FParams) *FParams = v;
}

QD4_IMPLEMENT_CLASS(TMainFrm, TDesignForm) {}

TMainFrm::TMainFrm(TComponent* AOwner) : TDesignForm(AOwner) {
  SetCaption(u"QD4");
  SetFormStyle(fsMDIForm);
  SetPosition(poScreenCenter);
}

}  // namespace qd4
