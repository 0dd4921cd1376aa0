#include "db/sql/ABSSQLSubquery.h"

#include <algorithm>

#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/sql/ABSAOJoin.h"
#include "db/sql/ABSCursorBufferScope.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSRelationalAlgebra.h"
#include "db/sql/ABSSQLSelect.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/records/ABSScanSearch.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// The lexer's command and token, put back on every path.
struct TLexerPlace {
  TABSLexer& L;
  int32_t Command;
  int32_t Token;
  explicit TLexerPlace(TABSLexer& Lexer)
      : L(Lexer), Command(Lexer.CurrentCommandNo), Token(Lexer.GetCurrentTokenNo()) {}
  ~TLexerPlace() {
    L.CurrentCommandNo = Command;
    if (Command >= 0 && Command < L.NumCommands()) L.SetCurrentTokenNo(Token);
  }
  TLexerPlace(const TLexerPlace&) = delete;
  TLexerPlace& operator=(const TLexerPlace&) = delete;
};

// A tree of the subquery built to plan the query around it, counted on the
// lexer while in scope (kMaxPlanTrees).
struct TPlanTree {
  TABSLexer& L;
  TPlanTree(TABSLexer& Lexer, int32_t CommandNo, int32_t TokenNo) : L(Lexer) {
    if (L.PlanDepth == 0) L.PlanTrees = 0;
    if (++L.PlanTrees > kMaxPlanTrees) {
      TToken at;
      if (CommandNo >= 0 && CommandNo < L.NumCommands() &&
          size_t(TokenNo) < L.Commands[size_t(CommandNo)].Tokens.size())
        at = L.Commands[size_t(CommandNo)].Tokens[size_t(TokenNo)];
      throw EABSException(ABSErr::StatementIsTooComplexToPlan, {at.LineNum, at.ColumnNum});
    }
    ++L.PlanDepth;
  }
  ~TPlanTree() { --L.PlanDepth; }
  TPlanTree(const TPlanTree&) = delete;
  TPlanTree& operator=(const TPlanTree&) = delete;
};

// A key for the names Outer offers a subquery planned under it: the places
// of its tables in the statement, for a leaf of a named table or a join of
// such; false (no key) for any other operator.
bool PlanScopeKey(TABSAO* Outer, UnicodeString& Key) {
  if (Outer->IsAOTable()) {
    if (Outer->SourceTokenNo() < 0) return false;
    Key += u'L' + IntToStr(Outer->SourceTokenNo()) + (Outer->AnswersToTableName() ? u'a' : u'n');
    return true;
  }
  if (!dynamic_cast<TABSAOJoin*>(Outer) || !Outer->LeftAO() || !Outer->RightAO()) return false;
  Key += u"J(";
  if (!PlanScopeKey(Outer->LeftAO(), Key)) return false;
  Key += ',';
  if (!PlanScopeKey(Outer->RightAO(), Key)) return false;
  Key += ')';
  return true;
}

// The names an outer cursor offers: its table's and its columns'.
void CursorKey(const TABSCursor& C, UnicodeString& Key) {
  Key += u'C' + C.FTableName;
  if (C.FFieldDefs)
    for (int32_t i = 0; i < C.FFieldDefs->Count(); ++i) Key += u'|' + (*C.FFieldDefs)[i]->Name();
  if (C.FVisibleFieldDefs)
    for (int32_t i = 0; i < C.FVisibleFieldDefs->Count(); ++i) Key += u'/' + (*C.FVisibleFieldDefs)[i]->Name();
}

void SetTruth(TABSVariant& v, int t) {
  if (v.DataType() != bftLogical) v.Clear(bftLogical);
  if (t < 0) v.SetNull();
  else v.SetAsBoolean(t == 1);
}

// -1 when either side is NULL.
int CompareTruth(TABSDataOperator Op, const TABSVariant& a, const TABSVariant& b, bool ci) {
  if (a.IsNull() || b.IsNull()) return -1;
  const TABSCompareResult r = a.Compare(b, false, ci, false);
  switch (Op) {
    case doEQ: return r == cmprEqual;
    case doNE: return r != cmprEqual;
    case doGT: return r == cmprGreater;
    case doLT: return r == cmprLower;
    case doGE: return r != cmprLower;
    case doLE: return r != cmprGreater;
    default: throw EABSException(ABSErr::UnknownOperatorGetDataValue, {GetOperatorName(Op)});
  }
}

// The rows of a run: the result table, or the root operator that streams them.
struct TRunRows {
  TABSSQLTable* T = nullptr;
  TABSAO* AO = nullptr;
  int32_t Columns() const { return AO ? AO->VisibleFieldCount() : T->VisibleFieldCount(); }
  void Describe(TABSAdvancedFieldType& Type, int32_t& Size) const {
    if (AO) {
      const TABSFieldLink& l = AO->FieldLink(AO->GetFieldNoByVisibleNumber(0));
      Type = l.FieldType;
      Size = l.FieldSize;
      return;
    }
    const TABSSQLFieldDef d = T->VisibleFieldDef(0);
    Type = d.Type;
    Size = d.Size;
  }
  void First() { AO ? AO->First() : T->First(); }
  void Next() { AO ? AO->Next() : T->Next(); }
  bool Eof() { return AO ? AO->GetEof() : T->Eof(); }
  void Value(TABSVariant& V, int32_t Column) {
    if (AO) AO->GetFieldValue(V, AO->GetFieldNoByVisibleNumber(Column), true, false);
    else T->GetFieldValue(V, Column, false);
  }
};

}  // namespace

bool& SQLSubqueriesStream() {
  static bool on = true;
  return on;
}

TSQLInSearch& SQLInSearchesIndex() {
  static TSQLInSearch s;
  return s;
}

bool TABSExprNodeSubquery::CreateIndexKeySet(TABSIndexDefs& IndexDefs, int32_t SessionID, TABSExpression* Expression,
                                             TABSScanKeySet& KeySet) {
  if (!SQLInSearchesIndex().On || Kind != skIn || Negated || Children.size() != 1) return false;
  auto* f = dynamic_cast<TABSExprNodeField*>(Children[0]);
  if (!f || f->GetFromParent() || !f->Cursor() || !IsIntegerFieldType(f->BaseFieldType())) return false;
  TABSIndexDef* index = nullptr;
  for (int32_t i = 0; i < IndexDefs.Count() && !index; ++i) {
    TABSIndexDef* d = IndexDefs.GetIndexDef(i);
    if (d->ColumnCount() > 0 && SameObjectName(f->FieldName(), d->GetIndexColumn(0)->FieldName) &&
        !(d->Temporary && d->SessionID != SessionID))
      index = d;
  }
  if (!index || Correlated()) return false;
  Run();
  if (!FIntKeys) return false;
  std::vector<int64_t> keys;
  keys.reserve(FIntValues.size());
  // Values the column cannot hold match no record.
  for (int64_t v : FIntValues)
    if ((keys.empty() || keys.back() != v) && IntegerFits(v, f->BaseFieldType())) keys.push_back(v);
  TABSCursor* cursor = f->Cursor();
  TABSScanSearchCondition& b = KeySet.Bound;
  b.Condition = scEqual;
  b.KeyRecordBuffer = cursor->AllocateRecordBuffer();
  b.KeyRecordBufferSize = cursor->FRecordBufferSize;
  cursor->InternalInitKeyBuffer(b.KeyRecordBuffer);
  b.KeyFieldCount = 1;
  b.IndexID = index->ObjectID;
  b.CreatedFromExpression = true;
  b.ParentExpressions = {Expression};
  b.ParentExpressionNodes = {this};
  KeySet.Count = keys.size();
  KeySet.Integers = keys;
  KeySet.SetKey = [cursor, no = f->FieldNo(), keys = std::move(keys)](size_t I, uint8_t* Buffer) {
    TABSVariant v;
    v.SetAsInt64(keys[I]);
    cursor->SetFieldValue(v, no, true, Buffer);
  };
  ++SQLInSearchesIndex().Offered;
  return true;
}

TABSExprNodeSubquery::TABSExprNodeSubquery(TABSSubqueryKind aKind, TABSLexer& Lexer, const TABSSQLQueryInfo& Query,
                                           TABSExprNode* Left, bool aNegated, TABSDataOperator CompareOperator,
                                           TABSQuantifier Quantifier)
    : TABSExprNode(doUNDEFINED, true, false),
      Kind(aKind),
      Negated(aNegated),
      FCompareOperator(CompareOperator),
      FCompareQuantifier(Quantifier),
      LLexer(&Lexer),
      FQuery(Query),
      FCommandNo(Lexer.CurrentCommandNo),
      FTokenNo(Lexer.GetCurrentTokenNo()) {
  AddChild(Left);
  // Parsed here for its syntax errors and to step past it, once for the
  // script: a later parse of the query around it (each tree of that query
  // parses it anew) steps past the text checked before.
  std::shared_ptr<TABSSubqueryFacts>& facts = Lexer.SubqueryFacts(FCommandNo, FTokenNo);
  if (!facts) facts = std::make_shared<TABSSubqueryFacts>();
  FFacts = facts;
  if (FFacts->EndTokenNo >= 0) {
    Lexer.SetCurrentTokenNo(FFacts->EndTokenNo);
  } else {
    MakeSQLCommand<TABSSQLUnion>(Lexer, FQuery);
    FFacts->EndTokenNo = Lexer.GetCurrentTokenNo();
  }
  Value.Clear(Kind == skScalar ? bftUnknown : bftLogical);
}

TABSExprNodeSubquery::TABSExprNodeSubquery(const TABSExprNodeSubquery& From, int)
    : TABSExprNode(From.Operator, From.FCaseInsensitive, From.FPartialKey),
      Kind(From.Kind),
      Negated(From.Negated),
      FCompareOperator(From.FCompareOperator),
      FCompareQuantifier(From.FCompareQuantifier),
      LLexer(From.LLexer),
      FQuery(From.FQuery),
      FCommandNo(From.FCommandNo),
      FTokenNo(From.FTokenNo),
      FCorrelated(From.FCorrelated),
      FFacts(From.FFacts) {}

TABSExprNodeSubquery::~TABSExprNodeSubquery() = default;

TABSExprNode* TABSExprNodeSubquery::Clone() const { return CopyInto(new TABSExprNodeSubquery(*this, 0)); }

std::unique_ptr<TABSSQLUnion> TABSExprNodeSubquery::ParseQuery() const {
  TLexerPlace back(*LLexer);
  LLexer->CurrentCommandNo = FCommandNo;
  LLexer->SetCurrentTokenNo(FTokenNo);
  return MakeSQLCommand<TABSSQLUnion>(*LLexer, FQuery);
}

bool TABSExprNodeSubquery::CanBeAssignedTo(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor,
                                           bool KeepColumns) {
  // A query that needs no outer row applies under any: known once for the
  // place (its facts), it costs no tree per question, nor a tree of each
  // subquery inside it per tree of this one.
  if ((AO || ParentQueryAO || ParentCursor) && !Correlated()) return true;
  // Its outer row is AO's when it runs at AO's rows: the cursor of the
  // query around AO's own is no row of its outer query then.
  TABSAO* outer = AO ? AO : ParentQueryAO;
  TABSCursor* cursor = AO ? nullptr : ParentCursor;
  UnicodeString key;
  const bool keyed = (outer || cursor) && (!outer || PlanScopeKey(outer, key));
  if (keyed && cursor) CursorKey(*cursor, key);
  if (keyed && !KeepColumns)
    if (auto it = FFacts->AppliesUnder.find(key); it != FFacts->AppliesUnder.end()) return it->second;
  bool applies;
  try {
    const TPlanTree plan(*LLexer, FCommandNo, FTokenNo);
    std::unique_ptr<TABSSQLUnion> q = ParseQuery();
    // A tree built to be asked and freed takes no statement's spares.
    TABSSpareTablesScope none(nullptr);
    std::unique_ptr<TABSAO> root(q->BuildAOTree(FQuery, true, outer, cursor, true));
    applies = q->AllConditionsApplied();
  } catch (const EABSException& e) {
    // A column it cannot find here is an answer; any other failure (a
    // missing table) is the query's own error and says more than
    // "condition not applicable" would.
    switch (e.NativeError()) {
      case 30197:
      case 30115:
      case 10305:
      case 10404:
      case 10405:
      case 30144:
      case 20244:
      case 20270:
      case 30327: applies = false; break;
      default: throw;
    }
  }
  if (keyed) FFacts->AppliesUnder[key] = applies;
  return applies;
}

void TABSExprNodeSubquery::KeepOuterColumns(TABSExprNode* N, TABSAO* AO, TABSAO* ParentQueryAO,
                                            TABSCursor* ParentCursor) {
  if (!N) return;
  // A table read at its own rows keeps every column: the known answer does.
  const bool below = AO && (AO->LeftAO() || AO->RightAO());
  if (auto* q = dynamic_cast<TABSExprNodeSubquery*>(N))
    if (q->Correlated()) q->CanBeAssignedTo(AO, ParentQueryAO, ParentCursor, below);
  for (TABSExprNode* c : N->Children) KeepOuterColumns(c, AO, ParentQueryAO, ParentCursor);
}

bool TABSExprNodeSubquery::Correlated() {
  if (FCorrelated < 0) {
    if (FFacts->Correlated < 0) FFacts->Correlated = CanBeAssignedTo(nullptr, nullptr, nullptr) ? 0 : 1;
    FCorrelated = FFacts->Correlated;
  }
  return FCorrelated == 1;
}

void TABSExprNodeSubquery::AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) {
  LCursor = Cursor;
  LCursorRecordBuffer = Cursor ? Cursor->FCurrentRecordBuffer : nullptr;
  LAO = nullptr;
  LParentAO = dynamic_cast<TABSAO*>(ParentQueryAO);
  (void)ParentCursor;
  TABSExprNode::AssignCursor(Cursor, ParentQueryAO, ParentCursor);
}

bool TABSExprNodeSubquery::RebindCursor(TABSCursor* Cursor) {
  LCursor = Cursor;
  LCursorRecordBuffer = Cursor ? Cursor->FCurrentRecordBuffer : nullptr;
  LAO = nullptr;
  LParentAO = nullptr;
  return TABSExprNode::RebindCursor(Cursor);
}

void TABSExprNodeSubquery::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
  if (!ApplyToParentQueryFields) LCursorRecordBuffer = Buffer;
  TABSExprNode::AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
}

void TABSExprNodeSubquery::AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  LAO = AO;
  LParentAO = ParentQueryAO;
  // Run at AO's rows, the query's outer row is AO's: the cursor around AO's
  // own query is no row of it (as CanBeAssignedTo asked it).
  LCursor = AO ? nullptr : ParentCursor;
  LCursorRecordBuffer = LCursor ? LCursor->FCurrentRecordBuffer : nullptr;
  TABSExprNode::AssignAO(AO, ParentQueryAO, ParentCursor);
}

void TABSExprNodeSubquery::FreeStatement() {
  FStatement.reset();
  FStatementAO = nullptr;
  FStatementCursor = nullptr;
  FHasRun = false;
}

void TABSExprNodeSubquery::FreeStatements(TABSExprNode* N) {
  if (!N) return;
  if (auto* q = dynamic_cast<TABSExprNodeSubquery*>(N)) q->FreeStatement();
  for (TABSExprNode* c : N->Children) FreeStatements(c);
}

void TABSExprNodeSubquery::Run() {
  if (FHasRun && !Correlated()) return;
  FHasRun = false;
  FValues.clear();
  FAnyRow = false;
  FHasNull = false;
  // A correlated query reads the outer row: the cursor's record buffer being
  // tested, or the current row of the outer operator.
  const TABSCursorBufferScope outer(LCursor, LCursorRecordBuffer);
  // The statement is parsed once.  A tree that is the stored table itself
  // (a live result through the filter) runs again for the next outer row
  // as it stands; any other is built anew, its run having consumed it.
  TABSAO* parentAO = LAO ? LAO : LParentAO;
  const bool again = FStatement && FStatementAO == parentAO && FStatementCursor == LCursor &&
                     FStatement->ExecuteAgain(parentAO, LCursor);
  if (!again) {
    if (!FStatement) FStatement = ParseQuery();
    bool readOnly = true;
    FStatementAO = parentAO;
    FStatementCursor = LCursor;
    FStatement->ReadsThroughRoot = SQLSubqueriesStream();
    FStatement->ExecSQL(FQuery, true, true, readOnly, parentAO, LCursor);
  }
  TRunRows t;
  t.AO = FStatement->StreamedRoot();
  t.T = t.AO ? nullptr : FStatement->GetResultDataset();
  if (!t.AO && !t.T) throw EABSException(ABSErr::SubqueryMustHaveOnlyOneResult, {0});
  const int32_t columns = t.Columns();
  FColumns = columns;
  if (Kind != skExists && Kind != skRow && columns != 1)
    throw EABSException(ABSErr::SubqueryMustHaveOnlyOneResult, {columns});
  if (Kind == skScalar) t.Describe(FType, FSize);
  for (t.First(); !t.Eof(); t.Next()) {
    FAnyRow = true;
    if (Kind == skExists) break;
    if (Kind == skRow) {
      if (!FValues.empty()) throw EABSException(ABSErr::SubqueryMustHaveOnlyOneRow);
      for (int32_t i = 0; i < columns; ++i) {
        FValues.push_back(std::make_unique<TABSVariant>());
        t.Value(*FValues.back(), i);
      }
      continue;
    }
    auto v = std::make_unique<TABSVariant>();
    t.Value(*v, 0);
    if (Kind == skScalar) {
      if (!FValues.empty()) throw EABSException(ABSErr::SubqueryMustHaveOnlyOneRow);
    } else if (v->IsNull()) {
      FHasNull = true;
      continue;
    }
    FValues.push_back(std::move(v));
  }
  FIntValues.clear();
  FIntBits.clear();
  FIntKeys = false;
  FValuesSorted = false;
  if (Kind == skIn) {
    FIntKeys =
        std::all_of(FValues.begin(), FValues.end(), [](const auto& v) { return IsIntegerFieldType(v->DataType()); });
    if (FIntKeys) {
      FIntValues.reserve(FValues.size());
      for (const auto& v : FValues) FIntValues.push_back(v->AsInt64());
      std::sort(FIntValues.begin(), FIntValues.end());
      if (!FIntValues.empty()) {
        const uint64_t span = uint64_t(FIntValues.back()) - uint64_t(FIntValues.front());
        if (span < 8 * uint64_t(FIntValues.size()) + 1024) {
          FIntBase = FIntValues.front();
          FIntBits.assign(size_t(span / 64 + 1), 0);
          for (int64_t v : FIntValues) {
            const uint64_t d = uint64_t(v) - uint64_t(FIntBase);
            FIntBits[size_t(d >> 6)] |= uint64_t(1) << (d & 63);
          }
        }
      }
    } else {
      SortValues();
    }
  }
  FHasRun = true;
}

void TABSExprNodeSubquery::SortValues() {
  std::sort(FValues.begin(), FValues.end(),
            [&](const auto& a, const auto& b) { return a->Compare(*b, false, FCaseInsensitive, false) == cmprLower; });
  FValuesSorted = true;
}

int TABSExprNodeSubquery::TestIn(const TABSVariant& V) {
  if (FValues.empty() && !FHasNull) return 0;
  if (V.IsNull()) return -1;
  // Integers compare as their values, whatever their widths: the order the
  // values were sorted in, and the answer Compare would give.
  if (FIntKeys && IsIntegerFieldType(V.DataType())) return TestInInteger(V.AsInt64());
  if (!FValuesSorted) SortValues();
  auto it = std::lower_bound(FValues.begin(), FValues.end(), V, [&](const auto& a, const TABSVariant& v) {
    return a->Compare(v, false, FCaseInsensitive, false) == cmprLower;
  });
  if (it != FValues.end() && (*it)->Compare(V, false, FCaseInsensitive, false) == cmprEqual) return 1;
  return FHasNull ? -1 : 0;
}

int TABSExprNodeSubquery::TestInInteger(int64_t X) const {
  bool in;
  if (!FIntBits.empty()) {
    const uint64_t d = uint64_t(X) - uint64_t(FIntBase);
    in = (d >> 6) < FIntBits.size() && ((FIntBits[size_t(d >> 6)] >> (d & 63)) & 1);
  } else {
    in = std::binary_search(FIntValues.begin(), FIntValues.end(), X);
  }
  return in ? 1 : FHasNull ? -1 : 0;
}

int TABSExprNodeSubquery::TestQuantified(const TABSVariant& V) {
  const bool all = FCompareQuantifier == qALL;
  if (FValues.empty() && !FHasNull) return all ? 1 : 0;
  if (V.IsNull()) return -1;
  for (const auto& x : FValues) {
    const int t = CompareTruth(FCompareOperator, V, *x, FCaseInsensitive);
    if (all && t == 0) return 0;
    if (!all && t == 1) return 1;
  }
  if (FHasNull) return -1;
  return all ? 1 : 0;
}

void TABSExprNodeSubquery::ResetSubqueryFieldValues() {
  FHasRun = false;
  Run();
}

const TABSVariant& TABSExprNodeSubquery::GetSubqueryFieldValue(int32_t FieldNo) {
  if (size_t(FieldNo) < FValues.size()) return *FValues[size_t(FieldNo)];
  return FNull;
}

TABSVariant* TABSExprNodeSubquery::GetDataValue() {
  switch (Kind) {
    case skRow:
      Run();
      Value.Clear(bftLogical);
      SetTruth(Value, FAnyRow ? 1 : 0);
      break;
    case skScalar:
      Run();
      if (FValues.empty()) Value.Clear(AdvancedToBaseFieldType(FType));
      else Value.Assign(*FValues[0], true);
      break;
    case skExists:
      Run();
      SetTruth(Value, FAnyRow != Negated ? 1 : 0);
      break;
    case skIn:
    case skQuantified: {
      // Once a subquery that reads no outer row has run, Run does nothing and
      // the value is read in place; otherwise it is copied first, as the
      // run may move what it points into.
      const bool ran = FHasRun && !Correlated();
      // An integer tested among integers is read from the record, no value built.
      int64_t x;
      TABSBaseFieldType xType;
      if (ran && Kind == skIn && FIntKeys && !(FValues.empty() && !FHasNull) &&
          Children.at(0)->TryGetInteger(x, xType)) {
        int t = TestInInteger(x);
        if (Negated && t >= 0) t = 1 - t;
        SetTruth(Value, t);
        break;
      }
      TABSVariant copy;
      const TABSVariant* v = ran ? Children.at(0)->GetDataValue() : nullptr;
      if (!ran) {
        copy.Assign(*Children.at(0)->GetDataValue(), true);
        Run();
        v = &copy;
      }
      int t = Kind == skIn ? TestIn(*v) : TestQuantified(*v);
      if (Negated && t >= 0) t = 1 - t;
      SetTruth(Value, t);
      break;
    }
  }
  return &Value;
}

TABSAdvancedFieldType TABSExprNodeSubquery::GetDataType() {
  if (Kind != skScalar) return aftBoolean;
  if (FType == aftUnknown && FFacts->Type != aftUnknown) {
    FType = FFacts->Type;
    FSize = FFacts->Size;
  }
  if (FType == aftUnknown) {
    const TPlanTree plan(*LLexer, FCommandNo, FTokenNo);
    std::unique_ptr<TABSSQLUnion> q = ParseQuery();
    // A tree built to be asked and freed takes no statement's spares.
    TABSSpareTablesScope none(nullptr);
    std::unique_ptr<TABSAO> root(q->BuildAOTree(FQuery, false, LAO ? LAO : LParentAO, LCursor, true));
    // The columns the select list shows (a join's key columns or a
    // grouping's group columns may be visible links besides them).
    const int32_t visible = root->VisibleFieldCount();
    if (visible != 1) throw EABSException(ABSErr::SubqueryMustHaveOnlyOneResult, {visible});
    const TABSFieldLink& l = root->FieldLink(root->GetFieldNoByVisibleNumber(0));
    FType = FFacts->Type = l.FieldType;
    FSize = FFacts->Size = l.FieldSize;
    FFacts->UntypedNull = root->VisibleColumnIsUntypedNull(0);
  }
  return FType;
}

bool TABSExprNodeSubquery::IsUntypedNull() {
  if (Kind != skScalar) return false;
  GetDataType();
  return FFacts->UntypedNull;
}

int32_t TABSExprNodeSubquery::GetDataSize() {
  if (Kind != skScalar) return 0;
  GetDataType();
  return FSize;
}

bool TABSExprNodeSubquery::CanBeUsedInGroupBy(const UnicodeString& GroupByFields) {
  return Children.empty() || Children[0]->CanBeUsedInGroupBy(GroupByFields);
}

}  // namespace qd4
