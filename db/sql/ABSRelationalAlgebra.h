// TABSAO: a node of the relational-operator tree a query runs by, with what
// every operator shares: its output columns (field links), an optional
// filter (WHERE or HAVING part), DISTINCT, a TOP window, an ordering, and the
// result table (TABSSQLTable) its rows are copied into.
//
// Execution is bottom-up and materializing: Execute executes the children,
// streams this operator's rows (the subclass's Internal* operations), copies
// them into a new temporary result table, re-points the links at that table
// and frees the children.  A parent then reads the result like a stored
// table; the root's result table is the query's result.
//
// Building, before Execute: a constructor takes ownership of its children;
// SetResultFields gives the select list, SetFilter the conditions,
// ApplyDistinct / SetIndex / SetTopRowCount the rest.  A link names a
// column either of a child (AO, FieldNo = the child's link number), of a
// dataset (Dataset, FieldNo = its field number) or an expression of the
// operator itself.  Links start hidden on leaves; FieldExists with Unhide
// makes the columns a query names visible all the way down, and only
// visible links are materialized.
//
// Errors are EABSException with the operators' native codes (103xx, 202xx);
// errors of children, expressions and tables propagate.  The destructor
// frees the children, the filter and the expressions, and deletes a
// temporary result table this operator made (never a table it only reads).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSCompression.h"
#include "db/core/ABSStreams.h"
#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/sql/ABSSQLTableIntf.h"
#include "platform/classes/Object.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSCursor;
class TABSSQLExpression;

// One select-list or field-list entry.  The expression (ValueExpr) is the
// item's; SetResultFields takes the expressions it turns into columns.
struct TABSSelectListItem {
  TABSSelectListItem();
  ~TABSSelectListItem();
  TABSSelectListItem(TABSSelectListItem&&) noexcept;
  TABSSelectListItem& operator=(TABSSelectListItem&&) noexcept;
  // A copy of the names and flags, without the expression.
  TABSSelectListItem CopyNames() const;

  UnicodeString TableName;
  bool AllFields = false;  // "*" (or "table.*")
  UnicodeString FieldName;
  bool IsExpression = false;
  bool IsDuplicatedField = false;
  std::unique_ptr<TABSSQLExpression> ValueExpr;
  UnicodeString Pseudonym;
};

using TABSSelectList = std::vector<TABSSelectListItem>;

// A list of names: GROUP BY columns, join columns, CORRESPONDING BY.
class TABSFields {
 public:
  int32_t ItemCount() const { return int32_t(FItems.size()); }
  const TABSSelectListItem& Items(int32_t Index) const { return FItems[size_t(Index)]; }
  // Adds a copy of Item's names.
  void Append(const TABSSelectListItem& Item) { FItems.push_back(Item.CopyNames()); }
  void Append(const UnicodeString& TableName, const UnicodeString& FieldName);

 private:
  std::vector<TABSSelectListItem> FItems;
};

class TABSAO;

// One output column of an operator.
struct TABSFieldLink {
  TABSFieldLink();
  ~TABSFieldLink();
  TABSFieldLink(TABSFieldLink&&) noexcept;
  TABSFieldLink& operator=(TABSFieldLink&&) noexcept;

  UnicodeString FieldName;    // the column's name inside the operator
  UnicodeString DisplayName;  // the name the result shows (alias or written name)
  TABSAdvancedFieldType FieldType = aftUnknown;
  int32_t FieldPrecision = 0;
  int32_t FieldSize = 0;
  TABSCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = DefaultStreamBlockSize;
  TABSAO* AO = nullptr;             // the child (or the operator itself for an expression)
  TABSSQLTable* Dataset = nullptr;  // a table that holds the value
  bool IsHidden = false;
  int32_t FieldNo = -1;  // in Dataset, or the link number in AO
  bool IsExpression = false;
  bool IsAggregate = false;
  // An expression that is NULL by its text (TABSExprNode::IsUntypedNull);
  // kept when the link comes to read the materialized value.
  bool IsUntypedNull = false;
  std::unique_ptr<TABSSQLExpression> Expr;  // the computation of an expression link
  // A value the operator holds for the link while the row it came from is
  // gone (a grouping's values once its child has moved on); read instead of
  // the child.
  const TABSVariant* HeldValue = nullptr;
  // Once the operator has made its result and freed its children: the
  // table (name and alias) and the column the link showed, by which a
  // correlated subquery run at a row above still finds it ("x.b"), by the
  // column's name or the name it shows (a derived table's "d.c1").
  UnicodeString OriginTable, OriginAlias, OriginField, OriginDisplayName;
};

// The number by which a non-null integer, date or time value orders.
int64_t IntegerKeyOf(const TABSVariant& V);
// A against B as TABSVariant::Compare orders them, when both are non-null
// integers of one type (a join's or a grouping's keys mostly are); false,
// Result untouched, otherwise.
bool CompareIntegerValues(const TABSVariant& A, const TABSVariant& B, TABSCompareResult& Result);

// Whether joins, groupings and aggregates read columns in place
// (TABSAO::ResolveInPlace; on by default; tests turn it off to compare
// with the reads through the links).
bool& SQLReadsColumnsInPlace();

// How many distinct rows an ordered DISTINCT holds to sort them itself
// (TABSAO::FillDistinctInOrder; 100 000 by default; tests lower it to reach
// the index past it).
int64_t& SQLDistinctRowsHeld();

// The size of the records (count times record size) past which a file
// table counts as large (TABSAO::IsLargeFileTable): four times the page
// cache's thousand pages by default; tests set 0 to count every table,
// memory ones too.
int64_t& SQLLargeTableBytes();

// A column read from the current record of the table that holds it, found
// once down a chain of plain links (TABSAO::ResolveInPlace) instead of at
// every row: an integer, date or time as a number, or any other column but
// a BLOB for its NULL alone.  NULL where a join on the way pads its side.
struct TABSInPlaceColumn {
  TABSSQLTable* Dataset = nullptr;
  int32_t Offset = 0;
  int32_t NullBit = 0;
  int32_t Width = 0;  // of an integer read; 0: its NULL alone
  TABSBaseFieldType Type = bftUnknown;
  std::vector<const bool*> Padded;  // the pad flags of the joins on the way
  // False for NULL; Value untouched then and where Width is 0.
  bool Read(int64_t& Value) const;
  bool IsNull() const {
    int64_t v;
    return !Read(v);
  }
  // Value as GetFieldValue gives it for the column: NULL when Null, else
  // the number in the column's type.
  void ToVariant(bool Null, int64_t Number, TABSVariant& Value) const;
};

// Numbers, dates and times: equal values are equal whatever the collation,
// and the order of an index on them is the order of their values.
bool IsNumericKeyType(TABSBaseFieldType Type);

class TABSAO : public TObject {
 public:
  // The common initialisation: takes ownership of the children (either may
  // be nil), makes the (still empty) result table through CreateSQLTable,
  // named in the session of the children's result tables.
  TABSAO(TABSAO* LeftAO, TABSAO* RightAO, const UnicodeString& TableAlias, const UnicodeString& TableName);
  ~TABSAO() override;
  TABSAO(const TABSAO&) = delete;
  TABSAO& operator=(const TABSAO&) = delete;

  // --- rows: a materialized operator reads its result table ---
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalGetEof() { return false; }
  virtual int64_t InternalGetRecordCount();
  virtual void First();
  virtual void Next();
  virtual bool GetEof();
  virtual int64_t GetRecordCount();
  bool Eof() { return GetEof(); }
  int64_t RecordCount() { return GetRecordCount(); }

  // --- building ---
  // Names each link after the column it reads, then renames duplicates
  // (ignoring case) by appending "_1", then "2", "3"... to the later ones.
  virtual void MakeFieldNamesUnique();
  // Executes the tree below, then fills this operator's result table and
  // applies its ordering.  ParentQueryAO / ParentCursor: the outer query of
  // a subquery (nil for a query of its own).
  virtual void Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor);
  // Keeps the rows FirstRowNo (from 1; a negative number means 1) to
  // FirstRowNo + TopRowCount - 1 of this operator; ignored once DISTINCT or
  // an ordering is set.
  virtual void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount);
  // A TOP above reads only the first Count rows of this operator's
  // ordering: materialization may keep just those (a bounded selection by
  // the ordering's keys, ties in reading order, as a full sort gives them).
  void LimitOrderedRows(int64_t Count) { FOrderedRowLimit = Count; }
  // Materialize by the general paths only: DISTINCT through a unique index
  // of the result table, a TOP window from a copy of the child's rows, read
  // by stepping through the operators instead of a walk of the table.  The
  // results are the same; tests compare the two.
  void SetPlainMaterialization(bool Value) { FPlainMaterialization = Value; }
  // The select list: plain columns become the visible result (in list
  // order, under their aliases), expression items become computed columns
  // (the expressions move into the links).  An empty list shows every
  // column.  CannotFindFieldSetResultFields for a name no column has.
  virtual void SetResultFields(TABSSelectList& FieldRefs, bool bDistinct);
  // The outer query of a subquery's block: the select list's expressions
  // may read its current row besides this operator's columns.  Given before
  // SetResultFields; nil (the default) for a query of its own.
  void SetOuterQuery(TABSAO* ParentQueryAO, TABSCursor* ParentCursor) {
    FOuterQueryAO = ParentQueryAO;
    FOuterCursor = ParentCursor;
  }
  // How many links match FieldName ("*" for all) of table TableName (empty:
  // any); their numbers are appended to FieldNumbers when given.  Unhide
  // makes the matches (and the children's columns behind them) visible;
  // UnhideChildrenOnly leaves this operator's own links as they are.
  virtual int32_t FieldExists(const UnicodeString& FieldName, const UnicodeString& TableName, bool Unhide,
                              std::vector<int32_t>* FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields);
  // The ordering of the result: ";"-separated column names, those of them
  // descending, those of them compared ignoring case.
  virtual void SetIndex(const UnicodeString& IndexFieldNames, const UnicodeString& DescFields,
                        const UnicodeString& CaseInsensitiveFields);
  // The first filter is kept; a further one is joined to it by AND.
  void SetFilter(std::unique_ptr<TABSSQLExpression> FilterExpr);
  TABSSQLExpression* FilterExpr() const { return FFilterExpr.get(); }
  // The root's named result table (SELECT INTO): in memory, immediate, its
  // table and database names.
  void SetResultTable(bool InMemory, bool Immediate, const UnicodeString& TableName, const UnicodeString& DatabaseName);
  // DISTINCT over the ";"-separated columns.
  virtual void ApplyDistinct(const UnicodeString& DistinctFields);

  // Lets a chain of pass-through operators (projections, an aggregate
  // without groups) over one stored table leave its rows unmaterialized:
  // the caller then reads them through this operator (First, Next,
  // GetFieldValue of the visible links), and Execute may run again over the
  // same tree, for the next row of an outer query.  False, and nothing
  // changed, for any other tree.
  bool StreamResult();
  // StreamResult for a chain whose only ordering is the one asked of this
  // operator (a grouping's, which then finds its groups by value): the
  // ordering is dropped when the chain streams, kept otherwise.  A stored
  // table without DISTINCT drops it and is read in record order.
  bool StreamUnordered();
  bool IsStreamed() const { return FStreamed; }
  // Whether this is a stored table without DISTINCT whose records pass
  // SQLLargeTableBytes on file: walked in the order of an index, it visits
  // its record pages in another order than the records', each many times
  // over once they outgrow the page cache, where a read in record order
  // visits each once.
  bool IsLargeFileTable();
  // The number of visible result columns, and the link of each.
  int32_t VisibleFieldCount() const;

  // --- table locks around execution (a non-leaf asks its children) ---
  virtual bool OpenTables();
  virtual bool LockTables();
  virtual bool UnlockTables();
  virtual bool CloseTables();

  // --- columns ---
  int32_t FieldCount() const { return int32_t(FFieldLinks.size()); }
  const TABSFieldLink& FieldLink(int32_t FieldNo) const { return FFieldLinks[size_t(FieldNo)]; }
  // The first link whose name, else display name, is FieldName (ignoring case).
  bool FindFieldInFieldLinks(const UnicodeString& FieldName, int32_t& FieldNo) const;
  // InvalidFieldNumberGetFieldName for a bad number.
  UnicodeString GetFieldName(int32_t FieldNo, bool ApplyOrderBy);
  UnicodeString GetFieldNameByColumnName(const UnicodeString& ColumnName) const;
  UnicodeString GetFieldNameByColumnNo(int32_t ColumnNo) const;
  // The display name of visible column VisibleFieldNo (from 0); InvalidFieldNumberInORDERBY with
  // the 1-based number past the last one.
  UnicodeString GetFieldNameByVisibleNumber(int32_t VisibleFieldNo) const;
  int32_t GetFieldNoByVisibleNumber(int32_t VisibleFieldNo) const;
  // The link of the VisibleFieldNo-th result column (InvalidFieldNumberInORDERBY past the last).
  int32_t GetLinkByVisibleNumber(int32_t VisibleFieldNo) const;
  // Whether the VisibleFieldNo-th result column is a NULL with no type of its
  // own (TABSExprNode::IsUntypedNull).
  bool VisibleColumnIsUntypedNull(int32_t VisibleFieldNo) const;
  // The same of link FieldNo, visible or not.
  bool LinkIsUntypedNull(int32_t FieldNo) const;
  // InvalidFieldNumberGetFieldType, InvalidFieldNumberGetFieldSize, InvalidFieldNumberGetFieldPrecision for a bad
  // number.
  TABSAdvancedFieldType GetFieldType(int32_t FieldNo) const;
  int32_t GetFieldSize(int32_t FieldNo) const;
  int32_t GetFieldPrecision(int32_t FieldNo) const;
  // The current row's value of link FieldNo (a copy).  InvalidFieldNumberReadLinkValue bad number,
  // InvalidFieldLink a link to nothing, CannotAccessHiddenFieldReadLinkValue a hidden link without AccessToHidden.
  void GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden);
  // Field FieldNo of Table's current row; NULL without a row.
  static void ReadTableValue(TABSSQLTable& Table, int32_t FieldNo, bool DirectAccess, TABSVariant& Value);
  // Link SrcFieldNo of the current row into visible field DestFieldNo of
  // the result table's appended row.
  void CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo);
  // Follows link FieldNo down to the table that holds its value; false when
  // the current row pads that side with NULLs or the chain breaks.
  bool GetFieldDatsetAndFieldNo(TABSSQLTable*& Dataset, int32_t& FieldNo, bool& DirectAccess);
  // Whether link FieldNo leads down through an input of an operator with
  // two inputs (a join may pad it with NULLs from row to row), so that the
  // table GetFieldDatsetAndFieldNo finds holds its value on some rows only.
  bool LinkCrossesJoin(int32_t FieldNo) const;
  // Follows link FieldNo down to the table that holds its value, for reads
  // of the current record as TABSInPlaceColumn gives them; NullOnly takes
  // any column but a BLOB, for its NULL alone.  False where a link on the
  // way is an expression, a grouping's group column or hidden (unless
  // AccessToHidden),
  // or the column is no integer, date or time of its full width.  Valid
  // while the links stay as they are: for one walk of a materialized tree.
  bool ResolveInPlace(int32_t FieldNo, bool AccessToHidden, bool NullOnly, TABSInPlaceColumn& Column);
  // Whether the links name one column: the same column of one table, or a
  // pair a join makes one (its key pairs of equal names).
  bool RefersToOneColumn(const std::vector<int32_t>& FieldNumbers);
  virtual bool SameColumn(int32_t A, int32_t B);
  // The numbers of the visible result columns in select-list order; empty:
  // every visible link in link order.
  const std::vector<int32_t>& ResultFieldsOrder() const { return FResultFieldsOrder; }

  // --- properties ---
  const UnicodeString& TableName() const { return FTableName; }
  const UnicodeString& TableAlias() const { return FTableAlias; }
  void SetTableAlias(const UnicodeString& Value) { FTableAlias = Value; }
  // The root of a derived table takes the derived table's name; the alias
  // its own query gave it stays its OwnAlias, which the conditions of that
  // query still name it by (a leaf read as the derived table).
  void SetDerivedAlias(const UnicodeString& Value) {
    if (FOwnAlias.empty()) FOwnAlias = FTableAlias;
    FTableAlias = Value;
  }
  const UnicodeString& OwnAlias() const { return FOwnAlias; }
  // Whether a leaf with an alias answers to its table name as well (true
  // unless the query's names say the name means another table).
  bool AnswersToTableName() const { return FAnswersToTableName; }
  void SetAnswersToTableName(bool Value) { FAnswersToTableName = Value; }
  // Where the leaf's table is named in the statement (-1: not a leaf of a
  // named table): leaves of two trees of one query with the same number
  // read the same table by the same names.
  int32_t SourceTokenNo() const { return FSourceTokenNo; }
  void SetSourceTokenNo(int32_t Value) { FSourceTokenNo = Value; }
  // The root of a derived table: the block around it sees its alias only,
  // never the tables inside it.  HidesTable says whether a name qualified
  // by TableName, asked from the block, is out of its sight.
  void MarkDerived() { FDerived = true; }
  bool HidesTable(const UnicodeString& TableName) const;
  bool IsMaterialized() const { return FIsMaterialized; }
  bool IsAOTable() const { return FIsAOTable; }
  bool IsAOGroupBy() const { return FIsAOGroupBy; }
  bool HasSetResultFields() const { return FHasSetResultFields; }
  bool DistinctApplied() const { return FDistinctApplied; }
  bool OrderingRequested() const { return !FResultIndexFieldsList.empty(); }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
  // The result table (the stored table of a leaf); it stays the operator's.
  TABSSQLTable* ResultDataset() const { return FResultDataset.get(); }
  TABSAO* LeftAO() const { return FLeftAO.get(); }
  TABSAO* RightAO() const { return FRightAO.get(); }
  bool LeftAONull() const { return FLeftAONull; }
  bool RightAONull() const { return FRightAONull; }

  // Appends a link that copies link ChildFieldNo of the left child (none
  // when SkipHidden and the child, having set its result fields, hides it).
  void AddFieldLinkFromChild(int32_t ChildFieldNo, bool SkipHidden);

 protected:
  // GetFieldValue at one link, with its checks and its kinds of link.
  void ReadLinkValue(TABSVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden);
  // The common initialisation of a leaf: Table becomes the result table.
  TABSAO(std::unique_ptr<TABSSQLTable> Table, const UnicodeString& TableAlias, const UnicodeString& TableName);
  // Between executing the children and materializing (a join swaps its
  // inputs, a grouping opens its look-ahead table).
  virtual void BeforeMaterialize() {}
  // Whether dataset links read visible field numbers (set operations).
  virtual bool ReadsVisibleFieldNumbers() const { return false; }
  // Whether link FieldNo may come to read a value the operator holds
  // (HeldValue) during a walk: a grouping's group columns.
  virtual bool MayHoldLink(int32_t /*FieldNo*/) const { return false; }
  // Whether this operator passes its one child's rows through as they come
  // (computing columns or one aggregate row), with nothing of its own to
  // filter, order, cut or keep: what StreamResult asks of each operator.
  virtual bool PassesRowsThrough() const { return false; }
  bool PlainPassThrough() const;
  // Called by FinishMaterialization before the children are freed.
  virtual void FreeExecutionState() {}

  void Materialize();
  // Called by FillResultTable first: an operator that appends its rows to
  // the result table by itself answers true.
  virtual bool FillRowsItself() { return false; }
  void CreateResultTable(TABSNameList& NameList, TABSNameList& DisplayNameList);
  void FillResultTable();
  // The bounded selection of FillResultTable: the rows Skip + 1 to Limit of
  // the ordering, appended in that order.  A key is a link of this operator
  // or of the left child (OfChild), read by value: integers, dates and times
  // as int64, floats as double, texts by the engine's comparison of values
  // (the collation, ignoring case where the ordering says NO_CASE); NULL
  // first, as the index orders it.
  struct TTopKey {
    int32_t Link = -1;
    bool OfChild = false;
    TABSBaseFieldType Type = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
  };
  // Rows a window holds at most: past this it sorts its input like any ordering.
  static constexpr int64_t kTopRowsHeld = 100000;
  // Whether a key of this type is compared by value here.
  static bool IsTopKeyType(TABSBaseFieldType Type);
  // The keys of the ordering when the rows can be selected here: every
  // ordering column names one visible link of a type compared by value (not
  // a BLOB).
  bool TopRowKeys(std::vector<TTopKey>& Keys) const;
  bool TopRowWindow(int64_t& Skip, int64_t& Limit) const;
  void FillTopRows(const std::vector<TTopKey>& Keys, int64_t Skip, int64_t Limit);
  // A column of the table a window walks: its number there, direct or visible.
  struct TScanField {
    int32_t FieldNo;
    bool Direct;
  };
  // The cursor of the table whose records FillTopRows may walk itself
  // (TABSCursor::ScanRecords) instead of stepping through the operators:
  // this operator and each one down to that table pass their one child's
  // rows through as they come (projections, TOP), with no filter or
  // DISTINCT, and every key and visible link is a non-BLOB column of the
  // table.  Nil otherwise.  The fields of the keys and of the visible links
  // are appended to KeyFields and ValueFields.
  // OwnDistinct lets this operator's own DISTINCT be (its caller decides it).
  TABSCursor* WindowScanSource(const std::vector<TTopKey>& Keys, const std::vector<int32_t>& Visible,
                               std::vector<TScanField>& KeyFields, std::vector<TScanField>& ValueFields,
                               bool OwnDistinct = false);
  // DISTINCT by value (FDistinctByValue) with an ordering whose keys are
  // compared by value (TopRowKeys), no window and no TOP: the distinct rows
  // are held, sorted by the keys (ties in reading order) and appended in
  // that order, so the result table needs no ordering index
  // (FRowsInOrder); the stored table's records are walked in place where
  // WindowScanSource finds them.  Past SQLDistinctRowsHeld() rows they are
  // appended in reading order and the index orders them as before.  False,
  // nothing done, where it does not apply.
  bool FillDistinctInOrder();
  // Before the children execute: when this operator will select a window of
  // its own ordering from a chain of plain pass-through operators over one
  // stored table, the chain streams (StreamResult) and the window reads the
  // stored table's rows in the order the chain's copy would have held them,
  // instead of that copy of every row.
  void StreamChildIntoWindow();
  // Execute's last step: the result's ordering.
  void FinishExecute();
  // DISTINCT decided in FillResultTable by a hash set of the distinct
  // columns' values instead of a unique index on the result table: when
  // every distinct column is a plain column whose values keep its type, of
  // a type whose equality (as the index compares) is that of its bytes:
  // integers, logical, dates and times, floats (-0 as 0), texts
  // (case-sensitive, up to the first zero).  Types gets each column's type.
  bool DistinctKeysByValue(std::vector<TABSBaseFieldType>& Types) const;
  // The types of those keys.
  static bool IsValueKeyType(TABSBaseFieldType Type);
  // Whether every value link FieldNo gives has the link's own base type:
  // no expression on the way down to a table column of that type.
  bool LinkKeepsItsType(int32_t FieldNo) const;
  // Whether the other sources a link switches to (a set operation's right
  // input) hold the same type as the one it points at now.
  virtual bool LinkSourcesAgree(int32_t) const { return true; }
  void FinishMaterialization(const TABSNameList& NameList, const TABSNameList& DisplayNameList);
  void ApplyResultIndex(bool FreeLists);
  void ApplyDistinctToResultTable();
  // Adds the ordering index to the definitions of the table to create.
  void AddResultIndex(UnicodeString& IndexName);
  void CreateResultIndexLists(bool Clear);
  void FreeResultIndexLists();
  // Appends a link for an expression (the expression moves into it) and
  // answers its number.
  int32_t AddExpressionLink(std::unique_ptr<TABSSQLExpression> Expr, const UnicodeString& Name);
  void FreeChildren();
  bool OwnsResultTable() const { return FOwnsResultTable; }

  bool FIsRootAO = false;
  bool FIsAOTable = false;
  bool FIsAOGroupBy = false;
  std::unique_ptr<TABSSQLExpression> FFilterExpr;
  int64_t FTopRowCount = -1;
  int64_t FFirstRowNo = -1;
  int64_t FOrderedRowLimit = -1;
  // The ordering a TOP took over from a stored-table child, to select its
  // window by instead of sorting the whole table.
  std::vector<TTopKey> FChildOrderKeys;
  bool FHasSetResultFields = false;
  TABSAO* FOuterQueryAO = nullptr;
  TABSCursor* FOuterCursor = nullptr;
  UnicodeString FResultTableName;
  bool FResultInMemory = false;
  bool FResultImmediate = false;
  UnicodeString FResultDatabaseName;
  UnicodeString FTableName;
  UnicodeString FTableAlias;
  UnicodeString FOwnAlias;
  bool FAnswersToTableName = true;
  bool FDerived = false;
  int32_t FSourceTokenNo = -1;
  bool FIsMaterialized = true;
  bool FStreamed = false;
  std::unique_ptr<TABSSQLTable> FResultDataset;
  bool FOwnsResultTable = false;  // made (and so deleted) by this operator
  std::vector<int32_t> FResultFieldsOrder;
  bool FLeftAONull = false;
  bool FRightAONull = false;
  bool FDistinctApplied = false;
  UnicodeString FDistinctFields;
  int32_t FDistinctFieldCount = 0;
  std::vector<int32_t> FDistinctFieldsMap;
  bool FPlainMaterialization = false;
  bool FDistinctByValue = false;
  bool FRowsInOrder = false;  // FillDistinctInOrder appended the rows in the ordering
  std::vector<TABSBaseFieldType> FDistinctKeyTypes;
  TABSNameList FResultIndexFieldsList;
  TABSNameList FResultIndexAscDescFieldsList;
  TABSNameList FResultIndexCaseInsFieldsList;
  bool FExpressionsExists = false;
  bool FIsLocked = false;
  bool FDisableTempFiles = false;
  TABSVariant FValue;
  std::vector<TABSFieldLink> FFieldLinks;
  std::unique_ptr<TABSAO> FLeftAO;
  std::unique_ptr<TABSAO> FRightAO;
};

// ";"-separated names (trimmed, upper-cased) into the field list, with
// "DESC" / "ASC" and "NO_CASE" / "CASE" for each by the other two texts.
void IndexListsFromText(const UnicodeString& IndexFieldNames, const UnicodeString& DescFields,
                        const UnicodeString& CaseInsensitiveFields, TABSNameList& CaseList, TABSNameList& AscDescList,
                        TABSNameList& FieldsList);
// The inverse: the names, the DESC names and the NO_CASE names joined by ";".
void IndexListsToText(UnicodeString& IndexFieldNames, UnicodeString& DescFields, UnicodeString& CaseInsensitiveFields,
                      const TABSNameList& CaseList, const TABSNameList& AscDescList, const TABSNameList& FieldsList);

}  // namespace qd4
