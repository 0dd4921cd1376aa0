// TqzClientDataSet: a client dataset that tells the end of scrolling
// (OnEndScroll, once, WaitEndMasterInterval milliseconds after the last
// movement) and passes commands to a handler; and TqzEndScrolling, the
// end-of-scroll timer with its accessors and published members, which the
// host's database table shares.
#pragma once

#include <cstdint>

#include "platform/classes/Event.h"
#include "platform/classes/Published.h"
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

// A dataset class TBase with the end-of-scroll timer: scrolls and changes of
// the data or layout restart it.  The descendant names TBase as its parent
// and adds the published members with AddEndScrollMembers.
template <class TBase>
class TqzEndScrolling : public TBase {
 public:
  using TBase::TBase;

  int32_t WaitEndMasterInterval() const { return FEndScroll.WaitEndMasterInterval; }
  void SetWaitEndMasterInterval(int32_t v) { FEndScroll.WaitEndMasterInterval = v; }
  const TNotifyEvent& OnEndScroll() const { return FEndScroll.OnEndScroll(); }
  void SetOnEndScroll(const TNotifyEvent& v) { FEndScroll.SetOnEndScroll(v); }
  TTimer* vScrollTimer() const { return FEndScroll.Timer(); }

 protected:
  void DoAfterScroll() override {
    TBase::DoAfterScroll();
    FEndScroll.Moved();
  }
  void DataEvent(TDataEvent Event, intptr_t Info) override {
    TBase::DataEvent(Event, Info);
    if (Event == deDataSetChange || Event == deLayoutChange) FEndScroll.Moved();
  }

 private:
  TqzEndScroll FEndScroll{this};
};

// The published WaitEndMasterInterval and OnEndScroll of T (a TqzEndScrolling).
template <class T>
void AddEndScrollMembers(TClassRecord& r) {
  r.AddProperty(Published(u"WaitEndMasterInterval", &T::WaitEndMasterInterval, &T::SetWaitEndMasterInterval));
  TEventInfo e;
  e.Name = u"OnEndScroll";
  e.TypeName = u"TNotifyEvent";
  e.Set = [](TObject* o, const std::any& h) {
    T& self = detail::SelfAs<T>(o);
    if (!h.has_value()) self.SetOnEndScroll(TNotifyEvent());
    else if (const auto* ev = std::any_cast<TNotifyEvent>(&h)) self.SetOnEndScroll(*ev);
    else throw EInvalidCast(u"Invalid event handler type for TNotifyEvent");
  };
  e.Data = [](TObject* o) { return detail::SelfAs<T>(o).OnEndScroll().Data(); };
  r.AddEvent(std::move(e));
}

using TOnExecCommandEvent = TEvent<void(const UnicodeString& ACommand)>;

class TqzClientDataSet : public TqzEndScrolling<TClientDataSet> {
  QD4_DECLARE_CLASS(TqzClientDataSet, TClientDataSet)

 public:
  explicit TqzClientDataSet(TComponent* AOwner = nullptr);

  // OnExecCommand with the text, when assigned.
  void ExecCommand(const UnicodeString& ACommand) { FOnExecCommand(ACommand); }
  TOnExecCommandEvent FOnExecCommand;
};

}  // namespace qd4
