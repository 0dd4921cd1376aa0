/*
 * Shows a prepared report as plain text, one page at a time. The constructor builds the controls,
 * SetEngine attaches the pages, and the buttons go through Move to SetPageNo, which alone changes
 * the page number and refills the memo and label. The engine is borrowed, so it must live as long
 * as the form uses it.
 */
#include "report/frxPreview.h"

#include <algorithm>

#include "platform/rtl/NumConvert.h"
#include "report/frxClass.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfrxPreviewForm, TForm) {}

TfrxPreviewForm::TfrxPreviewForm(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frxPreviewForm");
  SetCaption(u"Preview");
  SetBounds(0, 0, 640, 480);
  // The four buttons share one handler, and Move tells them apart by Sender. The form owns its
  // controls, so nothing here deletes them.
  auto button = [&](const char16_t* name, const char16_t* caption, int32_t left) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetCaption(caption);
    b->SetParent(this);
    b->SetBounds(left, 4, 75, 25);
    b->OnClick = TNotifyEvent(this, &TfrxPreviewForm::Move);
    return b;
  };
  FFirst = button(u"btnFirst", u"First", 4);
  FPrior = button(u"btnPrior", u"Prior", 83);
  FNext = button(u"btnNext", u"Next", 162);
  FLast = button(u"btnLast", u"Last", 241);
  auto* close = new TButton(this);
  close->SetName(u"btnClose");
  close->SetCaption(u"Close");
  close->SetParent(this);
  close->SetBounds(320, 4, 75, 25);
  // A modal result on the button makes a click end ShowModal.
  close->SetModalResult(mrOk);
  close->SetCancel(true);
  FLabel = new TLabel(this);
  FLabel->SetName(u"lblPage");
  FLabel->SetParent(this);
  FLabel->SetBounds(404, 8, 120, 17);
  FText = new TMemo(this);
  FText->SetName(u"PageText");
  FText->SetParent(this);
  FText->SetReadOnly(true);
  FText->SetBounds(4, 33, 616, 400);
}

void TfrxPreviewForm::SetEngine(const TfrxCustomEngine* Engine) {
  FEngine = Engine;
  SetPageNo(0);
}

void TfrxPreviewForm::SetPageNo(int32_t v) {
  const int32_t total = FEngine ? FEngine->TotalPages() : 0;
  // The inner max keeps the upper bound at 0 when there are no pages, since clamp requires bounds
  // in order.
  FPageNo = std::clamp(v, 0, std::max(total - 1, 0));
  FText->Lines()->Clear();
  FLabel->SetCaption(u"Page " + IntToStr(total ? FPageNo + 1 : 0) + u" of " + IntToStr(total));
  if (!total) return;
  // A copy, because sorting must not reorder the engine's own objects.
  std::vector<TfrxPreparedObject> objects = FEngine->Page(FPageNo).Objects;
  std::stable_sort(objects.begin(), objects.end(),
                   [](const auto& a, const auto& b) { return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left; });
  // Objects on one top edge share a line, separated by tabs.
  UnicodeString line;
  double top = objects.empty() ? 0 : objects.front().Top;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].Top != top) {
      FText->Lines()->Add(line);
      line.clear();
      top = objects[i].Top;
    } else if (i > 0) {
      line += u'\t';
    }
    line += objects[i].Text;
  }
  // The loop adds a line only when the next one starts, so the last is added here.
  if (!objects.empty()) FText->Lines()->Add(line);
}

void TfrxPreviewForm::Move(TObject* Sender) {
  // May be -1 for an engine without pages; SetPageNo clamps it, as it does for Prior on the first
  // page.
  const int32_t last = FEngine ? FEngine->TotalPages() - 1 : 0;
  if (Sender == FFirst) SetPageNo(0);
  else if (Sender == FPrior) SetPageNo(FPageNo - 1);
  else if (Sender == FNext) SetPageNo(FPageNo + 1);
  else if (Sender == FLast) SetPageNo(last);
}

}  // namespace qd4
