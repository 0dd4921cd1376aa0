// TABSQuery over memory and file databases: opening results and running
// scripts, RowsAffected, the parameters (found in the text, bound by name and
// by position, typed), preparation and its errors, live and read-only
// results, master-detail by parameters, and the provider answers.
#include <gtest/gtest.h>

#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSQuery.h"
#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/ABSException.h"
#include "platform/classes/Strings.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/Params.h"
#include "platform/rtl/DateTime.h"

namespace qd4 {
namespace {

struct QueryComponentTest : ::testing::TestWithParam<bool> {
  comptest::TDatabaseFixture Fx{GetParam()};

  void SetUp() override {
    Exec(
        u"CREATE TABLE emp (id INTEGER, name VARCHAR(20), dept INTEGER, PRIMARY KEY (id));"
        u"INSERT INTO emp VALUES (1, 'Ann', 10), (2, 'Bob', 10), (3, 'Cid', 20), (4, 'Dan', NULL)");
  }
  std::unique_ptr<TABSQuery> Query(const UnicodeString& Sql) {
    auto q = std::make_unique<TABSQuery>();
    q->SetDatabaseName(Fx.Name());
    q->SetSQLText(Sql);
    return q;
  }
  int32_t Exec(const UnicodeString& Sql) {
    auto q = Query(Sql);
    q->ExecSQL();
    return q->RowsAffected();
  }
  // The first field of every row, "|"-joined, from the first row.
  static std::string Column(TDataSet& q, const UnicodeString& Field) {
    std::string r;
    for (q.First(); !q.Eof(); q.Next()) r += (r.empty() ? "" : "|") + UnicodeToUtf8(q.FieldByName(Field)->AsString());
    return r;
  }
  std::string Names(const UnicodeString& Sql) {
    auto q = Query(Sql);
    q->Open();
    return Column(*q, u"name");
  }
  // The native code a call fails with; 0 when it ran.
  template <class F>
  static int32_t Code(F Call) {
    try {
      Call();
    } catch (const EABSException& e) {
      return e.NativeError();
    }
    return 0;
  }
};

TEST_P(QueryComponentTest, OpensResultsAndCountsRows) {
  auto q = Query(u"SELECT id, name FROM emp WHERE dept = 10 ORDER BY id DESC");
  EXPECT_EQ(q->RowsAffected(), -1);
  q->Open();
  EXPECT_TRUE(q->Prepared());
  EXPECT_EQ(q->FieldCount(), 2);
  EXPECT_EQ(q->RecordCount(), 2);
  EXPECT_EQ(Column(*q, u"name"), "Bob|Ann");
  EXPECT_EQ(q->RowsAffected(), 0);
  EXPECT_FALSE(q->CanModify());
  q->Close();
  EXPECT_FALSE(q->Prepared());
  EXPECT_EQ(q->RowsAffected(), -1);

  auto d = Query(u"DELETE FROM emp WHERE dept = 10");
  d->ExecSQL();
  EXPECT_EQ(d->RowsAffected(), 2);
  EXPECT_FALSE(d->Prepared());
  EXPECT_EQ(Names(u"SELECT name FROM emp ORDER BY id"), "Cid|Dan");
  // A script: every statement runs, the last one's result is the query's.
  auto s = Query(
      u"INSERT INTO emp VALUES (5, 'Eve', 30);\n"
      u"UPDATE emp SET dept = 30 WHERE id = 3;\n"
      u"SELECT name FROM emp WHERE dept = 30 ORDER BY name");
  s->Open();
  EXPECT_EQ(Column(*s, u"name"), "Cid|Eve");
}

TEST_P(QueryComponentTest, ExecSQLNeedsAnInactiveQuery) {
  auto q = Query(u"SELECT * FROM emp");
  q->Open();
  EXPECT_THROW(q->ExecSQL(), EDatabaseError);
  EXPECT_TRUE(q->Active());
}

TEST_P(QueryComponentTest, ParametersFromTheText) {
  auto q = Query(u"SELECT name FROM emp WHERE dept = :d AND id > :x");
  ASSERT_EQ(q->ParamCount(), 2);
  EXPECT_EQ(UnicodeToUtf8(q->Params()->Items(0)->Name()), "d");
  EXPECT_EQ(UnicodeToUtf8(q->Text()), "SELECT name FROM emp WHERE dept = ? AND id > ?\r\n");
  q->ParamByName(u"d")->SetAsInteger(10);
  q->ParamByName(u"x")->SetAsInteger(1);
  q->Open();
  EXPECT_EQ(Column(*q, u"name"), "Bob");
  // A new text keeps the values of the names it keeps.
  q->SetSQLText(u"SELECT name FROM emp WHERE dept = :d ORDER BY id");
  EXPECT_FALSE(q->Active());
  ASSERT_EQ(q->ParamCount(), 1);
  EXPECT_EQ(q->ParamByName(u"d")->AsInteger(), 10);
  q->Open();
  EXPECT_EQ(Column(*q, u"name"), "Ann|Bob");
  q->Close();
  // A colon inside quotes is text; an unknown name raises.
  q->SetSQLText(u"SELECT \":\" AS c, name FROM emp WHERE id = 1");
  EXPECT_EQ(q->ParamCount(), 0);
  q->Open();
  EXPECT_EQ(Column(*q, u"c"), ":");
  EXPECT_THROW(q->ParamByName(u"nope"), EDatabaseError);
  // Without ParamCheck the parameters stay as they are.
  q->Close();
  q->SetParamCheck(false);
  q->SetSQLText(u"SELECT name FROM emp WHERE id = :a");
  EXPECT_EQ(q->ParamCount(), 0);
}

TEST_P(QueryComponentTest, ParametersByPositionAndAsRowValues) {
  auto q = Query(u"INSERT INTO emp (id, name, dept) VALUES (?, ?, ?)");
  q->SetParamCheck(false);
  TParams& p = *q->Params();
  p.CreateParam(ftInteger, u"p1", ptInput)->SetAsInteger(7);
  p.CreateParam(ftString, u"p2", ptInput)->SetAsString(u"Gus");
  p.CreateParam(ftInteger, u"p3", ptInput)->Clear();
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  auto r = Query(u"SELECT name, dept FROM emp WHERE id = 7");
  r->Open();
  EXPECT_EQ(UnicodeToUtf8(r->FieldByName(u"name")->AsString()), "Gus");
  EXPECT_TRUE(r->FieldByName(u"dept")->IsNull());
}

TEST_P(QueryComponentTest, ParameterTypesReachTheEngine) {
  Exec(u"CREATE TABLE v (id INTEGER, w WIDEMEMO, m MEMO, b BLOB, t TIME, d DATE)");
  auto q = Query(u"INSERT INTO v VALUES (1, :w, :m, :b, :t, :d)");
  q->ParamByName(u"w")->SetAsWideMemo(u"Привет, мир");
  q->ParamByName(u"m")->SetAsMemo(u"memo text");
  q->ParamByName(u"b")->SetAsBlob(TBytes{0, 1, 2, 255});
  q->ParamByName(u"t")->SetAsTime(EncodeTime(13, 14, 15, 0));
  q->ParamByName(u"d")->SetAsDate(EncodeDate(2024, 2, 29));
  q->ExecSQL();
  auto r = Query(u"SELECT * FROM v");
  r->Open();
  EXPECT_EQ(UnicodeToUtf8(r->FieldByName(u"w")->AsString()), "Привет, мир");
  EXPECT_EQ(UnicodeToUtf8(r->FieldByName(u"m")->AsString()), "memo text");
  EXPECT_EQ(r->FieldByName(u"b")->AsBytes(), (TBytes{0, 1, 2, 255}));
  EXPECT_EQ(UnicodeToUtf8(FormatDateTime(u"hh:nn:ss", r->FieldByName(u"t")->AsDateTime())), "13:14:15");
  EXPECT_EQ(UnicodeToUtf8(FormatDateTime(u"yyyy-mm-dd", r->FieldByName(u"d")->AsDateTime())), "2024-02-29");

  // A wide memo parameter is a wide text to the statement.
  auto w = Query(u"SELECT :w AS c FROM v");
  w->ParamByName(u"w")->SetAsWideMemo(u"ы");
  w->Open();
  EXPECT_EQ(w->FieldByName(u"c")->DataType(), ftWideString);
  EXPECT_EQ(UnicodeToUtf8(w->FieldByName(u"c")->AsString()), "ы");
  w->Close();

  // A type the engine lacks raises 30289, null or not; the query stays closed.
  auto bad = Query(u"SELECT name FROM emp WHERE id = :x");
  bad->ParamByName(u"x")->SetDataType(ftShortint);
  EXPECT_EQ(Code([&] { bad->Open(); }), 30289);
  EXPECT_FALSE(bad->Active());
  EXPECT_FALSE(bad->Prepared());
  bad->ParamByName(u"x")->SetValue(Variant(int32_t(3)));
  bad->ParamByName(u"x")->SetDataType(ftShortint);
  EXPECT_EQ(Code([&] { bad->Open(); }), 30289);
  // A parameter of unknown type is a null.
  bad->ParamByName(u"x")->Clear();
  bad->ParamByName(u"x")->SetDataType(ftUnknown);
  bad->Open();
  EXPECT_EQ(bad->RecordCount(), 0);
}

TEST_P(QueryComponentTest, PreparationAndItsErrors) {
  auto q = Query(u"SELECT name FROM emp ORDER BY id");
  q->Prepare();
  EXPECT_TRUE(q->Prepared());
  ASSERT_NE(q->StmtHandle(), nullptr);
  q->Open();
  EXPECT_EQ(Code([&] { q->Prepare(); }), 30141);
  q->Close();
  // Closing keeps an explicit preparation; the next open runs again.
  EXPECT_TRUE(q->Prepared());
  Exec(u"DELETE FROM emp WHERE id = 1");
  q->Open();
  EXPECT_EQ(Column(*q, u"name"), "Bob|Cid|Dan");
  // Un-preparing an open query closes it first.
  q->UnPrepare();
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(q->Prepared());
  EXPECT_EQ(q->StmtHandle(), nullptr);

  auto one = Query(u"x");
  EXPECT_EQ(Code([&] { one->Prepare(); }), 30142);
  EXPECT_FALSE(one->Prepared());
  auto none = Query(u"");
  EXPECT_EQ(Code([&] { none->ExecSQL(); }), 20034);
  // A statement's own error propagates and leaves the query unprepared.
  auto wrong = Query(u"SELECT nothere FROM emp");
  EXPECT_NE(Code([&] { wrong->Open(); }), 0);
  EXPECT_FALSE(wrong->Active());
  EXPECT_FALSE(wrong->Prepared());
  // A script has no transaction of its own: the count tells what the
  // statements before the failing one changed.
  auto missing = Query(u"DELETE FROM emp WHERE id = 4; DELETE FROM notable");
  try {
    missing->ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(UnicodeToUtf8(e.Message()).rfind("SQL statement 2: ", 0), 0u) << UnicodeToUtf8(e.Message());
  }
  EXPECT_EQ(missing->RowsAffected(), 1);
  EXPECT_FALSE(missing->Prepared());
}

TEST_P(QueryComponentTest, LiveAndReadOnlyResults) {
  auto live = Query(u"SELECT * FROM emp WHERE dept = 10");
  live->SetRequestLive(true);
  live->Open();
  ASSERT_TRUE(live->CanModify());
  live->First();
  live->Edit();
  live->FieldByName(u"name")->SetAsString(u"Ann2");
  live->Post();
  live->Close();
  EXPECT_EQ(Names(u"SELECT name FROM emp WHERE id = 1"), "Ann2");

  for (const char16_t* sql :
       {u"SELECT id, name || '!' AS name FROM emp", u"SELECT dept, COUNT(*) FROM emp GROUP BY dept",
        u"SELECT a.name FROM emp a JOIN emp b ON a.id = b.id"}) {
    auto q = Query(sql);
    q->SetRequestLive(true);
    q->Open();
    EXPECT_FALSE(q->CanModify()) << UnicodeToUtf8(sql);
  }

  // A read-only result's Refresh runs the query again.
  auto ro = Query(u"SELECT name FROM emp ORDER BY id");
  ro->Open();
  Exec(u"INSERT INTO emp VALUES (9, 'Zed', 40)");
  EXPECT_EQ(ro->RecordCount(), 4);
  ro->Refresh();
  EXPECT_EQ(ro->RecordCount(), 5);
  EXPECT_EQ(Column(*ro, u"name"), "Ann2|Bob|Cid|Dan|Zed");
}

TEST_P(QueryComponentTest, MasterMovesTheDetail) {
  Exec(
      u"CREATE TABLE dept (dept INTEGER, title VARCHAR(20));"
      u"INSERT INTO dept VALUES (10, 'Sales'), (20, 'IT'), (30, 'HR')");
  TABSTable master;
  master.SetDatabaseName(Fx.Name());
  master.SetTableName(u"dept");
  TDataSource src;
  src.SetDataSet(&master);
  auto detail = Query(u"SELECT name, dept FROM emp WHERE dept = :dept ORDER BY id");
  detail->SetDataSource(&src);
  master.Open();
  detail->Open();
  EXPECT_EQ(Column(*detail, u"name"), "Ann|Bob");
  master.Next();
  EXPECT_EQ(Column(*detail, u"name"), "Cid");
  master.Next();
  EXPECT_TRUE(detail->IsEmpty());
  // The unbound parameter took the master's value but stays unbound.
  EXPECT_FALSE(detail->ParamByName(u"dept")->Bound());
  std::vector<TField*> mf, df;
  detail->GetDetailLinkFields(mf, df);
  ASSERT_EQ(mf.size(), 1u);
  ASSERT_EQ(df.size(), 1u);
  EXPECT_EQ(mf[0], master.FieldByName(u"dept"));
  EXPECT_EQ(df[0], detail->FieldByName(u"dept"));
  // A bound parameter keeps its own value.
  detail->ParamByName(u"dept")->SetAsInteger(20);
  detail->ParamByName(u"dept")->SetBound(true);
  master.First();
  EXPECT_EQ(Column(*detail, u"name"), "Cid");

  // A source over a dataset that follows the query is refused.
  TDataSource back;
  back.SetDataSet(detail.get());
  TABSTable follower;
  follower.SetDatabaseName(Fx.Name());
  follower.SetTableName(u"dept");
  follower.SetMasterSource(&back);
  TDataSource loop;
  loop.SetDataSet(&follower);
  EXPECT_THROW(detail->SetDataSource(&loop), EDatabaseError);
  detail->Close();
}

TEST_P(QueryComponentTest, ProviderAnswers) {
  auto q = Query(u"SELECT id, name FROM emp e ORDER BY name DESC");
  EXPECT_EQ(UnicodeToUtf8(q->PSGetTableName()), "emp");
  q->Open();
  std::unique_ptr<TIndexDef> order = q->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(UnicodeToUtf8(order->Fields()), "name");
  EXPECT_EQ(UnicodeToUtf8(order->DescFields()), "name");
  q->PSSetCommandText(u"");
  EXPECT_TRUE(q->Active());
  q->PSSetCommandText(u"DELETE FROM emp WHERE id = :id");
  EXPECT_FALSE(q->Active());
  TParams p;
  p.CreateParam(ftInteger, u"id", ptInput)->SetAsInteger(2);
  q->PSSetParams(&p);
  EXPECT_EQ(q->PSGetParams()->ParamByName(u"id")->AsInteger(), 2);
  q->PSExecute();
  EXPECT_EQ(q->RowsAffected(), 1);
}

TEST_P(QueryComponentTest, ClosingTheDatabaseClosesTheQuery) {
  auto q = Query(u"SELECT * FROM emp");
  q->Prepare();
  q->Open();
  Fx.Db->Close();
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(q->Prepared());
  Fx.Db->Open();
  q->Open();
  EXPECT_EQ(q->RecordCount(), 4);
  // A query freed while open releases its processor and result.
  q.reset();
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, QueryComponentTest, ::testing::Bool());

}  // namespace
}  // namespace qd4
