// The operator base, the table leaf and the projection over memory and file
// tables: select lists, computed columns, DISTINCT, ORDER BY on several
// columns, TOP with a first row, result column types, and the temporary
// result tables.
#include <gtest/gtest.h>

#include "db/components/ABSSQLTables.h"
#include "db/components/tests/ABSOperatorFixture.h"
#include "db/components/tests/ABSSQLFixture.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/sql/ABSAOGroupBy.h"

namespace qd4 {
namespace {

using namespace optest;

struct OperatorTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};
  void SetUp() override {
    const Variant n = Null();
    CreateTable(Fx.Name(), u"P", {{u"k", aftString, 30}, {u"n", aftInteger}, {u"m", aftInteger}},
                {{u"b", 1, 5}, {u"a", 2, 5}, {u"b", 3, n}, {u"a", 2, 5}, {n, 7, 1}, {u"b", 1, 5}, {n, 7, 1}});
  }
  // SELECT <List> FROM P, computed through a projection.
  TABSAO* Projection(TABSSelectList List, bool Distinct = false, const char16_t* Table = u"P") {
    auto* e = new TABSAOTableExpr(Leaf(Fx.Name(), Table));
    std::unique_ptr<TABSAO> owner(e);
    e->SetResultFields(List, Distinct);
    return owner.release();
  }
};

TEST_P(OperatorTest, DistinctAndOrderByOnSeveralColumns) {
  struct Case {
    const char* What;
    std::initializer_list<const char16_t*> Columns;
    bool Distinct;
    const char16_t *Order, *Desc;
    TRows Rows;
  } cases[] = {
      {"order by k, n desc",
       {u"k", u"n"},
       false,
       u"k;n",
       u"n",
       {"NULL|7", "NULL|7", "a|2", "a|2", "b|3", "b|1", "b|1"}},
      {"order by m desc, k",
       {u"k", u"m"},
       false,
       u"m;k",
       u"m",
       {"a|5", "a|5", "b|5", "b|5", "NULL|1", "NULL|1", "b|NULL"}},
      // NULL rows are equal rows; the first of equal rows stays.
      {"distinct", {u"k", u"m"}, true, u"", u"", {"b|5", "a|5", "b|NULL", "NULL|1"}},
      {"distinct, ordered desc", {u"k", u"m"}, true, u"k;m", u"k;m", {"b|5", "b|NULL", "a|5", "NULL|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TABSAO> p(Projection(Select(c.Columns), c.Distinct));
    if (*c.Order) p->SetIndex(c.Order, c.Desc, u"");
    const TRows rows = RunTree(*p);
    EXPECT_EQ(c.Distinct && !*c.Order ? Sorted(rows) : rows, c.Distinct && !*c.Order ? Sorted(c.Rows) : c.Rows);
  }
  // Texts longer than an index key's default width stay apart.
  const UnicodeString prefix(25, u'p');
  CreateTable(Fx.Name(), u"Long", {{u"s", aftString, 40}},
              {{prefix + u"b"}, {prefix + u"a"}, {prefix + u"b"}, {prefix + u"c"}});
  std::unique_ptr<TABSAO> d(Projection(Select({u"s"}), true, u"Long"));
  d->SetIndex(u"s", u"s", u"");
  const std::string p8 = UnicodeToUtf8(prefix);
  EXPECT_EQ(RunTree(*d), (TRows{p8 + "c", p8 + "b", p8 + "a"}));
}

TEST_P(OperatorTest, TopWithAFirstRow) {
  std::vector<TRow> rows;
  for (int32_t i = 1; i <= 100; ++i) rows.push_back({i, UnicodeString(u"v") + IntToStr(i)});
  CreateTable(Fx.Name(), u"H", {{u"id", aftInteger}, {u"v", aftString, 10}}, rows);
  // TOP 10 from row 5, whether the block selects its columns or computes one.
  for (bool computed : {false, true}) {
    TABSSelectList l = Select({u"id"});
    if (computed) l.push_back(Computed(u"id * 2", u"twice"));
    auto top = std::make_unique<TABSAOSQLTopRowCount>(Projection(std::move(l), false, u"H"));
    top->SetTopRowCount(5, 10);
    const TRows r = RunTree(*top);
    ASSERT_EQ(r.size(), 10u) << computed;
    EXPECT_EQ(r.front(), computed ? "5|10" : "5");
    EXPECT_EQ(r.back(), computed ? "14|28" : "14");
  }
  // TOP 3 of the rows ordered by id descending.
  auto ordered = std::make_unique<TABSAOSQLTopRowCount>(Projection(Select({u"id", u"v"}), false, u"H"));
  ordered->SetTopRowCount(1, 3);
  ordered->SetIndex(u"id", u"id", u"");
  EXPECT_EQ(RunTree(*ordered), (TRows{"100|v100", "99|v99", "98|v98"}));
  // A window past the end gives what there is.
  auto past = std::make_unique<TABSAOSQLTopRowCount>(Projection(Select({u"id"}), false, u"H"));
  past->SetTopRowCount(98, 10);
  EXPECT_EQ(RunTree(*past), (TRows{"98", "99", "100"}));
}

// DISTINCT decided by the values gives what the unique index of the general
// path gives, row for row in the same order: NULLs, -0 and 0, texts that
// differ by case, by a trailing blank or past an index key's default width,
// and each type a value key is made of.
TEST_P(OperatorTest, DistinctByValueIsTheUniqueIndexsDistinct) {
  const Variant n = Null();
  const UnicodeString p(25, u'p');
  const Variant d1 = Variant::FromDate(45000), d2 = Variant::FromDate(45001.5);
  const long long big = 1ll << 40;
  CreateTable(Fx.Name(), u"V",
              {{u"s", aftString, 30},
               {u"w", aftWideString, 30},
               {u"i", aftInteger},
               {u"l", aftLargeint},
               {u"d", aftDouble},
               {u"b", aftBoolean},
               {u"t", aftDateTime},
               {u"c", aftCurrency},
               {u"h", aftSmallint},
               {u"dt", aftDate}},
              {{u"a", u"я", 1, big, 0.0, true, d1, 1.5, short(3), d1},
               {u"A", u"Я", 1, big, -0.0, true, d1, 1.5, short(3), d1},
               {u"a ", u"я ", 2, -5ll, 2.5, false, d2, -0.0, short(-3), d2},
               {u"a", u"я", 1, big, 0.0, true, d1, 1.5, short(3), d1},
               {n, n, n, n, n, n, n, n, n, n},
               {p + u"b", p + u"б", 2, -5ll, 2.5, false, d2, 0.0, short(-3), d2},
               {p + u"a", p + u"а", 3, 7ll, 1e300, false, d1, 2.25, short(0), d1},
               {n, n, n, n, n, n, n, n, n, n},
               {p + u"b", p + u"Б", 2, big, -1e-300, true, d2, 0.0, short(-3), d2},
               {u"", u"", 0, 0ll, 1e-300, false, d1, -2.25, short(0), d1}});
  const std::vector<std::vector<const char16_t*>> lists = {
      {u"s"},
      {u"w"},
      {u"i"},
      {u"l"},
      {u"d"},
      {u"b"},
      {u"t"},
      {u"c"},
      {u"h"},
      {u"dt"},
      {u"s", u"i"},
      {u"w", u"d"},
      {u"b", u"t", u"c"},
      {u"i", u"s"},
      {u"s", u"w", u"i", u"l", u"d", u"b", u"t", u"c", u"h", u"dt"}};
  for (const auto& cols : lists) {
    TRows byValue, plain;
    for (bool general : {false, true}) {
      TABSSelectList l;
      for (const char16_t* c : cols) l.push_back(Column(c));
      std::unique_ptr<TABSAO> e(Projection(std::move(l), true, u"V"));
      e->SetPlainMaterialization(general);
      (general ? plain : byValue) = RunTree(*e);
    }
    SCOPED_TRACE(UnicodeToUtf8(cols[0]) + " and " + std::to_string(cols.size() - 1) + " more");
    EXPECT_EQ(byValue, plain);
  }
  // The answers themselves, for two of the columns.
  std::unique_ptr<TABSAO> d(Projection(Select({u"d"}), true, u"V"));
  EXPECT_EQ(RunTree(*d).size(), 6u);  // 0 (and -0), 2.5, NULL, 1e300, -1e-300, 1e-300
  std::unique_ptr<TABSAO> s(Projection(Select({u"s"}), true, u"V"));
  const std::string p8 = UnicodeToUtf8(p);
  // (The empty text is stored as NULL.)
  EXPECT_EQ(RunTree(*s), (TRows{"a", "A", "a ", "NULL", p8 + "b", p8 + "a"}));
}

// An ordered DISTINCT that sorts its distinct rows itself (the stored
// records walked in place, or stepped through a filter, or past the rows it
// holds appended for the index) gives the general path's rows in its order:
// ties of the ordering in reading order, DESC, NO_CASE, NULLs first, rows
// deleted and added again.
TEST_P(OperatorTest, OrderedDistinctIsTheIndexsOrder) {
  const Variant n = Null();
  const Variant d1 = Variant::FromDate(45000), d2 = Variant::FromDate(45001.5);
  std::vector<TRow> rows;
  const char16_t* texts[] = {u"b", u"B", u"a", u"a ", u"c", u"A"};
  const char16_t* wide[] = {u"я", u"Я", u"б", u"Б", u"а"};
  for (int32_t r = 0; r < 60; ++r)
    rows.push_back({r % 13 == 4 ? n : Variant(texts[r % 6]), r % 11 == 2 ? n : Variant(wide[r % 5]),
                    r % 7 == 5 ? n : Variant(r % 4), r % 9 == 1 ? n : Variant(double(r % 3) - 1.5), r % 2 ? d1 : d2,
                    Variant(double(r % 5) / 4), Variant(r % 3 == 0)});
  CreateTable(Fx.Name(), u"O",
              {{u"s", aftString, 20},
               {u"w", aftWideString, 20},
               {u"i", aftInteger},
               {u"d", aftDouble},
               {u"t", aftDateTime},
               {u"c", aftCurrency},
               {u"b", aftBoolean}},
              rows);
  // Record room reused: the walk's order is the records', not the inserts'.
  sqltest::TSQL sql(Fx.Name());
  sql.Exec(u"DELETE FROM O WHERE i = 1 AND d < 0");
  sql.Exec(u"INSERT INTO O VALUES ('z', 'ж', 1, -1.5, NULL, 9, TRUE), ('a', 'я', 1, -1.5, NULL, 9, TRUE)");
  struct Case {
    std::initializer_list<const char16_t*> Columns;
    const char16_t *Order, *Desc, *NoCase;
  } cases[] = {
      {{u"s"}, u"s", u"", u""},
      {{u"s"}, u"s", u"s", u""},
      {{u"s"}, u"s", u"", u"s"},
      {{u"w"}, u"w", u"w", u"w"},
      {{u"s", u"i"}, u"i", u"", u""},
      {{u"s", u"i"}, u"i;s", u"i", u"s"},
      {{u"i", u"d"}, u"d;i", u"d", u""},
      {{u"t", u"c"}, u"c", u"", u""},
      {{u"t", u"c", u"i"}, u"t", u"t", u""},
      {{u"b", u"i"}, u"i", u"i", u""},
      {{u"b", u"i"}, u"b", u"", u""},
      {{u"s", u"w", u"i", u"d", u"t", u"c", u"b"}, u"w;d", u"", u"w"},
  };
  const int64_t held = SQLDistinctRowsHeld();
  struct TRestore {
    int64_t Held;
    ~TRestore() { SQLDistinctRowsHeld() = Held; }
  } restore{held};
  for (const Case& c : cases)
    for (int way = 0; way < 3; ++way) {  // in place, through a filter, past the rows held
      SCOPED_TRACE(UnicodeToUtf8(c.Order) + " way " + std::to_string(way));
      TRows r[2];
      for (bool general : {false, true}) {
        SQLDistinctRowsHeld() = way == 2 ? 2 : held;
        std::unique_ptr<TABSAO> e(Projection(Select(c.Columns), true, u"O"));
        if (way == 1) e->SetFilter(Condition(u"i <> 3 OR i IS NULL"));
        e->SetIndex(c.Order, c.Desc, c.NoCase);
        e->SetPlainMaterialization(general);
        r[general] = RunTree(*e);
      }
      EXPECT_GT(r[0].size(), 2u);
      EXPECT_EQ(r[0], r[1]);
    }
  // The answer itself, descending by the collation (a lower-case letter
  // before its capital), NULL last.
  std::unique_ptr<TABSAO> e(Projection(Select({u"s"}), true, u"O"));
  e->SetIndex(u"s", u"s", u"");
  EXPECT_EQ(RunTree(*e), (TRows{"z", "c", "B", "b", "a ", "A", "a", "NULL"}));
}

// A TOP window of its own ordering over a projection reads the stored rows
// as they stream, or a copy of them: the same rows, ties in reading order.
TEST_P(OperatorTest, TopWindowOverAStreamedProjectionIsTheCopysWindow) {
  const Variant n = Null();
  std::vector<TRow> rows;
  for (int32_t i = 0; i < 40; ++i)
    rows.push_back({i, i % 7 == 3 ? n : Variant(i % 5), i % 11 == 0 ? n : Variant(double(i % 4) / 2),
                    UnicodeString(u"r") + IntToStr(i % 9)});
  CreateTable(Fx.Name(), u"W", {{u"id", aftInteger}, {u"g", aftInteger}, {u"v", aftDouble}, {u"s", aftString, 10}},
              rows);
  struct Case {
    const char16_t *Order, *Desc;
    int64_t First, Count;
    bool Rownum;
  } cases[] = {
      {u"g", u"", 1, 5, false},        {u"g", u"g", 3, 6, false},   {u"v;g", u"v", 1, 12, false},
      {u"g;id", u"g;id", 2, 4, false}, {u"v", u"", 35, 100, false}, {u"g", u"", 1, 7, true},
      {u"id", u"id", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.Order) + " from " + std::to_string(c.First));
    TRows r[2];
    for (bool general : {false, true}) {
      TABSSelectList l = Select({u"id", u"g", u"v", u"s"});
      if (c.Rownum) l.push_back(Computed(u"ROWNUM", u"rn"));
      auto top = std::make_unique<TABSAOSQLTopRowCount>(Projection(std::move(l), false, u"W"));
      top->SetTopRowCount(c.First, c.Count);
      top->SetIndex(c.Order, c.Desc, u"");
      top->SetPlainMaterialization(general);
      r[general] = RunTree(*top);
    }
    EXPECT_EQ(r[0], r[1]);
    EXPECT_EQ(r[0].size(), size_t(std::min<int64_t>(c.Count, 40 - c.First + 1)));
  }
}

// The window walks the stored table's records itself (past deleted rows,
// over several record pages on file) or steps through the operators: the
// same rows in the same order, for keys read from the record's bytes
// (integers of each width, NULLs) and through values (texts, floats).
TEST_P(OperatorTest, TopWindowWalkedInTheTableIsTheSteppedWindow) {
  const Variant n = Null();
  std::vector<TRow> rows;
  for (int32_t i = 0; i < 900; ++i)
    rows.push_back({i, i % 17 == 5 ? n : Variant(int16_t(i % 23 - 11)),
                    i % 19 == 2 ? n : Variant(int64_t(i % 31) * 3000000000ll - 40000000000ll),
                    UnicodeString(i % 3 ? u"t" : u"T") + IntToStr(i % 29), i % 13 == 0 ? n : Variant(double(i % 8) / 4),
                    UnicodeString(u"memo ") + IntToStr(i)});
  CreateTable(Fx.Name(), u"Walk",
              {{u"id", aftInteger},
               {u"a", aftSmallint},
               {u"b", aftLargeint},
               {u"t", aftString, 12},
               {u"v", aftDouble},
               {u"m", aftMemo}},
              rows);
  {
    TABSTable t;
    t.SetDatabaseName(Fx.Name());
    t.SetTableName(u"Walk");
    t.Open();
    for (t.First(); !t.Eof();)
      if (t.Fields()->Fields(0)->AsInteger() % 7 == 4) t.Delete();
      else t.Next();
  }
  struct Case {
    const char16_t *Order, *Desc, *NoCase;
    int64_t First, Count;
    std::initializer_list<const char16_t*> Columns;
  } cases[] = {
      {u"a", u"", u"", 1, 10, {u"id", u"a"}},           {u"b;id", u"b", u"", 4, 25, {u"id", u"b", u"t"}},
      {u"a;b", u"a;b", u"", 1, 40, {u"a", u"b", u"v"}}, {u"t;id", u"", u"t", 2, 30, {u"id", u"t"}},
      {u"v;a", u"v", u"", 1, 15, {u"v", u"a", u"id"}},  {u"id", u"id", u"", 760, 20, {u"id"}},
      {u"a", u"", u"", 1, 5, {u"id", u"a", u"m"}},  // a memo is read by stepping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.Order) + " from " + std::to_string(c.First));
    TRows r[2];
    for (bool general : {false, true}) {
      auto top = std::make_unique<TABSAOSQLTopRowCount>(Projection(Select(c.Columns), false, u"Walk"));
      top->SetTopRowCount(c.First, c.Count);
      top->SetIndex(c.Order, c.Desc, c.NoCase);
      top->SetPlainMaterialization(general);
      r[general] = RunTree(*top);
    }
    EXPECT_EQ(r[0], r[1]);
    const int64_t left = 900 - 900 / 7 - (900 % 7 > 4 ? 1 : 0);
    EXPECT_EQ(r[0].size(), size_t(std::min<int64_t>(c.Count, left - c.First + 1)));
  }
}

// A result table filled past the dataset (its cursor directly) holds what
// one filled through the dataset holds: the rows, their order by an index,
// a unique index's refusals, values copied from another table, and what
// the table shows right after the last append.
TEST_P(OperatorTest, DirectAppendsAreTheDatasetsAppends) {
  const Variant n = Null();
  CreateTable(Fx.Name(), u"Src", {{u"i", aftInteger}, {u"s", aftString, 8}},
              {{3, u"c"}, {n, u"a"}, {1, n}, {3, u"c"}, {2, u"b"}, {n, u"a"}});
  std::unique_ptr<TABSAO> src(Leaf(Fx.Name(), u"Src"));
  TABSSQLTable& from = *src->ResultDataset();
  for (bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "ordered");
    std::string seen[2];
    TRows rows[2];
    for (bool direct : {false, true}) {
      std::unique_ptr<TABSSQLTable> t = CreateSQLTable();
      static_cast<TABSSQLTableComponent&>(*t).SetDirectAppend(direct);
      t->SetDatabaseName(Fx.Name());
      t->SetTemporary(true);
      t->SetTableName(GenerateUniqueName(u"TEMPORARY_TABLE_"));
      for (auto [name, type] : {std::pair{u"i", aftInteger}, {u"s", aftString}, {u"d", aftDouble}}) {
        TABSSQLFieldDef d;
        d.Name = name;
        d.Type = type;
        d.Size = type == aftString ? 8 : 0;
        t->AddFieldDef(d);
      }
      t->AddIndexDef(u"IX", u"i;s", unique ? u"" : u"i", u"", unique);
      t->CreateTable();
      t->Open();
      t->SetIndexName(u"IX");
      TABSVariant v;
      int32_t k = 0;
      for (from.First(); !from.Eof(); from.Next(), ++k) {
        t->Append();
        from.CopyFieldValue(0, true, 0, *t);
        from.CopyFieldValue(1, true, 1, *t);
        if (k % 3 == 1) v.SetNull();
        else v.SetAsDouble(k / 4.0);
        t->SetFieldValue(v, 2, false);
        if (unique && !t->CheckConstraints()) {
          t->Cancel();
          continue;
        }
        t->Post();
      }
      seen[direct] = std::to_string(t->RecordCount()) + (t->IsEmpty() ? " empty" : " rows") + (t->Eof() ? " eof" : "");
      rows[direct] = TableRows(*t);
      t->Close();
      t->DeleteTable();
    }
    EXPECT_EQ(rows[1], rows[0]);
    EXPECT_EQ(rows[0].size(), unique ? 4u : 6u);
    EXPECT_EQ(seen[1].substr(0, seen[1].find(' ')), seen[0].substr(0, seen[0].find(' ')));
    EXPECT_EQ(seen[1].find("empty"), std::string::npos);
  }
}

TEST_P(OperatorTest, SelectListsAndComputedColumns) {
  // A renamed duplicate; a computed column without alias is named Expr{...}.
  TABSSelectList l = Select({u"k AS x", u"n AS x"});
  l.push_back(Computed(u"n + m"));
  std::unique_ptr<TABSAO> p(Projection(std::move(l)));
  const TRows r = RunTree(*p);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], "b|1|6");
  EXPECT_EQ(r[2], "b|3|NULL");  // 3 + NULL is NULL
  const std::string h = Header(*p->ResultDataset());
  EXPECT_EQ(h.substr(0, 9), "x|x_1|Exp");
  EXPECT_EQ(p->GetFieldNameByVisibleNumber(0), u"x");
  EXPECT_EQ(NativeCode([&] { p->GetFieldNameByVisibleNumber(3); }), 20243);

  // Parameters, ROWNUM and the types and sizes the result takes.
  TABSSQLParams params;
  TABSSQLParam* rate = params.AddCreated();
  rate->Name = u"rate";
  rate->SetAsInteger(10);
  TABSSelectList c;
  c.push_back(Computed(u"n * :rate", u"scaled", &params));
  c.push_back(Computed(u"ROWNUM", u"no"));
  c.push_back(Computed(u"k || '!'", u"shout"));
  c.push_back(Computed(u"CAST(n AS VARCHAR(4))", u"t"));
  std::unique_ptr<TABSAO> q(Projection(std::move(c)));
  EXPECT_EQ(RunTree(*q)[1], "20|2|a!|2");
  TABSSQLTable& t = *q->ResultDataset();
  EXPECT_EQ(Header(t), "scaled|no|shout|t");
  EXPECT_EQ(t.VisibleFieldDef(1).Type, aftInteger);
  EXPECT_TRUE(IsStringAdvancedFieldType(t.VisibleFieldDef(2).Type));
  EXPECT_EQ(t.VisibleFieldDef(2).Size, 31);
  EXPECT_EQ(t.VisibleFieldDef(3).Size, 4);
}

TEST_P(OperatorTest, LeafColumnsAndErrors) {
  // "*" and "a, *" keep the leaf's own columns, each once.
  for (bool first : {true, false}) {
    TABSSelectList list = first ? Select({u"*"}) : Select({u"k", u"*"});
    std::unique_ptr<TABSAO> leaf(Leaf(Fx.Name(), u"P"));
    leaf->SetResultFields(list, false);
    EXPECT_EQ(Header(*leaf->ResultDataset()), "k|n|m");
  }
  std::unique_ptr<TABSAO> proj(Leaf(Fx.Name(), u"P", u"pp"));
  TABSSelectList two = Select({u"pp.n AS num", u"k"});
  proj->SetResultFields(two, false);
  EXPECT_EQ(Header(*proj->ResultDataset()), "num|k");
  std::unique_ptr<TABSAO> other(Leaf(Fx.Name(), u"P"));
  TABSSelectList wrong = Select({u"Q.n"});
  EXPECT_EQ(NativeCode([&] { other->SetResultFields(wrong, false); }), 30327);
  TABSSelectList missing = Select({u"nope"});
  std::unique_ptr<TABSAO> p(new TABSAOTableExpr(Leaf(Fx.Name(), u"P")));
  EXPECT_EQ(NativeCode([&] { p->SetResultFields(missing, false); }), 10305);
  try {
    std::unique_ptr<TABSAO> x(Leaf(Fx.Name(), u"NoSuchTable"));
    ADD_FAILURE();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10303);
    EXPECT_NE(e.Message().find(u"Error on opening table \"NoSuchTable\""), UnicodeString::npos);
  }
}

TEST_P(OperatorTest, TemporaryResultTablesGoWithTheirOperators) {
  TABSDatabase temp;
  temp.SetDatabaseName(u"TEMP");
  temp.Open();
  auto tempTables = [&] {
    std::vector<UnicodeString> l;
    temp.Handle()->GetTablesList(l);
    return l.size();
  };
  const size_t before = tempTables();
  {
    std::unique_ptr<TABSAO> p(Projection(Select({u"k"}), true));
    p->SetIndex(u"k", u"", u"");
    RunTree(*p);
    EXPECT_EQ(tempTables(), before + 1);  // the intermediate ones are gone already
  }
  EXPECT_EQ(tempTables(), before);
  // A leaf over a temporary table reads it and leaves it.
  CreateTable(u"TEMP", u"kept", {{u"a", aftInteger}}, {{1}, {2}});
  {
    std::unique_ptr<TABSAO> leaf(Leaf(u"TEMP", u"kept"));
    EXPECT_EQ(RunAll(*leaf), (TRows{"1", "2"}));
  }
  EXPECT_EQ(tempTables(), before + 1);
  TABSTable t;
  t.SetDatabaseName(u"TEMP");
  t.SetTableName(u"kept");
  t.DeleteTable();
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, OperatorTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
