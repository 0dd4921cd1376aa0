#include "db/components/tests/ABSSQLDiffCase.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/FormatSettings.h"

namespace qd4::sqldiff {

PExpr MakeExpr(TKind Kind, TType Type, std::vector<PExpr> Kids, int Op) {
  auto e = std::make_shared<TExpr>();
  e->Kind = Kind;
  e->Type = Type;
  e->Kids = std::move(Kids);
  e->Op = Op;
  return e;
}

PExpr Col(const std::string& Qualifier, const std::string& Name, TType Type) {
  PExpr e = MakeExpr(TKind::Column, Type);
  e->Text = Qualifier;
  e->Name = Name;
  return e;
}

PExpr IntLit(int64_t V) {
  PExpr e = MakeExpr(TKind::IntLit, TType::Int);
  e->Text = std::to_string(V);
  return e;
}

PExpr TextLit(const std::string& V) {
  PExpr e = MakeExpr(TKind::TextLit, TType::Text);
  e->Text = V;
  return e;
}

PExpr NullLit(TType Type) { return MakeExpr(TKind::NullLit, Type); }

namespace {

const char* const kCmp[] = {"=", "<>", "<", "<=", ">", ">="};
const char* const kArith[] = {" + ", " - ", " * ", " / "};
const char* const kAgg[] = {"COUNT", "COUNT", "SUM", "AVG", "MIN", "MAX"};

// Whether this engine orders NULL lowest for the comparison (two NULLs
// equal) instead of answering False when an operand is NULL: a column
// against a text or NULL constant, or a text constant against an operand
// whose value is not known when the statement is read (anything but a
// constant other than NULL).
bool TwoValued(const TExpr& l, const TExpr& r) {
  auto constSide = [](const TExpr& c, const TExpr& o) {
    if (o.Kind == TKind::Column && (c.Kind == TKind::TextLit || c.Kind == TKind::NullLit)) return true;
    return c.Kind == TKind::TextLit && o.Kind != TKind::IntLit && o.Kind != TKind::TextLit;
  };
  return constSide(l, r) || constSide(r, l);
}

std::string Join(const std::vector<std::string>& Parts, const char* Sep) {
  std::string s;
  for (size_t i = 0; i < Parts.size(); ++i) s += (i ? Sep : "") + Parts[i];
  return s;
}

struct TWriter {
  bool Lite;

  std::string Expr(const TExpr& e) {
    switch (e.Kind) {
      case TKind::Column: return e.Text.empty() ? e.Name : e.Text + "." + e.Name;
      case TKind::IntLit: return e.Text[0] == '-' ? "(" + e.Text + ")" : e.Text;
      case TKind::TextLit: return "'" + e.Text + "'";
      case TKind::NullLit: return "NULL";
      case TKind::Neg: return "(-" + Expr(*e.Kids[0]) + ")";
      case TKind::Arith: return "(" + Expr(*e.Kids[0]) + kArith[e.Op] + Expr(*e.Kids[1]) + ")";
      case TKind::Concat: {
        std::vector<std::string> k;
        // A number joins a concatenation as a parenthesized primary.
        for (const PExpr& x : e.Kids) {
          if (!Lite) {
            k.push_back(x->Type == TType::Text ? Expr(*x) : "(" + Expr(*x) + ")");
            continue;
          }
          // The engine writes a real in 15 digits, a whole one without
          // its ".0", with the format settings' decimal separator.
          const std::string v = Expr(*x);
          const std::string sep(1, char(FormatSettings().DecimalSeparator));
          k.push_back(Fractional(*x) ? "IFNULL(CASE WHEN " + v + " IS NOT NULL THEN replace(printf('%.15g', " + v +
                                           "), '.', '" + sep + "') END, '')"
                                     : "IFNULL(" + v + ", '')");
        }
        if (Lite) return "NULLIF(" + Join(k, " || ") + ", '')";
        return "(" + Join(k, e.Op ? " + " : " || ") + ")";
      }
      case TKind::Case: {
        std::string s = "CASE";
        const size_t pairs = (e.Kids.size() - e.Op) / 2;
        for (size_t i = 0; i < pairs; ++i) s += " WHEN " + Expr(*e.Kids[2 * i]) + " THEN " + Expr(*e.Kids[2 * i + 1]);
        if (e.Op) s += " ELSE " + Expr(*e.Kids.back());
        return s + " END";
      }
      case TKind::SimpleCase: {
        const size_t pairs = (e.Kids.size() - 1 - e.Op) / 2;
        std::string s = Lite ? "CASE" : "CASE " + Expr(*e.Kids[0]);
        for (size_t i = 0; i < pairs; ++i) {
          // The engine matches two NULLs and ignores case.
          s += Lite ? " WHEN " + Expr(*e.Kids[0]) + " IS " + Expr(*e.Kids[2 * i + 1])
                    : " WHEN " + Expr(*e.Kids[2 * i + 1]);
          s += " THEN " + Expr(*e.Kids[2 * i + 2]);
        }
        if (e.Op) s += " ELSE " + Expr(*e.Kids.back());
        return s + " END";
      }
      case TKind::Coalesce: {
        std::vector<std::string> k;
        for (const PExpr& x : e.Kids) k.push_back(Expr(*x));
        return "COALESCE(" + Join(k, ", ") + ")";
      }
      case TKind::Length:
        return Lite ? "IFNULL(LENGTH(" + Expr(*e.Kids[0]) + "), 0)" : "LENGTH(" + Expr(*e.Kids[0]) + ")";
      case TKind::Substr: {
        const std::string args = Expr(*e.Kids[0]) + ", " + Expr(*e.Kids[1]) + ", " + Expr(*e.Kids[2]);
        return Lite ? "NULLIF(SUBSTR(" + args + "), '')" : "SUBSTRING(" + args + ")";
      }
      case TKind::Round:
        return std::string(Lite ? "ROUND_HALF_EVEN" : "ROUND") + "(COALESCE(" + Expr(*e.Kids[0]) + ", 0) / 2.0)";
      case TKind::Agg:
        if (e.Op == 0) return "COUNT(*)";
        return std::string(kAgg[e.Op]) + "(" + (e.Flag ? "DISTINCT " : "") + Expr(*e.Kids[0]) + ")";
      case TKind::Scalar: return "(" + Query(*e.Sub, true, false) + ")";
      case TKind::Cmp: {
        const TExpr &l = *e.Kids[0], &r = *e.Kids[1];
        const std::string a = Expr(l), b = Expr(r), op = kCmp[e.Op];
        if (!Lite) return a + " " + op + " " + b;
        if (!TwoValued(l, r)) return "IFNULL(" + a + " " + op + " " + b + ", 0)";
        // NULL below every value, two NULLs equal.
        const std::string order = "(CASE WHEN " + a + " IS NULL AND " + b + " IS NULL THEN 0 WHEN " + a +
                                  " IS NULL THEN -1 WHEN " + b + " IS NULL THEN 1 WHEN " + a + " < " + b +
                                  " THEN -1 WHEN " + a + " > " + b + " THEN 1 ELSE 0 END)";
        return "(" + order + " " + op + " 0)";
      }
      case TKind::InList: {
        std::vector<std::string> k;
        for (size_t i = 1; i < e.Kids.size(); ++i) k.push_back(Expr(*e.Kids[i]));
        const std::string x = Expr(*e.Kids[0]);
        if (!Lite) return x + (e.Flag ? " NOT IN (" : " IN (") + Join(k, ", ") + ")";
        // NULL only for a NULL tested value; a NULL in the list matches nothing.
        const std::string in =
            "(CASE WHEN " + x + " IS NULL THEN NULL ELSE IFNULL(" + x + " IN (" + Join(k, ", ") + "), 0) END)";
        return e.Flag ? "(NOT " + in + ")" : in;
      }
      case TKind::InSub: return Expr(*e.Kids[0]) + (e.Flag ? " NOT IN (" : " IN (") + Query(*e.Sub, true, false) + ")";
      case TKind::Between: {
        const std::string x = Expr(*e.Kids[0]), lo = Expr(*e.Kids[1]), hi = Expr(*e.Kids[2]);
        if (!Lite) return x + (e.Flag ? " NOT BETWEEN " : " BETWEEN ") + lo + " AND " + hi;
        const std::string b = "(CASE WHEN " + x + " IS NULL OR " + lo + " IS NULL OR " + hi +
                              " IS NULL THEN NULL ELSE " + x + " BETWEEN " + lo + " AND " + hi + " END)";
        return e.Flag ? "(NOT " + b + ")" : b;
      }
      case TKind::Like: {
        const std::string x = Expr(*e.Kids[0]);
        if (!Lite) return x + (e.Flag ? " NOT LIKE '" : " LIKE '") + e.Text + "'";
        // A NULL is matched as the empty text.
        const std::string l = "(IFNULL(" + x + ", '') LIKE '" + e.Text + "')";
        return e.Flag ? "(NOT " + l + ")" : l;
      }
      case TKind::IsNull: return Expr(*e.Kids[0]) + (e.Flag ? " IS NOT NULL" : " IS NULL");
      case TKind::Exists: return std::string(e.Flag ? "NOT EXISTS (" : "EXISTS (") + Query(*e.Sub, true, false) + ")";
      case TKind::Not: return "NOT (" + Expr(*e.Kids[0]) + ")";
      case TKind::And:
      case TKind::Or: {
        std::vector<std::string> k;
        for (const PExpr& x : e.Kids) k.push_back(Expr(*x));
        return "(" + Join(k, e.Kind == TKind::And ? " AND " : " OR ") + ")";
      }
    }
    return "?";
  }

  static bool HasRightOrFull(const TFrom& f) {
    return f.Kind == TFrom::Join &&
           (f.JoinType == TFrom::Right || f.JoinType == TFrom::Full || HasRightOrFull(*f.L) || HasRightOrFull(*f.R));
  }
  // A column every row of f has (named as the query names it).
  static std::string AnyColumn(const TFrom& f) {
    if (f.Kind == TFrom::Join) return AnyColumn(*f.L);
    if (f.Kind == TFrom::Stored) return (f.Alias.empty() ? f.Table : f.Alias) + ".id";
    return f.Alias + "." + LeftmostBlock(*f.Sub).Items[0].Alias;
  }

  std::string From(const TFrom& f, bool RightOrFull = false) {
    switch (f.Kind) {
      case TFrom::Stored: return f.Alias.empty() ? f.Table : f.Table + " " + f.Alias;
      case TFrom::Derived: return "(" + Query(*f.Sub, true, false) + ") " + f.Alias;
      case TFrom::Join: {
        static const char* const kJoin[] = {" INNER JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ",
                                            " CROSS JOIN "};
        RightOrFull = RightOrFull || HasRightOrFull(f);
        const std::string r = f.R->Kind == TFrom::Join ? "(" + From(*f.R, RightOrFull) + ")" : From(*f.R, RightOrFull);
        std::string s = From(*f.L, RightOrFull) + kJoin[f.JoinType] + r;
        if (!f.On) return s;
        const std::string on = Expr(*f.On);
        // SQLite (3.40) drops every row of a join tree with a RIGHT or
        // FULL join in it when an inner join's ON is a constant false;
        // an ON that reads a column keeps it a condition of its join.
        if (Lite && RightOrFull && f.JoinType == TFrom::Inner)
          return s + " ON CASE WHEN " + AnyColumn(*f.R) + " IS NULL THEN " + on + " ELSE " + on + " END";
        return s + " ON " + on;
      }
    }
    return "?";
  }

  std::string Order(const std::vector<TOrder>& o) {
    std::vector<std::string> k;
    for (const TOrder& x : o) k.push_back(std::to_string(x.Pos) + (x.Desc ? " DESC" : ""));
    return k.empty() ? std::string() : " ORDER BY " + Join(k, ", ");
  }

  // A block; Names (SQLite, inside a set operation) names its columns.
  std::string Block(const TQuery& q, const std::vector<std::string>* Names, bool WithOrder, bool WithLimit) {
    std::string s = "SELECT ";
    if (q.Distinct) s += "DISTINCT ";
    if (!Lite && q.Top >= 0)
      s += "TOP " + std::to_string(q.Top) + (q.First >= 0 ? ", " + std::to_string(q.First) : "") + " ";
    std::vector<std::string> items;
    for (size_t i = 0; i < q.Items.size(); ++i) {
      const std::string alias = Names ? (*Names)[i] : q.Items[i].Alias;
      items.push_back(Expr(*q.Items[i].E) + (alias.empty() ? "" : " AS " + alias));
    }
    s += Join(items, ", ");
    std::vector<std::string> from;
    // SQLite reads "a, b JOIN c" as "(a, b) JOIN c"; the comma binds
    // loosest in this dialect.
    for (const PFrom& f : q.From)
      from.push_back(Lite && !from.empty() && f->Kind == TFrom::Join ? "(" + From(*f) + ")" : From(*f));
    s += " FROM " + Join(from, ", ");
    if (q.Where) s += " WHERE " + Expr(*q.Where);
    if (!q.GroupBy.empty()) {
      std::vector<std::string> g;
      for (const PExpr& x : q.GroupBy) g.push_back(Expr(*x));
      s += " GROUP BY " + Join(g, ", ");
    }
    if (q.Having) s += " HAVING " + Expr(*q.Having);
    if (WithOrder) s += Order(q.OrderBy);
    if (Lite && WithLimit && q.Top >= 0)
      s += " LIMIT " + std::to_string(q.Top) + " OFFSET " + std::to_string(q.First > 1 ? q.First - 1 : 0);
    return s;
  }

  static int Precedence(TQuery::TSetOp Op) { return Op == TQuery::Intersect ? 2 : 1; }

  static const TQuery& LeftmostBlock(const TQuery& q) { return q.SetOp == TQuery::None ? q : LeftmostBlock(*q.L); }

  // The column names SQLite gives the operands of a set operation.
  static std::vector<std::string> SetNames(const TQuery& q) {
    const TQuery& b = LeftmostBlock(q);
    std::vector<std::string> n;
    for (size_t i = 0; i < b.Items.size(); ++i)
      n.push_back(b.Items[i].Alias.empty() ? "c" + std::to_string(i + 1) : b.Items[i].Alias);
    return n;
  }

  static bool HasSubquery(const TExpr& e) {
    return e.Sub || std::any_of(e.Kids.begin(), e.Kids.end(), [](const PExpr& k) { return HasSubquery(*k); });
  }

  // A value with a fractional part (AVG), which a column of integers cuts.
  static bool Fractional(const TExpr& e) {
    switch (e.Kind) {
      case TKind::Column: return e.Flag;
      case TKind::Agg: return e.Op == 3;
      case TKind::Neg:
      case TKind::Arith:
      case TKind::Coalesce:
        return std::any_of(e.Kids.begin(), e.Kids.end(), [](const PExpr& k) { return Fractional(*k); });
      case TKind::Case:
      case TKind::SimpleCase: {
        // The values: every second kid after the first condition or operand.
        const size_t first = e.Kind == TKind::Case ? 1 : 2;
        for (size_t i = first; i < e.Kids.size(); i += 2)
          if (Fractional(*e.Kids[i])) return true;
        return e.Op && Fractional(*e.Kids.back());
      }
      case TKind::Scalar: return Fractional(*LeftmostBlock(*e.Sub).Items[0].E);
      default: return false;
    }
  }

  // A set operation's columns take the types of its left operand's: the
  // columns of integers.
  static std::vector<bool> Whole(const TQuery& q) {
    const TQuery& b = LeftmostBlock(q);
    std::vector<bool> w;
    for (const TItem& i : b.Items) w.push_back(i.E->Type == TType::Int && !Fractional(*i.E));
    return w;
  }

  // The columns of an operand that the operation's Whole columns cut.
  static std::vector<bool> Cut(const TQuery& q, const std::vector<bool>& Whole) {
    const TQuery& b = LeftmostBlock(q);
    std::vector<bool> c;
    for (size_t i = 0; i < b.Items.size(); ++i) c.push_back(Whole[i] && Fractional(*b.Items[i].E));
    return c;
  }

  // The head of a query over an operand that cuts the columns Cut marks.
  static std::string Cutting(const std::vector<std::string>& Names, const std::vector<bool>& Cut) {
    std::vector<std::string> cols;
    for (size_t i = 0; i < Names.size(); ++i)
      cols.push_back(Cut[i] ? "CAST(" + Names[i] + " AS INTEGER) AS " + Names[i] : Names[i]);
    return "SELECT " + Join(cols, ", ") + " FROM (";
  }

  // A set operand without its ordering (SQLite: columns named Names, a
  // right one's values cut as the operation's column types cut them).
  std::string Operand(const TQuery& q, const std::vector<std::string>& Names, const std::vector<bool>& Whole,
                      bool Right, int OuterPrecedence) {
    const std::vector<bool> cut = Cut(q, Whole);
    // (A left operand's columns are the operation's own.)
    const bool cuts = std::find(cut.begin(), cut.end(), true) != cut.end();
    if (q.SetOp == TQuery::None) {
      if (!Lite) return q.Top >= 0 ? "(" + Block(q, nullptr, true, true) + ")" : Block(q, nullptr, false, true);
      if (q.Top >= 0 || !q.OrderBy.empty() || cuts) return Cutting(Names, cut) + Block(q, &Names, true, true) + ")";
      return Block(q, &Names, false, true);
    }
    if (!Lite) {
      const std::string s = SetQuery(q, Names);
      return Right || Precedence(q.SetOp) < OuterPrecedence ? "(" + s + ")" : s;
    }
    // SQLite reads every set operation left to right at one level.  A
    // nested one is read from a subquery with an OFFSET, which SQLite (3.40)
    // does not flatten into the query around it: flattened, a compound
    // holding a RIGHT or FULL join loses its other operands' WHERE.
    const std::string s = SetQuery(q, Names);
    if (cuts) return Cutting(Names, cut) + s + " LIMIT -1 OFFSET 0)";
    return Right || (q.All && q.SetOp != TQuery::Union) ? "SELECT * FROM (" + s + " LIMIT -1 OFFSET 0)" : s;
  }

  std::string SetQuery(const TQuery& q, const std::vector<std::string>& Names) {
    static const char* const kOp[] = {"", " UNION ", " EXCEPT ", " INTERSECT "};
    const int p = Precedence(q.SetOp);
    const std::vector<bool> whole = Whole(q);
    const std::string l = Operand(*q.L, Names, whole, false, p), r = Operand(*q.R, Names, whole, true, p);
    if (!Lite || !q.All || q.SetOp == TQuery::Union) return l + kOp[q.SetOp] + (q.All ? "ALL " : "") + r;
    // EXCEPT ALL and INTERSECT ALL: each row numbered within its equal
    // rows, so the set operation on numbered rows counts repeats.
    const std::string cols = Join(Names, ", ");
    auto numbered = [&](const std::string& x) {
      return "SELECT " + cols + ", ROW_NUMBER() OVER (PARTITION BY " + cols + ") AS rn_ FROM (" + x + ")";
    };
    return "SELECT " + cols + " FROM (" + numbered(l) + kOp[q.SetOp] + numbered(r) + ")";
  }

  std::string Query(const TQuery& q, bool WithOrder, bool TopWithoutLimit) {
    if (q.SetOp == TQuery::None) return Block(q, nullptr, WithOrder, !TopWithoutLimit);
    std::string s = SetQuery(q, SetNames(q));
    if (WithOrder) s += Order(q.OrderBy);
    return s;
  }

  std::string Statement(const TStatement& st, bool WithLimit) {
    switch (st.Kind) {
      case TStatement::Ddl: return Lite ? st.LiteDdl : st.EngineDdl;
      case TStatement::Query: return Query(*st.Q, true, !WithLimit);
      case TStatement::Insert: {
        std::string s = "INSERT INTO " + st.Table;
        if (!st.Columns.empty()) s += " (" + Join(st.Columns, ", ") + ")";
        if (st.Q) return s + " " + Query(*st.Q, true, false);
        std::vector<std::string> rows;
        for (const std::vector<PExpr>& r : st.Rows) {
          std::vector<std::string> v;
          for (const PExpr& x : r) v.push_back(Expr(*x));
          rows.push_back("(" + Join(v, ", ") + ")");
        }
        return s + " VALUES " + Join(rows, ", ");
      }
      case TStatement::Update: {
        std::vector<std::string> sets;
        for (size_t i = 0; i < st.Columns.size(); ++i) sets.push_back(st.Columns[i] + " = " + Expr(*st.Values[i]));
        std::string s = "UPDATE " + st.Table + " SET " + Join(sets, ", ");
        if (st.Where) s += RowsWhere(st);
        return s;
      }
      case TStatement::Delete: {
        std::string s = "DELETE FROM " + st.Table;
        if (!st.Where) return s;
        return s + RowsWhere(st);
      }
    }
    return "?";
  }

  // SQLite (3.40) changes and deletes row by row while a correlated
  // subquery of the table looks at it (DELETE FROM t WHERE 2 IN (SELECT id
  // FROM t) takes one row of two; an UPDATE's later rows see the earlier
  // rows' new values): the rows are found first, as the engine finds them.
  std::string RowsWhere(const TStatement& st) {
    if (Lite && HasSubquery(*st.Where))
      return " WHERE rowid IN (SELECT rowid FROM " + st.Table + " WHERE " + Expr(*st.Where) + ")";
    return " WHERE " + Expr(*st.Where);
  }
};

}  // namespace

bool Fractional(const TExpr& E) { return TWriter::Fractional(E); }
std::string EngineSQL(const TStatement& S) { return TWriter{false}.Statement(S, true); }
std::string LiteSQL(const TStatement& S, bool WithLimit) { return TWriter{true}.Statement(S, WithLimit); }
std::string EngineSQL(const TQuery& Q) { return TWriter{false}.Query(Q, true, false); }
std::string LiteSQL(const TQuery& Q, bool WithLimit) { return TWriter{true}.Query(Q, true, !WithLimit); }
std::string EngineSQL(const TExpr& E) { return TWriter{false}.Expr(E); }
std::string LiteSQL(const TExpr& E) { return TWriter{true}.Expr(E); }

PExpr Clone(const PExpr& E) {
  if (!E) return nullptr;
  auto c = std::make_shared<TExpr>(*E);
  for (PExpr& k : c->Kids) k = Clone(k);
  c->Sub = Clone(E->Sub);
  return c;
}

PFrom Clone(const PFrom& F) {
  if (!F) return nullptr;
  auto c = std::make_shared<TFrom>(*F);
  c->Sub = Clone(F->Sub);
  c->L = Clone(F->L);
  c->R = Clone(F->R);
  c->On = Clone(F->On);
  return c;
}

PQuery Clone(const PQuery& Q) {
  if (!Q) return nullptr;
  auto c = std::make_shared<TQuery>(*Q);
  c->L = Clone(Q->L);
  c->R = Clone(Q->R);
  for (TItem& i : c->Items) i.E = Clone(i.E);
  for (PFrom& f : c->From) f = Clone(f);
  c->Where = Clone(Q->Where);
  for (PExpr& g : c->GroupBy) g = Clone(g);
  c->Having = Clone(Q->Having);
  return c;
}

TStatement Clone(const TStatement& S) {
  TStatement c = S;
  c.Q = Clone(S.Q);
  for (std::vector<PExpr>& r : c.Rows)
    for (PExpr& x : r) x = Clone(x);
  for (PExpr& v : c.Values) v = Clone(v);
  c.Where = Clone(S.Where);
  return c;
}

namespace {

// Walks a tree counting the simplifications it could make and makes the
// Target-th one.
struct TSimplifier {
  int Target;
  int Count = 0;
  bool Done = false;

  bool Hit() {
    if (Done) return false;
    if (Count++ != Target) return false;
    Done = true;
    return true;
  }

  template <class T>
  bool Removed(std::vector<T>& v, size_t Keep) {
    for (size_t i = 0; v.size() > Keep && i < v.size(); ++i)
      if (Hit()) {
        v.erase(v.begin() + long(i));
        return true;
      }
    return false;
  }

  void Expr(PExpr& e) {
    if (!e || Done) return;
    // A NULL kid does not take its parent's place: NULL is no operand of
    // arithmetic or of a concatenation.
    for (const PExpr& k : e->Kids)
      if (k->Type == e->Type && k->Kind != TKind::NullLit && Hit()) {
        e = k;
        return;
      }
    if (e->Type == TType::Int && e->Kind != TKind::IntLit && Hit()) {
      e = IntLit(1);
      return;
    }
    if (e->Type == TType::Text && e->Kind != TKind::TextLit && Hit()) {
      e = TextLit("a");
      return;
    }
    switch (e->Kind) {
      case TKind::And:
      case TKind::Or:
      case TKind::Coalesce:
        if (Removed(e->Kids, 2)) return;
        break;
      case TKind::InList:
        for (size_t i = 1; e->Kids.size() > 2 && i < e->Kids.size(); ++i)
          if (Hit()) {
            e->Kids.erase(e->Kids.begin() + long(i));
            return;
          }
        break;
      case TKind::Case:
      case TKind::SimpleCase: {
        const size_t first = e->Kind == TKind::SimpleCase ? 1 : 0;
        if (e->Op && Hit()) {
          e->Kids.pop_back();
          e->Op = 0;
          return;
        }
        const size_t pairs = (e->Kids.size() - first - e->Op) / 2;
        for (size_t i = 0; pairs > 1 && i < pairs; ++i)
          if (Hit()) {
            e->Kids.erase(e->Kids.begin() + long(first + 2 * i), e->Kids.begin() + long(first + 2 * i + 2));
            return;
          }
        break;
      }
      default: break;
    }
    if (e->Flag && Hit()) {
      e->Flag = false;
      return;
    }
    for (PExpr& k : e->Kids) {
      Expr(k);
      if (Done) return;
    }
    if (e->Sub) Query(e->Sub, false);
  }

  void From(PFrom& f) {
    if (Done) return;
    if (f->Kind == TFrom::Derived) {
      Query(f->Sub, false);
      return;
    }
    if (f->Kind != TFrom::Join) return;
    if (Hit()) {
      f = f->L;
      return;
    }
    if (Hit()) {
      f = f->R;
      return;
    }
    if (f->JoinType != TFrom::Inner && f->JoinType != TFrom::Cross && Hit()) {
      f->JoinType = TFrom::Inner;
      return;
    }
    From(f->L);
    From(f->R);
    Expr(f->On);
  }

  // Takes column i out of every block of a query and out of its ordering.
  static void RemoveColumn(TQuery& q, size_t i) {
    if (q.SetOp == TQuery::None) {
      q.Items.erase(q.Items.begin() + long(i));
    } else {
      RemoveColumn(*q.L, i);
      RemoveColumn(*q.R, i);
    }
    std::vector<TOrder> o;
    for (TOrder x : q.OrderBy) {
      if (x.Pos == int(i) + 1) continue;
      if (x.Pos > int(i) + 1) --x.Pos;
      o.push_back(x);
    }
    q.OrderBy = o;
  }

  void Query(PQuery& q, bool InSet) {
    if (Done) return;
    if (q->SetOp != TQuery::None) {
      for (PQuery* side : {&q->L, &q->R})
        if (Hit()) {
          PQuery keep = *side;
          if (!q->OrderBy.empty()) keep->OrderBy = q->OrderBy;
          q = keep;
          return;
        }
      if (q->All && Hit()) {
        q->All = false;
        return;
      }
    }
    if (!InSet) {
      for (size_t i = 0; q->Width() > 1 && i < q->Width(); ++i)
        if (Hit()) {
          RemoveColumn(*q, i);
          return;
        }
      if (Removed(q->OrderBy, 0)) return;
    }
    if (q->SetOp != TQuery::None) {
      Query(q->L, true);
      Query(q->R, true);
      return;
    }
    if (q->Distinct && Hit()) {
      q->Distinct = false;
      return;
    }
    if (q->Top >= 0 && Hit()) {
      q->Top = q->First = -1;
      return;
    }
    if (q->First >= 0 && Hit()) {
      q->First = -1;
      return;
    }
    if (q->Where && Hit()) {
      q->Where = nullptr;
      return;
    }
    if (q->Having && Hit()) {
      q->Having = nullptr;
      return;
    }
    if (!q->GroupBy.empty() && Hit()) {
      q->GroupBy.clear();
      q->Having = nullptr;
      return;
    }
    if (Removed(q->GroupBy, 1)) return;
    if (Removed(q->From, 1)) return;
    for (PFrom& f : q->From) From(f);
    Expr(q->Where);
    Expr(q->Having);
    for (TItem& i : q->Items) Expr(i.E);
  }

  void Statement(TStatement& s) {
    switch (s.Kind) {
      case TStatement::Ddl: return;
      case TStatement::Query: Query(s.Q, false); return;
      case TStatement::Insert:
        if (s.Q) {
          Query(s.Q, true);
          return;
        }
        if (Removed(s.Rows, 1)) return;
        for (std::vector<PExpr>& r : s.Rows)
          for (PExpr& x : r) Expr(x);
        return;
      case TStatement::Update:
        for (size_t i = 0; s.Columns.size() > 1 && i < s.Columns.size(); ++i)
          if (Hit()) {
            s.Columns.erase(s.Columns.begin() + long(i));
            s.Values.erase(s.Values.begin() + long(i));
            return;
          }
        [[fallthrough]];
      case TStatement::Delete:
        if (s.Where && Hit()) {
          s.Where = nullptr;
          return;
        }
        for (PExpr& v : s.Values) Expr(v);
        Expr(s.Where);
        return;
    }
  }
};

}  // namespace

bool Simplify(TStatement& S, int N) {
  TSimplifier s{N};
  s.Statement(S);
  return s.Done;
}

namespace {

struct TDialectCheck {
  bool Ok = true;

  static void Qualifiers(const TFrom& f, std::vector<std::string>& Out) {
    if (f.Kind == TFrom::Join) {
      Qualifiers(*f.L, Out);
      Qualifiers(*f.R, Out);
    } else {
      Out.push_back(f.Alias.empty() ? f.Table : f.Alias);
    }
  }

  static bool HasAggregate(const TExpr& e) {
    if (e.Kind == TKind::Agg) return true;
    for (const PExpr& k : e.Kids)
      if (HasAggregate(*k)) return true;
    return false;
  }

  // The columns of the block's own rows that E reads outside aggregates
  // must be group columns.
  void Grouped(const TExpr& e, const TQuery& q, const std::vector<std::string>& own) {
    if (e.Kind == TKind::Agg) return;
    if (e.Kind == TKind::Column && std::find(own.begin(), own.end(), e.Text) != own.end()) {
      bool grouped = false;
      for (const PExpr& g : q.GroupBy) grouped = grouped || (g->Text == e.Text && g->Name == e.Name);
      Ok = Ok && grouped;
    }
    for (const PExpr& k : e.Kids) Grouped(*k, q, own);
  }

  void Expr(const PExpr& e) {
    if (!e || !Ok) return;
    if (e->Kind == TKind::Scalar) {
      const TQuery& b = *e->Sub;
      bool one = b.SetOp == TQuery::None && b.Top == 1;
      if (b.SetOp == TQuery::None && b.GroupBy.empty())
        for (const TItem& i : b.Items) one = one || HasAggregate(*i.E);
      Ok = Ok && one;
    }
    for (const PExpr& k : e->Kids) Expr(k);
    if (e->Sub) Query(*e->Sub);
  }

  void From(const TFrom& f) {
    if (f.Kind == TFrom::Derived) Query(*f.Sub);
    if (f.Kind != TFrom::Join) return;
    From(*f.L);
    From(*f.R);
    Expr(f.On);
  }

  void Query(const TQuery& q, bool Statement = false) {
    if (!Ok) return;
    if (q.SetOp != TQuery::None) {
      Query(*q.L);
      Query(*q.R);
      return;
    }
    // A TOP below the statement's query picks rows that do not depend on
    // how ties are broken: it orders by every column.
    if (q.Top >= 0 && !Statement) {
      std::vector<bool> by(q.Items.size());
      for (const TOrder& o : q.OrderBy) by[size_t(o.Pos - 1)] = true;
      Ok = Ok && std::find(by.begin(), by.end(), false) == by.end();
    }
    bool aggregates = !q.GroupBy.empty();
    for (const TItem& i : q.Items) aggregates = aggregates || HasAggregate(*i.E);
    Ok = Ok && (aggregates || !q.Having);
    if (aggregates) {
      std::vector<std::string> own;
      for (const PFrom& f : q.From) Qualifiers(*f, own);
      for (const TItem& i : q.Items) Grouped(*i.E, q, own);
      if (q.Having) Grouped(*q.Having, q, own);
    }
    for (const PFrom& f : q.From) From(*f);
    Expr(q.Where);
    Expr(q.Having);
    for (const TItem& i : q.Items) Expr(i.E);
  }
};

}  // namespace

bool WithinDialect(const TStatement& S) {
  TDialectCheck c;
  if (S.Q) c.Query(*S.Q, S.Kind == TStatement::Query);
  for (const std::vector<PExpr>& r : S.Rows)
    for (const PExpr& x : r) c.Expr(x);
  for (const PExpr& v : S.Values) c.Expr(v);
  c.Expr(S.Where);
  return c.Ok;
}

}  // namespace qd4::sqldiff
