// Stored forms with the engine's query: persistent fields read inside their
// dataset, parameters kept as "ParamData" with their field-type names, the
// "Data" bytes kept, and all of it written back the way it was read.
#include <gtest/gtest.h>

#include "LibScript.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSQuery.h"
#include "platform/classes/Streams.h"
#include "platform/data/BlobFields.h"
#include "platform/data/NumericFields.h"
#include "platform/data/Params.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"

namespace qd4::test {
namespace {

// The parameter value 2 picks the second row that SetUp inserts, so a loaded query shows 20 and
// 'two'. Active stands before the two field objects, yet the query must end up open on those
// fields and not on ones of its own. Data is hexadecimal: 0102FF is the bytes 1, 2 and 255.
const char* kForm = R"(object DM: TDataModule
  object qCFG: TABSQuery
    DatabaseName = 'fdb'
    SQL.Strings = (
      'SELECT kconcept, kinfo FROM cfg WHERE kid = :kid')
    Data = {
      0102FF}
    ParamData = <
      item
        Name = 'kid'
        DataType = ftInteger
        ParamType = ptInput
        Value = 2
      end>
    Active = True
    object qCFGkconcept: TIntegerField
      FieldName = 'kconcept'
    end
    object qCFGkinfo: TMemoField
      FieldName = 'kinfo'
      BlobType = ftMemo
    end
  end
end
)";

// The caller owns the component returned.
TComponent* ReadText(const std::string& text) {
  TMemoryStream m;
  m.WriteBuffer(text.data(), int64_t(text.size()));
  // Writing left the position at the end; reading has to start at the first byte.
  m.SetPosition(0);
  return ReadComponentFromStream(m, nullptr);
}

std::string WriteText(TComponent* root) {
  TMemoryStream m;
  WriteComponentToStream(m, root);
  std::string text(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size()));
  // The fragments searched for below hold bare line feeds, so carriage returns are dropped first.
  std::erase(text, '\r');
  return text;
}

struct DataFormStreams : ::testing::Test {
  // Declared before Db, so it is destroyed after the database whose file lies in it.
  TempFolder Dir;
  TABSDatabase Db;

  void SetUp() override {
    InitLibraries();
    InitLocalEngine();
    Db.SetDatabaseName(u"fdb");
    Db.SetDatabaseFileName(U8(Dir.File("f.abs")));
    Db.CreateDatabase();
    // Creates and fills the table that the form's query selects from, since a form read later
    // opens that query.
    TABSQuery q;
    q.SetDatabaseName(u"fdb");
    q.SetSQLText(
        u"CREATE TABLE cfg (kid INTEGER, kconcept INTEGER, kinfo MEMO);"
        u"INSERT INTO cfg VALUES (1, 10, 'one'), (2, 20, 'two')");
    q.ExecSQL();
  }
  void TearDown() override { Db.Close(); }

  // The query of a module read from text, open on its persistent fields.
  static void ExpectLoaded(TComponent* dm) {
    auto* q = dynamic_cast<TABSQuery*>(dm->FindComponent(u"qCFG"));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->Active());
    ASSERT_EQ(q->FieldCount(), 2);
    // The same object is found by name in the module and as the dataset's first field, and the
    // module, not the query, owns it.
    EXPECT_EQ(q->Fields()->Fields(0), dm->FindComponent(u"qCFGkconcept"));
    EXPECT_EQ(q->Fields()->Fields(0)->Owner(), dm);
    EXPECT_TRUE(dynamic_cast<TIntegerField*>(q->Fields()->Fields(0)));
    EXPECT_EQ(q->FieldByName(u"kconcept")->AsInteger(), 20);
    EXPECT_EQ(q->FieldByName(u"kinfo")->AsString(), u"two");
    ASSERT_EQ(q->Params()->Count(), 1);
    const TParam& p = *q->Params()->Items(0);
    EXPECT_EQ(p.Name(), u"kid");
    EXPECT_EQ(p.DataType(), ftInteger);
    EXPECT_EQ(p.ParamType(), ptInput);
    EXPECT_EQ(q->SQLBinary(), (TBytes{1, 2, 255}));
  }
};

TEST_F(DataFormStreams, PersistentFieldsParametersAndDataRoundTrip) {
  std::unique_ptr<TComponent> dm(ReadText(kForm));
  ExpectLoaded(dm.get());

  const std::string written = WriteText(dm.get());
  for (const char* part :
       {"object qCFGkconcept: TIntegerField\n      FieldName = 'kconcept'\n    end", "object qCFGkinfo: TMemoField",
        "DataType = ftInteger", "ParamType = ptInput", "ParamData = <", "0102FF", "Active = True",
        "'SELECT kconcept, kinfo FROM cfg WHERE kid = :kid'"})
    EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
  // What scripts reach but a form does not hold stays out.
  for (const char* part : {"Params =", "Prepared", "RecNo", "AsInteger", "Text =", "DataSet ="})
    EXPECT_EQ(written.find(part), std::string::npos) << part << "\n" << written;
  // The fields are written inside their query only, not again at the module's level.
  EXPECT_EQ(written.find("qCFGkconcept"), written.rfind("qCFGkconcept"));

  // The first module is gone before its text is read, so the second cannot lean on it.
  dm.reset();
  std::unique_ptr<TComponent> again(ReadText(written));
  ExpectLoaded(again.get());
  // The comparison is with the first output, not with kForm, whose layout need not match; a second
  // pass must change nothing.
  EXPECT_EQ(WriteText(again.get()), written);
}

TEST_F(DataFormStreams, AFieldTypeNameThatIsNoMemberIsAReadError) {
  std::string text = kForm;
  // The one ftInteger in the form is the parameter's DataType; 9 is its length.
  text.replace(text.find("ftInteger"), 9, "ftNoSuch");
  try {
    std::unique_ptr<TComponent> dm(ReadText(text));
    ADD_FAILURE() << "read";
  } catch (const Exception& e) {
    // The message has to name the property at which reading failed.
    EXPECT_NE(e.Message().find(u"ParamData"), UnicodeString::npos) << UnicodeToUtf8(e.Message());
  }
}

}  // namespace
}  // namespace qd4::test
