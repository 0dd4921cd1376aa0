// The operators at the lower end of a tree.  TABSAOTable, the leaf, wraps
// one stored table and reads it in place: its result table is that table,
// never a copy; the WHERE part pushed into it becomes the table's SQL filter
// and its ordering the table's index.  TABSAOTableExpr, the projection,
// passes its child's rows through and adds the computed select-list
// columns; materializing it makes the table of the select list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/sql/ABSRelationalAlgebra.h"

namespace qd4 {

class TABSExprNode;
class TABSExprNodeComparison;
class TABSExprNodeField;
class TABSScanSearchCondition;

// Whether a stored table whose filter is one equality on the column of a
// one-column unique index builds its view by that key straight away
// (TABSCursor::BuildRecordBitmapOfKey) instead of deriving the scan from
// the filter (on by default; tests turn it off to compare).
bool& SQLTablesProbeUniqueKeys();
// How many views of a subquery's tree were built by the key of an equality
// that is a part of the filter's AND, or on an index that is not unique
// (TABSAOTable::ProbeKey): tests read it to see the path taken.
uint64_t& SQLSubqueryKeyProbes();

// Whether a kept statement's leaves hand their stored tables, still open,
// to its next build (on by default; tests turn it off to compare).
bool& SQLTablesKeptOpen();

// The stored tables a statement's last tree read, still open, for its next
// build of the same parse: the n-th leaf that build makes takes the table
// the n-th leaf had, its filter, order and record bitmap dropped, so the
// open (and the projection, when it is asked again) is spared.  Held only
// by a kept statement of a single-user database, as its kept tree would be.
class TABSSpareTables {
 public:
  // The table as its reference names it, before the open.
  struct TKey {
    UnicodeString SessionName, DatabaseName, TableName;
    bool InMemory = false;
    bool operator==(const TKey&) const = default;
  };
  struct TSpare {
    std::unique_ptr<TABSSQLTable> Table;
    TKey Key;
    bool Projected = false;
    TABSNameList Names, Aliases;
  };
  // The open spare of the table Key names that shows the whole table
  // (no projection), taken out for another statement's leaf to read, with
  // its number here; false, nothing taken, when there is none.
  bool Lend(const TKey& Key, TSpare& Spare, int32_t& No);
  // The spare of number No, whichever build gave it, taken out (empty when
  // there is none).
  TSpare Release(int32_t No);
  // Whether leaves going now give their tables here.
  bool Accepting = false;
  // The number of the next leaf of the build going on.
  int32_t NextNo() { return FBuilt++; }
  void StartBuild() {
    FBuilt = 0;
    ++FBuild;
  }
  // Closes the spares the build going on found and did not take; those its
  // own leaves gave back while it built stay.
  void DropUntaken();
  // The spare of leaf No when it is the table named so; empty otherwise.
  TSpare Take(int32_t No, const TKey& Key);
  // Spare becomes the spare of number No, as the leaves of the last build
  // give theirs.
  void Put(int32_t No, TSpare Spare);
  bool Empty() const { return FSpares.empty(); }
  // Closes every spare.
  void Clear() { FSpares.clear(); }

 private:
  struct TEntry {
    int32_t No = -1;
    int64_t Build = 0;  // the build during or after which it was given
    TSpare Spare;
  };
  std::vector<TEntry> FSpares;
  int32_t FBuilt = 0;
  int64_t FBuild = 0;
};

// The spares of the statement whose tree is being built or run on this
// thread, while Scope lives; nil outside one.
TABSSpareTables* CurrentSpareTables();
class TABSSpareTablesScope {
 public:
  explicit TABSSpareTablesScope(TABSSpareTables* Spares);
  ~TABSSpareTablesScope();
  TABSSpareTablesScope(const TABSSpareTablesScope&) = delete;
  TABSSpareTablesScope& operator=(const TABSSpareTablesScope&) = delete;

 private:
  TABSSpareTables* FPrior;
};

class TABSAOTable : public TABSAO {
 public:
  // Takes the table (which stays closed or open as given; it is opened
  // here).  ErrorOnOpeningTable when it cannot be opened, with the open's own message.
  TABSAOTable(const UnicodeString& TableName, const UnicodeString& TableAlias, std::unique_ptr<TABSSQLTable> Table);
  // Leaf No of the current spares' build: the spare it takes, or a table
  // MakeTable makes when there is none (the table Key names), and its table
  // goes back to them when the leaf goes.
  TABSAOTable(const UnicodeString& TableName, const UnicodeString& TableAlias,
              const std::function<std::unique_ptr<TABSSQLTable>()>& MakeTable, TABSSpareTables& Spares, int32_t No,
              TABSSpareTables::TKey Key);

 private:
  TABSAOTable(const UnicodeString& TableName, const UnicodeString& TableAlias,
              const std::function<std::unique_ptr<TABSSQLTable>()>& MakeTable, TABSSpareTables& Spares, int32_t No,
              TABSSpareTables::TSpare Spare);

 public:
  // Whether the leaf took a spare with a projection that its build has not
  // asked for again (the view is then not the one a fresh build shows).
  bool ViewPending() const { return FViewPending; }

  // Gives the table its ordering (as index), its DISTINCT view and its
  // filter, read by the storage while the parent reads the rows.
  void Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) override;
  // A list with "*" keeps the table's own columns; otherwise the table shows
  // the selected columns under their aliases.  InvalidTableNameInReference for an item qualified
  // by another table's name.
  void SetResultFields(TABSSelectList& FieldRefs, bool bDistinct) override;
  // Hands the requested ordering to the caller when the table has no index
  // on exactly those columns (cheaper to order the parent's smaller
  // result); true and the lists moved out then.  NilPointerTransferIndexToParentIfNeeded without a table.
  bool TransferIndexToParentIfNeeded(TABSNameList& FieldNamesList, TABSNameList& AscDescList,
                                     TABSNameList& CaseSensitivityList);

  // Open the table; take / release its shared lock (ltS); close it.
  bool OpenTables() override;
  bool LockTables() override;
  bool UnlockTables() override;
  bool CloseTables() override;
  ~TABSAOTable() override;

 private:
  // The view built by the key the filter asks for: one equality on the
  // column of a one-column unique index; for the tree of a subquery
  // (Subquery), also an equality that is a part of the filter's AND, on
  // the first column of any index.  False, nothing done, otherwise.
  bool ProbeKey(bool Subquery);
  // What the filter was last bound to as a subquery's (Execute).
  struct TBound {
    const void* Filter = nullptr;
    TABSAO* AO = nullptr;
    TABSCursor* Cursor = nullptr;
    TABSCursor* Handle = nullptr;
  } FBound;
  bool FKeySubquery = false;
  // The table as a spare: its filter, order and bitmap dropped; false, and
  // nothing given, when it holds a view a fresh open does not.
  bool GiveToSpares();
  // A spare's projection undone (a new open).
  void ShowWholeTable();
  TABSSpareTables* FSpares = nullptr;
  int32_t FSpareNo = -1;
  TABSSpareTables::TKey FSpareKey;
  bool FProjected = false;  // the view is the projection below
  bool FViewPending = false;
  TABSNameList FProjectedNames, FProjectedAliases;
  std::unique_ptr<TABSScanSearchCondition> FKey;  // its key buffer, kept between runs
  TABSVariant FKeyValue;                          // the constant's value, its buffer kept too
  TABSExprNode* FKeyNode = nullptr;               // the filter's root these were found for
  TABSExprNodeComparison* FKeyEquality = nullptr;
  TABSExprNodeField* FKeyField = nullptr;
  TABSExprNode* FKeyConst = nullptr;
  bool FKeyPlain = false;  // the field and constant are the equality's own children
  // The field whose value alone FKey's buffer holds over an empty record
  // (-1: none, the buffer is made empty before it is written).
  int32_t FKeyWritten = -1;
};

class TABSAOTableExpr : public TABSAO {
 public:
  // Child: the operator whose rows pass through (owned).  Its visible
  // result columns (all its columns when it has no select list) become
  // this operator's.
  explicit TABSAOTableExpr(TABSAO* Child);

  void InternalFirst() override { FLeftAO->First(); }
  void InternalNext() override { FLeftAO->Next(); }
  bool InternalGetEof() override { return FLeftAO->GetEof(); }
  int64_t InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }
  // Takes over the ordering of a leaf child that would need a new index for
  // it, adding the ordering columns the select list lacks.
  void Execute(bool IsRootAO, TABSAO* ParentQueryAO, TABSCursor* ParentCursor) override;

 protected:
  bool PassesRowsThrough() const override { return true; }
};

// TABSAODerivedTable: a derived table as its outer query sees it: the
// result columns of its query by their names, and nothing of the columns
// below them.  A query whose result names a column as another of its
// columns is named ("SELECT k + 1 AS k FROM t") is read through one, so
// that the outer query's "k" is the computed column.
class TABSAODerivedTable final : public TABSAOTableExpr {
 public:
  // Child: the derived table's query (owned); Alias: its name.
  TABSAODerivedTable(TABSAO* Child, const UnicodeString& Alias);
  // Whether a visible result column of Root bears the name of another of
  // its columns, so that a name read below its result could find that one.
  static bool ResultNamesCollide(const TABSAO& Root);
  // The visible columns named FieldName (every one for "*"), when TableName
  // is empty or the alias; the children are not asked.
  int32_t FieldExists(const UnicodeString& FieldName, const UnicodeString& TableName, bool Unhide,
                      std::vector<int32_t>* FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) override;
};

}  // namespace qd4
