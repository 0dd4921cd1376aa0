#include "db/sql/ABSSQLPushDown.h"

#include <algorithm>
#include <memory>

#include "db/core/ABSException.h"
#include "db/sql/ABSAOGroupBy.h"
#include "db/sql/ABSAOJoin.h"
#include "db/sql/ABSAOTable.h"
#include "db/sql/ABSAOUnion.h"
#include "db/sql/ABSExprNodes.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSSQLSubquery.h"
#include "db/storage/cursors/ABSCursor.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

bool IsAndNode(const TABSExprNode* n) {
  return n && n->Operator == doAND && dynamic_cast<const TABSExprNodeBoolean*>(n);
}

bool IsPlainField(const TABSExprNode* n) { return n && typeid(*n) == typeid(TABSExprNodeField); }

// How many columns of AO the field names, one column counted once however
// many links show it.  Asked by the block that reads AO: a derived table
// hides its tables.
int32_t Matches(TABSAO* AO, const TABSExprNodeField& F) {
  if (!AO || AO->HidesTable(F.TableName())) return 0;
  std::vector<int32_t> found;
  AO->FieldExists(F.FieldName(), F.TableName(), false, &found, false, false);
  if (found.size() > 1 && AO->RefersToOneColumn(found)) return 1;
  return int32_t(found.size());
}

// Matches of the outer query's operator, whose children are asked to keep
// the column: the subquery runs at the operator's rows, when the children
// may have made their results and kept only the columns asked of them.
int32_t OuterMatches(TABSAO* AO, const TABSExprNodeField& F) {
  if (!AO) return 0;
  std::vector<int32_t> found;
  AO->FieldExists(F.FieldName(), F.TableName(), true, &found, true, false);
  if (found.size() > 1 && AO->RefersToOneColumn(found)) return 1;
  return int32_t(found.size());
}

// The outer cursor of a correlated subquery is known by its table's name,
// not by the alias the outer query gave it, so the qualifier is not
// compared (a field bound to it is found by name alone, too).
bool CursorHasField(TABSCursor* C, const TABSExprNodeField& F) {
  if (!C || !C->FFieldDefs) return false;
  if (C->FFieldDefs->GetDefNumberByName(F.FieldName()) >= 0) return true;
  return C->FVisibleFieldDefs && C->FVisibleFieldDefs->GetFieldDefByName(F.FieldName());
}

}  // namespace

bool CanBeAssigned(TABSExprNode* Node, TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                   bool ForHavingClause) {
  if (!Node) return true;
  if (dynamic_cast<TABSExprNodeConst*>(Node)) return true;
  if (auto* f = dynamic_cast<TABSExprNodeField*>(Node))
    return Matches(AO, *f) > 0 ||
           (!f->BindsInner() && (OuterMatches(ParentQueryAO, *f) > 0 || CursorHasField(ParentCursor, *f)));
  if (dynamic_cast<TABSExprNodeAggregated*>(Node)) return AO && AO->IsAOGroupBy();
  if (auto* q = dynamic_cast<TABSExprNodeSubquery*>(Node))
    if (!q->CanBeAssignedTo(AO, ParentQueryAO, ParentCursor)) return false;
  return std::all_of(Node->Children.begin(), Node->Children.end(), [&](TABSExprNode* c) {
    return CanBeAssigned(c, AO, ParentQueryAO, ParentCursor, ForHavingClause);
  });
}

void ApplyFilterParts(TABSSQLExpression& Condition, TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                      bool AllowRecurse, bool ForHavingClause, const std::vector<TABSAO*>* Boundaries) {
  // A TOP's window is of the rows below it: a condition over its rows
  // stays above it.  An aggregate without groups gives its row over no
  // input rows too: a condition over that row (a constant, an outer
  // column) tests the row, not the rows below.
  if (dynamic_cast<TABSAOSQLTopRowCount*>(AO)) return;
  if (AO && AO->IsAOGroupBy() && static_cast<TABSAOGroupBy*>(AO)->GroupByFields().empty()) AllowRecurse = false;
  // A derived table's tree is its own block's, built and given its own
  // conditions already: the outer block's stay at its root, as they do
  // where it is one source of several.
  if (Boundaries && std::find(Boundaries->begin(), Boundaries->end(), AO) != Boundaries->end()) AllowRecurse = false;
  if (!AO || !Condition.RootNode()) return;
  auto* join = dynamic_cast<TABSAOJoin*>(AO);
  const bool setOperation = dynamic_cast<TABSAOUnion*>(AO) != nullptr;
  // Below a derived table's own names the same name can mean another column.
  const bool derived = dynamic_cast<TABSAODerivedTable*>(AO) != nullptr;
  if (AllowRecurse && !(join && join->OuterJoin()) && !setOperation && !derived) {
    for (TABSAO* child : {AO->LeftAO(), AO->RightAO()}) {
      if (!child) continue;
      const bool boundary = Boundaries && std::find(Boundaries->begin(), Boundaries->end(), child) != Boundaries->end();
      ApplyFilterParts(Condition, child, ParentQueryAO, ParentCursor, !boundary, ForHavingClause, Boundaries);
    }
  }
  TABSExprNode* root = Condition.RootNode();
  if (!root) return;
  std::unique_ptr<TABSExprNode> taken;
  if (IsAndNode(root)) {
    std::vector<TABSExprNode*> keep, take;
    for (TABSExprNode* c : root->Children)
      (CanBeAssigned(c, AO, ParentQueryAO, ParentCursor, ForHavingClause) ? take : keep).push_back(c);
    if (take.empty()) return;
    root->Children = keep;
    if (take.size() == 1) {
      taken.reset(take[0]);
    } else {
      taken = std::make_unique<TABSExprNodeBoolean>(doAND, true, false);
      taken->Children = take;
    }
    if (root->Children.empty()) Condition.SetRootNode(nullptr);
  } else if (CanBeAssigned(root, AO, ParentQueryAO, ParentCursor, ForHavingClause)) {
    taken.reset(Condition.ReleaseRootNode());
  }
  if (!taken) return;
  TABSExprNodeSubquery::KeepOuterColumns(taken.get(), AO, ParentQueryAO, ParentCursor);
  AO->SetFilter(std::make_unique<TABSSQLExpression>(taken.release()));
}

bool IsJoinCondition(TABSExprNode* Node, TABSAO* AO1, TABSAO* AO2) {
  auto* c = dynamic_cast<TABSExprNodeComparison*>(Node);
  if (!c || c->Operator != doEQ || c->FQuantifier != qUNDEFINED || c->Children.size() != 2) return false;
  if (!IsPlainField(c->Children[0]) || !IsPlainField(c->Children[1])) return false;
  const auto& a = *static_cast<TABSExprNodeField*>(c->Children[0]);
  const auto& b = *static_cast<TABSExprNodeField*>(c->Children[1]);
  const int32_t a1 = Matches(AO1, a), a2 = Matches(AO2, a), b1 = Matches(AO1, b), b2 = Matches(AO2, b);
  if (a1 + a2 > 1) throw EABSException(ABSErr::AmbiguousFieldReferenceToAOGroupBy, {a.FieldName()});
  if (b1 + b2 > 1) throw EABSException(ABSErr::AmbiguousFieldReferenceToIsJoinCondition, {b.FieldName()});
  return a1 + a2 == 1 && b1 + b2 == 1 && ((a1 && b2) || (a2 && b1));
}

int32_t ExtractJoinConditions(TABSSQLExpression& Condition, TABSAO* AO1, TABSAO* AO2, TABSFields& FieldList1,
                              TABSFields& FieldList2) {
  TABSExprNode* root = Condition.RootNode();
  if (!root) return 0;
  auto take = [&](TABSExprNode* n) {
    const auto& a = *static_cast<TABSExprNodeField*>(n->Children[0]);
    const auto& b = *static_cast<TABSExprNodeField*>(n->Children[1]);
    FieldList1.Append(a.TableName(), a.FieldName());
    FieldList2.Append(b.TableName(), b.FieldName());
  };
  if (IsAndNode(root)) {
    int32_t count = 0;
    std::vector<TABSExprNode*> keep;
    for (TABSExprNode* c : root->Children) {
      if (IsJoinCondition(c, AO1, AO2)) {
        take(c);
        delete c;
        ++count;
      } else {
        keep.push_back(c);
      }
    }
    root->Children = keep;
    if (root->Children.empty()) Condition.SetRootNode(nullptr);
    return count;
  }
  if (!IsJoinCondition(root, AO1, AO2)) return 0;
  take(root);
  Condition.SetRootNode(nullptr);
  return 1;
}

namespace {

// The replacement of an unqualified field named by an alias; nil when Node
// is no such field.
TABSExprNode* AliasReplacement(const TABSExprNode* Node, const TABSSelectList& SelectList) {
  if (!IsPlainField(Node)) return nullptr;
  const auto& f = *static_cast<const TABSExprNodeField*>(Node);
  if (!f.TableName().empty()) return nullptr;
  for (const TABSSelectListItem& i : SelectList) {
    if (i.AllFields || i.Pseudonym.empty() || !AnsiSameText(i.Pseudonym, f.FieldName())) continue;
    if (i.ValueExpr && i.ValueExpr->RootNode()) return i.ValueExpr->RootNode()->Clone();
    if (!i.IsExpression && !AnsiSameText(i.FieldName, f.FieldName()))
      return new TABSExprNodeField(nullptr, i.FieldName, i.TableName);
    return nullptr;
  }
  return nullptr;
}

void ReplaceIn(TABSExprNode& Node, const TABSSelectList& SelectList) {
  for (TABSExprNode*& c : Node.Children) {
    if (TABSExprNode* r = AliasReplacement(c, SelectList)) {
      delete c;
      c = r;
    } else {
      ReplaceIn(*c, SelectList);
    }
  }
}

}  // namespace

void ReplacePseudonyms(TABSSQLExpression& Condition, const TABSSelectList& SelectList) {
  TABSExprNode* root = Condition.RootNode();
  if (!root) return;
  if (TABSExprNode* r = AliasReplacement(root, SelectList)) Condition.SetRootNode(r);
  else ReplaceIn(*root, SelectList);
}

}  // namespace qd4
