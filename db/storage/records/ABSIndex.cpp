/*
 * Base parts of an index: keeping its own copy of the definition, and finding a key's first entry
 * through FindRecord.
 */
#include "db/storage/records/ABSIndex.h"

namespace qd4 {

void TABSIndex::CreateIndex(TABSCursor*, TABSIndexDef& aIndexDef) {
  // Replacing the own definition would destroy the source before Assign reads it.
  if (FIndexDef.get() == &aIndexDef) return;
  FIndexDef = std::make_unique<TABSIndexDef>();
  FIndexDef->Assign(aIndexDef);
}

void TABSIndex::OpenIndex(const TABSIndexDef& aIndexDef) {
  auto d = std::make_unique<TABSIndexDef>();
  d->Assign(aIndexDef);
  FIndexDef = std::move(d);
}

bool TABSIndex::FindFirstOfKey(int32_t SessionID, const TABSScanSearchCondition& Key, TABSPageItemID& RecordID) {
  void* info = CreateSearchInfo();
  // Frees the search info even when FindRecord throws.
  struct TFree {
    TABSIndex* I;
    void* P;
    ~TFree() { I->FreeSearchInfo(P); }
  } free{this, info};
  return FindRecord(SessionID, true, true, &Key, nullptr, nullptr, RecordID, info);
}

}  // namespace qd4
