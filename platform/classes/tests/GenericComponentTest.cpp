/*
 * Checks component classes that are declared from data as the program runs, with no C++ class for
 * each. DeclareDataClass turns a name, a parent and a list of properties into a class record;
 * Settings and Derived build a parent and a child this way, and the tests make TGenericComponent
 * instances of them. Values are then read and written by property name, converted to the declared
 * kind and kept per instance. The last test walks through declarations that have to be refused.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/classes/GenericComponent.h"

using namespace qd4;

namespace {

TClass Settings() {
  // Being static, the class is declared once, on the first call, and later calls answer the same
  // record. The last field of each row is the default; where it is left empty, the property starts
  // at the plain value of its kind, such as 0 for Count.
  static TClass c = DeclareDataClass(u"TSettingsHolder", TComponent::StaticClass(),
                                     {{u"Caption", tkUString, {}, Variant(u"none")},
                                      {u"Count", tkInteger, {}, {}},
                                      {u"Enabled", tkEnumeration, u"Boolean", Variant(true)},
                                      {u"Price", tkFloat, u"Currency", {}},
                                      {u"Key", tkWChar, {}, {}},
                                      {u"Link", tkClass, u"TComponent", {}},
                                      {u"Extra", tkVariant, {}, {}}});
  return c;
}

TClass Derived() {
  // Calling Settings() here makes sure that the parent is declared before its child.
  static TClass c = DeclareDataClass(u"TMoreSettings", Settings(), {{u"Level", tkInt64, {}, Variant(5)}});
  return c;
}

}  // namespace

TEST(GenericComponent, RecordFromData) {
  TClass c = Derived();
  EXPECT_EQ(c->ClassName(), u"TMoreSettings");
  EXPECT_EQ(c->ClassParent(), Settings());
  EXPECT_TRUE(c->InheritsFrom(TComponent::StaticClass()));
  EXPECT_TRUE(IsDataClass(c));
  EXPECT_FALSE(IsDataClass(TComponent::StaticClass()));
  std::vector<UnicodeString> names;
  // The list comes sorted by name and includes inherited properties, both those declared as data
  // and the compiled Name and Tag.
  for (const TPropInfo* p : c->GetPropList()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<UnicodeString>{u"Caption", u"Count", u"Enabled", u"Extra", u"Key", u"Level", u"Link",
                                               u"Name", u"Price", u"Tag"}));
  EXPECT_EQ(c->FindProperty(u"link")->TypeName, u"TComponent");

  TComponent form;
  TObject* o = c->Create(&form);
  EXPECT_EQ(o->ClassName(), u"TMoreSettings");
  EXPECT_TRUE(o->InheritsFrom(Settings()));
  EXPECT_EQ(form.Components(0), o);
  // The handle is resolved with the parent's record, so an instance of the child class has to pass
  // as one of the parent.
  EXPECT_EQ(HandleToObject(o->Handle(), Settings()), o);
}

TEST(GenericComponent, ValuesPerInstanceWithDefaultsAndConversions) {
  TGenericComponent a(Derived(), nullptr), b(Derived(), nullptr);
  // Each row gives the value before a write, the value written and what must be read back.
  // Currency keeps four decimals, so 1.23456 becomes 12346 ten-thousandths; Key keeps only the
  // first character of "Qx"; and 1 << 40 would not fit in 32 bits, which shows that Level is a
  // 64-bit value.
  struct {
    const char16_t* name;
    Variant initial;
    Variant write;
    Variant after;
  } cases[] = {
      {u"Caption", Variant(u"none"), Variant(7), Variant(u"7")},
      {u"Count", Variant(0), Variant(u"12"), Variant(12)},
      {u"Enabled", Variant(true), Variant(0), Variant(false)},
      {u"Price", Variant(Currency{}), Variant(1.23456), Variant(Currency::FromScaled(12346))},
      {u"Key", Variant(UnicodeString(1, u'\0')), Variant(u"Qx"), Variant(u"Q")},
      {u"Extra", Variant(), Null(), Null()},
      {u"Level", Variant(int64_t(5)), Variant(int64_t(1) << 40), Variant(int64_t(1) << 40)},
      {u"Tag", Variant(0), Variant(3), Variant(3)},  // inherited compiled property
  };
  for (auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.name));
    Variant got = a.Values(c.name);
    // The type is checked as well as the value, since each write has to end in the declared kind:
    // the number 7 written to Caption comes back as text.
    EXPECT_EQ(VarType(got), VarType(c.initial));
    EXPECT_TRUE(got == c.initial);
    a.SetValues(c.name, c.write);
    got = a.Values(c.name);
    EXPECT_EQ(VarType(got), VarType(c.after));
    EXPECT_TRUE(got == c.after) << UnicodeToUtf8(VarToStr(got));
    EXPECT_TRUE(b.Values(c.name) == c.initial);  // the other instance keeps its own
  }
  EXPECT_THROW(a.SetValues(u"Count", Variant(u"many")), EVariantTypeCastError);
  // The failed conversion has left the 12 written in the loop.
  EXPECT_EQ(a.Values(u"Count").AsInteger(), 12);
  try {
    a.Values(u"Colour");
    ADD_FAILURE();
  } catch (const EPropertyError& e) {
    EXPECT_STREQ(e.what(), "Property Colour does not exist");
  }
}

TEST(GenericComponent, ObjectPropertiesAreCheckedAndForgetFreedObjects) {
  TGenericComponent a(Settings(), nullptr);
  auto* target = new TComponent;
  // The property takes a handle and not a pointer, so after the delete it can answer null, and 0
  // as a number, where a stored pointer would be dead.
  a.SetValues(u"Link", Variant(target->Handle()));
  EXPECT_EQ(a.Values(u"Link").AsObject(), target);
  delete target;
  EXPECT_EQ(a.Values(u"Link").AsObject(), nullptr);
  EXPECT_EQ(a.Values(u"Link").AsInteger(), 0);

  RegisterClass(TComponent::StaticClass());
  TObject notAComponent;
  // This handle is live but belongs to an object that is not a TComponent, which raises a cast
  // error. The number below belongs to no live object and raises a pointer error.
  EXPECT_THROW(a.SetValues(u"Link", Variant(notAComponent.Handle())), EInvalidCast);
  EXPECT_THROW(a.SetValues(u"Link", Variant(987654)), EInvalidPointer);

  // A property of one data class does not read another class's instance.
  TGenericComponent plain;
  const TPropInfo* count = Settings()->FindProperty(u"Count");
  // The property record comes from Settings, but plain was made without that class and holds no
  // such value.
  EXPECT_THROW(count->Get(&plain), EInvalidCast);
  EXPECT_EQ(plain.ClassName(), u"TGenericComponent");
}

TEST(GenericComponent, BadDeclarationsRaise) {
  struct {
    const char* what;
    std::function<void()> declare;
  } cases[] = {
      {"bad class name", [] { DeclareDataClass(u"1Bad", TComponent::StaticClass(), {}); }},
      {"non-component parent", [] { DeclareDataClass(u"TBad", TObject::StaticClass(), {}); }},
      {"no parent", [] { DeclareDataClass(u"TBad", nullptr, {}); }},
      {"bad property name",
       [] {
         DeclareDataClass(u"TBad", TComponent::StaticClass(), {{u"a b", tkInteger, {}, {}}});
       }},
      {"twice in the list",
       [] {
         // "X" and "x" count as the same name, as property names ignore case.
         DeclareDataClass(u"TBad", TComponent::StaticClass(), {{u"X", tkInteger, {}, {}}, {u"x", tkInteger, {}, {}}});
       }},
      {"hides a parent's",
       [] {
         // Clashes with the inherited Name, again in spite of the different case.
         DeclareDataClass(u"TBad", TComponent::StaticClass(), {{u"NAME", tkUString, {}, {}}});
       }},
      {"unsupported kind",
       [] {
         DeclareDataClass(u"TBad", TComponent::StaticClass(), {{u"M", tkMethod, {}, {}}});
       }},
      {"bad default",
       [] {
         // The default has to convert to the declared kind, and "x" is no integer.
         DeclareDataClass(u"TBad", TComponent::StaticClass(), {{u"N", tkInteger, {}, Variant(u"x")}});
       }},
      {"not a data class", [] { TGenericComponent g(TComponent::StaticClass(), nullptr); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Different exception types pass here; the two checks after the loop pin down the exact type
    // for a wrong parent and an unsupported kind.
    EXPECT_ANY_THROW(c.declare());
  }
  EXPECT_THROW(DeclareDataClass(u"TBad", TObject::StaticClass(), {}), EArgumentException);
  EXPECT_THROW(DeclareDataClass(u"TBad", TComponent::StaticClass(), {{u"M", tkMethod, {}, {}}}), EArgumentException);
}
