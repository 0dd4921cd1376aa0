// The engine's edit protocol between two sessions of one process on one
// multi-user file, as the datasets report it: a record changed or deleted
// by the other session.
#include <gtest/gtest.h>

#include <memory>

#include "db/components/ABSEngineError.h"
#include "db/components/ABSSessionList.h"
#include "db/components/tests/ABSComponentFixture.h"

namespace qd4 {
namespace {

using namespace comptest;

// One session of the test: its session component, database and table.
struct TUser {
  std::unique_ptr<TABSSession> Session;
  std::unique_ptr<TABSDatabase> Db;
  std::unique_ptr<TABSTable> T;

  TUser(const UnicodeString& Name, const UnicodeString& File) {
    Session = std::make_unique<TABSSession>();
    Session->SetSessionName(Name);
    Db = std::make_unique<TABSDatabase>(Session.get());
    Db->SetDatabaseName(u"shared");
    Db->SetDatabaseFileName(File);
    Db->SetMultiUser(true);
    Db->Open();
    T = std::make_unique<TABSTable>();
    T->SetSessionName(Name);
    T->SetDatabaseName(u"shared");
    T->SetTableName(u"people");
    T->SetIndexName(u"pk");
    T->Open();
  }
  ~TUser() {
    T.reset();
    Db.reset();
  }
  void Go(int32_t Id) { ASSERT_TRUE(T->FindKey(std::vector<Variant>{Variant(Id)})); }
};

// The engine code an action fails with, 0 when it succeeds.
template <class F>
int32_t EngineCodeOf(F f) {
  try {
    f();
  } catch (const EABSEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

struct EditProtocolTest : ::testing::Test {
  disktest::TTempDir Dir;
  UnicodeString File;
  std::unique_ptr<TUser> A, B;

  void SetUp() override {
    InitLocalEngine();
    File = Dir.UPath("shared.zdb");
    MakeSharedPeopleFile(File, {{1, u"ann", 1}, {2, u"bob", 2}, {3, u"carl", 3}, {4, u"dora", 4}});
    A = std::make_unique<TUser>(u"UserA", File);
    B = std::make_unique<TUser>(u"UserB", File);
  }
  void TearDown() override {
    A.reset();
    B.reset();
  }
};

TEST_F(EditProtocolTest, SessionsSeeEachOthersCommittedChanges) {
  A->Go(1);
  A->T->Edit();
  A->T->FieldByName(u"name")->SetAsString(u"Ann A");
  A->T->Post();
  B->T->Refresh();
  B->Go(1);
  EXPECT_EQ(B->T->FieldByName(u"name")->AsString(), u"Ann A");
}

TEST_F(EditProtocolTest, RecordModifiedByTheOtherSession) {
  A->Go(1);
  B->Go(1);
  B->T->Edit();
  B->T->FieldByName(u"score")->SetAsFloat(10);
  B->T->Post();
  const int32_t code = EngineCodeOf([&] {
    A->T->Edit();
    A->T->FieldByName(u"score")->SetAsFloat(20);
    A->T->Post();
  });
  EXPECT_EQ(code, -4);
  A->T->Cancel();
  // Deleting what the other changed since it was read.
  A->Go(2);
  B->Go(2);
  B->T->Edit();
  B->T->FieldByName(u"name")->SetAsString(u"bobby");
  B->T->Post();
  EXPECT_EQ(EngineCodeOf([&] { A->T->Delete(); }), -5);
}

TEST_F(EditProtocolTest, RecordDeletedByTheOtherSession) {
  A->Go(3);
  B->Go(3);
  B->T->Delete();
  const int32_t code = EngineCodeOf([&] {
    A->T->Edit();
    A->T->FieldByName(u"score")->SetAsFloat(30);
    A->T->Post();
  });
  EXPECT_EQ(code, -6);
  A->T->Cancel();
  // The cancel's resync left the deleted record: deleting another one.
  A->Go(4);
  B->Go(4);
  B->T->Delete();
  EXPECT_EQ(EngineCodeOf([&] { A->T->Delete(); }), -7);
}

}  // namespace
}  // namespace qd4
