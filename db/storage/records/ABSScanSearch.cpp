/*
 * Keeps the list of conditions that restrict one table scan and lets filter expressions trade
 * comparisons for index bounds. Conditions are addressed by their position in Items, so each
 * deletion has to correct the chosen start and end numbers, and later steps must be given the
 * corrected ones. Nodes taken out of an expression for the scan are put back afterwards through
 * the parent lists stored in the chosen conditions. The array owns its conditions, while the
 * expressions they point to belong to others.
 */
#include "db/storage/records/ABSScanSearch.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/schema/ABSIndexDefs.h"

namespace qd4 {

TABSScanSearchCondition::TABSScanSearchCondition(bool ExternalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(ExternalKeyRecordBuffer) {}

TABSScanSearchCondition::~TABSScanSearchCondition() { ClearKeyRecordBuffer(); }

void TABSScanSearchCondition::ClearKeyRecordBuffer() {
  if (!FExternalKeyRecordBuffer) EngineMemoryManager().FreeAndNillMem(KeyRecordBuffer);
  // KeyRecordBufferSize keeps its old value, so the pointer is what tells whether a key is
  // present.
  KeyRecordBuffer = nullptr;
}

void TABSScanSearchCondition::Assign(const TABSScanSearchCondition& Source) {
  Condition = Source.Condition;
  ClearKeyRecordBuffer();
  // The flag may change only after the clearing above, which reads it to decide on freeing; the
  // other order would free a buffer that belongs to the creator.
  FExternalKeyRecordBuffer = false;
  if (Source.KeyRecordBuffer && Source.KeyRecordBufferSize > 0) {
    KeyRecordBuffer = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(Source.KeyRecordBufferSize));
    std::memcpy(KeyRecordBuffer, Source.KeyRecordBuffer, size_t(Source.KeyRecordBufferSize));
  }
  KeyRecordBufferSize = Source.KeyRecordBufferSize;
  KeyFieldCount = Source.KeyFieldCount;
  IndexID = Source.IndexID;
  Expression = Source.Expression;
  CreatedFromExpression = Source.CreatedFromExpression;
  PartialCompare = Source.PartialCompare;
  ParentExpressions = Source.ParentExpressions;
  ParentExpressionNodes = Source.ParentExpressionNodes;
}

TABSScanSearchConditionArray::~TABSScanSearchConditionArray() {
  for (auto* c : Items) delete c;
}

void TABSScanSearchConditionArray::AddExpression(TABSExpression* Expression) {
  auto* c = new TABSScanSearchCondition(false);
  c->Expression = Expression;
  Items.push_back(c);
}

void TABSScanSearchConditionArray::AddCondition(const TABSScanSearchCondition& ScanSearchCondition) {
  if (!ScanSearchCondition.Expression && ScanSearchCondition.IndexID == -1)
    throw EABSException(ABSErr::InvalidScanCondition, {ScanSearchCondition.IndexID, Count()});
  // Until Items takes the pointer, the unique_ptr frees the new condition should Assign throw, for
  // instance when the key copy cannot be allocated.
  auto c = std::make_unique<TABSScanSearchCondition>(false);
  c->Assign(ScanSearchCondition);
  Items.push_back(c.release());
}

void TABSScanSearchConditionArray::Delete(int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo >= Count()) throw EABSException(ABSErr::InvalidItemNumber, {ItemNo, Count()});
  if (!Items[size_t(ItemNo)]) throw EABSException(ABSErr::NilPointerDelete);
  delete Items[size_t(ItemNo)];
  Items.erase(Items.begin() + ItemNo);
}

void TABSScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(TABSIndexDefs& IndexDefs,
                                                                            int32_t SessionID) {
  // The count is fixed first because each call receives this array and may append bounds to it;
  // the loop then visits just the conditions that were there at the start.
  const int32_t initial = Count();
  for (int32_t i = 0; i < initial; ++i)
    if (Items[size_t(i)]->Expression)
      Items[size_t(i)]->Expression->CreateIndexScanConditions(IndexDefs, *this, SessionID);
  std::vector<TABSExpression*> exprs;
  for (auto* c : Items)
    if (c->Expression) exprs.push_back(c->Expression);
  if (exprs.empty()) return;
  for (int32_t i = 0; i < Count(); ++i) {
    TABSScanSearchCondition& c = *Items[size_t(i)];
    if (c.Expression) continue;
    auto* d = static_cast<TABSIndexDef*>(IndexDefs.GetDefByObjectId(c.IndexID));
    if (!d || d->ColumnCount() < 2) continue;
    bool extended = true;
    // Each success starts again from the first expression, since one that had nothing to offer
    // before may fit the condition now that it has changed. The loop ends when a full pass extends
    // nothing.
    while (extended) {
      extended = false;
      for (auto* e : exprs)
        if (e->ExtendMultiFieldIndexCondition(c, *d)) {
          extended = true;
          break;
        }
    }
  }
}

namespace {

// Numbers outside 0 to 255 match nothing, so -1 can stand for no bound, and InChosen(300, 300, -1)
// is false as well.
bool InChosen(int32_t i, int32_t a, int32_t b) {
  auto member = [](int32_t n) { return n >= 0 && n <= 255; };
  return (member(a) && i == a) || (member(b) && i == b);
}

}  // namespace

void TABSScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(int32_t& ScanConditionNo,
                                                                                int32_t& ScanEndConditionNo) {
  int32_t i = 0;
  while (i < Count() - 1) {
    if (InChosen(i, ScanConditionNo, ScanEndConditionNo) || !Items[size_t(i)]->CreatedFromExpression) {
      ++i;
      continue;
    }
    Delete(i);
    // Later items move down by one, and so do the chosen numbers. With four conditions, both
    // numbers 2 and items 0 and 1 derived but not chosen, two deletions take the numbers from 2 to
    // 1 to 0. A number of -1 stays as it is.
    if (ScanConditionNo > i) --ScanConditionNo;
    if (ScanEndConditionNo > i) --ScanEndConditionNo;
    i = 0;
  }
}

void TABSScanSearchConditionArray::ExtractChosenConditionsFromExpressions(int32_t ScanConditionNo,
                                                                          int32_t ScanEndConditionNo) {
  // The loop runs over a copy of the list, so it stays valid even if a call changes Items through
  // the array it is given.
  for (auto* c : std::vector<TABSScanSearchCondition*>(Items))
    if (c->Expression) c->Expression->RemoveExtractedNodes(*this, ScanConditionNo, ScanEndConditionNo);
}

void TABSScanSearchConditionArray::ReturnExtractedConditionsToExpressions(int32_t ScanConditionNo,
                                                                          int32_t ScanEndConditionNo) {
  // Going by position rather than by the two numbers visits a condition once even when it is both
  // start and end, so its nodes are not added twice.
  for (int32_t i = 0; i < Count(); ++i) {
    if (!InChosen(i, ScanConditionNo, ScanEndConditionNo)) continue;
    const TABSScanSearchCondition& c = *Items[size_t(i)];
    for (size_t j = 0; j < c.ParentExpressions.size() && j < c.ParentExpressionNodes.size(); ++j)
      c.ParentExpressions[j]->AddNode(c.ParentExpressionNodes[j]);
  }
}

}  // namespace qd4
