/*
 * Builds and evaluates the expression trees of SQL statements. A node computes its result on
 * demand from its children and returns a pointer to its own Value, which the next evaluation of
 * that node overwrites. Column nodes have to be bound first, to a cursor's record buffer
 * (AssignCursor) or to a relational operator (AssignAO), as they throw while bound to neither.
 * Comparisons and null tests can also become index bounds: CanUseIndex decides,
 * AddAsIndexScanCondition opens a bound and ExtendIndexScanCondition adds further key columns.
 * Aggregates hold state across Init, one Accumulate for each row, and GetDataValue. The TryGet
 * methods are shortcuts past the building of values; when they decline, the caller takes the
 * general path.
 */
#include "db/sql/ABSExprNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "db/core/ABSConverts.h"
#include "db/core/ABSDateFormat.h"
#include "db/core/ABSDecUtil.h"
#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSStreams.h"
#include "db/core/ABSStringFormats.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/sql/ABSLexer.h"
#include "db/sql/ABSRelationalAlgebra.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "db/storage/records/ABSScanSearch.h"
#include "platform/rtl/DateTime.h"

namespace qd4 {

// The text serves error messages here. An operator without a case, such as doIN, doBETWEEN or
// doCAST, comes out as "unknown", so a new operator needs a case to be named in its errors.
UnicodeString GetOperatorName(TABSDataOperator Op) {
  switch (Op) {
    case doEQ: return u"=";
    case doNE: return u"<>";
    case doGT: return u">";
    case doLT: return u"<";
    case doGE: return u">=";
    case doLE: return u"<=";
    case doNOT: return u"NOT";
    case doAND: return u"AND";
    case doOR: return u"OR";
    case doLIKE: return u"LIKE";
    case doNOTLIKE: return u"NOT LIKE";
    case doISNULL: return u"IS NULL";
    case doISNOTNULL: return u"IS NOT NULL";
    case doADD: return u"+";
    case doSUB: return u"-";
    case doMUL: return u"*";
    case doDIV: return u"/";
    case doCONCAT: return u"||";
    case doUPPER: return u"UPPER";
    case doLOWER: return u"LOWER";
    case doTRIM: return u"TRIM";
    case doLTRIM: return u"LTRIM";
    case doRTRIM: return u"RTRIM";
    case doSUM: return u"SUM";
    case doAVG: return u"AVG";
    case doMIN: return u"MIN";
    case doMAX: return u"MAX";
    case doCOUNT: return u"COUNT";
    case doCOUNTALL: return u"COUNT(*)";
    default: return u"unknown";
  }
}

namespace {

// Narrow text only. AdjustedConst uses this to pick the columns whose constants may be reduced
// from wide text.
bool IsAnsiStringAdvanced(TABSAdvancedFieldType t) {
  return IsStringAdvancedFieldType(t) && !IsWideStringAdvancedFieldType(t);
}

// A logical result: -1 NULL, 0 False, 1 True; the value's block is reused
// from one evaluation to the next.
void SetLogical(TABSVariant& v, int t) {
  if (v.DataType() != bftLogical) v.Clear(bftLogical);
  if (t < 0) v.SetNull();
  else v.SetAsBoolean(t == 1);
}

// Field names of the system compare ignoring case, as definitions do.
bool SameName(UnicodeStringView a, UnicodeStringView b) { return SameObjectName(a, b); }

// A number outside the index's columns gives null, so a caller can ask for the column after the
// last one and test just the pointer.
TABSIndexColumn* Column(TABSIndexDef& d, int32_t no) {
  return no >= 0 && no < d.ColumnCount() ? d.GetIndexColumn(no) : nullptr;
}

// Whether Value, written into a key of a field of type T, keeps what it
// means: a key bound from a converted value would select other records.
bool FitsFieldType(const TABSVariant& Value, TABSBaseFieldType T) {
  // NULL and a value already of the column's type go into the key without conversion, so nothing
  // can change.
  if (Value.IsNull() || Value.DataType() == T) return true;
  TABSVariant c;
  // Cast converts in place and Value belongs to the constant's node, so the trial runs on a copy.
  c.Assign(Value, true);
  try {
    c.Cast(T);
    if (c.DataType() != T) return false;
    // Equality has to hold from both sides. Under an integer column 2.5 becomes a whole number
    // that no longer equals 2.5, so the answer is false and the condition stays a test on each row
    // instead of a bound on the wrong key.
    return c.Compare(Value, true, false, false) == cmprEqual && Value.Compare(c, true, false, false) == cmprEqual;
  } catch (const EABSException&) {
    // A value that cannot be cast, such as a text that is no number under an integer column, only
    // rules out the index. It is no error at this point.
    return false;
  }
}

}  // namespace

// --- base ---

TABSExprNode::TABSExprNode(TABSDataOperator Op, bool CaseInsensitive, bool PartialKey)
    : Operator(Op), FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {}

// A node owns its children, so deleting the root frees the whole tree. One node must therefore
// never be added to two parents.
TABSExprNode::~TABSExprNode() {
  for (TABSExprNode* c : Children) delete c;
}

// A null operand is dropped, not stored. Constructors can thus be called with nullptr, as the
// Clone methods do, and a node with a missing operand has fewer children; that is why the
// evaluators check Children.size() and not each pointer.
void TABSExprNode::AddChild(TABSExprNode* Node) {
  if (Node) Children.push_back(Node);
}

// Takes ownership of To at once, so that To is freed if cloning a child throws. The cloned
// children are appended, so To has to arrive without any. Each Clone override first copies its own
// fields and calls this last.
TABSExprNode* TABSExprNode::CopyInto(TABSExprNode* To) const {
  std::unique_ptr<TABSExprNode> owned(To);
  To->Operator = Operator;
  To->FCaseInsensitive = FCaseInsensitive;
  To->FPartialKey = FPartialKey;
  To->Value.Assign(Value, true);
  for (const TABSExprNode* c : Children) To->AddChild(c->Clone());
  return owned.release();
}

TABSExprNode* TABSExprNodeConst::Clone() const {
  auto* k = new TABSExprNodeConst();
  k->LiteralNo = LiteralNo;
  return CopyInto(k);
}

// Built with a null cursor so that no search by name runs. The binding is copied instead: the
// clone reads the same cursor, buffer or operator as the original until it is bound again.
TABSExprNode* TABSExprNodeField::Clone() const {
  auto* f = new TABSExprNodeField(nullptr, FFieldName, FTableName);
  f->LCursor = LCursor;
  f->LRecordBuffer = LRecordBuffer;
  f->FFieldNo = FFieldNo;
  f->FFieldOffsetInBuffer = FFieldOffsetInBuffer;
  f->FFieldType = FFieldType;
  f->FBaseFieldType = FBaseFieldType;
  f->FFieldSize = FFieldSize;
  f->FGetFromParent = FGetFromParent;
  f->LAO = LAO;
  f->FFieldNameInAO = FFieldNameInAO;
  f->FFieldPrecision = FFieldPrecision;
  f->FScanOnlyVisibleFieldsInAO = FScanOnlyVisibleFieldsInAO;
  f->FOuterOnly = FOuterOnly;
  f->FBindsInner = FBindsInner;
  return CopyInto(f);
}

// The operands are passed as null because CopyInto adds the cloned ones. FQuantifier is no
// constructor argument and has to be set by hand, or an ANY or ALL comparison would turn into a
// plain one.
TABSExprNode* TABSExprNodeComparison::Clone() const {
  auto* n = new TABSExprNodeComparison(Operator, nullptr, nullptr, F3ValueLogic, FCaseInsensitive, FPartialKey);
  n->FQuantifier = FQuantifier;
  return CopyInto(n);
}

TABSExprNode* TABSExprNodeBoolean::Clone() const {
  return CopyInto(new TABSExprNodeBoolean(Operator, FCaseInsensitive, FPartialKey, EscapeStr));
}

TABSExprNode* TABSExprNodeArithmetic::Clone() const {
  return CopyInto(new TABSExprNodeArithmetic(Operator, FCaseInsensitive, FPartialKey));
}

TABSExprNode* TABSExprNodeStringFunction::Clone() const {
  return CopyInto(new TABSExprNodeStringFunction(Operator, FCaseInsensitive, FPartialKey));
}

// Only hands the call down. TABSExprNodeComparison overrides it to adjust its own constant and
// does not go further below.
void TABSExprNode::AdjustConstTypes() {
  for (TABSExprNode* c : Children) c->AdjustConstTypes();
}

// One aggregate anywhere below makes the whole expression aggregated: SUM(a) + 1 is, a + 1 is not.
bool TABSExprNode::IsAggregated() {
  return std::any_of(Children.begin(), Children.end(), [](TABSExprNode* c) { return c->IsAggregated(); });
}

void TABSExprNode::Init() {
  for (TABSExprNode* c : Children) c->Init();
}

// Passes the row on to the aggregates below. An aggregate node does not pass it further: it
// evaluates its argument for the row instead.
void TABSExprNode::Accumulate() {
  for (TABSExprNode* c : Children) c->Accumulate();
}

void TABSExprNode::SetCountAll(int32_t) {}

void TABSExprNode::AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) {
  for (TABSExprNode* c : Children) c->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
}

// Stops at the first child that refuses. Children before it may already have taken the cursor's
// current buffer, so after a false answer only AssignCursor gives the whole tree one consistent
// binding.
bool TABSExprNode::RebindCursor(TABSCursor* Cursor) {
  for (TABSExprNode* c : Children)
    if (!c->RebindCursor(Cursor)) return false;
  return true;
}

// The flag chooses which column nodes take the buffer: those of this query or those of the outer
// one. See TABSExprNodeField::AssignCursorBuffer.
void TABSExprNode::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
  for (TABSExprNode* c : Children) c->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
}

void TABSExprNode::AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  for (TABSExprNode* c : Children) c->AssignAO(AO, ParentQueryAO, ParentCursor);
}

// Every operand has to qualify. With the list "a", the expression a + b fails because b may differ
// between the rows of one group.
bool TABSExprNode::CanBeUsedInGroupBy(const UnicodeString& GroupByFields) {
  return std::all_of(Children.begin(), Children.end(),
                     [&](TABSExprNode* c) { return c->CanBeUsedInGroupBy(GroupByFields); });
}

// Folds the children's types from left to right: the first child's type is the start and each
// further one is merged into it. The start is not merged with aftUnknown, so a single child keeps
// its type. No children, or no common type, ends in the exception.
TABSAdvancedFieldType TABSExprNode::GetDataType() {
  TABSAdvancedFieldType t = aftUnknown;
  for (size_t i = 0; i < Children.size(); ++i)
    t = i == 0 ? Children[i]->GetDataType() : GetCommonAdvancedFieldType(t, Children[i]->GetDataType(), false);
  if (t == aftUnknown) throw EABSException(ABSErr::CannotDetermineExpressionTypeGetDataType);
  return t;
}

// The size is an upper bound for a text result and 0 stands for no size. For joined texts it is
// the sum of the parts: sizes 10 and 5 give 15.
int32_t TABSExprNode::GetDataSize() {
  if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
  if (!IsStringFieldType(AdvancedToBaseFieldType(GetDataType()))) return 0;
  int32_t s = 0;
  for (TABSExprNode* c : Children) s += TextSize(c);
  return s;
}

// By default no index helps a node, so the two methods after this one have nothing to add.
bool TABSExprNode::CanUseIndex(int32_t, TABSSearchCondition, TABSIndexDef&, int32_t) { return false; }
void TABSExprNode::AddAsIndexScanCondition(TABSScanSearchConditionArray&, TABSIndexDef&, TABSExpression*) {}
void TABSExprNode::ExtendIndexScanCondition(TABSScanSearchCondition&, TABSIndexDef&, TABSExpression*) {}

// Accepts a column of this query, or UPPER or LOWER applied directly to one: UPPER(name) passes,
// TRIM(name) and UPPER(a || b) do not. A column of the outer query is refused because
// CanUseNodeAsConst counts it among the constants.
bool TABSExprNode::CanUseNodeAsField(const TABSExprNode* Node) {
  if (!Node) return false;
  if (const TABSExprNodeField* f = Node->AsField()) return !f->GetFromParent();
  if ((Node->Operator == doUPPER || Node->Operator == doLOWER) && !Node->Children.empty() && Node->Children[0] &&
      dynamic_cast<const TABSExprNodeStringFunction*>(Node))
    if (const TABSExprNodeField* f = Node->Children[0]->AsField()) return !f->GetFromParent();
  return false;
}

// A literal or a column of the outer query: neither depends on the record that the scan of this
// query is reading.
bool TABSExprNode::CanUseNodeAsConst(const TABSExprNode* Node) {
  if (!Node) return false;
  if (Node->AsConst()) return true;
  const TABSExprNodeField* f = Node->AsField();
  return f && f->GetFromParent();
}

// Looks through whichever string function is on top, so TRIM(name) gives name as well. A caller
// that needs the function to be harmless for an index has to ask CanUseNodeAsField first.
TABSExprNodeField* TABSExprNode::GetFieldNode(TABSExprNode* Node) {
  if (!Node) return nullptr;
  if (TABSExprNodeField* f = Node->AsField()) return f;  // a column is never a string function
  if (dynamic_cast<TABSExprNodeStringFunction*>(Node))
    return Node->Children.empty() || !Node->Children[0] ? nullptr : Node->Children[0]->AsField();
  return nullptr;
}

// Writes one value into the bound's key record and counts it. The expression and node that it came
// from are recorded in the same call, so the count and the two parent lists stay in step.
void TABSExprNode::AddScanConditionValue(const TABSVariant& Value, TABSCursor* Cursor, int32_t FieldNo,
                                         TABSExpression* Expression, TABSScanSearchCondition& ScanCondition) {
  TABSVariant v;
  v.Assign(Value, true);  // SetFieldValue casts its argument in place
  Cursor->SetFieldValue(v, FieldNo, true, ScanCondition.KeyRecordBuffer);
  ++ScanCondition.KeyFieldCount;
  ScanCondition.ParentExpressions.push_back(Expression);
  ScanCondition.ParentExpressionNodes.push_back(this);
}

// Opens a bound with a single key value. The key record has to be allocated and initialised before
// AddScanConditionValue writes into it, and the bound joins ScanConditions only when it is
// complete.
void TABSExprNode::AddNewScanCondition(TABSScanSearchConditionArray& ScanConditions, TABSIndexDef& IndexDef,
                                       TABSSearchCondition Condition, const TABSVariant& KeyValue,
                                       TABSExprNodeField& Field, TABSExpression* Expression, bool PartialCompare) {
  TABSCursor* cursor = Field.Cursor();
  TABSScanSearchCondition c(false);
  c.Condition = Condition;
  c.KeyRecordBuffer = cursor->AllocateRecordBuffer();
  c.KeyRecordBufferSize = cursor->FRecordBufferSize;
  cursor->InternalInitKeyBuffer(c.KeyRecordBuffer);
  c.IndexID = IndexDef.ObjectID;
  c.CreatedFromExpression = true;
  c.PartialCompare = PartialCompare;
  AddScanConditionValue(KeyValue, cursor, Field.FieldNo(), Expression, c);
  ScanConditions.AddCondition(c);
}

// --- constants ---

TABSExprNodeConst::TABSExprNodeConst() : TABSExprNode(doUNDEFINED, true, false) {}

// Follows the value held at the moment, so the type changes when AdjustConstTypes reduces a wide
// text to a narrow one.
TABSAdvancedFieldType TABSExprNodeConst::GetDataType() { return BaseToAdvancedFieldType(Value.DataType()); }

int32_t TABSExprNodeConst::GetDataSize() {
  if (!Value.IsStringDataType()) return 0;
  // At least one character: a text column cannot be of size 0, and the
  // empty text (a NULL text value) needs none of its room.
  const int32_t n = Value.IsNull() ? 1 : std::max(Value.StrLen(), 1);
  // The size is in bytes: 'abc' gives 3 as narrow text and 6 as wide text, and the empty wide text
  // gives 2.
  return Value.IsWideStringDataType() ? 2 * n : n;
}

// A text is upper case when upper-casing leaves it as it is. 'A1' passes and 'Ab' does not; a text
// without letters, such as '12', passes this test and IsLowerCase as well.
bool TABSExprNodeConst::IsUpperCase() const {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  const UnicodeString s = Value.AsWideString();
  return ZEVWideUpperCase(s) == s;
}

bool TABSExprNodeConst::IsLowerCase() const {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  const UnicodeString s = Value.AsWideString();
  return ZEVWideLowerCase(s) == s;
}

// True when the pattern is plain text followed by one final percent sign, which is the same as
// asking for a prefix. 'ab%' passes; '%' is too short, 'a%b%' has its first percent sign at 1 and
// not at the last place 3, and 'a_%' holds a wildcard for one character.
bool TABSExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  const UnicodeString s = Value.AsWideString();
  return s.size() >= 2 && s.find(u'%') == s.size() - 1 && s.find(u'_') == UnicodeString::npos;
}

// Cuts the last character, so 'ab%' becomes the prefix 'ab'. It does not look at what it cuts: the
// pattern test above has to come first, and a second call would take a character of the prefix
// itself.
void TABSExprNodeConst::TruncateForPartialCompare() {
  if (Value.IsNull() || !Value.IsStringDataType()) return;
  UnicodeString s = Value.AsWideString();
  if (s.empty()) return;
  s.pop_back();
  const TABSBaseFieldType t = Value.DataType();
  Value.Clear(t);
  Value.SetAsWideString(s);  // converts back into the value's own kind
}

// --- fields ---

TABSExprNodeField::TABSExprNodeField(TABSCursor* Cursor, const UnicodeString& FieldName, const UnicodeString& TableName)
    : TABSExprNode(doUNDEFINED, true, false), FTableName(TableName), FFieldName(FieldName) {
  // With a cursor the name is looked up at once and an unknown name throws from the constructor.
  // Without one the node stays unbound until AssignCursor or AssignAO.
  if (Cursor) AssignCursor(Cursor, nullptr, nullptr);
}

// On success FieldNo counts within FFieldDefs, also when the name was found among the visible
// columns, whose FieldNoReference leads back there. The stored names are tried first, so such a
// name wins over an equal visible name of another column.
bool TABSExprNodeField::FindFieldInCursor(TABSCursor* Cursor, const UnicodeString& Name, int32_t& FieldNo) {
  if (!Cursor || !Cursor->FFieldDefs) return false;
  FieldNo = Cursor->FFieldDefs->GetDefNumberByName(Name);
  if (FieldNo >= 0) return true;
  if (Cursor->FVisibleFieldDefs)
    if (const TABSFieldDef* v = Cursor->FVisibleFieldDefs->GetFieldDefByName(Name)) {
      FieldNo = v->FieldNoReference;
      return FieldNo >= 0 && FieldNo < Cursor->FFieldDefs->Count();
    }
  return false;
}

// Binds the column to a cursor by name. Usually the query's own cursor is searched before the
// outer one; a column already known to belong to the outer query starts with the outer cursor
// instead. On success the cursor replaces an earlier operator binding.
void TABSExprNodeField::AssignCursor(TABSCursor* Cursor, TObject* ParentQueryAO, TABSCursor* ParentCursor) {
  if (!Cursor) throw EABSException(ABSErr::ValueIsNullAssignCursor);
  // The old cursor goes first when an outer one is given, because the early returns below keep the
  // operator binding and must not leave a former cursor beside it.
  if (ParentCursor) LCursor = nullptr;
  (void)ParentQueryAO;
  int32_t no = -1;
  TABSCursor* bound = nullptr;
  // A column an operator binding found only in the outer query stays the
  // outer query's: the inner cursor may have a column of the same name
  // (o.id against c.id), and a cursor knows no alias to tell them apart.
  if (FGetFromParent || FOuterOnly) {
    // An outer operator chosen over a cursor that does not answer to the
    // name stays chosen.
    if (FGetFromParent && LAO && ParentCursor && !ParentCursor->FSQLAlias.empty() && !CursorAnswersToName(ParentCursor))
      return;
    // Three outcomes if the outer cursor lacks the name: an operator binding stays, a column
    // marked FOuterOnly throws, and any other goes on to the search below. An FOuterOnly column
    // therefore never reaches the inner cursor.
    if (FindFieldInCursor(ParentCursor, no)) bound = ParentCursor;
    else if (LAO) return;
    else if (FOuterOnly) throw EABSException(ABSErr::FieldNotFoundAssignCursor, {FFieldName});
  }
  if (bound)
    ;
  else if (FindFieldInCursor(Cursor, no)) bound = Cursor;
  else if (FindFieldInCursor(ParentCursor, no)) bound = ParentCursor;
  if (!bound) throw EABSException(ABSErr::FieldNotFoundAssignCursor, {FFieldName});
  LCursor = bound;
  // From here on the cursor is the only source: GetDataValue would otherwise ask the operator
  // whenever the buffer is null.
  LAO = nullptr;
  const TABSFieldDef& d = *(*bound->FFieldDefs)[no];
  FFieldNo = no;
  // The definition is copied into the node so that reading a row needs no lookup. RebindCursor
  // compares these same fields to learn whether they still hold.
  FFieldOffsetInBuffer = d.MemoryOffset;
  FFieldType = d.AdvancedFieldType;
  FBaseFieldType = d.BaseFieldType;
  FFieldSize = d.MemoryDataSize;
  // Passing the node's own flag makes the test in AssignCursorBuffer succeed, so the buffer is
  // taken whichever query the column belongs to.
  AssignCursorBuffer(bound->FCurrentRecordBuffer, FGetFromParent);
}

// A short way to bind again to the same cursor. If the column definition is unchanged only the
// buffer pointer is refreshed; a column bound to an operator or to the outer query refuses, and so
// does one whose number, offset, type, size or name has moved.
bool TABSExprNodeField::RebindCursor(TABSCursor* Cursor) {
  // Names are unique in a table: the column that has this node's name,
  // exactly, at its number is the one the search by name would find.
  if (!Cursor || LCursor != Cursor || LAO || FGetFromParent || !Cursor->FFieldDefs) return false;
  const TABSFieldDefs& defs = *Cursor->FFieldDefs;
  if (FFieldNo < 0 || FFieldNo >= defs.Count()) return false;
  const TABSFieldDef& d = *defs[FFieldNo];
  const UnicodeString& name = d.Name();
  if (d.MemoryOffset != FFieldOffsetInBuffer || d.AdvancedFieldType != FFieldType ||
      d.BaseFieldType != FBaseFieldType || d.MemoryDataSize != FFieldSize || !SameCodeUnits(name, FFieldName))
    return false;
  LRecordBuffer = Cursor->FCurrentRecordBuffer;
  return true;
}

// The buffer is taken only when the flag agrees with the node's side. With false the columns of
// this query move to the new record, with true those of the outer query, so an inner scan can step
// on while the outer row stays put.
void TABSExprNodeField::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
  if (ApplyToParentQueryFields == FGetFromParent) LRecordBuffer = Buffer;
}

// Looks the column up in an operator and binds to it. Without a match nothing in the node has
// changed, so the caller can go on to the next scope.
bool TABSExprNodeField::TryAssignAO(TABSAO* AOToAssign) {
  if (!AOToAssign) return false;
  // A condition of a derived table's own query names its table by the alias
  // that query gave it, which the table read as the derived one has no more.
  const bool own = FBindsInner && !FTableName.empty() && AOToAssign->IsAOTable() && !AOToAssign->OwnAlias().empty() &&
                   SameName(FTableName, AOToAssign->OwnAlias());
  std::vector<int32_t> found;
  AOToAssign->FieldExists(FFieldName, own ? AOToAssign->TableAlias() : FTableName, !FScanOnlyVisibleFieldsInAO, &found,
                          true, FScanOnlyVisibleFieldsInAO);
  if (found.empty()) return false;
  // A bare name that two inputs both have is a question, not a choice.
  if (FTableName.empty() && !AOToAssign->RefersToOneColumn(found))
    throw EABSException(ABSErr::AmbiguousFieldReferenceToAOGroupBy, {FFieldName});
  // After the check above, more than one match for a bare name can only mean the same column, so
  // the first is as good as another.
  const TABSFieldLink& link = AOToAssign->FieldLink(found[0]);
  LAO = AOToAssign;
  FFieldNo = found[0];
  FFieldNameInAO = link.FieldName;
  // An operator column has no place in a record buffer: its value comes through LAO->GetFieldValue
  // by number.
  FFieldOffsetInBuffer = 0;
  FFieldType = link.FieldType;
  FBaseFieldType = AdvancedToBaseFieldType(link.FieldType);
  FFieldSize = link.FieldSize;
  FFieldPrecision = link.FieldPrecision;
  return true;
}

// A cursor without an alias answers to no name here. With one, a bare column name is accepted,
// while a qualified name has to equal the alias, or the table name where the cursor allows that.
// For FROM t1 q30 the column q30.b is accepted, and t1.b only under that permission.
bool TABSExprNodeField::CursorAnswersToName(const TABSCursor* Cursor) const {
  if (!Cursor || Cursor->FSQLAlias.empty()) return false;
  return FTableName.empty() || SameName(FTableName, Cursor->FSQLAlias) ||
         (Cursor->FSQLAnswersToTableName && SameName(FTableName, Cursor->FTableName));
}

// The name is checked before anything is changed, so a failed try leaves the node as it was.
// FGetFromParent has to be set before AssignCursor, which uses it to search the outer cursor first
// and to take that cursor's buffer.
bool TABSExprNodeField::TryAssignCursor(TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  int32_t no = -1;
  if (!FindFieldInCursor(ParentCursor, no)) return false;
  FGetFromParent = true;
  AssignCursor(ParentCursor, ParentQueryAO, ParentCursor);
  return true;
}

// Binds from scratch, trying the scopes from the inside out: this query's operator, the outer
// cursor if it answers to the name, the outer operator, then the outer cursor by column name
// alone. FOuterOnly skips the first step and FBindsInner the others. Clearing the old binding
// first keeps a second call from mixing in the earlier query.
void TABSExprNodeField::AssignAO(TABSAO* AO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
  LCursor = nullptr;
  LRecordBuffer = nullptr;
  LAO = nullptr;
  FGetFromParent = false;
  if (!FOuterOnly && TryAssignAO(AO)) return;
  if (!FBindsInner) {
    // Given both, the cursor is the row of the query right around this one
    // and the operator the query around that: the nearer scope that answers
    // to the name wins (t1.b under FROM t1 under FROM t1 q30).
    if (ParentQueryAO && CursorAnswersToName(ParentCursor) && TryAssignCursor(ParentQueryAO, ParentCursor)) return;
    if (TryAssignAO(ParentQueryAO)) {
      FGetFromParent = true;
      return;
    }
    if (TryAssignCursor(ParentQueryAO, ParentCursor)) return;
  }
  throw EABSException(ABSErr::FieldNotFoundAssignAO,
                      {FTableName.empty() ? FFieldName : FTableName + u"." + FFieldName});
}

// Compares the name as written and also the operator's name for the column, so a column that the
// operator lists under another name is still found in the GROUP BY list.
bool TABSExprNodeField::CanBeUsedInGroupBy(const UnicodeString& GroupByFields) {
  // A column of the outer query is one value for every group.
  if (FGetFromParent) return true;
  size_t pos = 0;
  UnicodeString name;
  while (pos < GroupByFields.size()) {
    ExtractNextName(GroupByFields, pos, name);
    if (SameName(name, FFieldName) || (!FFieldNameInAO.empty() && SameName(name, FFieldNameInAO))) return true;
  }
  return false;
}

TABSAdvancedFieldType TABSExprNodeField::GetDataType() {
  if (FFieldType == aftUnknown) throw EABSException(ABSErr::CannotDetermineExpressionTypeExprNodeFieldGetDataType);
  return FFieldType;
}

TABSVariant* TABSExprNodeField::GetDataValue() {
  // A record buffer takes precedence over the operator, so a node given one reads the record and
  // not the operator's current row.
  if (LAO && !LRecordBuffer) {
    LAO->GetFieldValue(Value, FFieldNo, true, true);
    return &Value;
  }
  if (!LRecordBuffer || !LCursor) throw EABSException(ABSErr::DatasetAndAONotAssigned);
  if (IsFieldNull(LRecordBuffer, FFieldNo)) {
    if (Value.DataType() == FBaseFieldType) Value.SetNull();  // keeps the block for the next record
    else Value.Clear(FBaseFieldType);
    return &Value;
  }
  // A text BLOB leaves this branch as an ordinary varchar value, narrow or wide, so that
  // comparisons and string functions can work on it like on any other text.
  if (FBaseFieldType == bftClob || FBaseFieldType == bftWideClob) {
    // The text is read whole through the cursor's BLOB stream of this record.
    int32_t visible = -1;
    // The stream is opened by the column's visible number, while FFieldNo counts the stored
    // fields, so the number has to be translated first.
    for (int32_t i = 0; LCursor->FVisibleFieldDefs && i < LCursor->FVisibleFieldDefs->Count(); ++i)
      if ((*LCursor->FVisibleFieldDefs)[i]->FieldNoReference == FFieldNo) visible = i;
    if (visible < 0) throw EABSException(ABSErr::FieldNotFoundAssignCursor, {FFieldName});
    uint8_t* saved = LCursor->FCurrentRecordBuffer;
    // Undoes the buffer swap on every way out, exceptions included. The BLOB is closed while the
    // swapped buffer is still in place, and only if it was opened. Errors of the closing are
    // swallowed because an exception leaving a destructor during unwinding would end the program.
    struct TRestore {
      TABSCursor* C;
      uint8_t* B;
      int32_t F;
      bool Open = false;
      ~TRestore() {
        try {
          if (Open) C->InternalCloseBLOB(F);
        } catch (...) {
        }
        C->FCurrentRecordBuffer = B;
      }
    } restore{LCursor, saved, visible};
    // The cursor opens the BLOB of the record in its current buffer, which may be another record
    // than the one this node is bound to.
    LCursor->FCurrentRecordBuffer = LRecordBuffer;
    TABSStream* s = LCursor->InternalCreateBlobStream(false, false, visible, bomRead, false);
    // Set only after the stream exists, so a failed opening is not followed by a closing.
    restore.Open = true;
    std::string bytes(size_t(s->Size()), '\0');
    s->Seek(0, soBeginning);
    if (!bytes.empty()) s->Read(bytes.data(), int64_t(bytes.size()));
    if (FBaseFieldType == bftClob) {
      Value.Clear(bftVarchar);
      Value.SetAsAnsiString(AnsiStringView(bytes.data(), bytes.size()));
    } else {
      Value.Clear(bftWideVarchar);
      // Two bytes make one character unit, so an odd last byte is left out: 7 bytes give 3 units.
      Value.SetAsWideString(UnicodeStringView(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
    }
    return &Value;
  }
  // A copy of the field's bytes, in the block of the previous record when
  // the sizes agree.
  Value.SetData(LRecordBuffer + FFieldOffsetInBuffer, FFieldSize, FBaseFieldType, true);
  return &Value;
}

// Available only to a column that reads through an operator. With a record buffer the answer is
// false and the aggregate evaluates the column row by row.
bool TABSExprNodeField::ResolveInPlace(bool NullOnly, TABSInPlaceColumn& Column) const {
  return LAO && !LRecordBuffer && LAO->ResolveInPlace(FFieldNo, true, NullOnly, Column);
}

// False means no integer can be had this way, because the field is NULL, is no stored integer, or
// the column is not bound to a buffer. It does not say which, so the caller has to fall back on
// GetDataValue.
bool TABSExprNodeField::TryGetInteger(int64_t& V, TABSBaseFieldType& Type) {
  if (!LRecordBuffer || !LCursor || IsFieldNull(LRecordBuffer, FFieldNo)) return false;
  const uint8_t* p = LRecordBuffer + FFieldOffsetInBuffer;
  Type = FBaseFieldType;
  return ReadStoredInteger(p, FBaseFieldType, V);
}

bool TABSExprNodeConst::TryGetInteger(int64_t& V, TABSBaseFieldType& Type) {
  if (Value.IsNull()) return false;
  // Read in place, as AsInt64 reads it, when the buffer holds the whole
  // type: a filter asks this of its constant at every row.
  int32_t width;
  switch (Value.DataType()) {
    case bftSignedInt8:
    case bftUnsignedInt8: width = 1; break;
    case bftSignedInt16:
    case bftUnsignedInt16: width = 2; break;
    case bftSignedInt32:
    case bftUnsignedInt32: width = 4; break;
    case bftSignedInt64: width = 8; break;
    default: return false;
  }
  Type = Value.DataType();
  // The stored bytes are read only when there are enough of them for the type; otherwise AsInt64
  // does the conversion.
  if (Value.DataSize() >= width && ReadStoredInteger(Value.pData(), Type, V)) return true;
  V = Value.AsInt64();
  return true;
}

// --- comparisons ---

TABSExprNodeComparison::TABSExprNodeComparison(TABSDataOperator Op, TABSExprNode* Node1, TABSExprNode* Node2,
                                               bool TrueFalseNullLogic, bool CaseInsensitive, bool PartialKey)
    : TABSExprNode(Op, CaseInsensitive, PartialKey), F3ValueLogic(TrueFalseNullLogic) {
  AddChild(Node1);
  AddChild(Node2);
  Value.Clear(bftLogical);
}

// Finds a constant compared with a narrow text column, on whichever side each stands. The column
// has to be bound to a cursor already, as its type comes from there; otherwise the result is null
// and nothing is adjusted.
TABSExprNodeConst* TABSExprNodeComparison::AdjustedConst() const {
  TABSExprNodeField* field = nullptr;
  TABSExprNodeConst* constant = nullptr;
  for (TABSExprNode* c : Children) {
    if (!c) continue;
    if (TABSExprNodeField* f = c->AsField()) field = f;
    if (TABSExprNodeConst* k = c->AsConst()) constant = k;
  }
  if (!field || !constant || field->Cursor() == nullptr) return nullptr;
  return IsAnsiStringAdvanced(field->GetDataType()) ? constant : nullptr;
}

void TABSExprNodeComparison::AdjustConstTypes() {
  // Only a text the code page holds exactly takes the column's type: one
  // folded to '?' would equal the column's '?'.  Any other stays wide and
  // meets the column's value widened, which is exact, so no value of the
  // column equals it and the order is the one of UTF-16 text.
  TABSExprNodeConst* constant = AdjustedConst();
  // A text that cannot be reduced exactly keeps its wide type, which the general comparison then
  // handles.
  if (constant && constant->Value.IsWideStringDataType()) constant->Value.TryToReduceWideStringToAnsiString();
}

// Tells whether V lies in the range of T: 200 fits an unsigned 8-bit field but not a signed one.
// The answer is false for types that are not integers, so GetRecordIntegerTest can ask with 0 just
// to learn whether a field is an integer.
bool IntegerFits(int64_t V, TABSBaseFieldType T) {
  switch (T) {
    case bftSignedInt8: return V >= INT8_MIN && V <= INT8_MAX;
    case bftSignedInt16: return V >= INT16_MIN && V <= INT16_MAX;
    case bftSignedInt32: return V >= INT32_MIN && V <= INT32_MAX;
    case bftSignedInt64: return true;
    case bftUnsignedInt8: return V >= 0 && V <= UINT8_MAX;
    case bftUnsignedInt16: return V >= 0 && V <= UINT16_MAX;
    case bftUnsignedInt32: return V >= 0 && V <= int64_t(UINT32_MAX);
    default: return false;
  }
}

// Reduces ANY and ALL to one question: does some row stand in a given relation to the value? The
// row is on the left there, hence the mirrored operator. ALL asks for a counterexample: x > ALL
// mirrors to < and negates to >=, so 5 against the rows 3 and 4 finds no row >= 5 and is true.
// Without rows ANY is false and ALL is true.
bool QuantifiedCompareRows(TABSDataOperator Op, TABSQuantifier Quantifier, int64_t RowCount,
                           const std::function<bool(TABSDataOperator MirroredOp)>& AnyRowMatches) {
  const TABSDataOperator mirrored = MirrorComparisonOperator(Op);
  if (mirrored == doUNDEFINED) throw EABSException(ABSErr::UnknownOperatorQuantifiedCompareRows, {GetOperatorName(Op)});
  if (Quantifier == qANY) return RowCount > 0 && AnyRowMatches(mirrored);
  if (Quantifier != qALL) throw EABSException(ABSErr::UnknownOperatorQuantifiedCompareRows, {GetOperatorName(Op)});
  return RowCount <= 0 || !AnyRowMatches(NegateComparisonOperator(mirrored));
}

// Nodes that hold no rows reject ANY and ALL. A comparison calls this on its right operand, so a
// node type that can stand there has to override it.
bool TABSExprNode::QuantifiedCompare(TABSDataOperator Op, TABSQuantifier, const TABSVariant&) {
  throw EABSException(ABSErr::UnknownOperatorQuantifiedCompareRows, {GetOperatorName(Op)});
}

// A quantified comparison is answered by the right operand. Otherwise two integers are compared
// directly, and only if one side declines are both values built and compared in general.
TABSVariant* TABSExprNodeComparison::GetDataValue() {
  if (Children.size() != 2)
    throw EABSException(ABSErr::UnknownOperatorQuantifiedCompareRows, {GetOperatorName(Operator)});
  if (FQuantifier != qUNDEFINED) {
    const TABSVariant* v = Children[0]->GetDataValue();
    SetLogical(Value, Children[1]->QuantifiedCompare(Operator, FQuantifier, *v) ? 1 : 0);
    return &Value;
  }
  // Two non-null integers (a column against a constant, say) compare as
  // numbers, as the general comparison of the two values does.
  int64_t a, b2;
  TABSBaseFieldType ta, tb;
  TABSCompareResult r;
  if (Children[0]->TryGetInteger(a, ta) && Children[1]->TryGetInteger(b2, tb)) {
    r = a < b2 ? cmprLower : a > b2 ? cmprGreater : cmprEqual;
  } else {
    const TABSVariant* left = Children[0]->GetDataValue();
    const TABSVariant* right = Children[1]->GetDataValue();
    r = left->Compare(*right, F3ValueLogic, FCaseInsensitive, FPartialKey);
  }
  // The value is True or False, never NULL. Under three-valued logic an unknown comparison meets
  // none of the operators in Holds and comes out False.
  SetLogical(Value, Holds(r) ? 1 : 0);
  return &Value;
}

[[noreturn]] void TABSExprNodeComparison::FailOperator() const {
  throw EABSException(ABSErr::UnknownOperatorQuantifiedCompareRows, {GetOperatorName(Operator)});
}

inline bool TABSExprNodeComparison::Holds(TABSCompareResult R) const {
  switch (Operator) {
    case doEQ: return R == cmprEqual;
    // With three-valued logic "not equal" needs a definite lower or greater, so an unknown result
    // does not count. Without it everything but equality counts.
    case doNE: return F3ValueLogic ? (R == cmprLower || R == cmprGreater) : R != cmprEqual;
    case doGT: return R == cmprGreater;
    case doLT: return R == cmprLower;
    case doGE: return R == cmprEqual || R == cmprGreater;
    case doLE: return R == cmprEqual || R == cmprLower;
    default: FailOperator();
  }
}

// A filter's test of a column against a constant, row after row, without
// the logical value: two non-null integers compare as GetDataValue compares
// them.
bool TABSExprNodeComparison::TryGetBoolean(bool& B) {
  // False means that there is no answer in place, not that the comparison is false. B is then left
  // untouched, and the caller evaluates GetDataValue.
  if (FQuantifier != qUNDEFINED || Children.size() != 2) return false;
  int64_t a, b;
  TABSBaseFieldType ta, tb;
  if (!Children[0]->TryGetInteger(a, ta) || !Children[1]->TryGetInteger(b, tb)) return false;
  B = Holds(a < b ? cmprLower : a > b ? cmprGreater : cmprEqual);
  return true;
}

// Describes the comparison as field offset, type, operator and constant, so that records can be
// tested without walking the tree. Only a plain column against a non-null integer constant
// qualifies, on either side.
bool TABSExprNodeComparison::GetRecordIntegerTest(TABSRecordIntegerTest& Test) {
  if (FQuantifier != qUNDEFINED || Children.size() != 2) return false;
  switch (Operator) {
    case doEQ:
    case doNE:
    case doGT:
    case doLT:
    case doGE:
    case doLE: break;
    default: return false;
  }
  TABSDataOperator op = Operator;
  TABSExprNodeField* f = Children[0]->AsField();
  TABSExprNodeConst* k = Children[1]->AsConst();
  if (!f || !k) {
    f = Children[1]->AsField();
    k = Children[0]->AsConst();
    // The test reads the field first, so a constant on the left turns the operator round: 5 < k is
    // passed on as k > 5.
    op = MirrorComparisonOperator(Operator);
  }
  // TryGetInteger reads the field from the buffer storage binds, when it
  // is bound to a cursor and not to the outer query's row.
  if (!f || !k || !f->Cursor() || f->AO() || f->GetFromParent() || !IntegerFits(0, f->BaseFieldType())) return false;
  int64_t v;
  TABSBaseFieldType t;
  if (!k->TryGetInteger(v, t)) return false;
  Test.FieldNo = f->FieldNo();
  Test.Offset = f->OffsetInBuffer();
  Test.Type = f->BaseFieldType();
  // Kept in 64 bits and not narrowed to the field's type, so a constant outside the field's range,
  // such as 300 against an 8-bit field, still compares correctly.
  Test.Constant = v;
  Test.Operator = op;
  return true;
}

// Sorts the two operands into column and constant. It also changes the node: FFieldSecond records
// that the column stands on the right, and FCaseInsensitive may be set below. Code that reads
// FFieldSecond has to call this first.
bool TABSExprNodeComparison::GetFieldAndConstNodes(TABSExprNodeField*& FieldNode, TABSExprNode*& ConstNode) {
  FieldNode = nullptr;
  ConstNode = nullptr;
  if (Children.size() != 2) return false;
  TABSExprNode* constant = nullptr;
  TABSExprNode* field = nullptr;
  FFieldSecond = false;
  for (TABSExprNode* c : Children) {
    if (CanUseNodeAsConst(c)) constant = c;
    if (CanUseNodeAsField(c)) {
      field = c;
      FFieldSecond = c == Children[1];
    }
  }
  if (!constant || !field || constant == field) return false;
  // UPPER(name) = 'ABC' is the same as name = 'ABC' ignoring case, but only because the constant
  // is upper case itself. UPPER(name) = 'Abc' matches nothing, so it must not be rewritten. An
  // outer column is refused too, since its case is not known from the node.
  if (field->Operator == doUPPER || field->Operator == doLOWER) {
    auto* k = dynamic_cast<TABSExprNodeConst*>(constant);
    const bool ok = k && (field->Operator == doUPPER ? k->IsUpperCase() : k->IsLowerCase());
    if (!ok) return false;
    // CanUseIndexWith now demands an index column that ignores case, as the rewritten comparison
    // does.
    FCaseInsensitive = true;
  }
  FieldNode = GetFieldNode(field);
  ConstNode = constant;
  return FieldNode != nullptr;
}

bool TABSExprNodeComparison::CanUseIndex(int32_t IndexColumnNo, TABSSearchCondition ConditionSearchOperator,
                                         TABSIndexDef& IndexDef, int32_t SessionID) {
  if (FQuantifier != qUNDEFINED) return false;
  TABSExprNodeField* f = nullptr;
  TABSExprNode* k = nullptr;
  if (!GetFieldAndConstNodes(f, k)) return false;
  return CanUseIndexWith(*f, *k, IndexColumnNo, ConditionSearchOperator, IndexDef, SessionID);
}

// Decides whether an index bound can take the place of this comparison. Each refusal below is a
// case where the bound could select other records than the comparison does, or where the index is
// not available. A refusal costs only speed, since the comparison is then tested row by row.
bool TABSExprNodeComparison::CanUseIndexWith(TABSExprNodeField& Field, TABSExprNode& Const, int32_t IndexColumnNo,
                                             TABSSearchCondition ConditionSearchOperator, TABSIndexDef& IndexDef,
                                             int32_t SessionID) {
  if (FQuantifier != qUNDEFINED) return false;
  TABSExprNodeField* f = &Field;
  TABSExprNode* k = &Const;
  TABSIndexColumn* col = Column(IndexDef, IndexColumnNo);
  if (!col) return false;
  // The same name as it is written, as a rule; else the same ignoring case.
  const UnicodeString& a = f->FieldName();
  const UnicodeString& b = col->FieldName;
  if (!SameCodeUnits(a, b) && !SameName(a, b)) return false;
  // A temporary index serves only the session it belongs to. The check is needed only at the first
  // column, where the use of an index begins.
  if (IndexColumnNo == 0 && IndexDef.Temporary && IndexDef.SessionID != SessionID) return false;
  if (IsBLOBFieldType(f->BaseFieldType())) return false;
  const bool isString = IsStringFieldType(f->BaseFieldType());
  // Keys ordered with regard to case and a comparison that ignores it, or the reverse, disagree on
  // which texts are equal and on their order.
  if (isString && col->CaseInsensitive != FCaseInsensitive) return false;
  if (FPartialKey) return false;
  // "Not equal" is missing because its matches lie on both sides of one key and make no single
  // range.
  if (Operator != doEQ && Operator != doGT && Operator != doLT && Operator != doGE && Operator != doLE) return false;
  // A text that reaches the field's full size is left to the row test: for a field size of 10 a
  // constant of size 9 passes and one of size 10 does not.
  if (isString && k->GetDataSize() >= f->FieldSize()) return false;
  // Keys are sorted by a later column only among equal values of the columns before it. A further
  // column can thus join only an equality bound, and only with an equality of its own.
  if (IndexColumnNo > 0 && (ConditionSearchOperator != scEqual || Operator != doEQ)) return false;
  // A bound replaces the comparison: it must select exactly its records.
  // Under three-valued logic a NULL constant matches nothing.
  const TABSVariant* v = k->GetDataValue();
  if (F3ValueLogic && v->IsNull()) return false;
  if (!FitsFieldType(*v, f->BaseFieldType())) return false;
  // Keys hold only the leading MaxIndexedSize characters.
  if (isString && col->MaxIndexedSize > 0 && !v->IsNull() && v->StrLen() >= col->MaxIndexedSize) return false;
  return true;
}

// Opens the bound for the first column of the index. GetFieldAndConstNodes has to run before the
// operator is chosen, because it finds out on which side the column stands.
void TABSExprNodeComparison::AddAsIndexScanCondition(TABSScanSearchConditionArray& ScanConditions,
                                                     TABSIndexDef& IndexDef, TABSExpression* Expression) {
  TABSExprNodeField* f = nullptr;
  TABSExprNode* k = nullptr;
  if (!GetFieldAndConstNodes(f, k)) throw EABSException(ABSErr::PointerIsNilExprNodeComparisonAddAsIndexScanCondition);
  if (!f->Cursor()) throw EABSException(ABSErr::PointerIsNilAddAsIndexScanCondition);
  if (IndexDef.ColumnCount() == 0) throw EABSException(ABSErr::InvalidIndexForSearchAddAsIndexScanCondition);
  // A descending index keeps its keys in reverse, so greater and lower change places: k > 5
  // becomes a bound below 5 in key order. Equality is the same either way.
  const bool desc = IndexDef.GetIndexColumn(0)->Descending;
  // The index reads the column first: "5 < k" bounds k as "k > 5" does.
  const TABSDataOperator op = FFieldSecond ? MirrorComparisonOperator(Operator) : Operator;
  TABSSearchCondition cond;
  switch (op) {
    case doEQ: cond = scEqual; break;
    case doGT: cond = desc ? scLower : scGreater; break;
    case doLT: cond = desc ? scGreater : scLower; break;
    case doGE: cond = desc ? scLowerEqual : scGreaterEqual; break;
    case doLE: cond = desc ? scGreaterEqual : scLowerEqual; break;
    default: return;
  }
  AddNewScanCondition(ScanConditions, IndexDef, cond, *k->GetDataValue(), *f, Expression, FPartialKey);
  // Keys order NULL lowest, so a "<" or "<=" bound also takes the NULL keys
  // that a three-valued comparison rejects: a second bound on the same
  // index, from the same node, keeps them out (the IS NOT NULL bound).
  if (F3ValueLogic && (op == doLT || op == doLE))
    AddNewScanCondition(ScanConditions, IndexDef, desc ? scLower : scGreater, TABSVariant(), *f, Expression, false);
}

// Adds the constant as the value of the next key column. No operator is needed, as CanUseIndexWith
// lets only equality through for columns after the first.
void TABSExprNodeComparison::ExtendIndexScanCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef&,
                                                      TABSExpression* Expression) {
  TABSExprNodeField* f = nullptr;
  TABSExprNode* k = nullptr;
  if (!GetFieldAndConstNodes(f, k) || !f->Cursor()) return;
  AddScanConditionValue(*k->GetDataValue(), f->Cursor(), f->FieldNo(), Expression, ScanCondition);
}

// --- boolean operators ---

TABSExprNodeBoolean::TABSExprNodeBoolean(TABSDataOperator Op, bool CaseInsensitive, bool PartialKey,
                                         const UnicodeString& aEscapeStr)
    : TABSExprNode(Op, CaseInsensitive, PartialKey), EscapeStr(aEscapeStr) {
  Value.Clear(bftLogical);
}

namespace {

// -1 NULL, 0 False, 1 True.
int Truth(const TABSVariant* v) {
  // The numbers match the ones SetLogical takes, so a result can be passed straight on.
  if (v->IsNull()) return -1;
  return v->AsBoolean() ? 1 : 0;
}

}  // namespace

// Evaluates the logical operators with three values, NULL standing for unknown. The value starts
// as NULL and each case sets its own result; an operator with too few operands throws.
TABSVariant* TABSExprNodeBoolean::GetDataValue() {
  SetLogical(Value, -1);
  auto set = [this](int t) { SetLogical(Value, t); };
  auto need = [this](size_t n) {
    if (Children.size() < n) throw EABSException(ABSErr::UnknownOperatorGetDataValue, {GetOperatorName(Operator)});
  };
  switch (Operator) {
    case doNOT: {
      need(1);
      // NOT swaps 0 and 1 and leaves an unknown operand unknown.
      const int t = Truth(Children[0]->GetDataValue());
      set(t < 0 ? -1 : 1 - t);
      break;
    }
    case doAND:
    case doOR: {
      // One loop serves both operators. The value that settles the matter is 0 for AND and 1 for
      // OR, and the result starts as the opposite. For AND the terms True, NULL, True give 1, then
      // -1, and -1 stays; a False at any place gives 0.
      const int stop = Operator == doAND ? 0 : 1;
      int result = 1 - stop;
      for (TABSExprNode* c : Children) {
        // A term that can answer in place (an integer comparison) builds
        // no value: a chain of thousands is walked at every row.
        bool b;
        const int t = c->TryGetBoolean(b) ? int(b) : Truth(c->GetDataValue());
        // Terms after the deciding one are not evaluated.
        if (t == stop) {
          result = stop;
          break;
        }
        // Only remembered: the loop goes on, because a later deciding term outranks an unknown
        // one, as in NULL AND False, which is False.
        if (t < 0) result = -1;
      }
      set(result);
      break;
    }
    case doIN:
    case doNOTIN: {
      need(1);
      const TABSVariant* v = Children[0]->GetDataValue();
      int t = -1;
      // A NULL on the left makes IN and NOT IN unknown. The list is otherwise searched up to the
      // first match, ignoring case.
      if (!v->IsNull()) {
        t = 0;
        for (size_t i = 1; i < Children.size() && t == 0; ++i)
          if (v->Compare(*Children[i]->GetDataValue(), true, true, false) == cmprEqual) t = 1;
      }
      set(Operator == doNOTIN && t >= 0 ? 1 - t : t);
      break;
    }
    case doBETWEEN:
    case doNOTBETWEEN: {
      need(3);
      const TABSVariant* v = Children[0]->GetDataValue();
      const TABSVariant* lo = Children[1]->GetDataValue();
      const TABSVariant* hi = Children[2]->GetDataValue();
      int t = -1;
      // Both limits belong to the range: 5 BETWEEN 1 AND 5 is True. A NULL among the three
      // operands makes the result unknown, for NOT BETWEEN as well, and a lower limit above the
      // upper one matches nothing.
      if (!v->IsNull() && !lo->IsNull() && !hi->IsNull())
        t = v->Compare(*lo, true, true, false) != cmprLower && v->Compare(*hi, true, true, false) != cmprGreater;
      set(Operator == doNOTBETWEEN && t >= 0 ? 1 - t : t);
      break;
    }
    case doLIKE:
    case doNOTLIKE: {
      need(2);
      MatchLike();
      // Only a definite answer is turned round; the NULL that a NULL pattern leaves stays for NOT
      // LIKE.
      if (Operator == doNOTLIKE && !Value.IsNull()) set(Value.AsBoolean() ? 0 : 1);
      break;
    }
    case doISNULL:
    case doISNOTNULL: {
      need(1);
      // The one test whose result is never unknown, since it asks about NULL itself.
      const bool isNull = Children[0]->GetDataValue()->IsNull();
      set((Operator == doISNULL) == isNull ? 1 : 0);
      break;
    }
    default: throw EABSException(ABSErr::UnknownOperatorGetDataValue, {GetOperatorName(Operator)});
  }
  return &Value;
}

// Matches the first operand against the second and leaves the answer in Value. A NULL pattern
// gives NULL. A NULL text does not: it is matched as an empty text and gives True or False.
void TABSExprNodeBoolean::MatchLike() {
  TABSVariant text, pattern;
  text.Assign(*Children[0]->GetDataValue(), true);
  pattern.Assign(*Children[1]->GetDataValue(), true);
  SetLogical(Value, -1);
  if (pattern.IsNull()) return;
  if (text.IsNull()) text.Clear(pattern.DataType());  // matched as an empty text
  // If one side is wide both are matched as wide text. A pair without a common text type, such as
  // a number on one side, may end in the exception.
  const TABSBaseFieldType common = GetCommonBaseFieldType(text.DataType(), pattern.DataType(), false);
  if (!IsStringFieldType(common)) throw EABSException(ABSErr::NotStringArgumentInFunction, {u"LIKE"});
  const bool useEscape = !EscapeStr.empty();
  // An escape the code page lacks would fold to '?' and escape the
  // pattern's '?': such a pattern is matched as UTF-16 text.
  char esc = 0;
  bool wide = IsWideStringFieldType(common);
  if (!wide && useEscape) {
    TABSVariant e(bftWideVarchar);
    // Only the first character of EscapeStr serves as the escape.
    e.SetAsWideString(EscapeStr.substr(0, 1));
    e.TryToReduceWideStringToAnsiString();
    if (e.IsWideStringDataType()) {
      wide = true;
    } else {
      const AnsiString a = e.AsAnsiString();
      esc = a.empty() ? '\0' : a[0];
    }
  }
  bool r;
  if (wide) {
    const UnicodeString t = text.IsNull() ? UnicodeString() : text.AsWideString();
    const UnicodeString p = pattern.AsWideString();
    r = MatchLikeWide(t.c_str(), p.c_str(), useEscape, FCaseInsensitive, useEscape ? EscapeStr[0] : u'\0');
  } else {
    const AnsiString t = text.IsNull() ? AnsiString() : text.AsAnsiString();
    const AnsiString p = pattern.AsAnsiString();
    r = MatchLikeAnsi(t.c_str(), p.c_str(), useEscape, FCaseInsensitive, esc);
  }
  SetLogical(Value, r ? 1 : 0);
}

// IS NULL and IS NOT NULL can both open a bound on the first index column. On a later column only
// IS NULL will do, and only behind an equality bound, because it is itself an equality with the
// NULL key.
bool TABSExprNodeBoolean::CanUseIndex(int32_t IndexColumnNo, TABSSearchCondition ConditionSearchOperator,
                                      TABSIndexDef& IndexDef, int32_t SessionID) {
  if ((Operator != doISNULL && Operator != doISNOTNULL) || Children.size() != 1) return false;
  if (!CanUseNodeAsField(Children[0])) return false;
  TABSExprNodeField* f = GetFieldNode(Children[0]);
  TABSIndexColumn* col = Column(IndexDef, IndexColumnNo);
  if (!f || !col || !SameName(f->FieldName(), col->FieldName)) return false;
  if (IsBLOBFieldType(f->BaseFieldType())) return false;
  if (IndexColumnNo == 0) return !IndexDef.Temporary || IndexDef.SessionID == SessionID;
  return Operator == doISNULL && ConditionSearchOperator == scEqual;
}

void TABSExprNodeBoolean::AddAsIndexScanCondition(TABSScanSearchConditionArray& ScanConditions, TABSIndexDef& IndexDef,
                                                  TABSExpression* Expression) {
  TABSExprNodeField* f = Children.empty() ? nullptr : GetFieldNode(Children[0]);
  if (!f || !f->Cursor()) throw EABSException(ABSErr::PointerIsNilExprNodeBooleanAddAsIndexScanCondition);
  if (IndexDef.ColumnCount() == 0)
    throw EABSException(ABSErr::InvalidIndexForSearchExprNodeBooleanAddAsIndexScanCondition);
  // NULL is the lowest key, so IS NOT NULL is the range above it, which in a descending index is
  // the range below. IS NULL is equality with it. An empty TABSVariant supplies the NULL key value
  // in both cases.
  const bool desc = IndexDef.GetIndexColumn(0)->Descending;
  AddNewScanCondition(ScanConditions, IndexDef,
                      Operator == doISNULL ? scEqual
                      : desc               ? scLower
                                           : scGreater,
                      TABSVariant(), *f, Expression, false);
}

void TABSExprNodeBoolean::ExtendIndexScanCondition(TABSScanSearchCondition& ScanCondition, TABSIndexDef&,
                                                   TABSExpression* Expression) {
  TABSExprNodeField* f = Children.empty() ? nullptr : GetFieldNode(Children[0]);
  if (!f || !f->Cursor()) return;
  AddScanConditionValue(TABSVariant(), f->Cursor(), f->FieldNo(), Expression, ScanCondition);
}

// --- arithmetic ---

namespace {

// The range is checked before the conversion, as converting a double outside the range of int32_t
// is undefined. The test is written as a negation so that NaN, for which every comparison is
// false, is refused as well. 2147483648.0 throws.
int32_t ToInt32(double v) {
  if (!(v >= -2147483648.0 && v <= 2147483647.0))
    throw EABSException(ABSErr::CannotCastFromToConvertValue, {u"DOUBLE", u"INTEGER"});
  return int32_t(v);
}

// One generator for the whole process, seeded at the first use, so the numbers of RAND differ from
// run to run.
std::mt19937& Random() {
  static std::mt19937 g{std::random_device{}()};
  return g;
}

// A copy of V; a value that is not a text becomes a bftVarchar.
void PrepareString(TABSVariant& Out, const TABSVariant& V) {
  Out.Assign(V, true);
  if (!Out.IsStringDataType()) Out.Cast(bftVarchar);
}

// Operand I of an arithmetic node; a missing one is an operator used wrongly.
const TABSVariant& Operand(TABSExprNode& Node, size_t I) {
  if (I >= Node.Children.size())
    throw EABSException(ABSErr::UnknownOperatorExprNodeArithmeticGetDataValue, {GetOperatorName(Node.Operator)});
  return *Node.Children[I]->GetDataValue();
}

void SetDouble(TABSVariant& Value, double V) {
  Value.Clear(bftDouble);
  Value.SetAsDouble(V);
}

void SetInt(TABSVariant& Value, int32_t V) {
  Value.Clear(bftSignedInt32);
  Value.SetAsInteger(V);
}

// +, -, *, /, ABS and SQR: the variants' own arithmetic, which carries NULL.
bool IsVariantArithmetic(TABSDataOperator Op) {
  switch (Op) {
    case doADD:
    case doSUB:
    case doMUL:
    case doDIV:
    case doABS:
    case doSQR: return true;
    default: return false;
  }
}

// Stops at the first NULL, so the operands behind it are not evaluated in this pass.
bool AnyOperandNull(TABSExprNode& Node) {
  for (size_t i = 0; i < Node.Children.size(); ++i)
    if (Operand(Node, i).IsNull()) return true;
  return false;
}

// Runs the operators that TABSVariant computes itself. The first operand is copied into the node's
// Value and the rest are worked into that copy, which leaves the children's values unchanged.
void VariantArithmetic(TABSExprNode& Node) {
  TABSVariant& Value = Node.Value;
  const TABSDataOperator Operator = Node.Operator;
  auto arg = [&Node](size_t i) -> const TABSVariant& { return Operand(Node, i); };
  switch (Operator) {
    case doADD:
      // Texts added are concatenated: a NULL one adds nothing, whichever
      // side it is on.
      if (IsStringAdvancedFieldType(Node.GetDataType())) {
        PrepareString(Value, arg(0));
        for (size_t i = 1; i < Node.Children.size(); ++i) {
          TABSVariant v;
          PrepareString(v, arg(i));
          Value.Add(v);
        }
        break;
      }
      [[fallthrough]];
    case doMUL:
      Value.Assign(arg(0), true);
      for (size_t i = 1; i < Node.Children.size(); ++i) {
        const TABSVariant& v = arg(i);
        if (Operator == doADD) Value.Add(v);
        else Value.Mul(v);
      }
      break;
    // This node is a negation: it reads operand 0 only and gives -5 for 5.
    case doSUB:
      Value.Assign(arg(0), true);
      Value.InvertValue();
      break;
    case doDIV:
      if (Node.Children.size() != 2)
        throw EABSException(ABSErr::UnknownOperatorExprNodeArithmeticGetDataValue, {GetOperatorName(Operator)});
      Value.Assign(arg(0), true);
      Value.Division(arg(1));
      break;
    // The sign is tested on a double, but the value itself is inverted, so an integer stays an
    // integer.
    case doABS:
      Value.Assign(arg(0), true);
      if (!Value.IsNull() && Value.AsDouble() < 0) Value.InvertValue();
      break;
    // The factor is a copy of its own, so that Value is not read as an operand while it is being
    // changed.
    case doSQR: {
      TABSVariant v;
      v.Assign(arg(0), true);
      Value.Assign(v, true);
      Value.Mul(v);
      break;
    }
    default: throw EABSException(ABSErr::UnknownOperatorExprNodeArithmeticGetDataValue, {GetOperatorName(Operator)});
  }
}

// The functions of one double with a double result.
struct TDoubleFunction {
  TABSDataOperator Operator;
  double (*Apply)(double);
};
// Searched by TABSExprNodeArithmetic::GetDataValue before it turns to ScalarFunction. A new
// function of this shape needs just an entry: its type comes out as aftDouble by the default case
// of GetDataType, and the NULL check has already been made.
constexpr TDoubleFunction kDoubleFunctions[] = {
    {doACOS, [](double x) { return std::acos(x); }}, {doASIN, [](double x) { return std::asin(x); }},
    {doATAN, [](double x) { return std::atan(x); }}, {doCOS, [](double x) { return std::cos(x); }},
    {doSIN, [](double x) { return std::sin(x); }},   {doEXP, [](double x) { return std::exp(x); }},
    {doLOG, [](double x) { return std::log(x); }},   {doSQRT, [](double x) { return std::sqrt(x); }},
};

// CEIL, FLOOR, SIGN, POWER, RAND and ROUND: integer results or more arguments.
void ScalarFunction(TABSExprNode& Node) {
  TABSVariant& Value = Node.Value;
  auto arg = [&Node](size_t i) -> const TABSVariant& { return Operand(Node, i); };
  switch (Node.Operator) {
    // CEIL and FLOOR give 32-bit integers: 2.1 becomes 3 and 2 respectively. A result beyond that
    // range throws in ToInt32 instead of wrapping.
    case doCEIL: SetInt(Value, ToInt32(std::ceil(arg(0).AsDouble()))); break;
    case doFLOOR: SetInt(Value, ToInt32(std::floor(arg(0).AsDouble()))); break;
    case doSIGN: {
      const double d = arg(0).AsDouble();
      SetInt(Value, d < 0 ? -1 : d > 0 ? 1 : 0);
      break;
    }
    case doPOWER: {
      const double a = arg(0).AsDouble();
      SetDouble(Value, std::pow(a, arg(1).AsDouble()));
      break;
    }
    // RAND(n) draws from 0 to n - 1, so RAND(6) gives 0 to 5. A limit of zero or less gives 0,
    // because the distribution needs a range that is not empty.
    case doRAND: {
      const int32_t n = arg(0).AsInteger();
      SetInt(Value, n > 0 ? int32_t(std::uniform_int_distribution<int32_t>(0, n - 1)(Random())) : 0);
      break;
    }
    case doROUND: {
      const double v = arg(0).AsDouble();
      // Without a digits argument the result is an integer. With one it is a double, even for 0
      // digits. GetDataType makes the same choice from the number of children, and the two have to
      // agree.
      if (Node.Children.size() == 1) {
        SetInt(Value, ToInt32(double(RoundToDecimals(0, rmHalfEven, v))));
        break;
      }
      const int32_t digits = arg(1).AsInteger();
      uint8_t mode = rmHalfEven;
      if (Node.Children.size() > 2) {
        // Shifts the argument so that rwHALFEVEN becomes 1 and the values after it 2, 3 and so on.
        // A number outside rmHalfEven to rmRndUp falls back to rmNone.
        const int32_t m = arg(2).AsInteger() - (rwHALFEVEN - 1);
        mode = m >= rmHalfEven && m <= rmRndUp ? uint8_t(m) : uint8_t(rmNone);
      }
      SetDouble(Value, double(RoundToDecimals(digits, mode, v)));
      break;
    }
    default:
      throw EABSException(ABSErr::UnknownOperatorExprNodeArithmeticGetDataValue, {GetOperatorName(Node.Operator)});
  }
}

}  // namespace

// Tries the ways to compute in order of cost: 32-bit integers in place, the variants' arithmetic,
// the table of double functions, and the remaining functions. The NULL check comes before them but
// skips the variants' arithmetic, which handles NULL itself.
TABSVariant* TABSExprNodeArithmetic::GetDataValue() {
  if (Children.empty())
    throw EABSException(ABSErr::UnknownOperatorExprNodeArithmeticGetDataValue, {GetOperatorName(Operator)});
  const bool arithmetic = IsVariantArithmetic(Operator);
  // A function of an unknown value is unknown: a NULL of the result type.
  if (!arithmetic && AnyOperandNull(*this)) {
    Value.Clear(AdvancedToBaseFieldType(GetDataType()));
    return &Value;
  }
  if (int32_t r; TryInt32(r)) {
    // The old value is kept when it already has the right type, so a column of sums does not clear
    // it for every row.
    if (Value.IsNull() || Value.DataType() != bftSignedInt32) Value.Clear(bftSignedInt32);
    Value.SetAsInteger(r);
    return &Value;
  }
  if (arithmetic) {
    VariantArithmetic(*this);
    return &Value;
  }
  for (const TDoubleFunction& f : kDoubleFunctions)
    if (f.Operator == Operator) {
      SetDouble(Value, f.Apply(Operand(*this, 0).AsDouble()));
      return &Value;
    }
  ScalarFunction(*this);
  return &Value;
}

// Two non-null 32-bit integers add and multiply as the variants' arithmetic
// does (wrapping in 32 bits), without building them.
bool TABSExprNodeArithmetic::TryInt32(int32_t& R) {
  int64_t a, b;
  TABSBaseFieldType ta, tb;
  if ((Operator != doADD && Operator != doMUL) || Children.size() != 2 || !Children[0]->TryGetInteger(a, ta) ||
      ta != bftSignedInt32 || !Children[1]->TryGetInteger(b, tb) || tb != bftSignedInt32)
    return false;
  // Done in unsigned numbers because overflow of signed ones is undefined. 2147483647 + 1 gives
  // -2147483648.
  const uint32_t x = uint32_t(a), y = uint32_t(b);
  R = int32_t(Operator == doADD ? x + y : x * y);
  return true;
}

// Lets a comparison above use the integer path for a whole sum or product, such as a + b > 5, and
// lets such nodes be nested without building a value at any level.
bool TABSExprNodeArithmetic::TryGetInteger(int64_t& V, TABSBaseFieldType& Type) {
  int32_t r;
  if (!TryInt32(r)) return false;
  V = r;
  Type = bftSignedInt32;
  return true;
}

// The type has to match what GetDataValue produces, which also uses it as the type of a NULL
// result.
TABSAdvancedFieldType TABSExprNodeArithmetic::GetDataType() {
  switch (Operator) {
    case doADD:
    case doSUB:
    case doMUL:
    case doDIV: return TABSExprNode::GetDataType();
    case doABS:
    case doSQR:
      if (Children.empty()) throw EABSException(ABSErr::CannotDetermineExpressionTypeGetDataType);
      return Children[0]->GetDataType();
    case doCEIL:
    case doFLOOR:
    case doSIGN:
    case doRAND: return aftInteger;
    case doROUND: return Children.size() == 1 ? aftInteger : aftDouble;
    default: return aftDouble;
  }
}

// --- string functions ---

namespace {

// Cuts every character up to the space, so tabs, line breaks and zeros go as well as blanks.
bool IsTrimmed(char16_t c) { return c <= 32; }

}  // namespace

TABSVariant* TABSExprNodeStringFunction::GetDataValue() {
  if (Children.empty())
    throw EABSException(ABSErr::UnknownOperatorExprNodeStringFunctionGetDataValue, {GetOperatorName(Operator)});
  switch (Operator) {
    case doCONCAT:
      // Every operand is read as a text first: a NULL text followed by a
      // number must give the number's text, not the number.
      PrepareString(Value, *Children[0]->GetDataValue());
      for (size_t i = 1; i < Children.size(); ++i) {
        TABSVariant v;
        PrepareString(v, *Children[i]->GetDataValue());
        Value.Add(v);
      }
      break;
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
      // The operand is turned into text first. NULL stays NULL for these five functions, while
      // LENGTH below gives 0 for it.
      PrepareString(Value, *Children[0]->GetDataValue());
      if (Value.IsNull()) break;
      UnicodeString s = Value.AsWideString();
      if (Operator == doUPPER) s = ZEVWideUpperCase(s);
      if (Operator == doLOWER) s = ZEVWideLowerCase(s);
      if (Operator == doTRIM || Operator == doRTRIM)
        while (!s.empty() && IsTrimmed(s.back())) s.pop_back();
      if (Operator == doTRIM || Operator == doLTRIM) {
        size_t b = 0;
        while (b < s.size() && IsTrimmed(s[b])) ++b;
        s.erase(0, b);
      }
      // The work is done on wide text, and the type noted here turns the result back into the kind
      // the operand had.
      const TABSBaseFieldType t = Value.DataType();
      Value.Clear(t);
      Value.SetAsWideString(s);
      break;
    }
    case doLENGTH: {
      TABSVariant v;
      PrepareString(v, *Children[0]->GetDataValue());
      Value.Clear(bftSignedInt32);
      // A column's value fills the column's whole buffer: the text ends at
      // its first zero, not at the buffer's end.
      int32_t n = 0;
      if (!v.IsNull()) {
        const UnicodeString t = v.AsWideString();
        // Without a zero, find gives the largest size_t and the minimum is the text's size. A
        // buffer of 5 units holding 'abc' and two zeros has its first zero at 3, so the length is
        // 3.
        n = int32_t(std::min(t.size(), t.find(u'\0')));
      }
      Value.SetAsInteger(n);
      break;
    }
    case doPOS: {
      if (Children.size() < 2)
        throw EABSException(ABSErr::UnknownOperatorExprNodeStringFunctionGetDataValue, {GetOperatorName(Operator)});
      TABSVariant a, b;
      PrepareString(a, *Children[0]->GetDataValue());
      PrepareString(b, *Children[1]->GetDataValue());
      const UnicodeString sub = a.IsNull() ? UnicodeString() : a.AsWideString();
      const UnicodeString in = b.IsNull() ? UnicodeString() : b.AsWideString();
      // Positions count from 1 and 0 means not found: 'lo' in 'hello' is found at index 3 and
      // gives 4. An empty or NULL text to look for gives 0, although find would report a match at
      // the start.
      const size_t p = sub.empty() ? UnicodeString::npos : in.find(sub);
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(p == UnicodeString::npos ? 0 : int32_t(p) + 1);
      break;
    }
    case doSUBSTRING: {
      if (Children.size() < 2)
        throw EABSException(ABSErr::UnknownOperatorExprNodeStringFunctionGetDataValue, {GetOperatorName(Operator)});
      const int32_t start = Children[1]->GetDataValue()->AsInteger();
      PrepareString(Value, *Children[0]->GetDataValue());
      if (Value.IsNull()) break;
      const UnicodeString s = Value.AsWideString();
      const int64_t length = Children.size() > 2 ? Children[2]->GetDataValue()->AsInteger() : int64_t(s.size());
      // A start below 1 counts as 1 and does not shorten the length. For 'hello' with start 2 and
      // length 3, from is 1 and the result 'ell'.
      const int64_t from = std::max<int64_t>(start, 1) - 1;
      UnicodeString r;
      // A start behind the end or a length of zero or less gives an empty text; a length past the
      // end is clipped by substr.
      if (from < int64_t(s.size()) && length > 0) r = s.substr(size_t(from), size_t(length));
      const TABSBaseFieldType t = Value.DataType();
      Value.Clear(t);
      Value.SetAsWideString(r);
      break;
    }
    default:
      throw EABSException(ABSErr::UnknownOperatorExprNodeStringFunctionGetDataValue, {GetOperatorName(Operator)});
  }
  return &Value;
}

// Mirrors GetDataValue: LENGTH and POS count, the other functions give text, so a number passed to
// UPPER is reported as aftString.
TABSAdvancedFieldType TABSExprNodeStringFunction::GetDataType() {
  if (Operator == doLENGTH || Operator == doPOS) return aftInteger;
  if (Operator == doCONCAT) {
    // Every operand is read as a text (GetDataValue), so a number after a
    // NULL of no type gives a text, not the number's type.
    const TABSAdvancedFieldType t = TABSExprNode::GetDataType();
    return IsStringAdvancedFieldType(t) || IsBLOBAdvancedFieldType(t) || IsBytesAdvancedFieldType(t) ? t : aftString;
  }
  if (Children.empty()) throw EABSException(ABSErr::CannotDetermineExpressionTypeGetDataType);
  const TABSAdvancedFieldType t = Children[0]->GetDataType();
  return IsStringAdvancedFieldType(t) ? t : aftString;
}

int32_t TABSExprNodeStringFunction::GetDataSize() {
  if (Operator == doLENGTH || Operator == doPOS) return 0;
  if (Operator == doCONCAT) {
    // Room for all operands as text, numbers at their widest: an integer (11) joined to a text of
    // size 10 gives 21.
    int32_t s = 0;
    for (TABSExprNode* c : Children) s += TextSize(c);
    return s;
  }
  if (Children.empty()) return 0;
  TABSExprNode* x = Children[0];
  // A number's text is as wide as the number's widest (the result is text).
  if (!IsStringAdvancedFieldType(x->GetDataType())) return TextSize(x);
  const int32_t size = x->GetDataSize();
  if (size != 0 || Operator != doSUBSTRING) return size;
  // A text of no known size (a NULL): the length asked for, else the most
  // a text holds.
  const int32_t length = Children.size() > 2 ? Children[2]->GetDataValue()->AsInteger() : 0;
  return length > 0 ? length : 4096;
}

// --- CAST ---

TABSExprNodeCast::TABSExprNodeCast(TABSExprNode* Node, TABSAdvancedFieldType CastType, TABSExprNode* CastSizeNode)
    : TABSExprNode(doCAST, true, false), FCastType(CastType), FHasSize(CastSizeNode != nullptr) {
  // The size, if there is one, is always the second child. FHasSize records whether it was given.
  AddChild(Node);
  AddChild(CastSizeNode);
}

TABSExprNode* TABSExprNodeCast::Clone() const {
  auto* n = new TABSExprNodeCast(nullptr, FCastType, nullptr);
  // The clone is built without operands, which leaves the flag false. Without this line the copied
  // size would be ignored and the text cut only at 4096.
  n->FHasSize = FHasSize;
  return CopyInto(n);
}

TABSVariant* TABSExprNodeCast::GetDataValue() {
  if (Children.empty())
    throw EABSException(ABSErr::UnknownOperatorExprNodeStringFunctionGetDataValue, {GetOperatorName(Operator)});
  Value.Assign(*Children[0]->GetDataValue(), true);
  Value.Cast(AdvancedToBaseFieldType(FCastType));
  if (!IsStringAdvancedFieldType(FCastType)) return &Value;
  const int32_t max = FHasSize && Children.size() > 1 ? Children[1]->GetDataValue()->AsInteger() : 4096;
  // A text longer than the target is cut, not refused: 'hello' cast to a text of size 3 gives
  // 'hel'. A negative size counts as 0.
  if (!Value.IsNull() && Value.StrLen() > max) {
    const UnicodeString s = Value.AsWideString().substr(0, size_t(std::max(max, 0)));
    const TABSBaseFieldType t = Value.DataType();
    Value.Clear(t);
    Value.SetAsWideString(s);
  }
  return &Value;
}

int32_t TABSExprNodeCast::GetDataSize() {
  if (FHasSize && Children.size() > 1) return Children[1]->GetDataValue()->AsInteger();
  if (!IsStringAdvancedFieldType(FCastType)) return 0;
  const TABSAdvancedFieldType t = Children.empty() ? aftUnknown : Children[0]->GetDataType();
  if (t == aftUnknown) throw EABSException(ABSErr::UnsupportedDataTypeGetDataSize, {AdvancedFieldTypeToSQLName(t)});
  // Without a size in the CAST the text gets the widest form of its source: 11 for an integer.
  return TextSize(Children[0]);
}

// The longest text a value of the node's type can take. For integers this is the longest number
// with its sign: -2147483648 has 11 characters, -9223372036854775808 has 20. Text and byte types
// know their size from the node itself; a type without a case throws, so a new field type has to
// be added here.
int32_t TABSExprNode::TextSize(TABSExprNode* Node) {
  const TABSAdvancedFieldType t = Node->GetDataType();
  switch (t) {
    case aftUnknown: return Node->GetDataSize();  // a NULL
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftBytes:
    case aftVarBytes:
    case aftBlob:
    case aftGraphic: return Node->GetDataSize();
    case aftShortint:
    case aftAutoIncShortint: return 4;
    case aftSmallint:
    case aftAutoIncSmallint: return 6;
    case aftInteger:
    case aftAutoInc:
    case aftAutoIncInteger: return 11;
    case aftLargeint:
    case aftAutoIncLargeint: return 20;
    case aftByte:
    case aftAutoIncByte: return 3;
    case aftWord:
    case aftAutoIncWord: return 5;
    case aftCardinal:
    case aftAutoIncCardinal: return 10;
    case aftSingle:
    case aftDouble:
    case aftExtended:
    case aftDate:
    case aftTime:
    case aftDateTime:
    case aftTimeStamp: return 26;
    case aftBoolean: return 5;
    case aftCurrency: return 21;
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo: return 4096;
    case aftGuid: return 38;
    default: throw EABSException(ABSErr::UnsupportedDataTypeGetDataSize, {AdvancedFieldTypeToSQLName(t)});
  }
}

// --- CASE and COALESCE ---

TABSExprNodeCase::TABSExprNodeCase(TShape Shape) : TABSExprNode(doUNDEFINED, true, false), FShape(Shape) {}

TABSExprNode* TABSExprNodeCase::Clone() const {
  auto* n = new TABSExprNodeCase(FShape);
  n->FHasElse = FHasElse;
  return CopyInto(n);
}

// The ELSE result has to be added after all WHEN and THEN nodes, because it is found as the last
// child.
void TABSExprNodeCase::SetElseResultExpression(TABSExprNode* Node) {
  AddChild(Node);
  FHasElse = Node != nullptr;
}

// The children lie as WHEN and THEN in turn, behind the input in the simple form and before an
// ELSE. A simple CASE of two pairs with ELSE has 6 children: first is 1, end is 5, so the results
// are the children 2, 4 and 5.
std::vector<TABSExprNode*> TABSExprNodeCase::Results() const {
  if (FShape == csCoalesce) return Children;
  std::vector<TABSExprNode*> r;
  const size_t first = FShape == csSimple ? 1 : 0;
  const size_t end = Children.size() - (FHasElse ? 1 : 0);
  for (size_t i = first + 1; i < end; i += 2) r.push_back(Children[i]);
  if (FHasElse) r.push_back(Children.back());
  return r;
}

// The result is assigned over the last row's, whose buffer a result of the
// same size reuses; only no result clears it.
TABSVariant* TABSExprNodeCase::GetDataValue() {
  if (FShape == csCoalesce) {
    // Stops at the first operand that is not NULL; those behind it are not evaluated.
    for (TABSExprNode* c : Children) {
      const TABSVariant* v = c->GetDataValue();
      if (!v->IsNull()) {
        Value.Assign(*v, true);
        return &Value;
      }
    }
    Value.Clear();
    return &Value;
  }
  TABSVariant input;
  size_t i = 0;
  if (FShape == csSimple) {
    if (Children.empty()) {
      Value.Clear();
      return &Value;
    }
    // The input is evaluated once and kept for all WHEN values. They are compared with it ignoring
    // case and without three-valued logic.
    input.Assign(*Children[0]->GetDataValue(), true);
    i = 1;
  }
  const size_t end = Children.size() - (FHasElse ? 1 : 0);
  // The bound keeps an ELSE node from being read as a WHEN. Only the THEN of the first match is
  // evaluated.
  for (; i + 1 < end; i += 2) {
    const TABSVariant* w = Children[i]->GetDataValue();
    // A searched WHEN that is unknown is no match, as a NULL condition is
    // False everywhere else.
    const bool match =
        FShape == csSimple ? input.Compare(*w, false, true, false) == cmprEqual : !w->IsNull() && w->AsBoolean();
    if (match) {
      Value.Assign(*Children[i + 1]->GetDataValue(), true);
      return &Value;
    }
  }
  if (FHasElse) Value.Assign(*Children.back()->GetDataValue(), true);
  else Value.Clear();
  return &Value;
}

bool TABSExprNodeCase::IsUntypedNull() {
  const std::vector<TABSExprNode*> r = Results();
  return std::all_of(r.begin(), r.end(), [](TABSExprNode* n) { return n->IsUntypedNull(); });
}

// Only the results count, not the input or the conditions. Unlike the base method it returns
// aftUnknown without an error when no result has a type.
TABSAdvancedFieldType TABSExprNodeCase::GetDataType() {
  TABSAdvancedFieldType t = aftUnknown;
  bool first = true;
  for (TABSExprNode* r : Results()) {
    t = first ? r->GetDataType() : GetCommonAdvancedFieldType(t, r->GetDataType(), false);
    first = false;
  }
  return t;
}

// Only one result is returned, so the largest size is enough; a concatenation needs the sum.
int32_t TABSExprNodeCase::GetDataSize() {
  int32_t s = 0;
  for (TABSExprNode* r : Results()) s = std::max(s, r->GetDataSize());
  return s;
}

// --- aggregates ---

struct TABSExprNodeAggregated::TSeen {
  // Orders the values of a DISTINCT aggregate. Being transparent, it allows a lookup by plain
  // pointer, so a repeated value is recognised without making a copy of it.
  struct TLess {
    using is_transparent = void;
    static const TABSVariant& V(const std::unique_ptr<TABSVariant>& p) { return *p; }
    static const TABSVariant& V(const TABSVariant* p) { return *p; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return V(a).Compare(V(b), false, false, false) == cmprLower;
    }
  };
  std::set<std::unique_ptr<TABSVariant>, TLess> Values;
};

TABSExprNodeAggregated::TABSExprNodeAggregated(TABSDataOperator Op, TABSExprNode* Node, bool Distinct)
    : TABSExprNode(Op, true, false), distinct(Distinct) {
  AddChild(Node);
}

TABSExprNodeAggregated::~TABSExprNodeAggregated() = default;

// Copies the running state too, so the clone goes on from the same count, sum and set of seen
// values. The running SUM, MIN or MAX lies in Value and comes over in CopyInto.
TABSExprNode* TABSExprNodeAggregated::Clone() const {
  auto* n = new TABSExprNodeAggregated(Operator, nullptr, distinct);
  n->count = count;
  n->AvgSum.Assign(AvgSum, true);
  if (FSeen)
    for (const auto& v : FSeen->Values) n->FirstSeen(*v);
  return CopyInto(n);
}

// Starts a new group and has to run before its first row. State 0 also makes AccumulateInPlace
// look its column up again.
void TABSExprNodeAggregated::Init() {
  count = 0;
  Value.Clear();
  AvgSum.Clear();
  if (FSeen) FSeen->Values.clear();
  FInPlaceState = 0;
}

// The state is 0 while undecided, 1 when rows are read in place and -1 when not. True means that
// the row is dealt with, even if it held a NULL and added nothing; false sends Accumulate to the
// general path.
bool TABSExprNodeAggregated::AccumulateInPlace() {
  if (FInPlaceState == 0) {
    // Set to refusal first, so that every test that fails below leaves it there.
    FInPlaceState = -1;
    const TABSExprNodeField* f = Children.size() == 1 && !distinct && (Operator == doCOUNT || Operator == doSUM)
                                     ? Children[0]->AsField()
                                     : nullptr;
    if (!FInPlace) FInPlace = std::make_unique<TABSInPlaceColumn>();
    if (f && f->ResolveInPlace(Operator == doCOUNT, *FInPlace)) {
      switch (FInPlace->Type) {
        case bftSignedInt8:
        case bftSignedInt16:
        case bftSignedInt32:
        case bftSignedInt64: FInPlaceState = 1; break;
        // COUNT needs only to know whether the field is NULL and takes any type. SUM is done here
        // for signed integers alone.
        default: FInPlaceState = Operator == doCOUNT ? 1 : -1; break;
      }
    }
  }
  if (FInPlaceState < 0) return false;
  int64_t v = 0;
  if (!FInPlace->Read(v)) return true;
  if (Operator == doCOUNT) {
    ++count;
    return true;
  }
  // An integer sum runs in 64 bits and wraps as AddSignedInteger's does.
  int64_t sum = 0;
  // The first value of a group finds Value NULL, so the sum starts at 0. A group of NULLs never
  // gets here and its sum stays NULL.
  if (Value.IsNull()) Value.Clear(bftSignedInt64);
  else ReadStoredInteger(Value.pData(), bftSignedInt64, sum);
  Value.SetAsInt64(int64_t(uint64_t(sum) + uint64_t(v)));
  return true;
}

// The copy is made only after the lookup has failed, and it has to be one: V is the argument
// node's value, which changes with the next row.
bool TABSExprNodeAggregated::FirstSeen(const TABSVariant& V) {
  if (!FSeen) FSeen = std::make_unique<TSeen>();
  if (FSeen->Values.find(&V) != FSeen->Values.end()) return false;
  auto copy = std::make_unique<TABSVariant>();
  copy->Assign(V, true);
  FSeen->Values.insert(std::move(copy));
  return true;
}

namespace {

// A 64-bit integer sum plus a signed integer in place, wrapping as the
// variant's addition does; false, nothing done, for other types (the
// variant's addition finds their common type, 300 instructions a row).
bool AddSignedInteger(TABSVariant& Sum, const TABSVariant& V) {
  // The sum has to be a 64-bit integer already. The sum of AVG is a double, so it takes the
  // variants' addition instead.
  if (Sum.DataType() != bftSignedInt64 || Sum.IsNull() || V.IsNull()) return false;
  switch (V.DataType()) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64: break;
    default: return false;
  }
  int64_t a = 0, b = 0;
  ReadStoredInteger(Sum.pData(), bftSignedInt64, a);
  ReadStoredInteger(V.pData(), V.DataType(), b);
  Sum.SetAsInt64(int64_t(uint64_t(a) + uint64_t(b)));
  return true;
}

}  // namespace

void TABSExprNodeAggregated::Accumulate() {
  if (FInPlaceState >= 0 && AccumulateInPlace()) return;
  // The argument is read in place: a copy per row cost more than the sum.
  static const TABSVariant kNoArgument;
  const TABSVariant& v = Children.empty() ? kNoArgument : *Children[0]->GetDataValue();
  // A NULL goes past the DISTINCT check and is dropped by the operators themselves. COUNT(*)
  // counts rows and takes no part in it.
  if (distinct && Operator != doCOUNTALL && !v.IsNull() && !FirstSeen(v)) return;
  switch (Operator) {
    case doSUM:
    case doAVG: {
      if (v.IsNull()) break;
      if (!v.IsNumericDataType())
        throw EABSException(Operator == doSUM ? ABSErr::NotNumericArgumentInAccumulate
                                              : ABSErr::NotNumericArgumentInExprNodeAggregatedAccumulate,
                            {GetOperatorName(Operator)});
      // AVG keeps its sum apart, because GetDataValue writes the quotient into Value and the sum
      // must outlast that.
      TABSVariant& sum = Operator == doSUM ? Value : AvgSum;
      // The first value fixes the type in which the sum runs: 64-bit for SUM over integers, double
      // for AVG. Other numbers in a SUM keep the type they came with.
      if (sum.IsNull()) {
        sum.Assign(v, true);
        // An integer sum runs in 64 bits, the type it reports, so that it
        // cannot wrap where its terms do not.
        if (Operator == doSUM && IsIntegerFieldType(sum.DataType())) sum.Cast(bftSignedInt64);
        if (Operator == doAVG) sum.Cast(bftDouble);
      } else if (!AddSignedInteger(sum, v)) {
        sum.Add(v);
      }
      if (Operator == doAVG) ++count;
      break;
    }
    case doMIN:
    case doMAX:
      // The first value is taken as it is. Later NULLs are passed over, and an equal value does
      // not replace the one held: as case is ignored, of 'abc' and 'ABC' the one that came first
      // stays.
      if (Value.IsNull()) {
        Value.Assign(v, true);
      } else if (!v.IsNull()) {
        const TABSCompareResult r = v.Compare(Value, true, true, false);
        if ((Operator == doMIN && r == cmprLower) || (Operator == doMAX && r == cmprGreater)) Value.Assign(v, true);
      }
      break;
    case doCOUNT:
      if (!v.IsNull()) ++count;
      break;
    case doCOUNTALL: ++count; break;
    default: throw EABSException(ABSErr::UnknownOperatorAccumulate, {GetOperatorName(Operator)});
  }
}

// Takes over totals that were computed elsewhere, as if the rows had gone through Accumulate. Has
// is false when no value was met, which leaves SUM, AVG, MIN and MAX at NULL, while COUNT is set
// in any case.
void TABSExprNodeAggregated::SetAccumulated(int64_t Count, bool Has, int64_t Number, double Sum,
                                            const TABSInPlaceColumn& Column) {
  Init();
  switch (Operator) {
    case doCOUNT:
    case doCOUNTALL: count = int32_t(Count); break;
    case doSUM:
      if (!Has) break;
      Value.Clear(bftSignedInt64);
      Value.SetAsInt64(Number);
      break;
    case doAVG:
      if (!Has) break;
      AvgSum.Clear(bftDouble);
      AvgSum.SetAsDouble(Sum);
      count = int32_t(Count);
      break;
    case doMIN:
    case doMAX:
      if (Has) Column.ToVariant(false, Number, Value);
      break;
    default: break;
  }
}

// Can be called more than once for a group, since the sum and the count stay as they are. AVG with
// a sum of 10 over 4 values gives 2.5, and NULL without any value; COUNT gives 0 then. SUM, MIN
// and MAX already have their result in Value.
TABSVariant* TABSExprNodeAggregated::GetDataValue() {
  switch (Operator) {
    case doAVG:
      Value.Clear(bftDouble);
      if (!AvgSum.IsNull() && count > 0) {
        Value.Assign(AvgSum, true);
        TABSVariant n(bftDouble);
        n.SetAsDouble(double(count));
        Value.Division(n);
      }
      break;
    case doCOUNT:
    case doCOUNTALL:
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(count);
      break;
    default: break;
  }
  return &Value;
}

bool TABSExprNodeAggregated::IsUntypedNull() {
  return (Operator == doMIN || Operator == doMAX) && !Children.empty() && Children[0] && Children[0]->IsUntypedNull();
}

// The sum of an integer column is reported as aftLargeint, the 64-bit type in which Accumulate
// runs it. MIN and MAX have the type of their argument.
TABSAdvancedFieldType TABSExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case doSUM: {
      const TABSAdvancedFieldType t = Children.empty() ? aftUnknown : Children[0]->GetDataType();
      return t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency ? t : aftLargeint;
    }
    case doAVG: return aftDouble;
    case doMIN:
    case doMAX: return TABSExprNode::GetDataType();
    default: return aftInteger;
  }
}

int32_t TABSExprNodeAggregated::GetDataSize() {
  if ((Operator == doMIN || Operator == doMAX) && !Children.empty()) return Children[0]->GetDataSize();
  return TABSExprNode::GetDataSize();
}

// --- MIMETOBIN and ROWNUM ---

TABSExprNodeBlob::TABSExprNodeBlob(TABSExprNode* Node) : TABSExprNode(doMIMETOBIN, true, false) { AddChild(Node); }

TABSExprNode* TABSExprNodeBlob::Clone() const { return CopyInto(new TABSExprNodeBlob(nullptr)); }

TABSVariant* TABSExprNodeBlob::GetDataValue() {
  if (Operator != doMIMETOBIN || Children.empty())
    throw EABSException(ABSErr::UnknownOperatorExprNodeStringFunctionGetDataValue, {GetOperatorName(Operator)});
  const TABSVariant* v = Children[0]->GetDataValue();
  Value.Clear(bftBlob);
  if (v->IsNull()) return &Value;
  const AnsiString bytes = DecodeFromFormat(v->AsAnsiString(), DefaultStringFormat);
  // An empty result of the decoding leaves the value as Clear made it.
  if (!bytes.empty()) Value.SetData(bytes.data(), int32_t(bytes.size()), bftBlob, true);
  return &Value;
}

TABSExprNodeSystem::TABSExprNodeSystem(TABSDataOperator Op) : TABSExprNode(Op, true, false) {}

TABSExprNode* TABSExprNodeSystem::Clone() const {
  auto* n = new TABSExprNodeSystem(Operator);
  // The clone goes on counting from the number reached so far.
  n->FRowNumValue = FRowNumValue;
  return CopyInto(n);
}

TABSVariant* TABSExprNodeSystem::GetDataValue() {
  if (Operator != doROWNUM)
    throw EABSException(ABSErr::UnknownOperatorExprNodeSystemGetDataValue, {GetOperatorName(Operator)});
  Value.Clear(bftSignedInt32);
  // Every evaluation takes the next number, so the node has to be evaluated exactly once for each
  // row to be numbered.
  Value.SetAsInteger(++FRowNumValue);
  return &Value;
}

// --- date functions ---

TABSExprNodeDateFunction::TABSExprNodeDateFunction(TABSDataOperator Op, TABSExprNode* Node,
                                                   const UnicodeString& FormatStr)
    : TABSExprNode(Op, true, false), FFormat(FormatStr) {
  AddChild(Node);
  // Only these two operators have a formatter. For the others the pointer stays null, and the
  // methods below touch it only in these two cases.
  if (Op == doTODATE || Op == doTOSTRING) DateFormater = std::make_unique<TDateFormater>(FormatStr);
}

TABSExprNodeDateFunction::TABSExprNodeDateFunction(TABSDataOperator Op, TABSDateTimeExtractField ExtractField,
                                                   TABSExprNode* ExtractSource)
    : TABSExprNode(Op, true, false), ExtractDateTimeField(ExtractField) {
  AddChild(ExtractSource);
}

TABSExprNodeDateFunction::~TABSExprNodeDateFunction() = default;

TABSExprNode* TABSExprNodeDateFunction::Clone() const {
  // This constructor builds a new formatter from the format text, so the two nodes share none. The
  // field of EXTRACT is no argument of it and is copied afterwards.
  auto* n = new TABSExprNodeDateFunction(Operator, nullptr, FFormat);
  n->ExtractDateTimeField = ExtractDateTimeField;
  return CopyInto(n);
}

TABSVariant* TABSExprNodeDateFunction::GetDataValue() {
  auto child = [this]() -> const TABSVariant& {
    if (Children.empty())
      throw EABSException(ABSErr::UnknownOperatorExprNodeDateFunctionGetDataValue, {GetOperatorName(Operator)});
    return *Children[0]->GetDataValue();
  };
  switch (Operator) {
    case doSYSDATE:
      Value.Clear(bftDateTime);
      Value.SetAsTDateTime(Now());
      break;
    case doCURRENT_DATE:
      Value.Clear(bftDate);
      Value.SetAsTDate(Date());
      break;
    case doCURRENT_TIME:
      Value.Clear(bftTime);
      Value.SetAsTTime(Time());
      break;
    case doTODATE: {
      const TABSVariant& v = child();
      Value.Clear(bftDateTime);
      if (v.IsNull()) break;
      const TDateTime d = DateFormater->ToDate(v.AsWideString());
      // A TDateTime counts days, with the time of day as its fraction, and the value takes the
      // narrowest type that holds it: 0.5 has no whole part and becomes a time, 45000.0 a date,
      // and 45000.25 keeps both. An exact 0 has no fraction and counts as a date.
      const double whole = std::trunc(double(d));
      if (double(d) - whole != 0 && whole == 0) {
        Value.Clear(bftTime);
        Value.SetAsTTime(d);
      } else if (double(d) - whole == 0) {
        Value.Clear(bftDate);
        Value.SetAsTDate(d);
      } else {
        Value.SetAsTDateTime(d);
      }
      break;
    }
    case doTOSTRING: {
      const TABSVariant& v = child();
      Value.Clear(bftVarchar);
      // A NULL date gives a NULL text; the formatter is not asked.
      if (!v.IsNull()) Value.SetAsWideString(DateFormater->ToString(v.AsTDateTime()));
      break;
    }
    case doEXTRACT: {
      const TABSVariant& v = child();
      Value.Clear(bftUnsignedInt16);
      if (v.IsNull()) break;
      uint16_t y, m, d, h, n, s, ms;
      uint16_t part;
      // Relies on the order of the enumeration: the date parts come first and end with dtefDay,
      // and everything after it is taken from the time.
      if (ExtractDateTimeField <= dtefDay) {
        DecodeDate(v.AsTDate(), y, m, d);
        part = ExtractDateTimeField == dtefYear ? y : ExtractDateTimeField == dtefMonth ? m : d;
      } else {
        DecodeTime(v.AsTTime(), h, n, s, ms);
        part = ExtractDateTimeField == dtefHour ? h : ExtractDateTimeField == dtefMinute ? n : s;
      }
      Value.SetAsWord(part);
      break;
    }
    default: throw EABSException(ABSErr::UnknownOperatorExprNodeDateFunctionGetDataValue, {GetOperatorName(Operator)});
  }
  return &Value;
}

TABSAdvancedFieldType TABSExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case doSYSDATE: return aftDateTime;
    case doCURRENT_DATE: return aftDate;
    case doCURRENT_TIME: return aftTime;
    case doTODATE: return DateFormater->GetDataType();
    case doTOSTRING: return aftString;
    case doEXTRACT: return aftWord;
    default: throw EABSException(ABSErr::UnknownOperatorGetDataType, {GetOperatorName(Operator)});
  }
}

int32_t TABSExprNodeDateFunction::GetDataSize() {
  // The formatter knows the longest text its format can give. The other functions return no text
  // and have size 0.
  return Operator == doTOSTRING ? DateFormater->GetStringMaxSize() : 0;
}

}  // namespace qd4
