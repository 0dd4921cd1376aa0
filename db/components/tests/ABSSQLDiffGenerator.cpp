/*
 * Builds one random round of SQL statements from a seed, as trees that can be written in both
 * dialects. Round first has Schema create the tables, their rows and indexes, then draws queries
 * and changes one by one. A query is built from its FROM list outwards: the sources fill a scope
 * of columns, the scope goes into a context, and Value and Cond recurse through that context to
 * build expressions. Random choices come from the shared R, so adding or removing a draw changes
 * what follows for a given seed. The model in Tables is updated as statements are drawn, so they
 * must run in list order.
 */
#include "db/components/tests/ABSSQLDiffGenerator.h"

#include <algorithm>
#include <utility>

namespace qd4::sqldiff {

// Derives a round's own seed, so a round can be built without building those before it. The
// unsigned arithmetic wraps on overflow. Neighbouring round numbers give generator seeds that
// differ by one; the first draw is thrown away and the second returned.
uint64_t RoundSeed(uint64_t RunSeed, int No) {
  TRng r(RunSeed * 0x100000001B3ull + uint64_t(No));
  r.Next();
  return r.Next();
}

namespace {

// Texts of lower-case Latin letters: their order is the same under the
// engine's collation and SQLite's binary one, with or without case.
const char* const kTexts[] = {"a", "ab", "abc", "b", "ba", "bb", "bab", "c", "ca", "cab"};
// Patterns over the letters of kTexts. "_b%" matches "ab", "abc" and "bb" but not "b", while "b"
// has no wildcard and matches that text alone.
const char* const kPatterns[] = {"a%", "%b", "_b%", "a_", "%", "ab%", "%a%", "b", "_", "%c"};

struct TColumn {
  std::string Name;
  TType Type;
};

// The generator's own model of a stored table. It is kept up while statements are drawn, not while
// they run, so it holds bounds and not the real contents.
struct TTable {
  std::string Name;
  std::vector<TColumn> Cols;  // id first
  bool Pk = false;
  // The next id literal. It grows through the first rows and all later INSERT ... VALUES, so those
  // never repeat an id within the table.
  int NextId = 1;
  // Deletes do not lower it, so it stays an upper bound.
  int Rows = 0;  // at most this many rows
};

struct TScopeCol {
  // Qual is the alias or table name, and empty for the unqualified columns of an UPDATE or DELETE.
  std::string Qual, Name;
  TType Type;
  bool Fractional = false;  // a derived table's column of an AVG, say
};

// The columns a block's expressions may name, and at most how many rows
// its FROM gives.
struct TScope {
  std::vector<TScopeCol> Cols;
  // Starts at 1 because Times multiplies the row bounds of the sources into it.
  int Size = 1;
  // The stored tables read directly by the block, and those of them without
  // an alias: a table's name also names its aliased uses in one block, so a
  // table read without alias is the block's only use of it.
  std::vector<std::string> Tables, Bare;
};

// A scope an expression sees, and when it is an aggregate block's, the
// group columns that alone may be read from it outside aggregates.
struct TVisible {
  const TScope* S;
  // Null means that all columns of S may be read.
  const std::vector<TScopeCol>* Only = nullptr;
};

// What an expression may contain at the place where it stands. It points at scopes and group
// columns owned elsewhere, so those must outlive it.
struct TCtx {
  std::vector<TVisible> Scopes;                       // innermost first
  // Null outside aggregate items and HAVING. A list that is empty is different: the block
  // aggregates without groups, and no bare column may be read.
  const std::vector<TScopeCol>* GroupCols = nullptr;  // bare columns of an aggregate block's items
  bool AggAllowed = false;
  bool Stored = false;  // a value that is stored: nothing that grows from change to change
  bool Subqueries = true;
  // Bounds the recursion: from 3 on, Value gives a leaf and Cond a single predicate.
  int Depth = 0;

  TCtx Deeper() const {
    TCtx c = *this;
    ++c.Depth;
    return c;
  }
  // The scope a subquery of this context sees around its own: a subquery
  // reads the columns of its immediate outer query only.
  std::vector<TVisible> Outer() const {
    // Scopes has the innermost first, so keeping at most one entry keeps the immediate block.
    // Within aggregate items or HAVING the subquery is held to the group columns; a WHERE context
    // has no GroupCols, so a subquery there sees all the columns.
    std::vector<TVisible> o(Scopes.begin(), Scopes.begin() + std::min<ptrdiff_t>(1, ptrdiff_t(Scopes.size())));
    if (!o.empty() && GroupCols) o[0].Only = GroupCols;
    return o;
  }
};

// Serves a single round: Tables, Indexes and the name counters build up and are not reset.
class TGenerator {
 public:
  TGenerator(uint64_t Seed, const TRoundOptions& Options) : R(Seed), O(Options) {}

  // Schema has to come first, because the statements drawn after it pick from Tables.
  TRound Round() {
    TRound round;
    Schema(round);
    for (int i = 0; i < O.Statements; ++i) {
      TStatement s = R.Chance(62) ? QueryStatement() : Change();
      if (O.TwoConnections) s.Connection = R.Below(2);
      round.Statements.push_back(std::move(s));
      // Index changes come on top of the asked number of statements, and keep connection 0 even
      // when two connections are used.
      if (R.Chance(3)) round.Statements.push_back(IndexChange());
    }
    return round;
  }

 private:
  TRng R;
  TRoundOptions O;
  std::vector<TTable> Tables;
  std::vector<std::pair<std::string, std::string>> Indexes;  // table, index
  int AliasNo = 0;
  int IndexNo = 0;
  bool Storing = false;  // a scalar subquery's item is a stored value

  // Both forms of Pick need at least one element; the vector form's callers check theirs or pick
  // from Tables after Schema.
  template <class T, size_t N>
  const T& Pick(const T (&a)[N]) {
    return a[R.Below(int(N))];
  }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[size_t(R.Below(int(v.size())))];
  }

  static TStatement Ddl(const std::string& Engine, const std::string& Lite) {
    TStatement s;
    s.Kind = TStatement::Ddl;
    s.EngineDdl = Engine;
    s.LiteDdl = Lite;
    return s;
  }

  // The small range of numbers, like the ten texts, makes equal values common, so that joins,
  // groups and ties have something to work on.
  PExpr IntValue() { return R.Chance(12) ? NullLit(TType::Int) : IntLit(R.Range(-2, 9)); }
  PExpr TextValue() { return R.Chance(12) ? NullLit(TType::Text) : TextLit(Pick(kTexts)); }
  PExpr StoredLiteral(TType t) { return t == TType::Int ? IntValue() : TextValue(); }

  // Adds the tables, then their rows, then the indexes, so that the first table's CREATE TABLE is
  // statement 0; the index placed at random below relies on that.
  void Schema(TRound& round) {
    // Indexed by table and column number, so raising the counts of tables or columns below needs
    // more names here. The names differ between the tables; id is the one they share.
    static const char* const kNames[3][3] = {{"a", "b", "c"}, {"k", "v", "w"}, {"m", "p", "q"}};
    const int tables = R.Range(2, 3);
    for (int t = 0; t < tables; ++t) {
      TTable tab;
      tab.Name = "t" + std::to_string(t + 1);
      tab.Pk = R.Chance(50);
      tab.Cols.push_back({"id", TType::Int});
      const int cols = R.Range(2, 3);
      for (int c = 0; c < cols; ++c) tab.Cols.push_back({kNames[t][c], R.Chance(55) ? TType::Int : TType::Text});
      std::string def = "CREATE TABLE " + tab.Name + " (";
      for (size_t c = 0; c < tab.Cols.size(); ++c)
        def += (c ? ", " : "") + tab.Cols[c].Name +
               (tab.Cols[c].Type == TType::Int ? " INTEGER"
                : R.Chance(50)                 ? " VARCHAR(10)"
                                               : " VARCHAR(20)");
      if (tab.Pk) def += ", PRIMARY KEY (id)";
      def += ")";
      round.Statements.push_back(Ddl(def, def));
      round.Tables.push_back(tab.Name);
      Tables.push_back(tab);
    }
    std::vector<TStatement> indexes;
    for (TTable& tab : Tables) {
      // Zero is a wanted case: an empty table tests outer joins and aggregates over no rows.
      const int rows = R.Range(0, 12);
      for (int i = 0; i < rows; ++i) {
        TStatement s;
        s.Kind = TStatement::Insert;
        s.Setup = true;
        s.Table = tab.Name;
        std::vector<PExpr> row;
        // A table with a primary key gets a fresh id in each row. Without a key, about one id in
        // ten is NULL.
        for (const TColumn& c : tab.Cols)
          row.push_back(c.Name == "id" ? (tab.Pk || R.Chance(90) ? IntLit(tab.NextId++) : NullLit(TType::Int))
                                       : StoredLiteral(c.Type));
        s.Rows.push_back(row);
        round.Statements.push_back(std::move(s));
        ++tab.Rows;
      }
    }
    // Each table gets none, one or two indexes.
    for (size_t t = 0; t < Tables.size(); ++t) {
      const int n = R.Below(3);
      for (int i = 0; i < n; ++i) round.Statements.push_back(CreateIndex(Tables[t]));
    }
    // An index made before the rows are in, now and then.
    if (R.Chance(30) && !Tables.empty()) {
      TStatement ix = CreateIndex(Tables[0]);
      // The position runs from 1 to the number of statements, so the index comes after the CREATE
      // TABLE of the first table at the earliest. With 20 statements, 1 puts it right behind that
      // table and 20 at the end. This holds for Tables[0] alone; another table's index could land
      // before its table.
      const size_t at = 1 + size_t(R.Below(int(round.Statements.size())));
      round.Statements.insert(round.Statements.begin() + long(std::min(at, round.Statements.size())), ix);
    }
  }

  // Gives a new index on one or two columns and records it in Indexes at once, so the caller must
  // put the statement into the round before any later drop.
  TStatement CreateIndex(const TTable& t) {
    const std::string name = "ix" + std::to_string(++IndexNo);
    // SQLite (3.40) reads a NULL through a descending index as no value: 1
    // IN (SELECT id FROM t) is false over the ids NULL and 2, not NULL.  Its
    // indexes ascend; the engine's ascend or descend.
    std::string list, lite;
    const int n = R.Chance(30) ? 2 : 1;
    std::vector<TColumn> pool = t.Cols;
    for (int i = 0; i < n && !pool.empty(); ++i) {
      const size_t at = size_t(R.Below(int(pool.size())));
      list += (i ? ", " : "") + pool[at].Name + (R.Chance(20) ? " DESC" : "");
      lite += (i ? ", " : "") + pool[at].Name;
      // A chosen column leaves the pool, so an index does not name it twice.
      pool.erase(pool.begin() + long(at));
    }
    Indexes.push_back({t.Name, name});
    const std::string def = "CREATE INDEX " + name + " ON " + t.Name + " (";
    return Ddl(def + list + ")", def + lite + ")");
  }

  // Drops a known index, or creates one when none is known or the draw says so.
  TStatement IndexChange() {
    if (!Indexes.empty() && R.Chance(40)) {
      const size_t at = size_t(R.Below(int(Indexes.size())));
      const auto ix = Indexes[at];
      Indexes.erase(Indexes.begin() + long(at));
      // The engine names an index through its table, SQLite by its name alone, which is why
      // IndexNo counts over all tables together. Numbers are not used again after a drop.
      return Ddl("DROP INDEX " + ix.first + "." + ix.second, "DROP INDEX " + ix.second);
    }
    return CreateIndex(Pick(Tables));
  }

  // --- sources and scopes

  std::string NewAlias(const char* Prefix) { return Prefix + std::to_string(++AliasNo); }

  // A stored table into Out; Block holds the columns of the block so far.
  PFrom TableSource(TScope& Out, const TScope& Block) {
    auto in = [&](const std::vector<std::string>& v, const std::string& n) {
      return std::find(v.begin(), v.end(), n) != v.end();
    };
    // A table already read without an alias is left out of the pool. The test for bare below
    // covers the other order, a table that was first read under an alias.
    std::vector<const TTable*> pool;
    for (const TTable& t : Tables)
      if (!in(Block.Bare, t.Name) && !in(Out.Bare, t.Name)) pool.push_back(&t);
    const TTable& t = pool.empty() ? Pick(Tables) : *Pick(pool);
    auto f = std::make_shared<TFrom>();
    f->Kind = TFrom::Stored;
    f->Table = t.Name;
    // Now and then a table without an alias, its columns qualified by its
    // name.
    const bool bare = R.Chance(12) && !in(Block.Tables, t.Name) && !in(Out.Tables, t.Name);
    // Alias numbers run on over the whole round, so an inner block's alias cannot hide one of an
    // outer block.
    f->Alias = bare ? "" : NewAlias("q");
    const std::string qual = bare ? t.Name : f->Alias;
    for (const TColumn& c : t.Cols) Out.Cols.push_back({qual, c.Name, c.Type});
    Out.Tables.push_back(t.Name);
    if (bare) Out.Bare.push_back(t.Name);
    // An empty table counts as one row. A zero would wipe out the whole product and let a large
    // FROM list pass the budget.
    Out.Size = Times(Out.Size, std::max(1, t.Rows));
    return f;
  }

  // Builds a derived table and adds its columns to Out. The inner query gets no outer scopes, so
  // it cannot name columns of the block around it.
  PFrom DerivedSource(TScope& Out, int Depth) {
    auto f = std::make_shared<TFrom>();
    f->Kind = TFrom::Derived;
    f->Alias = NewAlias("d");
    int size = 1;
    f->Sub = Query(Shape(), {}, Depth + 1, TUse::Derived, &size);
    // The leftmost block of a set operation carries the column aliases, set by NameColumns, so the
    // scope takes names and types from there.
    const TQuery* b = f->Sub.get();
    while (b->SetOp != TQuery::None) b = b->L.get();
    for (const TItem& i : b->Items) Out.Cols.push_back({f->Alias, i.Alias, i.E->Type, Fractional(*i.E)});
    Out.Size = Times(Out.Size, std::max(1, size));
    return f;
  }

  // The depth limit ends the recursion of derived tables within derived tables: from depth 2 on,
  // sources are stored tables.
  PFrom Source(TScope& Out, const TScope& Block, int Depth) {
    if (Depth < 2 && R.Chance(12)) return DerivedSource(Out, Depth);
    return TableSource(Out, Block);
  }

  // A product of row counts, held below overflow: past a budget is past it.
  static int Times(int a, int b) { return int(std::min<int64_t>(int64_t(a) * b, int64_t(1) << 30)); }

  // Joins two scopes into a new one: the columns side by side, the row bounds multiplied, as for a
  // cross product.
  static TScope Merged(const TScope& a, const TScope& b) {
    TScope m = a;
    m.Cols.insert(m.Cols.end(), b.Cols.begin(), b.Cols.end());
    m.Tables.insert(m.Tables.end(), b.Tables.begin(), b.Tables.end());
    m.Bare.insert(m.Bare.end(), b.Bare.begin(), b.Bare.end());
    m.Size = Times(a.Size, b.Size);
    return m;
  }

  // An ON condition over the two sides, mostly an equality between a column
  // of each.
  PExpr OnCondition(const TScope& Left, const TScope& Right) {
    // Columns of unlike types are not paired, so the equality compares numbers with numbers or
    // texts with texts.
    std::vector<std::pair<TScopeCol, TScopeCol>> pairs;
    for (const TScopeCol& l : Left.Cols)
      for (const TScopeCol& r : Right.Cols)
        if (l.Type == r.Type) pairs.push_back({l, r});
    const TScope both = Merged(Left, Right);
    TCtx c;
    // The condition sees the two joined sides and nothing else, neither other FROM entries nor
    // outer blocks. The scope is local, which is enough because column nodes copy the names and
    // subqueries are off.
    c.Scopes = {{&both}};
    c.Subqueries = false;
    c.Depth = 1;
    if (pairs.empty() || R.Chance(8)) return Cond(c);
    const auto& p = Pick(pairs);
    PExpr eq =
        MakeExpr(TKind::Cmp, TType::Bool,
                 {Col(p.first.Qual, p.first.Name, p.first.Type), Col(p.second.Qual, p.second.Name, p.second.Type)});
    if (R.Chance(30)) std::swap(eq->Kids[0], eq->Kids[1]);
    if (R.Chance(25)) return MakeExpr(TKind::And, TType::Bool, {eq, Cond(c)});
    return eq;
  }

  TFrom::TJoin JoinType() {
    // Out of 100: 40 inner, 30 left, 12 right, 10 full and 8 cross. A draw of 75, for instance,
    // gives a right join.
    const int k = R.Below(100);
    return k < 40 ? TFrom::Inner : k < 70 ? TFrom::Left : k < 82 ? TFrom::Right : k < 92 ? TFrom::Full : TFrom::Cross;
  }

  // One entry of a FROM list: a source, or a chain of joins; its columns
  // and rows go into Block.
  PFrom FromEntry(TScope& Block, int Depth) {
    // Kept apart from Block until the end, since an ON condition may name the columns of this
    // entry but not those of earlier entries in the list.
    TScope own;
    PFrom f = Source(own, Block, Depth);
    const int joins = R.Chance(30) ? R.Range(1, 2) : 0;
    for (int j = 0; j < joins; ++j) {
      // The sources do need to know the whole block so far, for the rule on tables without an
      // alias.
      const TScope sofar = Merged(Block, own);
      TScope right;
      PFrom r = Source(right, sofar, Depth);
      if (R.Chance(15)) {
        // A right side with a join of its own, in parentheses.
        TScope right2;
        auto inner = std::make_shared<TFrom>();
        inner->Kind = TFrom::Join;
        inner->JoinType = R.Chance(60) ? TFrom::Inner : TFrom::Left;
        inner->L = r;
        inner->R = Source(right2, Merged(sofar, right), Depth);
        // Uses the scopes of the two inner sides before they are merged, because the parenthesised
        // join cannot see the left side of the outer one.
        inner->On = OnCondition(right, right2);
        right = Merged(right, right2);
        r = inner;
      }
      auto join = std::make_shared<TFrom>();
      join->Kind = TFrom::Join;
      join->JoinType = JoinType();
      join->L = f;
      join->R = r;
      if (join->JoinType != TFrom::Cross) join->On = OnCondition(own, right);
      own = Merged(own, right);
      // The finished join becomes the left side of the next, so two joins read as (a JOIN b) JOIN
      // c.
      f = join;
    }
    Block = Merged(Block, own);
    return f;
  }

  // --- shapes and queries

  enum class TUse { Top, Derived, Operand, Sub, Scalar };

  std::vector<TType> Shape() {
    std::vector<TType> s(size_t(R.Range(1, 3)));
    for (TType& t : s) t = R.Chance(60) ? TType::Int : TType::Text;
    return s;
  }

  // A query of the given column types over the visible outer scopes.
  PQuery Query(std::vector<TType> Types, const std::vector<TVisible>& Outer, int Depth, TUse Use, int* Size = nullptr) {
    // The types are settled before a set operation is split, because all its operands must have
    // the same columns.
    if (Types.empty()) Types = Shape();
    // A scalar subquery is kept out, as a set operation could return more than one row.
    if (Use != TUse::Scalar && Depth < 2 && R.Chance(Depth == 0 ? 18 : 10)) {
      auto q = std::make_shared<TQuery>();
      const int op = R.Below(3);
      q->SetOp = op == 0 ? TQuery::Union : op == 1 ? TQuery::Except : TQuery::Intersect;
      q->All = R.Chance(45);
      int ls = 0, rs = 0;
      // Operands are built with their own use, for which Block writes neither ORDER BY nor TOP.
      q->L = Block(Types, Outer, Depth, TUse::Operand, &ls);
      // A nested set operation on the left binds at least as tight as this
      // one; one on the right stands in parentheses.
      if (R.Chance(12)) {
        auto r = std::make_shared<TQuery>();
        r->SetOp = R.Chance(50) ? TQuery::Union : TQuery::Intersect;
        r->All = R.Chance(40);
        int a = 0, b = 0;
        r->L = Block(Types, Outer, Depth, TUse::Operand, &a);
        r->R = Block(Types, Outer, Depth, TUse::Operand, &b);
        q->R = r;
        rs = a + b;
      } else {
        q->R = Block(Types, Outer, Depth, TUse::Operand, &rs);
      }
      // The first operand names the columns of the whole result.
      if (Use == TUse::Derived) NameColumns(*q->L);
      if (Use == TUse::Top && R.Chance(50)) q->OrderBy = Ordering(Types.size());
      // The sum is the bound of a UNION ALL; the other set operations return no more than that.
      if (Size) *Size = ls + rs;
      return q;
    }
    return Block(Types, Outer, Depth, Use, Size);
  }

  // Gives the names c1, c2 and so on, the same as Block gives the items of a derived table.
  void NameColumns(TQuery& b) {
    for (size_t i = 0; i < b.Items.size(); ++i) b.Items[i].Alias = "c" + std::to_string(i + 1);
  }

  // Picks a random, non-empty choice of positions in random order, none twice. For a width of 3,
  // drawing index 2 and then index 0 orders by columns 3 and 1.
  std::vector<TOrder> Ordering(size_t Width) {
    std::vector<TOrder> o;
    std::vector<int> pos;
    for (size_t i = 0; i < Width; ++i) pos.push_back(int(i) + 1);
    const int n = R.Range(1, int(Width));
    for (int i = 0; i < n; ++i) {
      const size_t at = size_t(R.Below(int(pos.size())));
      o.push_back({pos[at], R.Chance(35)});
      pos.erase(pos.begin() + long(at));
    }
    return o;
  }

  // Builds one SELECT. The order of the steps matters: the FROM list gives the scope, the scope
  // the group columns, and both together decide what the items and HAVING may read. Empty Types,
  // as EXISTS passes them, mean any shape.
  PQuery Block(std::vector<TType> Types, const std::vector<TVisible>& Outer, int Depth, TUse Use, int* Size = nullptr) {
    auto q = std::make_shared<TQuery>();
    auto scope = std::make_shared<TScope>();
    // The FROM list, within a budget of rows.
    const int budget = Outer.empty() ? 3000 : 150;
    // Each try starts with a fresh scope and list. From the fifth try on there is a single entry,
    // and the eighth is taken whatever its size, so the loop ends.
    for (int attempt = 0;; ++attempt) {
      TScope s;
      std::vector<PFrom> from;
      const int entries = attempt > 3 ? 1 : R.Chance(70) ? 1 : R.Chance(80) ? 2 : 3;
      for (int i = 0; i < entries; ++i) from.push_back(FromEntry(s, Depth));
      if (s.Size <= budget || attempt > 6) {
        *scope = s;
        q->From = from;
        break;
      }
    }
    // Held here because the contexts keep plain pointers to it; the shared pointer keeps its
    // address fixed while the vector grows.
    Scopes.push_back(scope);
    std::vector<TVisible> visible = {{scope.get()}};
    visible.insert(visible.end(), Outer.begin(), Outer.end());
    TCtx c;
    c.Scopes = visible;
    c.Depth = Depth;
    // Both the nesting and the rows for which a subquery might be run again are limited here.
    c.Subqueries = Depth < 2 && scope->Size <= 150;

    const bool scalar = Use == TUse::Scalar;
    const bool aggregate = scalar ? R.Chance(80) : R.Chance(22);
    std::vector<TScopeCol> groupCols;
    // A scalar subquery gets no groups, since several groups would give several rows.
    if (aggregate && !scalar && R.Chance(65)) {
      std::vector<TScopeCol> pool = scope->Cols;
      const int n = R.Chance(75) ? 1 : 2;
      for (int i = 0; i < n && !pool.empty(); ++i) {
        const size_t at = size_t(R.Below(int(pool.size())));
        groupCols.push_back(pool[at]);
        q->GroupBy.push_back(Col(pool[at].Qual, pool[at].Name, pool[at].Type));
        pool.erase(pool.begin() + long(at));
      }
    }
    if (Types.empty()) Types = Shape();
    // The items and HAVING get their own context. WHERE keeps using c, without aggregates or group
    // limits, because it filters rows before they are grouped.
    TCtx items = c;
    items.Stored = scalar && Storing;
    if (aggregate) {
      items.AggAllowed = true;
      // Points to the local list, which must not change from here on.
      items.GroupCols = &groupCols;
    }
    for (size_t i = 0; i < Types.size(); ++i) {
      TItem it;
      // When no group column has the item's type, E stays empty and the general case below fills
      // it.
      if (!groupCols.empty() && R.Chance(45)) {
        std::vector<TScopeCol> same;
        for (const TScopeCol& g : groupCols)
          if (g.Type == Types[i]) same.push_back(g);
        if (!same.empty()) {
          const TScopeCol& g = Pick(same);
          it.E = Col(g.Qual, g.Name, g.Type);
        }
      }
      if (!it.E) {
        // A scalar subquery gives one row: an aggregate without groups.
        it.E = aggregate && groupCols.empty() && (scalar || R.Chance(70)) ? Aggregate(Types[i], items)
                                                                          : Value(Types[i], items, false);
      }
      if (Use == TUse::Derived || (Use == TUse::Top && R.Chance(25)))
        it.Alias = (Use == TUse::Derived ? "c" : "x") + std::to_string(i + 1);
      q->Items.push_back(it);
    }
    if (R.Chance(scalar ? 50 : 65)) q->Where = Cond(c);
    // HAVING belongs to a query that aggregates: one with groups, or one
    // whose items hold an aggregate.
    const bool aggregates = !groupCols.empty() || std::any_of(q->Items.begin(), q->Items.end(),
                                                              [](const TItem& i) { return HasAggregate(i.E); });
    // The aggregate flag alone would not do: without groups the items may all have come out as
    // literals, and the block is then an ordinary one.
    if (aggregates && !scalar && R.Chance(35)) q->Having = Cond(items);
    if (!scalar && R.Chance(12)) q->Distinct = true;
    if (Use == TUse::Top) {
      if (R.Chance(55)) q->OrderBy = Ordering(Types.size());
      if (R.Chance(20)) {
        q->Top = R.Range(0, 5);
        if (R.Chance(30)) q->First = R.Range(0, 4);
      }
    } else if ((Use == TUse::Derived || Use == TUse::Sub) && R.Chance(8)) {
      // A TOP whose rows do not depend on how ties are broken: ordered by
      // every column.
      for (size_t i = 0; i < Types.size(); ++i) q->OrderBy.push_back({int(i) + 1, R.Chance(30)});
      q->Top = R.Range(1, 4);
    } else if (scalar && !aggregate) {
      // With one column, ordered by itself, tied rows hold the same value, so TOP 1 gives one
      // result whichever row is taken.
      q->OrderBy.push_back({1, R.Chance(50)});
      q->Top = 1;
    }
    // The bound of the FROM list is passed on as it is; filters, groups and TOP can lower the real
    // count but not raise it.
    if (Size) *Size = scope->Size;
    return q;
  }

  // Whether E holds an aggregate of its own block (a subquery's are its own).
  static bool HasAggregate(const PExpr& E) {
    // Looks through Kids but not Sub, which keeps a subquery's aggregates out.
    if (!E) return false;
    if (E->Kind == TKind::Agg) return true;
    return std::any_of(E->Kids.begin(), E->Kids.end(), HasAggregate);
  }

  // Scopes live as long as the generator: the contexts point at them.
  std::vector<std::shared_ptr<TScope>> Scopes;

  // --- expressions

  // A column of the context of type T, or none.
  PExpr Column(TType t, const TCtx& c) {
    std::vector<const TScopeCol*> pool;
    // When the outer scopes are drawn but offer no column of the type, the result is null; the
    // inner scope is not tried instead.
    const bool outer = c.Scopes.size() > 1 && R.Chance(25);
    if (outer) {
      for (size_t s = 1; s < c.Scopes.size(); ++s)
        for (const TScopeCol& x : c.Scopes[s].Only ? *c.Scopes[s].Only : c.Scopes[s].S->Cols) {
          if (x.Type != t) continue;
          // A name that an inner scope has would be the inner one: an
          // unqualified column's, or the qualifier of a table read there
          // without alias.
          bool hidden = false;
          // In an UPDATE with unqualified columns, for example, a subquery that reads a stored
          // table has an id of its own, so the outer id is not offered to it.
          for (size_t i = 0; i < s; ++i)
            for (const TScopeCol& y : c.Scopes[i].S->Cols)
              hidden = hidden || (x.Qual.empty() ? y.Name == x.Name : y.Qual == x.Qual);
          if (!hidden) pool.push_back(&x);
        }
    } else if (c.GroupCols) {
      for (const TScopeCol& x : *c.GroupCols)
        if (x.Type == t) pool.push_back(&x);
    } else if (!c.Scopes.empty()) {
      for (const TScopeCol& x : c.Scopes[0].S->Cols)
        if (x.Type == t) pool.push_back(&x);
    }
    // Callers must be ready for null; Leaf and Predicate fall back to a literal.
    if (pool.empty()) return nullptr;
    const TScopeCol& x = *pool[size_t(R.Below(int(pool.size())))];
    PExpr e = Col(x.Qual, x.Name, x.Type);
    e->Flag = x.Fractional;
    return e;
  }

  PExpr Literal(TType t) { return t == TType::Int ? IntLit(R.Range(-2, 9)) : TextLit(Pick(kTexts)); }

  // A column in most cases, otherwise a literal. It does not give NULL literals, so callers that
  // want one add it themselves.
  PExpr Leaf(TType t, const TCtx& c) {
    if (R.Chance(70))
      if (PExpr col = Column(t, c)) return col;
    return Literal(t);
  }

  PExpr Aggregate(TType t, const TCtx& c) {
    TCtx arg = c.Deeper();
    // Aggregates cannot be nested. The group limit is lifted as well, because the argument is
    // computed from rows before they are grouped.
    arg.AggAllowed = false;
    arg.GroupCols = nullptr;
    arg.Scopes = {{c.Scopes[0].S}};  // an aggregate reads its own block's rows
    arg.Subqueries = false;
    PExpr e;
    if (t == TType::Int) {
      const int op = R.Below(100) < 15 ? 0 : R.Range(1, 5);
      if (op == 0) return MakeExpr(TKind::Agg, TType::Int, {}, 0);
      if (op == 1) {
        e = MakeExpr(TKind::Agg, TType::Int, {Value(R.Chance(50) ? TType::Int : TType::Text, arg, false)}, 1);
      } else {
        // For a stored value COUNT(*) stands in for SUM and AVG: a sum could get larger each time
        // it is stored again, and an average may have a fraction.
        if (c.Stored && (op == 2 || op == 3)) return MakeExpr(TKind::Agg, TType::Int, {}, 0);
        e = MakeExpr(TKind::Agg, TType::Int, {Value(TType::Int, arg, false)}, op);
      }
    } else {
      // Of the aggregates, MIN and MAX are the ones that give a text back.
      e = MakeExpr(TKind::Agg, TType::Text, {Value(TType::Text, arg, false)}, R.Chance(50) ? 4 : 5);
    }
    // COUNT(*) has returned before this point, so it never gets a DISTINCT.
    e->Flag = R.Chance(18);
    return e;
  }

  // Draws an expression of type t. NullOk allows a bare NULL literal at this level only; the parts
  // below decide for themselves.
  PExpr Value(TType t, const TCtx& c, bool NullOk) {
    if (NullOk && R.Chance(6)) return NullLit(t);
    if (c.Depth >= 3) return Leaf(t, c);
    const TCtx d = c.Deeper();
    const int roll = R.Below(100);
    // Where aggregates are allowed, rolls 0 to 21 give one, 22 to 49 a leaf and the rest a
    // compound; elsewhere 0 to 49 all give a leaf.
    if (c.AggAllowed && roll < 22) return Aggregate(t, c);
    if (roll < 50) return Leaf(t, c);
    if (t == TType::Int) {
      // A stored value draws from 0 to 8, which leaves out products, quotients and the last
      // LENGTH; case 6 turns into a leaf for it.
      switch (R.Below(c.Stored ? 9 : 12)) {
        case 0:
        case 1: return MakeExpr(TKind::Arith, t, {Value(t, d, false), Value(t, d, false)}, R.Below(2));
        case 2: return MakeExpr(TKind::Neg, t, {Value(t, d, false)});
        case 3: return SearchedCase(t, c);
        case 4: return SimpleCase(t, c);
        case 5: return Coalesce(t, c);
        case 6:
          if (!c.Stored) return MakeExpr(TKind::Length, t, {Value(TType::Text, d, false)});
          return Leaf(t, c);
        case 7:
          if (c.Subqueries) return ScalarSub(t, c);
          return Leaf(t, c);
        // Written as a rounded half of the value, so odd numbers land on a tie: 5 gives 2.5, which
        // half to even takes to 2.
        case 8: return MakeExpr(TKind::Round, t, {Value(t, d, false)});
        case 9: return MakeExpr(TKind::Arith, t, {Value(t, d, false), Value(t, d, false)}, 2);
        case 10:
          // The divisor is a literal from 1 up or its negative, never zero, so no division by zero
          // arises.
          return MakeExpr(TKind::Arith, t, {Value(t, d, false), IntLit(R.Chance(50) ? R.Range(1, 4) : -R.Range(1, 3))},
                          3);
        default: return MakeExpr(TKind::Length, t, {Value(TType::Text, d, false)});
      }
    }
    // For a stored text the draw stops at 4, which leaves out concatenation, since that lengthens
    // the text.
    switch (R.Below(c.Stored ? 5 : 7)) {
      case 0: return SearchedCase(t, c);
      case 1: return SimpleCase(t, c);
      case 2: return Coalesce(t, c);
      case 3: return MakeExpr(TKind::Substr, t, {Value(t, d, false), IntLit(R.Range(1, 3)), IntLit(R.Range(1, 3))});
      case 4:
        if (c.Subqueries) return ScalarSub(t, c);
        return Leaf(t, c);
      default: {
        PExpr e = MakeExpr(TKind::Concat, t, {Value(t, d, false), Value(R.Chance(80) ? t : TType::Int, d, false)});
        if (R.Chance(20)) e->Kids.push_back(Value(t, d, false));
        bool texts = true;
        for (const PExpr& k : e->Kids) texts = texts && k->Type == TType::Text;
        // "+" joins texts only when all operands are texts; with a number among them "||" is used.
        e->Op = texts && R.Chance(30) ? 1 : 0;
        return e;
      }
    }
  }

  // Kids holds pairs of condition and value. The ELSE is marked by Op and must be set together
  // with its kid: two branches and an ELSE make five kids. Without an ELSE, a row that meets no
  // condition gets NULL.
  PExpr SearchedCase(TType t, const TCtx& c) {
    const TCtx d = c.Deeper();
    PExpr e = MakeExpr(TKind::Case, t);
    const int n = R.Range(1, 2);
    for (int i = 0; i < n; ++i) {
      e->Kids.push_back(Cond(d));
      e->Kids.push_back(Value(t, d, true));
    }
    if (R.Chance(70)) {
      e->Kids.push_back(Value(t, d, true));
      e->Op = 1;
    }
    return e;
  }

  PExpr SimpleCase(TType t, const TCtx& c) {
    const TCtx d = c.Deeper();
    const TType in = R.Chance(60) ? TType::Int : TType::Text;
    // The compared value comes first, so the pairs start at index 1; two branches and an ELSE make
    // six kids.
    PExpr e = MakeExpr(TKind::SimpleCase, t, {Leaf(in, d)});
    const int n = R.Range(1, 3);
    for (int i = 0; i < n; ++i) {
      // A NULL here is a case of its own, since this engine's simple CASE matches a NULL value
      // with it.
      e->Kids.push_back(R.Chance(10) ? NullLit(in) : Literal(in));
      e->Kids.push_back(Value(t, d, true));
    }
    if (R.Chance(60)) {
      e->Kids.push_back(Value(t, d, true));
      e->Op = 1;
    }
    return e;
  }

  PExpr Coalesce(TType t, const TCtx& c) {
    const TCtx d = c.Deeper();
    PExpr e = MakeExpr(TKind::Coalesce, t, {Value(t, d, false), Value(t, d, true)});
    if (R.Chance(25)) e->Kids.push_back(Value(t, d, false));
    return e;
  }

  PExpr ScalarSub(TType t, const TCtx& c) {
    PExpr e = MakeExpr(TKind::Scalar, t);
    // The value of a stored one is stored too.
    const bool was = Storing;
    // Block has no parameter for this, so the member carries it in, where it sets Stored for the
    // item; the old value is put back afterwards.
    Storing = c.Stored;
    e->Sub = Block({t}, c.Outer(), c.Depth + 1, TUse::Scalar);
    Storing = was;
    return e;
  }

  // --- conditions

  PExpr Cond(const TCtx& c) {
    const TCtx d = c.Deeper();
    if (c.Depth >= 3) return Predicate(c);
    // Out of 100: 10 NOT, 14 AND, 12 OR, and the rest a single predicate.
    const int roll = R.Below(100);
    if (roll < 10) return MakeExpr(TKind::Not, TType::Bool, {Cond(d)});
    if (roll < 24) {
      PExpr e = MakeExpr(TKind::And, TType::Bool, {Cond(d), Cond(d)});
      if (R.Chance(20)) e->Kids.push_back(Cond(d));
      return e;
    }
    if (roll < 36) {
      PExpr e = MakeExpr(TKind::Or, TType::Bool, {Cond(d), Cond(d)});
      if (R.Chance(20)) e->Kids.push_back(Cond(d));
      return e;
    }
    return Predicate(c);
  }

  // Draws one condition without AND, OR or NOT above it. Rolls from 76 on give IN and EXISTS
  // subqueries where these are allowed, and a plain comparison where they are not.
  PExpr Predicate(const TCtx& c) {
    const TCtx d = c.Deeper();
    const TType t = R.Chance(60) ? TType::Int : TType::Text;
    const int roll = R.Below(100);
    if (roll < 40) {
      PExpr l, r;
      const int form = R.Below(100);
      if (form < 28) {
        l = Leaf(t, c);
        r = Literal(t);
      } else if (form < 48) {
        l = Literal(t);
        r = Leaf(t, c);
      } else if (form < 94) {
        l = Value(t, d, false);
        r = Value(t, d, false);
      } else {
        // Compares with a NULL literal on either side. Column may find nothing, in which case a
        // literal takes its place.
        l = Column(t, c);
        r = NullLit(t);
        if (!l) l = Literal(t);
        if (R.Chance(40)) std::swap(l, r);
      }
      return MakeExpr(TKind::Cmp, TType::Bool, {l, r}, R.Below(6));
    }
    if (roll < 50) {
      PExpr e = MakeExpr(TKind::InList, TType::Bool, {Value(t, d, false)});
      const int n = R.Range(1, 4);
      for (int i = 0; i < n; ++i) e->Kids.push_back(R.Chance(10) ? NullLit(t) : R.Chance(15) ? Leaf(t, d) : Literal(t));
      e->Flag = R.Chance(30);
      return e;
    }
    if (roll < 58) {
      PExpr e = MakeExpr(TKind::Between, TType::Bool,
                         {Value(t, d, false), R.Chance(80) ? Literal(t) : Value(t, d, false),
                          R.Chance(80) ? Literal(t) : Value(t, d, false)});
      // Replaces one of the two bounds, kid 1 or 2, and leaves the tested value alone. The bounds
      // are not put in order, so a range may well be empty.
      if (R.Chance(6)) e->Kids[1 + size_t(R.Below(2))] = NullLit(t);
      e->Flag = R.Chance(30);
      return e;
    }
    if (roll < 66) {
      // The operand is a text whatever type t was drawn.
      PExpr e = MakeExpr(TKind::Like, TType::Bool, {Value(TType::Text, d, false)});
      e->Text = Pick(kPatterns);
      e->Flag = R.Chance(30);
      return e;
    }
    if (roll < 76) {
      PExpr e = MakeExpr(TKind::IsNull, TType::Bool, {R.Chance(70) ? Leaf(t, c) : Value(t, d, false)});
      e->Flag = R.Chance(45);
      return e;
    }
    if (c.Subqueries && roll < 88) {
      PExpr e = MakeExpr(TKind::InSub, TType::Bool, {Value(t, d, false)});
      // One type gives one column, as IN requires.
      e->Sub = Query({t}, c.Outer(), c.Depth + 1, TUse::Sub);
      e->Flag = R.Chance(35);
      return e;
    }
    if (c.Subqueries) {
      PExpr e = MakeExpr(TKind::Exists, TType::Bool);
      e->Sub = Block({}, c.Outer(), c.Depth + 1, TUse::Sub);
      e->Flag = R.Chance(35);
      return e;
    }
    return MakeExpr(TKind::Cmp, TType::Bool, {Value(t, d, false), Value(t, d, false)}, R.Below(6));
  }

  // --- statements

  TStatement QueryStatement() {
    TStatement s;
    s.Kind = TStatement::Query;
    s.Q = Query({}, {}, 0, TUse::Top);
    return s;
  }

  // Fills S with the table's columns and returns a context that points at it, so S must outlive
  // the context; Change keeps it in Scopes. Starting at depth 1 leaves room for a subquery, but
  // not for another inside it.
  TCtx TableCtx(const TTable& t, TScope& s, bool Qualified) {
    for (const TColumn& c : t.Cols) s.Cols.push_back({Qualified ? t.Name : "", c.Name, c.Type});
    s.Size = std::max(1, t.Rows);
    TCtx c;
    c.Scopes = {{&s}};
    c.Stored = true;
    c.Subqueries = s.Size <= 150;
    c.Depth = 1;
    return c;
  }

  // Draws an INSERT, UPDATE or DELETE and updates the table's model. Rolls 38 to 45 ask for INSERT
  // ... SELECT, but turn into an UPDATE when the table has a primary key or 40 rows or more.
  TStatement Change() {
    TTable& t = Tables[size_t(R.Below(int(Tables.size())))];
    TStatement s;
    s.Table = t.Name;
    const int roll = R.Below(100);
    auto scope = std::make_shared<TScope>();
    Scopes.push_back(scope);
    if (roll < 38) {
      s.Kind = TStatement::Insert;
      const bool all = R.Chance(50);
      std::vector<TColumn> cols;
      for (const TColumn& c : t.Cols)
        if (all || c.Name == "id" || R.Chance(60)) cols.push_back(c);
      // An empty column list means all columns in table order, so the shuffle is left to the case
      // where the list is written out. The id is in either way, as a keyed table needs it.
      if (!all) {
        for (size_t i = cols.size(); i > 1; --i) std::swap(cols[i - 1], cols[size_t(R.Below(int(i)))]);
        for (const TColumn& c : cols) s.Columns.push_back(c.Name);
      }
      const int rows = R.Range(1, 3);
      for (int i = 0; i < rows; ++i) {
        std::vector<PExpr> row;
        for (const TColumn& c : cols)
          row.push_back(c.Name == "id" ? (t.Pk || R.Chance(90) ? IntLit(t.NextId++) : NullLit(TType::Int))
                                       : StoredLiteral(c.Type));
        s.Rows.push_back(row);
      }
      t.Rows += rows;
      return s;
    }
    // Copied ids could collide, so tables with a primary key are left out. The limit keeps tables
    // from growing without end: 30 rows plus a source of 12 make 42, and this table is then passed
    // over.
    if (roll < 46 && !t.Pk && t.Rows < 40) {
      // INSERT ... SELECT from a table of at most as many rows again.
      s.Kind = TStatement::Insert;
      std::vector<TType> types;
      for (const TColumn& c : t.Cols)
        if (R.Chance(70)) {
          s.Columns.push_back(c.Name);
          types.push_back(c.Type);
        }
      if (types.empty()) {
        // Column 1 exists, as Schema gives each table at least two columns after id.
        s.Columns.push_back(t.Cols[1].Name);
        types.push_back(t.Cols[1].Type);
      }
      auto q = std::make_shared<TQuery>();
      TScope& src = *scope;
      q->From.push_back(TableSource(src, TScope()));
      TCtx c;
      c.Scopes = {{&src}};
      c.Stored = true;
      c.Subqueries = false;
      c.Depth = 1;
      for (TType ty : types) q->Items.push_back({Value(ty, c, true), ""});
      if (R.Chance(60)) q->Where = Cond(c);
      t.Rows = int(std::min<int64_t>(int64_t(t.Rows) + src.Size, int64_t(1) << 30));
      s.Q = q;
      return s;
    }
    TCtx c = TableCtx(t, *scope, R.Chance(50));
    if (roll < 72) {
      s.Kind = TStatement::Update;
      std::vector<TColumn> pool;
      // The id of a keyed table is not updated, since one value for several rows would break the
      // key.
      for (const TColumn& col : t.Cols)
        if (!(t.Pk && col.Name == "id")) pool.push_back(col);
      const int n = R.Chance(70) ? 1 : 2;
      for (int i = 0; i < n && !pool.empty(); ++i) {
        const size_t at = size_t(R.Below(int(pool.size())));
        s.Columns.push_back(pool[at].Name);
        s.Values.push_back(Value(pool[at].Type, c, true));
        pool.erase(pool.begin() + long(at));
      }
      if (R.Chance(80)) s.Where = Cond(c);
      return s;
    }
    s.Kind = TStatement::Delete;
    // Now and then the whole table is emptied; its row bound stays as it was.
    if (R.Chance(88)) s.Where = Cond(c);
    return s;
  }
};

}  // namespace

// The generator and its scopes end with this statement. The round can outlive them because its
// trees hold names and not pointers to scopes.
TRound GenerateRound(uint64_t Seed, const TRoundOptions& Options) { return TGenerator(Seed, Options).Round(); }

}  // namespace qd4::sqldiff
