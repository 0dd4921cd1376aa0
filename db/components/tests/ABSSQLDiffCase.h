// The statements of the SQL differential test as trees, written out twice:
// in this engine's dialect, and as SQLite statements that mean the same
// under this engine's rules (docs/sql-dialect.md lists them: comparisons
// that are never NULL, NULL ordered lowest against a text or NULL constant,
// IN lists and BETWEEN, LIKE of a NULL, concatenation that skips NULLs, the
// empty text as NULL, LENGTH of NULL, simple CASE matching NULL, ROUND half
// to even, TOP as LIMIT, EXCEPT ALL and INTERSECT ALL).  Every node can be
// copied deeply and changed one step at a time, which the shrinker uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qd4::sqldiff {

enum class TType : uint8_t { Int, Text, Bool };

struct TExpr;
struct TQuery;
struct TFrom;
using PExpr = std::shared_ptr<TExpr>;
using PQuery = std::shared_ptr<TQuery>;
using PFrom = std::shared_ptr<TFrom>;

enum class TKind : uint8_t {
  // values
  Column,      // Text: qualifier (may be empty), Name: column; Flag: a derived table's real column
  IntLit,      // Text: the digits, "-" first when negative
  TextLit,     // Text: the text (never empty)
  NullLit,     //
  Neg,         // -Kids[0]
  Arith,       // Kids[0] Op Kids[1]; Op: 0 +, 1 -, 2 *, 3 / (a non-zero literal divisor)
  Concat,      // Kids joined; Op 0 "||", 1 "+" (both operands texts)
  Case,        // WHEN Kids[2i] THEN Kids[2i+1] ..., ELSE the last kid when Op is 1
  SimpleCase,  // CASE Kids[0] WHEN Kids[2i+1] THEN Kids[2i+2] ..., ELSE the last when Op is 1
  Coalesce,    // at least two kids
  Length,      // LENGTH(Kids[0])
  Substr,      // SUBSTRING(Kids[0], Kids[1], Kids[2]); start and length positive literals
  Round,       // ROUND(COALESCE(Kids[0], 0) / 2.0)
  Agg,         // Op: 0 COUNT(*), 1 COUNT, 2 SUM, 3 AVG, 4 MIN, 5 MAX; Flag: DISTINCT
  Scalar,      // (Sub), one column
  // conditions
  Cmp,      // Kids[0] Op Kids[1]; Op: 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=
  InList,   // Kids[0] [NOT] IN (Kids[1..])
  InSub,    // Kids[0] [NOT] IN (Sub)
  Between,  // Kids[0] [NOT] BETWEEN Kids[1] AND Kids[2]
  Like,     // Kids[0] [NOT] LIKE 'Text'
  IsNull,   // Kids[0] IS [NOT] NULL
  Exists,   // [NOT] EXISTS (Sub)
  Not,
  And,  // two or more kids
  Or,   // two or more kids
};

struct TExpr {
  TKind Kind;
  TType Type;
  int Op = 0;
  bool Flag = false;  // NOT of a predicate; DISTINCT of an aggregate
  std::string Text;
  std::string Name;
  std::vector<PExpr> Kids;
  PQuery Sub;
};

struct TItem {
  PExpr E;
  std::string Alias;  // empty: none
};

// One entry of a FROM list: a stored table, a derived table or a join.
struct TFrom {
  enum TFromKind : uint8_t { Stored, Derived, Join } Kind = Stored;
  std::string Table;  // Stored
  std::string Alias;  // Stored (empty: none), Derived
  PQuery Sub;         // Derived
  enum TJoin : uint8_t { Inner, Left, Right, Full, Cross } JoinType = Inner;
  PFrom L, R;  // Join
  PExpr On;    // Join (none for Cross)
};

struct TOrder {
  int Pos;  // 1-based select-list position
  bool Desc;
};

// A SELECT block, or a set operation of two queries.  OrderBy orders the
// whole query; Top and First (1-based, -1: none) belong to a block.
struct TQuery {
  enum TSetOp : uint8_t { None, Union, Except, Intersect } SetOp = None;
  bool All = false;
  PQuery L, R;
  // a block
  bool Distinct = false;
  int Top = -1, First = -1;
  std::vector<TItem> Items;
  std::vector<PFrom> From;
  PExpr Where;
  std::vector<PExpr> GroupBy;  // columns
  PExpr Having;
  std::vector<TOrder> OrderBy;
  // The number of result columns.
  size_t Width() const { return SetOp == None ? Items.size() : L->Width(); }
};

struct TStatement {
  enum TStatementKind : uint8_t { Ddl, Query, Insert, Update, Delete } Kind = Ddl;
  std::string EngineDdl, LiteDdl;        // Ddl
  PQuery Q;                              // Query; Insert from a query
  std::string Table;                     // Insert, Update, Delete
  std::vector<std::string> Columns;      // Insert (empty: all), Update (the set columns)
  std::vector<std::vector<PExpr>> Rows;  // Insert VALUES
  std::vector<PExpr> Values;             // Update: one per column
  PExpr Where;                           // Update, Delete
  int Connection = 0;                    // which of two connections of a multi-user file runs it
  bool Setup = false;                    // a table's first rows: not a case of its own
  bool Counts() const { return Kind != Ddl && !Setup; }
};

// The texts.  WithLimit false leaves the top block's TOP out of the SQLite
// text (the ordered comparison reads the whole ordered result).
// Whether E's values may have a fraction (an AVG, or a column or a
// computation of one), which the engine writes as text in its own way.
bool Fractional(const TExpr& E);

std::string EngineSQL(const TStatement& S);
std::string LiteSQL(const TStatement& S, bool WithLimit = true);
std::string EngineSQL(const TQuery& Q);
std::string LiteSQL(const TQuery& Q, bool WithLimit = true);
std::string EngineSQL(const TExpr& E);
std::string LiteSQL(const TExpr& E);

// Deep copies.
PExpr Clone(const PExpr& E);
PQuery Clone(const PQuery& Q);
PFrom Clone(const PFrom& F);
TStatement Clone(const TStatement& S);

// The statement with its N-th simplification applied (a clause, an item, a
// term, a branch or a join side taken away, an expression replaced by one
// of its parts or by a constant); false when it has fewer than N + 1.
bool Simplify(TStatement& S, int N);

// Whether the statement stays within what the generator writes: HAVING
// only where a block aggregates, whose own rows are read outside
// aggregates only through its group columns, a scalar subquery of at
// most one row (an aggregate without groups, or TOP 1), and a TOP inside
// a statement ordered by every column.  A simplification
// can leave that ground; the shrinker does not follow it there.
bool WithinDialect(const TStatement& S);

// Helpers for building trees.
PExpr MakeExpr(TKind Kind, TType Type, std::vector<PExpr> Kids = {}, int Op = 0);
PExpr Col(const std::string& Qualifier, const std::string& Name, TType Type);
PExpr IntLit(int64_t V);
PExpr TextLit(const std::string& V);
PExpr NullLit(TType Type);

}  // namespace qd4::sqldiff
