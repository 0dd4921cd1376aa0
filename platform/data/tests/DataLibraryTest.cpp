// The class records: scripts and stored forms find the classes by name and
// reach their published properties and events without compiled knowledge.
#include <gtest/gtest.h>

#include "platform/classes/Published.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataLibrary.h"
#include "platform/data/FieldClasses.h"

namespace qd4 {
namespace {

// The rows name direct parents only, so a longer chain is covered by rows that share a class:
// TClientDataSet leads to TCustomClientDataSet, that to TDataSet, and that to TComponent.
TEST(DataLibrary, ClassesAreFoundByNameWithTheirParents) {
  // Called twice in a row, so the lookups below also check that a repeated call does no harm.
  InitDataLibrary();
  InitDataLibrary();
  struct Case {
    const char16_t* Name;
    const char16_t* Parent;
  };
  const Case cases[] = {
      {u"TClientDataSet", u"TCustomClientDataSet"},
      {u"TCustomClientDataSet", u"TDataSet"},
      {u"TDataSet", u"TComponent"},
      {u"TField", u"TComponent"},
      {u"TSmallintField", u"TIntegerField"},
      {u"TCurrencyField", u"TFloatField"},
      {u"TMemoField", u"TBlobField"},
      {u"TDateField", u"TDateTimeField"},
      {u"TFieldDefs", u"TDefCollection"},
      {u"TDefCollection", u"TCollection"},
      {u"TParams", u"TCollection"},
      {u"TDataSource", u"TComponent"},
      {u"TMasterDataLink", u"TDetailDataLink"},
      {u"TWideMemoField", u"TBlobField"},
  };
  for (const Case& c : cases) {
    TClass k = FindClass(c.Name);
    // ASSERT, not EXPECT: the next line dereferences k.
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->ClassParent()->ClassName(), c.Parent) << UnicodeToUtf8(c.Name);
  }
  EXPECT_FALSE(FindClass(u"TDataSet")->HasFactory());  // abstract
}

TEST(DataLibrary, PublishedPropertiesDriveADatasetAsAScriptWould) {
  InitDataLibrary();
  TComponent owner;
  // The owner frees the dataset when it goes out of scope, so nothing here deletes obj.
  TObject* obj = FindClass(u"TClientDataSet")->Create(&owner);
  TClass k = obj->ClassType();
  // The property hands the collection over as a plain object pointer; static_cast does not check
  // the class, so the type named here must be the real one.
  auto* defs = static_cast<TFieldDefs*>(k->FindProperty(u"FieldDefs")->Get(obj).AsObject());
  defs->Add(u"ID", ftInteger);
  defs->Add(u"NAME", ftString, 10);
  static_cast<TClientDataSet*>(obj)->CreateDataSet();
  // No Open was called: CreateDataSet itself leaves the dataset open.
  EXPECT_TRUE(k->FindProperty(u"Active")->Get(obj).AsBoolean());
  auto* cds = static_cast<TClientDataSet*>(obj);
  // The IDs go in as 3, 2, 1, the reverse of the order that the index on ID gives.
  for (int i = 3; i >= 1; --i) cds->AppendRecord(std::vector<Variant>{Variant(i), Variant(UnicodeString(u"n"))});
  // The name is in lower case, so the lookup has to ignore case.
  k->FindProperty(u"indexfieldnames")->Set(obj, Variant(UnicodeString(u"ID")));
  k->FindProperty(u"Filter")->Set(obj, Variant(UnicodeString(u"ID > 1")));
  k->FindProperty(u"Filtered")->Set(obj, Variant(true));
  // The filter "ID > 1" leaves 2 and 3 of the three records, and the count covers only those.
  EXPECT_EQ(k->FindProperty(u"RecordCount")->Get(obj).AsInteger(), 2);
  EXPECT_EQ(k->FindProperty(u"State")->Get(obj).AsInteger(), int(dsBrowse));
  TField* id = cds->FieldByName(u"ID");
  // The record appended last has ID 1, which the filter hides; 2 is the first visible one in ID
  // order.
  EXPECT_EQ(id->ClassType()->FindProperty(u"AsInteger")->Get(id).AsInteger(), 2);
  EXPECT_EQ(id->ClassType()->FindProperty(u"DataType")->Get(id).AsInteger(), int(ftInteger));
  EXPECT_TRUE(id->ClassType()->FindProperty(u"DataType")->IsReadOnly());
  for (const char16_t* e : {u"BeforeOpen", u"AfterScroll", u"OnCalcFields", u"OnFilterRecord", u"OnNewRecord",
                            u"OnPostError", u"OnDeleteError", u"OnEditError"})
    EXPECT_NE(k->FindEvent(e), nullptr) << UnicodeToUtf8(e);
  // The filter event goes through the dataset's setter, which filters again.
  k->FindEvent(u"OnFilterRecord")
      ->Set(obj, std::any(TFilterRecordEvent([](TDataSet*, bool& accept) { accept = false; }, nullptr)));
  // The handler refuses whatever record it is given, so none is left, although 2 and 3 still
  // satisfy the Filter text.
  EXPECT_EQ(cds->RecordCount(), 0);
  // An empty std::any removes the handler. The Filter text alone decides again, and records 2 and
  // 3 return.
  k->FindEvent(u"OnFilterRecord")->Set(obj, std::any());
  EXPECT_EQ(cds->RecordCount(), 2);
  EXPECT_NE(id->ClassType()->FindEvent(u"OnGetText"), nullptr);
}

}  // namespace
}  // namespace qd4
