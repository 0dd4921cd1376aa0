// MakeExecutableDatabase: the stub and the database joined into one file,
// from which the database opens with its rows; a result that would
// overwrite one of its own sources is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "db/components/tests/ABSComponentFixture.h"
#include "db/core/ABSException.h"
#include "platform/rtl/Files.h"

namespace qd4::comptest {
namespace {

TEST(TExecutableDatabase, JoinsTheStubAndTheDatabaseWhichStillOpens) {
  TDatabaseFixture F{true};
  CreatePeople(F.Name());
  {
    TABSTable t;
    t.SetDatabaseName(F.Name());
    t.SetTableName(u"people");
    t.Open();
    for (int i = 1; i <= 50; ++i) AddPeople(t, {{i, u"p", double(i)}});
  }
  F.Db->Close();
  const std::string stub = F.Dir.Path("stub");
  {
    std::ofstream s(stub, std::ios::binary);
    for (int i = 0; i < 5000; ++i) s.put(char(i * 7));  // not a multiple of any page size
  }
  F.Db->MakeExecutableDatabase(Utf8ToUnicode(stub), F.Dir.UPath("app"));
  EXPECT_EQ(FileSize(F.Dir.UPath("app")), 5000 + FileSize(F.Dir.UPath("t.zdb")));
  struct stat st {};
  ASSERT_EQ(::stat(F.Dir.Path("app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  TABSDatabase joined;
  joined.SetDatabaseName(u"Joined");
  joined.SetDatabaseFileName(F.Dir.UPath("app"));
  joined.Open();
  TABSTable t;
  t.SetDatabaseName(u"Joined");
  t.SetTableName(u"people");
  t.SetIndexName(u"pk");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 50);
  t.Last();
  EXPECT_EQ(t.FieldByName(u"id")->AsInteger(), 50);
  t.Close();
  joined.Close();

  for (const UnicodeString& target : {Utf8ToUnicode(stub), F.Dir.UPath("t.zdb")}) {
    try {
      F.Db->MakeExecutableDatabase(Utf8ToUnicode(stub), target);
      FAIL();
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 20311);
    }
  }
  EXPECT_EQ(FileSize(Utf8ToUnicode(stub)), 5000);
  try {
    F.Db->MakeExecutableDatabase(F.Dir.UPath("missing"), F.Dir.UPath("app2"));
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20312);
  }
  EXPECT_FALSE(FileExists(F.Dir.UPath("app2")));
}

}  // namespace
}  // namespace qd4::comptest
