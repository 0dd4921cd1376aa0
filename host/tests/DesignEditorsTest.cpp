/*
 * Tests the property editors that the designer registry hands out for actions, database tables,
 * grid views and text edits. The fixture fills the registry, a test builds components on a form,
 * asks for editors through a fake designer, and then checks the values offered and what SetValue
 * does to the component or to the recorded bindings. The fake designer stores script bindings in a
 * map and counts calls, so a test can tell a script binding from a native handler and a real
 * change from a repeated value. The database test also needs InitLocalEngine before its first
 * statement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "db/components/ABSDataSet.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "host/CDataSQL.h"
#include "host/DesignEditors.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/uipack/cxData.h"
#include "platform/uipack/cxDataClasses.h"
#include "platform/uipack/cxEdit.h"
#include "platform/uipack/cxGrid.h"

using namespace qd4;

namespace {

// A designer that keeps its bindings by component name and path, and
// knows one native method.
class TFakeDesigner : public TFormDesignerIntf {
 public:
  explicit TFakeDesigner(TComponent* Root) : FRoot(Root) {}
  TComponent* DesignRoot() const override { return FRoot; }
  bool MethodExists(const UnicodeString& Name) const override { return Name == u"NativeHandler"; }
  // The key is the component name, a dot and the path, such as
  // "View1.DataController.Filter.OnChanged"; an unknown key answers an empty text, meaning no
  // script is bound.
  UnicodeString ScriptEventOf(TComponent* c, const UnicodeString& Path) const override {
    auto it = Bindings.find(c->Name() + u"." + Path);
    return it == Bindings.end() ? UnicodeString() : it->second;
  }
  void SetScriptEvent(TComponent* c, const UnicodeString& Binding) override {
    // Binding has the form path=procedure and is split at the first "=". "Properties.OnChange=Go"
    // for component E stores "Go" under "E.Properties.OnChange"; nothing after the "=" removes the
    // entry.
    const size_t eq = Binding.find(u'=');
    const UnicodeString key = c->Name() + u"." + Binding.substr(0, eq), proc = Binding.substr(eq + 1);
    if (proc.empty()) Bindings.erase(key);
    else Bindings[key] = proc;
    // Removals count as well, so an unchanged counter proves that SetScriptEvent was not called.
    ++Sets;
  }
  UnicodeString GetPropText(TObject* o, const TPropInfo& p) const override { return VarToStr(p.Get(o)); }
  void SetPropText(TObject* o, const TPropInfo& p, const UnicodeString& Text) override { p.Set(o, Variant(Text)); }
  void DesignModified() override { ++Modifications; }

  std::map<UnicodeString, UnicodeString> Bindings;
  int Sets = 0, Modifications = 0;

 private:
  // Not owned: the tests declare the form before the designer, so the form outlives this pointer.
  TComponent* FRoot;
};

const TPropInfo& Prop(TObject* o, const UnicodeString& Name) {
  for (const TPropInfo* p : o->ClassType()->GetPropList())
    if (p->Name == Name) return *p;
  // Throwing makes a mistyped property name fail the test at once, as a reference cannot stand for
  // "not found".
  throw Exception(u"no property " + Name);
}

std::vector<UnicodeString> Names(const std::vector<std::unique_ptr<TPropertyEditor>>& list) {
  std::vector<UnicodeString> out;
  for (const auto& e : list) out.push_back(e->GetName());
  return out;
}

// The result still belongs to the list, so the list must stay alive while the pointer is used;
// that is why the tests keep their editor lists in named variables.
TPropertyEditor* Named(const std::vector<std::unique_ptr<TPropertyEditor>>& list, const UnicodeString& Name) {
  for (const auto& e : list)
    if (e->GetName() == Name) return e.get();
  return nullptr;
}

bool Has(const std::vector<UnicodeString>& v, const UnicodeString& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

struct DesignEditors : ::testing::Test {
  void SetUp() override {
    // Clearing first keeps entries left by earlier code out of the test, so that it starts from
    // what RegisterDesignerPalettes adds.
    ClearDesignerRegistry();
    RegisterDesignerPalettes();
  }
  void TearDown() override { ClearDesignerRegistry(); }
};

// Every editor the registrations name is one this program builds.
TEST_F(DesignEditors, EveryRegisteredEditorIsBuilt) {
  // With an empty registry the loop below would check nothing and still pass.
  ASSERT_FALSE(PropertyEditors().empty());
  for (const TPropertyEditorEntry& e : PropertyEditors())
    EXPECT_TRUE(IsPropertyEditorBuilt(e.Editor)) << UnicodeToUtf8(e.Editor);
  EXPECT_FALSE(IsPropertyEditorBuilt(u"TNoSuchProperty"));
}

TEST_F(DesignEditors, ShortCutAndImageIndexOfAnAction) {
  TForm form;
  form.SetName(u"F");
  auto* images = new TImageList(&form);
  TBitmap bmp;
  bmp.SetSize(16, 16);
  images->Add(&bmp);
  // The same bitmap is added twice to get two images, indexes 0 and 1, which the ImageIndex editor
  // must offer after -1.
  images->Add(&bmp);
  auto* list = new TActionList(&form);
  list->SetImages(images);
  auto* action = new TAction(&form);
  action->SetName(u"aSave");
  action->SetActionList(list);
  TFakeDesigner d(&form);

  auto shortcut = GetPropertyEditor(&d, {action}, Prop(action, u"ShortCut"));
  ASSERT_NE(shortcut, nullptr);
  EXPECT_NE(dynamic_cast<TShortCutProperty*>(shortcut.get()), nullptr);
  EXPECT_EQ(shortcut->GetValue(), u"");
  shortcut->SetValue(u"Ctrl+S");
  EXPECT_EQ(action->ShortCutValue(), TextToShortCut(u"Ctrl+S"));
  EXPECT_EQ(shortcut->GetValue(), u"Ctrl+S");
  EXPECT_EQ(d.Modifications, 1);
  const auto values = shortcut->GetValues();
  EXPECT_TRUE(Has(values, u"Ctrl+S"));
  EXPECT_TRUE(Has(values, u"F12"));
  EXPECT_EQ(values.front(), u"(None)");
  // A text that is no shortcut must raise and leave the action with the shortcut set before, which
  // the next line checks.
  EXPECT_THROW(shortcut->SetValue(u"Ctrl+Nothing"), EPropertyError);
  EXPECT_EQ(action->ShortCutValue(), TextToShortCut(u"Ctrl+S"));
  shortcut->SetValue(u"(None)");
  EXPECT_EQ(action->ShortCutValue(), 0);

  auto image = GetPropertyEditor(&d, {action}, Prop(action, u"ImageIndex"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetValues(), (std::vector<UnicodeString>{u"-1", u"0", u"1"}));
  EXPECT_EQ(static_cast<TActionImageIndexProperty*>(image.get())->GetImageListAt(), images);
  image->SetValue(u"1");
  EXPECT_EQ(action->ImageIndex(), 1);
  // An action outside a list has no images to offer.
  auto* loose = new TAction(&form);
  auto none = GetPropertyEditor(&d, {loose}, Prop(loose, u"ImageIndex"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetValues(), (std::vector<UnicodeString>{u"-1"}));
  // No editor is registered for a plain integer of another class.
  EXPECT_EQ(GetPropertyEditor(&d, {&form}, Prop(&form, u"Left")), nullptr);
}

TEST_F(DesignEditors, DatabaseNamesOfTheEngine) {
  InitLocalEngine();
  ExecSQL(u"MEMORY", u"CREATE TABLE dsged_people (id INTEGER, name VARCHAR(40), city VARCHAR(40), PRIMARY KEY (id))",
          {});
  ExecSQL(u"MEMORY", u"CREATE INDEX dsged_by_city ON dsged_people (city, name)", {});
  TForm form;
  form.SetName(u"F");
  auto* table = new TABSTable(&form);
  table->SetName(u"tPeople");
  table->SetDatabaseName(u"MEMORY");
  TFakeDesigner d(&form);
  // Builds a fresh editor at each call, so the values reflect the table's properties at that
  // moment. A missing editor throws here instead of being dereferenced as null by the caller.
  auto editor = [&](TComponent* c, const UnicodeString& name) {
    auto e = GetPropertyEditor(&d, {c}, Prop(c, name));
    if (!e) throw Exception(u"no editor for " + name);
    return e;
  };
  EXPECT_TRUE(Has(editor(table, u"SessionName")->GetValues(), u"Default"));
  EXPECT_TRUE(Has(editor(table, u"TableName")->GetValues(), u"dsged_people"));
  editor(table, u"TableName")->SetValue(u"dsged_people");
  EXPECT_EQ(table->TableName(), u"dsged_people");
  EXPECT_TRUE(Has(editor(table, u"IndexName")->GetValues(), u"dsged_by_city"));
  // The entry joins the fields of dsged_by_city with ";" in index order.
  EXPECT_TRUE(Has(editor(table, u"IndexFieldNames")->GetValues(), u"city;name"));
  // The master fields come from the master dataset.
  TClientDataSet master;
  master.FieldDefs()->Add(u"city", ftString, 40, false);
  master.FieldDefs()->Add(u"region", ftInteger, 0, false);
  master.CreateDataSet();
  TDataSource src;
  src.SetDataSet(&master);
  // Without a master source there is no dataset to take fields from, so the list must be empty;
  // after the next call it holds the master's two fields.
  EXPECT_TRUE(editor(table, u"MasterFields")->GetValues().empty());
  table->SetMasterSource(&src);
  EXPECT_EQ(editor(table, u"MasterFields")->GetValues(), (std::vector<UnicodeString>{u"city", u"region"}));
  // src and master are declared after the form and so destroyed before it; the table must not keep
  // pointing at src by then.
  table->SetMasterSource(nullptr);
  // A database that cannot be opened lists no tables.
  table->SetDatabaseName(u"no-such-database");
  EXPECT_TRUE(editor(table, u"TableName")->GetValues().empty());
  // Dropped through ExecSQL with the database named, as the table component now points at a
  // database that cannot be opened.
  ExecSQL(u"MEMORY", u"DROP TABLE dsged_people", {});
}

// The data controller's events of a grid view, with its filter as a group;
// a procedure name is bound as a script event of every selected view, a
// native method name leaves no script binding, and nothing is set again
// when the value does not change.
TEST_F(DesignEditors, ScriptEventEditorsListAndBindNestedEvents) {
  TForm form;
  form.SetName(u"F");
  auto* v1 = new TcxGridDBTableView(&form);
  v1->SetName(u"View1");
  auto* v2 = new TcxGridDBTableView(&form);
  v2->SetName(u"View2");
  TFakeDesigner d(&form);
  auto top = GetUnpublishedEditors(&d, {v1, v2});
  const auto topNames = Names(top);
  EXPECT_TRUE(Has(topNames, u"DataControllerEvents"));
  EXPECT_TRUE(Has(topNames, u"StylesEvents"));
  EXPECT_FALSE(Has(topNames, u"PropertiesEvents"));
  TPropertyEditor* dc = Named(top, u"DataControllerEvents");
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->GetAttributes(), uint32_t(paSubProperties | paReadOnly));
  EXPECT_EQ(dc->GetValue(), u"");
  // The group row is read-only, so writing to it must raise; events are bound through its
  // sub-properties.
  EXPECT_THROW(dc->SetValue(u"X"), EPropertyError);
  auto events = dc->GetProperties();
  const auto names = Names(events);
  EXPECT_TRUE(Has(names, u"OnSortingChanged"));
  EXPECT_TRUE(Has(names, u"Filter"));
  EXPECT_FALSE(Has(names, u"Summary"));  // no events of its own
  TPropertyEditor* filter = Named(events, u"Filter");
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->GetAttributes() & paSubProperties);
  auto inner = filter->GetProperties();
  auto* changed = dynamic_cast<TcxScriptNestedElementEventProperty*>(Named(inner, u"OnChanged"));
  ASSERT_NE(changed, nullptr);
  // The path is built from the component downwards, one part per nested group, and becomes part of
  // the binding key.
  EXPECT_EQ(changed->Path(), u"DataController.Filter.OnChanged");

  changed->SetValue(u"FilterChanged");
  // The map's [] would add an empty entry for an absent key. Both keys exist when these checks
  // pass, so the later checks for an empty map see just what SetScriptEvent left.
  EXPECT_EQ(d.Bindings[u"View1.DataController.Filter.OnChanged"], u"FilterChanged");
  EXPECT_EQ(d.Bindings[u"View2.DataController.Filter.OnChanged"], u"FilterChanged");
  EXPECT_EQ(changed->GetValue(), u"FilterChanged");
  EXPECT_FALSE(v1->DataController()->Filter()->OnChanged);  // a script binding, not a native handler
  const int sets = d.Sets;
  changed->SetValue(u"FilterChanged");
  EXPECT_EQ(d.Sets, sets);
  EXPECT_THROW(changed->SetValue(u"not a name"), EPropertyError);
  // The fake designer reports NativeHandler as an existing method, so the script bindings of both
  // views must go, which leaves the map empty and the shown value blank.
  changed->SetValue(u"NativeHandler");
  EXPECT_EQ(changed->GetValue(), u"");
  EXPECT_TRUE(d.Bindings.empty());
  // Binding once more first makes sure that the empty text really removes something.
  changed->SetValue(u"Again");
  changed->SetValue(u"");
  EXPECT_TRUE(d.Bindings.empty());

  // An editor's Properties: the same through the text editor's entry.
  auto* edit = new TcxTextEdit(&form);
  edit->SetName(u"E");
  auto editTop = GetUnpublishedEditors(&d, {edit});
  EXPECT_EQ(Names(editTop), (std::vector<UnicodeString>{u"PropertiesEvents"}));
  auto props = editTop.front()->GetProperties();
  auto* change = dynamic_cast<TcxScriptNestedElementEventProperty*>(Named(props, u"OnChange"));
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->Path(), u"Properties.OnChange");
  // Without a designer nothing is bound and nothing is shown.
  TcxScriptNestedEventsEditor alone(nullptr, {edit}, u"PropertiesEvents", u"Properties");
  auto loose = alone.GetProperties();
  TPropertyEditor* looseChange = Named(loose, u"OnChange");
  ASSERT_NE(looseChange, nullptr);
  looseChange->SetValue(u"EditChange");
  EXPECT_EQ(looseChange->GetValue(), u"");
}

}  // namespace
