// TqzClientDataSet: a client dataset that tells the end of scrolling
// (OnEndScroll, once, WaitEndMasterInterval milliseconds after the last
// movement) and passes commands to a handler; and TqzEndScroll, the timer
// behind OnEndScroll that the host's database table shares.
#pragma once

#include <cstdint>

#include "platform/classes/Event.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TTimer;
class TDataSet;

// The end-of-scroll timer of one dataset (owned by it, made on demand).
class TqzEndScroll {
 public:
  explicit TqzEndScroll(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  int32_t WaitEndMasterInterval = 300;
  const TNotifyEvent& OnEndScroll() const { return FOnEndScroll; }
  // A handler makes the timer (disabled, at the current interval); none
  // frees it.  A later interval does not change a timer that exists.
  void SetOnEndScroll(const TNotifyEvent& Value);
  // A scroll, a change of the data or of the layout: the timer restarts,
  // unless there is none or the dataset's controls are disabled.
  void Moved();
  TTimer* Timer() const { return FTimer; }

 private:
  void Fire(TObject* Sender);
  TDataSet* FDataSet;
  TTimer* FTimer = nullptr;
  TNotifyEvent FOnEndScroll;
};

using TOnExecCommandEvent = TEvent<void(const UnicodeString& ACommand)>;

class TqzClientDataSet : public TClientDataSet {
  QD4_DECLARE_CLASS(TqzClientDataSet, TClientDataSet)

 public:
  explicit TqzClientDataSet(TComponent* AOwner = nullptr);

  int32_t WaitEndMasterInterval() const { return FEndScroll.WaitEndMasterInterval; }
  void SetWaitEndMasterInterval(int32_t v) { FEndScroll.WaitEndMasterInterval = v; }
  const TNotifyEvent& OnEndScroll() const { return FEndScroll.OnEndScroll(); }
  void SetOnEndScroll(const TNotifyEvent& v) { FEndScroll.SetOnEndScroll(v); }
  TTimer* vScrollTimer() const { return FEndScroll.Timer(); }

  // OnExecCommand with the text, when assigned.
  void ExecCommand(const UnicodeString& ACommand) { FOnExecCommand(ACommand); }
  TOnExecCommandEvent FOnExecCommand;

 protected:
  void DoAfterScroll() override;
  void DataEvent(TDataEvent Event, intptr_t Info) override;

 private:
  TqzEndScroll FEndScroll{this};
};

}  // namespace qd4
