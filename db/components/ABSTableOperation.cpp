/*
 * Brackets a long table operation with a start, progress and an end, each going to its own event
 * if assigned and otherwise to the wait dialog where that is allowed. The end runs from End or,
 * failing that, from the destructor.
 */
#include "db/components/ABSTableOperation.h"

#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineUI.h"

namespace qd4 {

TABSTableOperation::TABSTableOperation(TABSTable& Table, TABSDataSet* Sender, const char16_t* Message,
                                       const TABSDataSetNotifyEvent& Before, const TABSProgressEvent& Progress,
                                       const TABSDataSetNotifyEvent& After)
    : FSender(Sender),
      FAfter(After),
      FOnProgress(Progress),
      FShowsWait(!Table.Temporary() && !(Table.Database() && Table.Database()->SilentMode())) {
  FProgress = TABSProgressEvent(
      [this](TObject* S, int PercentDone, bool& Continue) {
        if (FOnProgress) FOnProgress(S, PercentDone, Continue);
        else if (FShowsWait) Continue = EngineUI().WaitProgress(PercentDone);
      },
      this);
  if (Before) {
    // If this raises, the object was never constructed, so the after event is not called.
    Before(FSender);
  } else if (FShowsWait) {
    EngineUI().ShowWait(Message);
    EngineUI().WaitProgress(0);
  }
}

TABSTableOperation::~TABSTableOperation() {
  try {
    End();
  } catch (...) {
  }
}

void TABSTableOperation::End() {
  if (FEnded) return;
  // Set before the call, so that an after event that raises is not called again by the destructor.
  FEnded = true;
  if (FAfter) FAfter(FSender);
  else if (FShowsWait) EngineUI().CloseWait();
}

}  // namespace qd4
