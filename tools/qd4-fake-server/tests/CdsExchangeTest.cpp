// Client datasets sent to an algorithm on the test server and back: every
// field type of a definition string, BLOBs as text and as objects, the
// refused definition string, a refused call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "host/CData.h"
#include "host/CDataSQL.h"
#include "host/HostMessageBox.h"
#include "host/HostSettings.h"
#include "host/MainData.h"
#include "host/unClient.h"
#include "host/unServer.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/data/BlobFields.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/FieldDefs.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/VarArray.h"
#include "tools/qd4-fake-server/FakeServer.h"

using namespace qd4;
using namespace qd4::fakeserver;
namespace fs = std::filesystem;

namespace {

struct TBoxRecorder : THostBoxHandler {
  std::vector<std::pair<UnicodeString, UnicodeString>> Boxes;  // caption, text
  void ShowBox(const UnicodeString& Text, const UnicodeString& Caption, THostBoxIcon) override {
    Boxes.push_back({Caption, Text});
  }
};

class CdsExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLocalEngine();
    OldBoxes = SetHostBoxHandler(&Boxes);
    File = fs::temp_directory_path() / ("qd4-cds-" + std::to_string(::getpid()) + ".dat");
    fs::remove(File);
    CDataDM = new TCDataDM(nullptr);
    CDataDM->dbCData->SetDatabaseFileName(Utf8ToUnicode(File.string()));
    CDataDM->dbCData->SetPassword(CDataPassword());
    CDataDM->dbCData->CreateDatabase();
    CDataDM->dbCData->Open();
    ExecSQL(u"CData", u"CREATE TABLE lib (lid INTEGER, lname VARCHAR(250), lid1 INTEGER, PRIMARY KEY (lid))", {});
    ExecSQL(u"CData", u"INSERT INTO lib (lid, lid1) VALUES (1, 7)", {});
    ExecSQL(u"CData", u"INSERT INTO lib (lid, lname) VALUES (50, 'cds pass phrase')", {});
    MainDM = new TMainDM(nullptr);
    TOptions o;
    o.Key = StreamKey;
    o.Table["900"] = TAnswer{};  // an empty answer
    Server = std::make_unique<TFakeServer>(std::move(o));
    Server->Start();
    MainDM->dmQD4Client()->ServerHost = u"127.0.0.1:" + AsciiToUnicode(std::to_string(Server->Port()));
  }
  void TearDown() override {
    Server.reset();
    delete MainDM;
    MainDM = nullptr;
    CDataDM->CloseData();
    delete CDataDM;
    CDataDM = nullptr;
    fs::remove(File);
    SetHostBoxHandler(OldBoxes);
  }
  fs::path File;
  TBoxRecorder Boxes;
  THostBoxHandler* OldBoxes = nullptr;
  std::unique_ptr<TFakeServer> Server;
};

const char16_t kAllTypes[] = u" id , i ; name,C, 50;doc,B;flag,L;day,D;sum,F";

TEST_F(CdsExchange, EveryFieldTypeGoesAndComesBack) {
  TClientDataSet cds, inner;
  ASSERT_TRUE(Init_Data_CDS(&inner, u"x,I"));
  Add_Data_CDS(&inner, VarArrayOf({Variant(42)}));
  const TDateTime day = EncodeDate(2024, 2, 29) + 0.5;
  const Variant values =
      VarArrayOf({Variant(17), Variant(U8("Иванов")), VarAsType(Variant(U8("текст BLOB")), varOleStr), Variant(true),
                  Variant::FromDate(day), Variant(2.5)});
  ASSERT_TRUE(Get_Data_WP(1002, u"ECHO", &cds, nullptr, false, values, kAllTypes));
  ASSERT_TRUE(cds.Active());
  ASSERT_EQ(cds.FieldCount(), 6);
  EXPECT_EQ(cds.FieldDefs()->Items(1)->Size(), 50);
  EXPECT_EQ(cds.FieldByName(u"id")->AsInteger(), 17);
  EXPECT_EQ(cds.FieldByName(u"name")->AsString(), U8("Иванов"));
  EXPECT_EQ(cds.FieldByName(u"doc")->DataType(), ftBlob);
  EXPECT_EQ(cds.FieldByName(u"doc")->AsString(), U8("текст BLOB"));
  EXPECT_TRUE(cds.FieldByName(u"flag")->AsBoolean());
  EXPECT_DOUBLE_EQ(cds.FieldByName(u"day")->AsDateTime(), day);
  EXPECT_DOUBLE_EQ(cds.FieldByName(u"sum")->AsFloat(), 2.5);
  auto r = Server->Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Request.Aid, 1002);
  EXPECT_EQ(r[0].Request.Command, AnsiString("ECHO"));
  EXPECT_FALSE(r[0].Request.Stream.empty());  // the dataset's packet

  // A BLOB value that is an object: the dataset's packet, a string list.
  TStringList lines;
  lines.SetText(u"a\r\nb");
  const Variant objects =
      VarArrayOf({Variant(1), Variant(u"n"), Variant(static_cast<TObject*>(&inner)), Null(), Null(), Null()});
  ASSERT_TRUE(Get_Data_WP(1002, u"ECHO", &cds, nullptr, false, objects, kAllTypes));
  TClientDataSet back;
  Read_Blob_CDS(u"doc", &cds, &back);
  EXPECT_EQ(back.FieldByName(u"x")->AsInteger(), 42);
  EXPECT_TRUE(cds.FieldByName(u"flag")->IsNull());
  ASSERT_TRUE(Get_Data_WP(1002, u"ECHO", &cds, nullptr, false,
                          VarArrayOf({Variant(2), Variant(u"m"), Variant(ObjectToHandle(&lines))}), kAllTypes));
  EXPECT_EQ(cds.FieldByName(u"doc")->AsString(), u"a\r\nb\r\n");
  EXPECT_TRUE(cds.FieldByName(u"sum")->IsNull());  // beyond the values: unset
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(CdsExchange, BlobValuesThatAreNotObjects) {
  TClientDataSet cds;
  // A string that does not arrive as an OLE string is an object reference:
  // a number that is no live object, or text that is no number, is refused.
  for (const Variant& v : {Variant(u"hello"), Variant(u"123456789"), Variant(987654)}) {
    ASSERT_TRUE(Init_Data_CDS(&cds, u"doc,B"));
    EXPECT_THROW(Add_Data_CDS(&cds, VarArrayOf({v})), Exception) << UnicodeToUtf8(VarToStr(v));
    EXPECT_EQ(cds.State(), dsBrowse);
    EXPECT_EQ(cds.RecordCount(), 0);
  }
  ASSERT_TRUE(Init_Data_CDS(&cds, u"doc,B"));
  Add_Data_CDS(&cds, VarArrayOf({Variant(0)}));  // 0: left unset
  EXPECT_TRUE(cds.FieldByName(u"doc")->IsNull());
  Add_Data_CDS(&cds, Null());  // no values: a record of Nulls
  EXPECT_EQ(cds.RecordCount(), 2);
}

TEST_F(CdsExchange, DefinitionStrings) {
  TClientDataSet cds;
  ASSERT_TRUE(Init_Data_CDS(&cds, u"id,I;name,C,50"));
  EXPECT_EQ(cds.FieldCount(), 2);
  EXPECT_TRUE(cds.Active());
  // A trailing ";" is an empty last item: the box names an empty field.
  EXPECT_FALSE(Init_Data_CDS(&cds, u"id,I;name,C,50;"));
  EXPECT_FALSE(cds.Active());
  EXPECT_FALSE(Init_Data_CDS(&cds, u"id,I;when,X"));
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_EQ(Boxes.Boxes[0].first, u"");
  EXPECT_EQ(Boxes.Boxes[0].second, U8("Не указан тип данных "));
  EXPECT_EQ(Boxes.Boxes[1].second, U8("Не указан тип данных when"));
  EXPECT_THROW(Init_Data_CDS(&cds, u"name,C,abc"), EConvertError);
  // Empty: closed and without definitions.
  EXPECT_TRUE(Init_Data_CDS(&cds, u""));
  EXPECT_FALSE(cds.Active());
  EXPECT_EQ(cds.FieldDefs()->Count(), 0);
  // A refused list sends nothing.
  EXPECT_FALSE(Get_Data_WP(1002, u"ECHO", &cds, nullptr, false, Null(), u"a,Q"));
  EXPECT_TRUE(Server->Records().empty());
}

TEST_F(CdsExchange, SendGetAndRefresh) {
  TClientDataSet cds;
  ASSERT_TRUE(Init_Data_CDS(&cds, u"id,I;name,C,20"));
  Add_Data_CDS(&cds, VarArrayOf({Variant(5), Variant(u"five")}));
  // Get_Data_CDS sends nothing: the echo of nothing is nothing, and the
  // dataset stays closed; an empty answer also leaves it closed.
  EXPECT_TRUE(Get_Data_CDS(1002, u"ECHO", &cds, nullptr, false));
  EXPECT_FALSE(cds.Active());
  ASSERT_TRUE(Init_Data_CDS(&cds, u"id,I;name,C,20"));
  Add_Data_CDS(&cds, VarArrayOf({Variant(5), Variant(u"five")}));
  EXPECT_TRUE(Send_Data_CDS(900, u"", &cds, nullptr, false));
  EXPECT_FALSE(cds.Active());
  // Refr_Data_WP: the answer's record into another dataset, left in edit.
  TClientDataSet target;
  ASSERT_TRUE(Init_Data_CDS(&target, u"id,I;name,C,20;other,I"));
  Add_Data_CDS(&target, VarArrayOf({Variant(1), Variant(u"one"), Variant(9)}));
  ASSERT_TRUE(Refr_Data_WP(1002, u"ECHO", &cds, nullptr, false, VarArrayOf({Variant(5), Variant(u"five")}),
                           u"id,I;name,C,20", &target));
  EXPECT_EQ(target.State(), dsEdit);
  EXPECT_EQ(target.FieldByName(u"name")->AsString(), u"five");
  EXPECT_EQ(target.FieldByName(u"other")->AsInteger(), 9);
  target.Cancel();
  // Save_Blob_CDS: into a BLOB field of a record being edited.
  TClientDataSet holder;
  ASSERT_TRUE(Init_Data_CDS(&holder, u"doc,B"));
  holder.Append();
  Save_Blob_CDS(u"doc", &holder, &cds);
  EXPECT_FALSE(cds.Active());
  holder.Post();
  TClientDataSet back;
  Read_Blob_CDS(u"doc", &holder, &back);
  EXPECT_EQ(back.FieldByName(u"name")->AsString(), u"five");
  EXPECT_THROW(Read_Blob_CDS(u"nothere", &holder, &back), Exception);
}

}  // namespace
