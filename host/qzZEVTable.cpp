/*
 * Implements the table's class entry, including the end-of-scroll members, and a constructor that
 * passes AOwner on.
 */
#include "host/qzZEVTable.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TqzZEVTable, TABSTable) { AddEndScrollMembers<TqzZEVTable>(r); }

TqzZEVTable::TqzZEVTable(TComponent* AOwner) : TqzEndScrolling(AOwner) {}

}  // namespace qd4
