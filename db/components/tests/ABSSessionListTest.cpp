// Sessions, the session list, automatic session names, and databases
// opened by name through a session.
#include <gtest/gtest.h>

#include <memory>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSSessionList.h"
#include "db/components/ABSTable.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/sql/ABSSQLComponentsIntf.h"
#include "platform/classes/Strings.h"
#include "platform/data/DatabaseError.h"

namespace qd4 {
namespace {

// The message of the database error F raises, "" when it raises none.
template <class F>
UnicodeString DatabaseErrorOf(F f) {
  // Only EDatabaseError is turned into text; an exception of another class passes through to the
  // test. An empty result means nothing was raised, so comparing with a non-empty text also proves
  // that f failed.
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return {};
}

// The fixture holds no session. Tests reach the list and the default session through SessionList()
// and DefaultSession(), so each test uses its own names and lets its sessions go at its end.
struct SessionTest : ::testing::Test {
  void SetUp() override { InitLocalEngine(); }
};

TEST_F(SessionTest, FindByNameIgnoringCase) {
  TABSSessionList& list = SessionList();
  // An empty name means the default session in both lookups.
  EXPECT_EQ(list.FindSession(u""), &DefaultSession());
  EXPECT_EQ(list.GetSessionByName(u""), &DefaultSession());
  EXPECT_EQ(list.FindSession(u"default"), &DefaultSession());
  EXPECT_EQ(DefaultSession().SessionName(), u"Default");
  EXPECT_TRUE(DefaultSession().IsDefault());
  // The lookups differ on an unknown name: FindSession answers nullptr, GetSessionByName raises
  // native error 20002.
  EXPECT_EQ(list.FindSession(u"nosuch"), nullptr);
  EXPECT_EQ(NativeCode([&] { list.GetSessionByName(u"nosuch"); }), 20002);
  try {
    list.GetSessionByName(u"nosuch");
  } catch (const Exception& e) {
    // The search accepts other text around the phrase. That the call raises at all is established
    // by the 20002 check above.
    EXPECT_NE(e.Message().find(u"Invalid session name 'nosuch'"), UnicodeString::npos) << UnicodeToUtf8(e.Message());
  }
  TStringList names;
  list.GetSessionNames(names);
  EXPECT_EQ(names.Strings(0), u"Default");
}

// What the statements ask after each kept run is the setting of the
// database the lookup finds now: made, renamed, freed or moved to another
// session since the last question, and the setting changed in between.
TEST_F(SessionTest, MultiUserQuestionFollowsTheDatabaseTheLookupFinds) {
  TABSSQLComponents& c = SQLComponents();
  // Each question fills a fresh query info, so nothing but what the components object keeps can
  // carry over from the previous one.
  auto multi = [&](const UnicodeString& Session, const UnicodeString& Database) {
    TABSSQLQueryInfo q;
    q.SessionName = Session;
    q.DatabaseName = Database;
    return c.QueryDatabaseMultiUser(q);
  };
  // A missing database answers false and raises nothing, unlike a missing session further down.
  EXPECT_FALSE(multi(u"", u"mu_a"));
  auto a = std::make_unique<TABSDatabase>();
  a->SetDatabaseName(u"mu_a");
  a->SetMultiUser(true);
  EXPECT_TRUE(multi(u"", u"mu_a"));
  EXPECT_TRUE(multi(u"", u"MU_A"));
  a->SetMultiUser(false);
  EXPECT_FALSE(multi(u"", u"mu_a"));
  // Switched on again before the rename, so the false for mu_a can only come from the name no
  // longer matching, and the true for mu_b shows that the setting stays with the database.
  a->SetMultiUser(true);
  a->SetDatabaseName(u"mu_b");
  EXPECT_FALSE(multi(u"", u"mu_a"));
  EXPECT_TRUE(multi(u"", u"mu_b"));
  a.reset();
  EXPECT_FALSE(multi(u"", u"mu_b"));

  TABSSession s;
  s.SetSessionName(u"MuSession");
  auto b = std::make_unique<TABSDatabase>();
  b->SetSessionName(u"MuSession");
  b->SetDatabaseName(u"mu_c");
  b->SetMultiUser(true);
  // The empty session name asks the default session, and mu_c is not there yet: names are looked
  // up per session.
  EXPECT_FALSE(multi(u"", u"mu_c"));
  EXPECT_TRUE(multi(u"MuSession", u"mu_c"));
  // Moving the database to the default session must flip both answers.
  b->SetSessionName(u"");
  EXPECT_TRUE(multi(u"", u"mu_c"));
  EXPECT_FALSE(multi(u"MuSession", u"mu_c"));
  // Asked twice on purpose: the second question must raise as well, not get an answer kept from
  // the failed first one.
  EXPECT_EQ(NativeCode([&] { multi(u"nosuch", u"mu_c"); }), 20002);
  EXPECT_EQ(NativeCode([&] { multi(u"nosuch", u"mu_c"); }), 20002);
  b.reset();
  EXPECT_FALSE(multi(u"", u"mu_c"));
}

TEST_F(SessionTest, OpenSessionMakesNamesAndActivatesOnce) {
  TABSSession* s = SessionList().OpenSession(u"Work");
  // The caller owns the session that OpenSession made. The call with WORK below returns the same
  // object, so one owner is enough.
  std::unique_ptr<TABSSession> owned(s);
  EXPECT_EQ(s->SessionName(), u"Work");
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(SessionList().OpenSession(u"WORK"), s);
  EXPECT_EQ(SessionList().FindSession(u"work"), s);
}

TEST_F(SessionTest, SecondSessionActivatesDefaultAndLeavesItCurrent) {
  // Switched off first, so that finding it active below can only be the effect of activating s.
  DefaultSession().SetActive(false);
  TABSSession s;
  s.SetSessionName(u"Second");
  s.SetActive(true);
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_EQ(SessionList().CurrentSession(), &s);
  // Closing the second session makes the default one current again and leaves it active.
  s.SetActive(false);
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_EQ(SessionList().CurrentSession(), &DefaultSession());
}

TEST_F(SessionTest, MisuseIsRefusedWithTheSessionNamed) {
  TABSSession s;
  // Messages are prefixed with the component's Name, here Session9. SessionName is a separate
  // property and still empty, which is why activation is refused.
  s.SetName(u"Session9");
  EXPECT_EQ(DatabaseErrorOf([&] { s.SetActive(true); }), u"Session9: Session name missing");
  s.SetSessionName(u"Nine");
  s.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { s.SetSessionName(u"Other"); }),
            u"Session9: Cannot perform this operation on an active session");
  EXPECT_EQ(DatabaseErrorOf([&] { s.SetAutoSessionName(true); }),
            u"Session9: Cannot perform this operation on an active session");
  s.Close();
  // The clash is with Default, ignoring case; the message quotes the name as it was given.
  EXPECT_EQ(DatabaseErrorOf([&] { s.SetSessionName(u"default"); }), u"Session9: Duplicate session name 'default'");
  s.SetAutoSessionName(true);
  EXPECT_EQ(DatabaseErrorOf([&] { s.SetSessionName(u"Mine"); }),
            u"Session9: Cannot modify SessionName while AutoSessionName is enabled");
}

TEST_F(SessionTest, AutomaticNamesTakeTheLowestFreeNumber) {
  TComponent form1, form2, form3;
  form1.SetName(u"Form1");
  // The sessions belong to the forms passed as owners, so the test does not delete them.
  auto* s1 = new TABSSession(&form1);
  s1->SetName(u"Session1");
  auto* s2 = new TABSSession(&form2);
  s2->SetName(u"Session2");
  s1->SetAutoSessionName(true);
  s2->SetAutoSessionName(true);
  // The name is the component's Name, an underscore and a number. The numbers are shared by all
  // stems: s1 holds 1, so s2 gets 2 although Session2_1 would be unique.
  EXPECT_EQ(s1->SessionName(), u"Session1_1");
  EXPECT_EQ(s2->SessionName(), u"Session2_2");
  // Renaming the component renews the name.
  s1->SetName(u"Main");
  EXPECT_EQ(s1->SessionName(), u"Main_1");
  // Switching the automatism off keeps the last name made.
  s1->SetAutoSessionName(false);
  EXPECT_EQ(s1->SessionName(), u"Main_1");
  auto* s3 = new TABSSession(&form3);
  s3->SetName(u"Session3");
  s3->SetAutoSessionName(true);
  // The number 1 is free again although the name Main_1 remains, because s1 no longer names
  // itself; 2 is still held by s2.
  EXPECT_EQ(s3->SessionName(), u"Session3_1");
  // Another session on an owner with an auto-named one is refused, and a
  // second session blocks enabling.
  EXPECT_EQ(DatabaseErrorOf([&] { new TABSSession(&form3); }),
            u"Cannot add a session to the form or data-module while session 'Session3' has AutoSessionName enabled");
  // Accepted, since s1 on form1 has its automatic name switched off by now. With two sessions on
  // the form, enabling it is refused.
  auto* s4 = new TABSSession(&form1);
  s4->SetName(u"Session4");
  EXPECT_EQ(DatabaseErrorOf([&] { s4->SetAutoSessionName(true); }),
            u"Session4: Cannot enable AutoSessionName property with more than one session on a form or data-module");
}

TEST_F(SessionTest, AutoNamedSessionClaimsTheComponentsOfItsOwner) {
  TComponent form;
  auto* db = new TABSDatabase(&form);
  auto* s = new TABSSession(&form);
  s->SetName(u"Sess");
  // The database already on the form is claimed by this call, without any SetSessionName on it.
  s->SetAutoSessionName(true);
  EXPECT_EQ(db->SessionName(), s->SessionName());
  EXPECT_EQ(db->Session(), s);
  // Made after the session enabled its name: claimed at construction.
  auto* later = new TABSDatabase(&form);
  auto* table = new TABSTable(&form);
  EXPECT_EQ(later->Session(), s);
  EXPECT_EQ(table->SessionName(), s->SessionName());
}

TEST_F(SessionTest, OpenDatabaseByNameMakesATemporaryDatabase) {
  TABSSession s;
  s.SetSessionName(u"Temps");
  s.SetKeepConnections(false);
  TABSDatabase* d = s.OpenDatabase(u"memory");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Temporary());
  EXPECT_TRUE(d->Connected());
  // Each OpenDatabase counts one user. The second open, in other case, returns the same object and
  // raises the count to 2, so it takes two CloseDatabase calls to free it; d is dangling after the
  // second.
  EXPECT_EQ(d->RefCount(), 1);
  EXPECT_EQ(s.FindDatabase(u"MEMORY"), d);
  EXPECT_EQ(s.OpenDatabase(u"MEMORY"), d);
  s.CloseDatabase(d);
  EXPECT_EQ(s.DatabaseCount(), 1);
  s.CloseDatabase(d);  // the last user frees a temporary database without KeepConnection
  EXPECT_EQ(s.DatabaseCount(), 0);
  // A database that cannot open is not left behind.
  EXPECT_THROW(s.OpenDatabase(u"no-such-database"), Exception);
  EXPECT_EQ(s.DatabaseCount(), 0);
}

TEST_F(SessionTest, DeactivationFreesTemporaryDatabasesAndClosesOthers) {
  TABSSession s;
  s.SetSessionName(u"Closing");
  // Being owned by s is enough to enter its list: no session name is set on the database, yet it
  // counts among the three below.
  auto* own = new TABSDatabase(&s);
  own->SetDatabaseName(u"Mem");
  // Marked temporary by hand and never opened, to show that the flag decides what is freed, not
  // the way the database was made.
  own->SetTemporary(true);
  TABSDatabase* kept = new TABSDatabase(&s);
  kept->SetDatabaseName(u"MEMORY");
  kept->Open();
  TABSDatabase* temp = s.OpenDatabase(u"TEMP");
  EXPECT_TRUE(temp->Temporary());
  EXPECT_EQ(s.DatabaseCount(), 3);
  TStringList names;
  s.GetDatabaseNames(names);
  EXPECT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Strings(0), u"Mem");
  // After this own and temp are dangling; only kept may still be used, closed but still listed.
  s.Close();
  EXPECT_FALSE(kept->Connected());
  EXPECT_EQ(s.DatabaseCount(), 1);  // the two temporary ones are gone
  EXPECT_EQ(s.Databases(0), kept);
}

}  // namespace
}  // namespace qd4
