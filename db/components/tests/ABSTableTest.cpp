// The table component over memory and file tables: creating, opening,
// navigation, record numbers, bookmarks, editing.
#include <gtest/gtest.h>

#include "db/components/ABSEngineError.h"
#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/tests/ABSNativeCode.h"

namespace qd4 {
namespace {

using namespace comptest;

// Each test gets its own database and an open people table. Fx is declared before T, so T is
// destroyed first, while the database fixture still exists.
struct TableTest : ::testing::TestWithParam<bool> {
  TDatabaseFixture Fx{GetParam()};
  TABSTable T;
  void SetUp() override {
    CreatePeople(Fx.Name());
    T.SetDatabaseName(Fx.Name());
    T.SetTableName(u"people");
    T.Open();
  }
};

TEST_P(TableTest, AppendAndWalk) {
  // The ids go in as 3, 1, 2 so that append order and pk order differ. Under pk, Prior from carl
  // reaches bob (3.5), where append order would give other rows.
  AddPeople(T, {{3, u"carl", 1.5}, {1, u"ann", 2.5}, {2, u"bob", 3.5}});
  EXPECT_EQ(T.RecordCount(), 3);
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{3, 1, 2}));
  T.SetIndexName(u"pk");
  EXPECT_EQ(AllIds(T), (std::vector<int32_t>{1, 2, 3}));
  T.Last();
  EXPECT_EQ(T.FieldByName(u"name")->AsString(), u"carl");
  T.Prior();
  EXPECT_EQ(T.FieldByName(u"score")->AsFloat(), 3.5);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, TableTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "File" : "Memory"; });

}  // namespace
}  // namespace qd4
