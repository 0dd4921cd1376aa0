/*
 * Checks published properties, which let code read and write C++ members by name through variants.
 * TWidget registers one member of each tested type, some through accessor methods and some as
 * plain fields, and Prop finds the description by name. The tests then cover the kind reported,
 * the conversion on writing and reading, the refusal of values that do not fit, and object
 * references, which may be given as integer handles.
 */
#include <gtest/gtest.h>

#include "platform/classes/Component.h"
#include "platform/classes/Published.h"

using namespace qd4;

namespace {

enum TAlign { alNone, alTop, alBottom };

class TWidget : public TComponent {
  QD4_DECLARE_CLASS(TWidget, TComponent)
 public:
  using TComponent::TComponent;
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& v) { FCaption = v; }
  // Registered below without a setter, which is what makes the property read-only.
  int Area() const { return 6; }
  TWidget* Buddy() const { return FBuddy; }
  void SetBuddy(TWidget* w) { FBuddy = w; }

  int16_t FSmall = 0;
  uint8_t FByte = 0;
  int64_t FBig = 0;
  double FRatio = 0;
  Currency FPrice;
  char16_t FHotKey = 0;
  TAlign FAlign = alNone;
  Variant FData;

 private:
  bool FVisible = true;
  UnicodeString FCaption;
  TWidget* FBuddy = nullptr;
};

QD4_IMPLEMENT_CLASS(TWidget, TComponent) {
  r.AddProperty(Published(u"Visible", &TWidget::Visible, &TWidget::SetVisible));
  r.AddProperty(Published(u"Caption", &TWidget::Caption, &TWidget::SetCaption));
  r.AddProperty(Published(u"Area", &TWidget::Area, nullptr));
  r.AddProperty(Published(u"Buddy", &TWidget::Buddy, &TWidget::SetBuddy));  // names its own class
  r.AddProperty(Published(u"Small", &TWidget::FSmall));
  r.AddProperty(Published(u"Byte", &TWidget::FByte));
  r.AddProperty(Published(u"Big", &TWidget::FBig));
  r.AddProperty(Published(u"Ratio", &TWidget::FRatio));
  r.AddProperty(Published(u"Price", &TWidget::FPrice));
  r.AddProperty(Published(u"HotKey", &TWidget::FHotKey));
  // The kind and the type name are passed explicitly for this enumeration, unlike for Boolean,
  // whose kind and name come out without being given.
  r.AddProperty(Published(u"Align", &TWidget::FAlign, tkEnumeration, u"TAlign"));
  r.AddProperty(Published(u"Data", &TWidget::FData));
}

// Returns a reference, so a missing name has to raise here; a misspelt one then fails with its
// name instead of a crash. The look-up starts at the object's actual class and covers inherited
// properties such as Name.
const TPropInfo& Prop(const TObject& o, const char16_t* name) {
  const TPropInfo* p = o.ClassType()->FindProperty(name);
  if (!p) throw Exception(u"no property " + UnicodeString(name));
  return *p;
}

}  // namespace

TEST(Published, KindsAndTypeNames) {
  struct {
    const char16_t* name;
    TTypeKind kind;
    const char16_t* type;
    bool readOnly;
  } cases[] = {
      {u"Visible", tkEnumeration, u"Boolean", false},
      {u"Caption", tkUString, u"", false},
      {u"Area", tkInteger, u"", true},
      {u"Buddy", tkClass, u"TWidget", false},
      {u"Small", tkInteger, u"", false},
      {u"Big", tkInt64, u"", false},
      {u"Ratio", tkFloat, u"", false},
      {u"Price", tkFloat, u"Currency", false},
      {u"HotKey", tkWChar, u"", false},
      {u"Align", tkEnumeration, u"TAlign", false},
      {u"Data", tkVariant, u"", false},
      {u"Name", tkUString, u"", false},
      {u"Tag", tkInteger, u"", false},
  };
  TWidget w;
  for (auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.name));
    const TPropInfo& p = Prop(w, c.name);
    EXPECT_EQ(p.Kind, c.kind);
    EXPECT_EQ(p.TypeName, c.type);
    EXPECT_EQ(p.IsReadOnly(), c.readOnly);
  }
  // Inherited Name and Tag come with the class's own, in name order.
  std::vector<UnicodeString> names;
  for (const TPropInfo* p : TWidget::StaticClass()->GetPropList()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<UnicodeString>{u"Align", u"Area", u"Big", u"Buddy", u"Byte", u"Caption", u"Data",
                                               u"HotKey", u"Name", u"Price", u"Ratio", u"Small", u"Tag", u"Visible"}));
}

TEST(Published, WriteConvertsAndReadsBack) {
  // A written value is converted to the member's type, and "out" is what reads back. Price expects
  // 25000 because Currency counts in ten-thousandths: 2.5 * 10000. HotKey keeps the first
  // character of a string, and an empty string gives the zero character.
  struct {
    const char16_t* name;
    Variant in;
    Variant out;
  } cases[] = {
      {u"Visible", Variant(false), Variant(false)},
      {u"Visible", Variant(u"True"), Variant(true)},
      {u"Caption", Variant(42), Variant(u"42")},
      {u"Small", Variant(u"-300"), Variant(short(-300))},
      {u"Byte", Variant(255), Variant(uint8_t(255))},
      {u"Big", Variant(int64_t(1) << 40), Variant(int64_t(1) << 40)},
      {u"Ratio", Variant(3), Variant(3.0)},
      {u"Price", Variant(2.5), Variant(Currency::FromScaled(25000))},
      {u"HotKey", Variant(u"xyz"), Variant(u"x")},
      {u"HotKey", Variant(u""), Variant(UnicodeString(1, u'\0'))},
      {u"Align", Variant(2), Variant(2)},
      {u"Data", Null(), Null()},
      {u"Tag", Variant(u"12"), Variant(12)},
      {u"Name", Variant(u"Panel1"), Variant(u"Panel1")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.name) + " <- " + UnicodeToUtf8(VarToStr(c.in)));
    TWidget w;
    const TPropInfo& p = Prop(w, c.name);
    p.Set(&w, c.in);
    Variant got = p.Get(&w);
    // The type is compared as well as the value, since variants of different types can compare
    // equal.
    EXPECT_EQ(VarType(got), VarType(c.out));
    EXPECT_TRUE(got == c.out) << UnicodeToUtf8(VarToStr(got));
  }
  TWidget w;
  // Looks at the member itself, so a setter and getter that are wrong in the same way cannot
  // cancel out.
  Prop(w, u"Align").Set(&w, Variant(1));
  EXPECT_EQ(w.FAlign, alTop);
}

TEST(Published, BadWritesRaiseAndChangeNothing) {
  TWidget w;
  w.FSmall = 7;
  struct {
    const char16_t* name;
    // Just beyond or well beyond the member's range: int16_t ends at 32767 and uint8_t runs from 0
    // to 255. Cutting the value down, 256 to 0 for instance, would be the error to catch.
    Variant in;
  } overflow[] = {{u"Small", Variant(40000)}, {u"Byte", Variant(-1)}, {u"Byte", Variant(256)}};
  for (auto& c : overflow) EXPECT_THROW(Prop(w, c.name).Set(&w, c.in), EVariantOverflowError);
  EXPECT_THROW(Prop(w, u"Small").Set(&w, Variant(u"abc")), EVariantTypeCastError);
  EXPECT_THROW(Prop(w, u"Ratio").Set(&w, Null()), EVariantTypeCastError);
  // The setter's own check counts too: a component name may not start with a digit, and the old
  // empty name must remain.
  EXPECT_THROW(Prop(w, u"Name").Set(&w, Variant(u"1st")), EComponentError);
  EXPECT_EQ(w.FSmall, 7);
  EXPECT_EQ(w.Name(), u"");

  // Another class's object as Self is refused, not misread.
  TComponent plain;
  // A plain TComponent has no FCaption, so the class of the object has to be checked before the
  // member is touched.
  EXPECT_THROW(Prop(w, u"Caption").Get(&plain), EInvalidCast);
}

TEST(Published, ObjectPropertiesTakeCheckedHandles) {
  TWidget w, buddy;
  const TPropInfo& p = Prop(w, u"Buddy");
  p.Set(&w, Variant(buddy.Handle()));
  EXPECT_EQ(w.Buddy(), &buddy);
  Variant got = p.Get(&w);
  EXPECT_TRUE(VarIsObject(got));
  EXPECT_EQ(got.AsInteger(), buddy.Handle());  // scripts see the handle
  // Zero stands for nil and clears the reference; it is not treated as a bad handle.
  p.Set(&w, Variant(0));
  EXPECT_EQ(w.Buddy(), nullptr);
  p.Set(&w, Variant(static_cast<TObject*>(&buddy)));
  EXPECT_EQ(w.Buddy(), &buddy);

  TComponent notAWidget;
  auto* gone = new TWidget;
  // Taken before the delete, since the object cannot be asked afterwards.
  TObjectHandle stale = gone->Handle();
  delete gone;
  // A live object of the wrong class is a cast error, while a number without a live object behind
  // it is a pointer error. The last line checks that after the three refusals the earlier buddy is
  // still set.
  EXPECT_THROW(p.Set(&w, Variant(notAWidget.Handle())), EInvalidCast);
  EXPECT_THROW(p.Set(&w, Variant(stale)), EInvalidPointer);
  EXPECT_THROW(p.Set(&w, Variant(12345)), EInvalidPointer);
  EXPECT_EQ(w.Buddy(), &buddy);
}
