#include "scriptlib/packs/StoreZEV_RTTI.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "host/CDataSQL.h"
#include "platform/ui/StdCtrls.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxMisc.h"
#include "platform/uipack/cxPivotGrid.h"
#include "script/fs_imembers.h"

namespace qd4::test {
namespace {

// A client database "CData" in a temporary file, with the host's table xecblob.
class LayoutStore : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLocalEngine();
    Db.SetDatabaseName(u"CData");
    Db.SetDatabaseFileName(Utf8ToUnicode(Dir.File("cdata.dat")));
    Db.CreateDatabase();
    Db.Open();
    CreateTable();
  }
  static void CreateTable() {
    ExecSQL(u"CData",
            u"CREATE TABLE xecblob (id AUTOINC, owner INTEGER, concept INTEGER, node INTEGER, parent INTEGER, "
            u"val BLOB, PRIMARY KEY (id))",
            {});
  }
  void TearDown() override { Db.Close(); }
  // owner/concept/node/parent of every row, in id order.
  std::string Rows() {
    std::string r;
    for (const auto& row :
         ExecSQL(u"CData", u"SELECT owner, concept, node, parent FROM xecblob ORDER BY id", {}).Rows) {
      for (const Variant& v : row) r += Str(v) + "/";
      r += " ";
    }
    return r;
  }
  void Run(const std::string& body) {
    RunScript("begin " + body + " end.", u"PascalScript", [&](TfsScript& s) {
      s.AddObject(u"v", View);
      s.AddObject(u"ps", &Props);
      s.AddObject(u"b", &Button);
      // Scripts see no pivot grid class; stored forms hand it over as a component.
      s.AddVariable(u"pg", u"TComponent", fsObjectToValue(&Pivot));
    });
  }
  TempFolder Dir;
  TABSDatabase Db;
  TcxGrid Grid;
  TcxGridTableView* View = [this] {
    auto* v = new TcxGridTableView(&Grid);
    TcxGridColumn* c = v->CreateColumn();
    c->SetName(u"colName");
    c->SetWidth(120);
    return v;
  }();
  TcxPropertiesStore Props;
  TButton Button;
  TcxPivotGrid Pivot;
};

TEST_F(LayoutStore, StoresUpdatesRestoresAndClears) {
  Run("Store_Properties(v, 7);");
  Run("Store_Properties(v, 7);");
  EXPECT_EQ(Rows(), "7/60/62/0/ ") << "the same keys update one row";
  Run("Store_Properties(v, 7, 3);");
  Run("Store_Properties(v, 7, 0, 5, 61);");
  EXPECT_EQ(Rows(), "7/60/62/0/ 7/60/62/3/ 7/61/5/0/ ");

  View->Items(0)->SetWidth(50);
  Run("Restore_Properties(v, 8);");
  EXPECT_EQ(View->Items(0)->Width(), 50) << "never stored: nothing changes";
  Run("Restore_Properties(v, 7);");
  EXPECT_EQ(View->Items(0)->Width(), 120);

  Run("Clear_Properties(7);");
  EXPECT_EQ(Rows(), "7/61/5/0/ ") << "only concept 60 of that owner";

  // A pivot grid is node 65 unless told otherwise.
  TcxPivotGridField* f = Pivot.CreateField();
  f->SetName(u"pgfSum");
  f->Area = faData;
  f->Width = 90;
  Run("Store_Properties(pg, 7);");
  EXPECT_EQ(Rows(), "7/61/5/0/ 7/60/65/0/ ");
  f->Width = 10;
  f->Area = faRow;
  Run("Restore_Properties(pg, 7);");
  EXPECT_EQ(f->Width, 90);
  EXPECT_EQ(f->Area, faData);
}

TEST_F(LayoutStore, OtherKindsAndDamagedLayouts) {
  // A button is no layout kind: no statement runs (the table could be gone).
  ExecSQL(u"CData", u"DROP TABLE xecblob", {});
  Run("Store_Properties(b, 1); Restore_Properties(b, 1);");
  EXPECT_THROW(Run("Store_Properties(v, 1);"), Exception) << "database errors reach the script";
  CreateTable();

  // The properties store keeps its own storage settings across the call.
  Props.StorageType = 0;
  Props.StorageName = u"keep.ini";
  Run("Store_Properties(ps, 2); Restore_Properties(ps, 2);");
  EXPECT_EQ(Props.StorageType, 0);
  EXPECT_EQ(Props.StorageName, u"keep.ini");
  EXPECT_EQ(Props.StorageStream, nullptr);
  EXPECT_EQ(Rows(), "2/60/61/0/ ");

  // A stored layout the pack cannot read leaves the view as it was.
  ExecSQL(u"CData", u"INSERT INTO xecblob (owner, concept, node, parent, val) VALUES (9, 60, 62, 0, :v)",
          {AnsiString("\x01\x02[View/colName]\r\nWidth=oops\xff")});
  View->Items(0)->SetWidth(77);
  Run("Restore_Properties(v, 9);");
  EXPECT_EQ(View->Items(0)->Width(), 77);
}

}  // namespace
}  // namespace qd4::test
