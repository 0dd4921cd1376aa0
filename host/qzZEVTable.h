// TqzZEVTable: a database table that tells the end of scrolling
// (OnEndScroll, once, WaitEndMasterInterval milliseconds after the last
// movement), as TqzClientDataSet does.
#pragma once

#include "db/components/ABSTable.h"
#include "host/qzClientDataSet.h"

namespace qd4 {

class TqzZEVTable : public TABSTable {
  QD4_DECLARE_CLASS(TqzZEVTable, TABSTable)

 public:
  explicit TqzZEVTable(TComponent* AOwner = nullptr);

  int32_t WaitEndMasterInterval() const { return FEndScroll.WaitEndMasterInterval; }
  void SetWaitEndMasterInterval(int32_t v) { FEndScroll.WaitEndMasterInterval = v; }
  const TNotifyEvent& OnEndScroll() const { return FEndScroll.OnEndScroll(); }
  void SetOnEndScroll(const TNotifyEvent& v) { FEndScroll.SetOnEndScroll(v); }
  TTimer* vScrollTimer() const { return FEndScroll.Timer(); }

 protected:
  void DoAfterScroll() override;
  void DataEvent(TDataEvent Event, intptr_t Info) override;

 private:
  TqzEndScroll FEndScroll{this};
};

}  // namespace qd4
