// TABSTableOperation: the before, progress and after events of one long
// table operation (import, export, restructure, batch move) and, where the
// table's events are not assigned, the engine's wait dialog in their place.
#pragma once

#include "db/components/ABSTable.h"

namespace qd4 {

class TABSTableOperation {
 public:
  // Calls Before with Sender; without one, unless the table's database is
  // silent or the table temporary, shows the wait dialog with Message at 0.
  // The events must outlive the operation.
  TABSTableOperation(TABSTable& Table, TABSDataSet* Sender, const char16_t* Message,
                     const TABSDataSetNotifyEvent& Before, const TABSProgressEvent& Progress,
                     const TABSDataSetNotifyEvent& After);
  // Ends the operation if End was not called; never raises.
  ~TABSTableOperation();
  TABSTableOperation(const TABSTableOperation&) = delete;
  TABSTableOperation& operator=(const TABSTableOperation&) = delete;

  // The table's progress event, else the dialog's bar: Continue becomes
  // false once its Abort was pressed.
  const TABSProgressEvent& Progress() const { return FProgress; }
  // Calls After with Sender, else closes the dialog; once.
  void End();

 private:
  TABSDataSet* FSender;
  const TABSDataSetNotifyEvent& FAfter;
  const TABSProgressEvent& FOnProgress;
  TABSProgressEvent FProgress;
  bool FShowsWait;  // taken at the start: the table may close on the way
  bool FEnded = false;
};

}  // namespace qd4
