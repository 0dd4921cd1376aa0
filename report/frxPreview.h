// The preview window of a prepared report: one page at a time as its text
// objects in reading order (top to bottom, then left to right), with the
// page number and buttons to the first, previous, next and last page.  It is
// a form of the user-interface model, so the headless backend shows and
// drives it like any other (form "frxPreviewForm", controls "PageText",
// "lblPage", "btnFirst", "btnPrior", "btnNext", "btnLast", "btnClose").
#pragma once

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {

class TfrxCustomEngine;

class TfrxPreviewForm : public TForm {
  QD4_DECLARE_CLASS(TfrxPreviewForm, TForm)

 public:
  explicit TfrxPreviewForm(TComponent* AOwner = nullptr);
  void SetEngine(const TfrxCustomEngine* Engine);
  // From 0; clamped to the pages there are.
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t v);
  TMemo* PageText() const { return FText; }
  TLabel* PageLabel() const { return FLabel; }

 private:
  void Move(TObject* Sender);
  const TfrxCustomEngine* FEngine = nullptr;
  int32_t FPageNo = 0;
  TMemo* FText;
  TLabel* FLabel;
  TButton *FFirst, *FPrior, *FNext, *FLast;
};

}  // namespace qd4
