/*
 * Stores a private copy of an index definition, built so that an index may be handed its own
 * current one.
 */
#include "db/storage/ABSIndex.h"

namespace qd4 {

void TABSIndex::CreateIndex(TABSCursor*, TABSIndexDef& aIndexDef) {
  if (FIndexDef.get() == &aIndexDef) return;
  FIndexDef = std::make_unique<TABSIndexDef>();
  FIndexDef->Assign(aIndexDef);
}

void TABSIndex::OpenIndex(const TABSIndexDef& aIndexDef) {
  auto d = std::make_unique<TABSIndexDef>();
  d->Assign(aIndexDef);
  FIndexDef = std::move(d);
}

}  // namespace qd4
