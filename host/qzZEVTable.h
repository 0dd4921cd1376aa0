// TqzZEVTable: a database table that tells the end of scrolling
// (OnEndScroll, once, WaitEndMasterInterval milliseconds after the last
// movement), as TqzClientDataSet does.
#pragma once

#include "db/components/ABSTable.h"
#include "host/qzClientDataSet.h"

namespace qd4 {

class TqzZEVTable : public TqzEndScrolling<TABSTable> {
  QD4_DECLARE_CLASS(TqzZEVTable, TABSTable)

 public:
  explicit TqzZEVTable(TComponent* AOwner = nullptr);
};

}  // namespace qd4
