/*
 * Checks that a client dataset can fill itself from another dataset through a provider it is given
 * by name. The fixture builds a three-record source, a provider bound to it and a target that is
 * not yet connected, all created with one owner. One test follows the records from source to
 * target and again after the source has changed; the other makes Open fail and reads the message
 * of the error.
 */
#include <gtest/gtest.h>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataLibrary.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/Provider.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {
namespace {

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDataLibrary();
    source = new TClientDataSet(&owner);
    source->SetName(u"Source");
    source->FieldDefs()->Add(u"ID", ftInteger);
    source->FieldDefs()->Add(u"NAME", ftString, 20);
    source->FieldDefs()->Add(u"NOTE", ftMemo);
    source->CreateDataSet();
    for (int i = 1; i <= 3; ++i) {
      source->Append();
      source->FieldByName(u"ID")->SetAsInteger(i);
      source->FieldByName(u"NAME")->SetAsString(u"имя " + IntToStr(i));
      // Record 2 is left without a note, so the null case travels through the provider too: after
      // Last and Prior the target stands on it.
      if (i != 2) source->FieldByName(u"NOTE")->SetAsString(u"note " + IntToStr(i));
      source->Post();
    }
    provider = new TDataSetProvider(&owner);
    provider->SetName(u"Provider1");
    provider->SetDataSet(source);
    target = new TClientDataSet(&owner);
  }
  TComponent owner;
  TClientDataSet* source = nullptr;
  TDataSetProvider* provider = nullptr;
  TClientDataSet* target = nullptr;
};

// A client dataset named to a provider opens on the provider's records; the
// source keeps its place, and a closed source is closed again after.
TEST_F(ProviderTest, AClientDataSetOpensOnItsProvidersRecords) {
  // The source stands on ID 2, at neither end, so a position lost while the provider reads would
  // show.
  source->First();
  source->Next();
  target->SetProviderName(u"Provider1");
  target->Open();
  ASSERT_EQ(target->RecordCount(), 3);
  EXPECT_EQ(source->FieldByName(u"ID")->AsInteger(), 2) << "the source keeps its record";
  target->Last();
  EXPECT_EQ(target->FieldByName(u"NAME")->AsString(), u"имя 3");
  EXPECT_EQ(target->FieldByName(u"NOTE")->AsString(), u"note 3");
  target->Prior();
  EXPECT_TRUE(target->FieldByName(u"NOTE")->IsNull());
  EXPECT_EQ(target->FieldByName(u"NAME")->Size(), 20);

  // Closing discards the data: opening again takes the provider's records anew.
  target->Close();
  // Drops ID 3 from the source; a count of 2 then proves that the records were read anew.
  source->Last();
  source->Delete();
  target->Open();
  EXPECT_EQ(target->RecordCount(), 2);
}

TEST_F(ProviderTest, AMissingProviderOrSourceIsAClearError) {
  auto opens = [&](const UnicodeString& name) {
    // Returns the error's message, or "opened" if nothing was thrown, which fails the searches for
    // SNoDataProvider below.
    target->Close();
    target->SetProviderName(name);
    try {
      target->Open();
    } catch (const EDatabaseError& e) {
      return e.Message();
    }
    return UnicodeString(u"opened");
  };
  EXPECT_NE(opens(u"NoSuch").find(dbconsts::SNoDataProvider), UnicodeString::npos);
  EXPECT_NE(opens(u"Source").find(dbconsts::SNoDataProvider), UnicodeString::npos) << "a dataset is no provider";
  source->Free();
  EXPECT_EQ(provider->DataSet(), nullptr) << "freeing the source unbinds it";
  EXPECT_NE(opens(u"Provider1").find(dbconsts::SNoDataProvider), UnicodeString::npos);
  EXPECT_FALSE(target->Active());
}

}  // namespace
}  // namespace qd4
