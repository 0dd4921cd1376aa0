/*
 * Checks how a script engine reaches native objects: a small component library is registered as a
 * module, and member accesses and calls are then built by hand and evaluated without parsing
 * script text. The fixture makes one script with a live widget known to it as W; reads and writes
 * go through the script's class entry to the widget's fields or the library's handlers, which
 * record what they were given in a log shared through a static pointer. That pointer has to be set
 * before a handler runs, and a module class has to be listed before the script that should see it
 * is made. Later tests cover registration itself: enumerations, nested direct calls, and how
 * scripts share registered names while keeping their own changes apart.
 */
#include "script/fs_imembers.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/classes/Event.h"
#include "platform/classes/Published.h"
#include "platform/rtl/NumConvert.h"
#include "script/tests/fs_runtime_fixture.h"

namespace qd4::test {

// The native side of the test library.
class TWidget : public TComponent {
  QD4_DECLARE_CLASS(TWidget, TComponent)
 public:
  using TComponent::TComponent;
  UnicodeString FCaption;
  bool FEnabled = false;
  int32_t FLevel = 0;
  TNotifyEvent FOnClick;
  // Three items, so indexes 0 to 2 are valid; the handlers use at(), which throws
  // std::out_of_range for others.
  std::vector<UnicodeString> FItems{u"a", u"b", u"c"};
  // Tests also fire this with no handler bound, so calling an unassigned event has to do nothing.
  void Click() { FOnClick(this); }
};

class TFancyWidget : public TWidget {
  QD4_DECLARE_CLASS(TFancyWidget, TWidget)
 public:
  using TWidget::TWidget;
};

class TDataModule : public TComponent {
  QD4_DECLARE_CLASS(TDataModule, TComponent)
 public:
  using TComponent::TComponent;
};

class TMyModule : public TDataModule {
  QD4_DECLARE_CLASS(TMyModule, TDataModule)
 public:
  using TDataModule::TDataModule;
};

// Only Caption, Enabled and OnClick become type information. FLevel and FItems are left out on
// purpose of this list, so scripts reach them just through the properties that the test module
// registers with handlers.
QD4_IMPLEMENT_CLASS(TWidget, TComponent) {
  r.AddProperty(Published(u"Caption", &TWidget::FCaption));
  r.AddProperty(Published(u"Enabled", &TWidget::FEnabled));
  r.AddEvent(EventProperty(u"OnClick", u"TNotifyEvent", &TWidget::FOnClick));
}
QD4_IMPLEMENT_CLASS(TFancyWidget, TWidget) {}
QD4_IMPLEMENT_CLASS(TDataModule, TComponent) {}
QD4_IMPLEMENT_CLASS(TMyModule, TDataModule) {}

// What the handlers saw, for the checks.
struct TCallLog {
  // Member names as the handlers received them, in upper case. The Items handler adds here but not
  // to Classes or Instances, so the three lists need not line up by index; the tests look at
  // back().
  std::vector<UnicodeString> Names;
  // The class that registered the member, which may be an ancestor of the object's own class.
  std::vector<TClass> Classes;
  std::vector<TObject*> Instances;
  // The argument array of the last Items access, kept to check where the assigned value is placed.
  Variant LastArray;
};

// Registers the widget classes with a script from its constructor, using both call-back forms: the
// older one gets the arguments as a Variant array, the newer one a method helper with GetVParam
// and SetVParam. The handlers are static or capture nothing, so they work on the instance passed
// in and need no module state but Log.
class TTestLib : public TfsRTTIModule {
 public:
  // Static because the handlers have no other way to find the running test's log. They write
  // through it unchecked, so it must point to a live log before a logging member is used.
  static inline TCallLog* Log = nullptr;

  explicit TTestLib(TfsScript* s) : TfsRTTIModule(s) {
    TfsClassVariable* c = s->AddClass(TWidget::StaticClass(), u"TComponent");
    // One handler serves several members; Dispatch tells them apart by the upper-case name.
    auto call = TfsCallMethodNewEvent(
        [](TObject* i, TClass k, const UnicodeString& n, TfsMethodHelper* m) { return Dispatch(i, k, n, m); });
    c->AddConstructor(u"constructor Create(AOwner: TComponent)", call);
    c->AddMethod(u"function Max(a, b: Integer): Integer", call);
    // A var parameter is returned by writing it back into the array: whatever stands in elements 0
    // and 1 after the call goes to the caller's arguments.
    c->AddMethod(u"procedure Swap(var a, b: Integer)",
                 TfsCallMethodEvent([](TObject*, TClass, const UnicodeString&, Variant& p) {
                   Variant a = VarArrayGet(p, {0});
                   VarArrayPut(p, VarArrayGet(p, {1}), {0});
                   VarArrayPut(p, a, {1});
                   return Variant(0);
                 }));
    // Mixes a var and a value parameter, to show that only the first is copied back although the
    // handler overwrites both.
    c->AddMethod(u"procedure Twice(var a: Integer; b: Integer)",
                 TfsCallMethodEvent([](TObject*, TClass, const UnicodeString&, Variant& p) {
                   VarArrayPut(p, VarArrayGet(p, {0}) * Variant(2), {0});
                   VarArrayPut(p, Variant(0), {1});  // a value parameter: no effect
                   return Variant(0);
                 }));
    c->AddMethod(u"procedure Bump(var a: Integer)", call);
    c->AddProperty(u"Level", u"Integer", Get, Set);
    // Registered without a setter, which makes it read-only.
    c->AddProperty(u"Secret", u"Integer", Get);
    // The second argument lists the index types, the third is the value type. One handler does
    // both directions: the name ends in .GET or .SET, and on a set the new value follows the
    // indexes, here as element 2 after the Integer and the String.
    c->AddIndexProperty(u"Items", u"Integer, String", u"String",
                        TfsCallMethodEvent([](TObject* i, TClass, const UnicodeString& n, Variant& p) -> Variant {
                          Log->Names.push_back(n);
                          Log->LastArray = p;
                          auto* w = static_cast<TWidget*>(i);
                          int idx = VarArrayGet(p, {0}).AsInteger();
                          if (n == u"ITEMS.SET") w->FItems.at(idx) = VarToStr(VarArrayGet(p, {2}));
                          return w->FItems.at(idx);
                        }));
    // The same idea in the newer form with a single index, so on a set the new value is parameter
    // 1. As the default property it also becomes the class's DefProperty.
    c->AddDefaultProperty(u"Cells", u"Integer", u"String", call);
    c->AddEvent(u"OnClick", fsEventClass<TfsNotifyEvent>());
    // Adds no members, so whatever is found through this class comes from its ancestors.
    TfsClassVariable* f = s->AddClass(TFancyWidget::StaticClass(), u"TWidget");
    (void)f;
    // An empty call-back on a global function, for the test that expects such a call to answer 0.
    s->AddMethod(u"function Nothing(a: Integer): Integer", TfsCallMethodNewEvent(nullptr));
  }

  // Logs the call before acting on it, then picks the action by name. Results matter only for
  // functions and getters; procedures and setters fall through to the final 0.
  static Variant Dispatch(TObject* i, TClass k, const UnicodeString& n, TfsMethodHelper* m) {
    Log->Names.push_back(n);
    Log->Classes.push_back(k);
    Log->Instances.push_back(i);
    auto* w = dynamic_cast<TWidget*>(i);
    if (n == u"CREATE") {
      // The object already exists when the constructor handler runs, so this only attaches it to
      // its owner. A value that yields no component leaves it without an owner.
      if (auto* owner = dynamic_cast<TComponent*>(fsValueToObject(m->GetVParam(0)))) owner->InsertComponent(w);
      return fsObjectToValue(w);
    }
    if (n == u"MAX") return std::max(m->GetVParam(0).AsInteger(), m->GetVParam(1).AsInteger());
    // Writing the parameter is what carries the result back to the caller's variable.
    if (n == u"BUMP") m->SetVParam(0, m->GetVParam(0) + Variant(1));
    if (n == u"CELLS.GET") return w->FItems.at(m->GetVParam(0).AsInteger());
    if (n == u"CELLS.SET") w->FItems.at(m->GetVParam(0).AsInteger()) = VarToStr(m->GetVParam(1));
    return Variant(0);
  }
  // Serves Level and Secret, with 7 as the fixed answer for Secret. The static_cast relies on the
  // engine having checked the object's class before the call; WrongHandlesRaiseInsteadOfCrashing
  // tests that check through Level.
  static Variant Get(TObject* i, TClass, const UnicodeString& n) {
    return n == u"LEVEL" ? Variant(static_cast<TWidget*>(i)->FLevel) : Variant(7);
  }
  static void Set(TObject* i, TClass, const UnicodeString&, const Variant& v) {
    static_cast<TWidget*>(i)->FLevel = v.AsInteger();
  }
};

namespace {

// Gives each test a fresh script with TTestLib registered, a widget and its script variable W. The
// helpers build a designator for one member of W, evaluate it once and drop it, so no state is
// carried from one access to the next except in the script and the widget.
struct TMembersTest : ::testing::Test {
  TCallLog log;
  std::unique_ptr<TfsScript> s;
  TfsClassVariable* cls = nullptr;
  TWidget* widget = new TWidget(nullptr);
  TfsVariable* w = nullptr;

  TMembersTest() {
    // Must come before the script is made and used, since the handlers write to this log.
    TTestLib::Log = &log;
    fsInitEngine();
    // The class is listed only while the script is made. A script keeps the module list it was
    // created with, so the removal below does not take TTestLib away from it but keeps it out of
    // scripts made by other tests.
    fsAddModuleClass(fsModuleClass<TTestLib>());
    s = NewScript();
    fsRemoveModuleClass(fsModuleClass<TTestLib>());
    cls = s->FindClass(u"TWidget");
    s->AddObject(u"W", widget);
    w = static_cast<TfsVariable*>(s->Find(u"W"));
  }
  ~TMembersTest() override {
    // The script refers to the widget as W and perhaps through a bound event, so it is released
    // first, while the widget still exists.
    s.reset();
    widget->Free();
  }
  // Looks the name up without regard to case and answers nullptr for an unknown one. The true also
  // lets component members be found, which a plain Find leaves out.
  TfsCustomHelper* M(const char* name) { return cls->Find(U8(name), true); }
  // W.member(args) as a designator.
  TfsDesignator* WD(const char* member, std::initializer_list<TfsExpression*> args = {}) {
    // The result is a raw pointer that the caller owns; Read and Write wrap it at once.
    return CallD(s.get(), M(member), args, {w});
  }
  // Also used to call methods, procedures included, since evaluating the designator is what makes
  // the call.
  Variant Read(const char* member, std::initializer_list<TfsExpression*> args = {}) {
    std::unique_ptr<TfsDesignator> d(WD(member, args));
    return d->GetValue();
  }
  void Write(const char* member, const Variant& v, std::initializer_list<TfsExpression*> args = {}) {
    std::unique_ptr<TfsDesignator> d(WD(member, args));
    d->SetValue(v);
  }
  TfsExpression* K(const Variant& v) { return E(s.get(), {v}); }
};

TEST_F(TMembersTest, PublishedPropertiesAreImportedAndServedByTypeInformation) {
  TfsCustomHelper* caption = M("Caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->Typ(), fvtString);
  EXPECT_EQ(M("Enabled")->Typ(), fvtBool);
  // As a string member, the event takes the name of a script procedure, as
  // EventsBindScriptProceduresThroughAdapters shows.
  EXPECT_EQ(cls->Find(u"OnClick")->Typ(), fvtString);  // the event member, no method-pointer property
  Write("Caption", u"Hello");
  EXPECT_EQ(widget->FCaption, u"Hello");
  EXPECT_EQ(Read("caption"), Variant(u"Hello"));
  EXPECT_EQ(Read("Enabled"), Variant(false));
  Write("Enabled", true);
  EXPECT_TRUE(widget->FEnabled);
  EXPECT_EQ(Read("Enabled"), Variant(true));
}

TEST_F(TMembersTest, PublishedMembersMadeOnFirstUseKeepTheirPlaceInTheWalk) {
  // Found by name first, then walked: the same member objects, in the order
  // a class variable walked at once gives (published properties by name, then
  // the registered members).
  TfsCustomHelper* enabled = M("enabled");
  TfsCustomHelper* level = M("Level");
  // Methods and indexed properties are parsed when first found, too.
  TfsCustomHelper* bump = M("BUMP");
  TfsCustomHelper* items = M("Items");
  ASSERT_NE(enabled, nullptr);
  ASSERT_NE(bump, nullptr);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(bump->Name(), u"Bump");
  // The var flag comes from the parsed declaration, so this shows that the lookup by name did
  // parse it.
  EXPECT_TRUE(bump->GetParam(0)->IsVarParam());
  EXPECT_FALSE(items->IsReadOnly());
  EXPECT_EQ(items->Count(), 2);
  fsAddModuleClass(fsModuleClass<TTestLib>());
  // A second script walked without earlier lookups gives the order to compare with.
  std::unique_ptr<TfsScript> fresh = NewScript();
  fsRemoveModuleClass(fsModuleClass<TTestLib>());
  TfsClassVariable* other = fresh->FindClass(u"TWidget");
  ASSERT_EQ(cls->MembersCount(), other->MembersCount());
  int enabledAt = -1;
  for (int i = 0; i < cls->MembersCount(); ++i) {
    EXPECT_EQ(cls->GetMembers(i)->Name(), other->GetMembers(i)->Name()) << i;
    // Compares pointers, not names: the walk must return the very object found by name, not a
    // second one for the same property.
    if (cls->GetMembers(i) == enabled) enabledAt = i;
  }
  ASSERT_GE(enabledAt, 0);
  EXPECT_EQ(cls->GetMembers(enabledAt)->Name(), u"Enabled");
  EXPECT_EQ(M("Enabled"), enabled);
  EXPECT_EQ(M("Level"), level);
  EXPECT_EQ(M("Bump"), bump);
  EXPECT_EQ(M("items"), items);
  EXPECT_EQ(M("NoSuchMember"), nullptr);
}

TEST_F(TMembersTest, OnePublishedMemberServesInstancesOfSeveralClasses) {
  // The member keeps the property record per class it met: each instance
  // reads and writes its own value, whichever class came before.
  auto* fancy = new TFancyWidget(nullptr);
  s->AddObject(u"F", fancy);
  auto* f = static_cast<TfsVariable*>(s->Find(u"F"));
  // Accesses F's Caption through the same member object that W uses. With a null v it only reads.
  auto onF = [&](const Variant* v) {
    // In the fast form the builder gives a variable's property.
    std::unique_ptr<TfsDesignator> d(CallD(s.get(), M("Caption"), {}, {f}));
    if (std::unique_ptr<TfsDesignator> fast = d->MakeFastForm()) d = std::move(fast);
    EXPECT_NE(dynamic_cast<TfsPropertyDesignator*>(d.get()), nullptr);
    if (v) d->SetValue(*v);
    return d->GetValue();
  };
  Write("Caption", u"plain");
  Variant fancyText(u"fancy");
  // The accesses alternate between the two classes, so a record kept for the class seen last would
  // show up as a wrong value in one of them.
  EXPECT_EQ(onF(&fancyText), Variant(u"fancy"));
  EXPECT_EQ(Read("Caption"), Variant(u"plain"));
  EXPECT_EQ(onF(nullptr), Variant(u"fancy"));
  EXPECT_EQ(widget->FCaption, u"plain");
  EXPECT_EQ(fancy->FCaption, u"fancy");
  // F still refers to the object, so the script goes before it. The fixture's own reset then finds
  // an empty pointer and does nothing.
  s.reset();
  fancy->Free();
}

TEST_F(TMembersTest, PublishedPropertyOfAWrongHandleRaisesInEveryForm) {
  // The variable's property takes the fast form; the general walk the other.
  // Each checks the handle and the class the same way.
  s->AddVariable(u"X", u"TWidget", Variant(0));
  auto* x = static_cast<TfsVariable*>(s->Find(u"X"));
  // Makes a new designator for each access. A write returns an empty Variant, so only the result
  // of a read means anything.
  auto access = [&](bool fast, const Variant* v) {
    std::unique_ptr<TfsDesignator> d(CallD(s.get(), M("Caption"), {}, {x}));
    if (fast)
      if (std::unique_ptr<TfsDesignator> f = d->MakeFastForm()) d = std::move(f);
    if (v) {
      d->SetValue(*v);
      return Variant();
    }
    return d->GetValue();
  };
  // Turns the outcome into text, class name first, so that both forms can be held to the same
  // exception type and message.
  auto message = [&](bool fast, const Variant* v) -> UnicodeString {
    try {
      access(fast, v);
    } catch (const Exception& e) {
      return e.ClassName() + u": " + e.Message();
    }
    return u"no error";
  };
  auto* gone = new TWidget(nullptr);
  // The handle has to be taken before Free; afterwards the number refers to no live object, which
  // is the case wanted here.
  const TObjectHandle stale = gone->Handle();
  gone->Free();
  TComponent other(nullptr);
  const Variant text(u"t");
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast form" : "walk");
    x->SetValue(Variant(int32_t(stale)));
    const UnicodeString invalid = u"EInvalidPointer: Invalid object handle " + IntToStr(stale);
    EXPECT_EQ(message(fast, nullptr), invalid);
    EXPECT_EQ(message(fast, &text), invalid);
    // A live object of the wrong class: its handle passes the first check and the class check must
    // reject it.
    x->SetValue(fsObjectToValue(&other));
    EXPECT_EQ(message(fast, nullptr), u"EInvalidCast: Invalid class typecast: TComponent is not a TWidget");
    EXPECT_EQ(message(fast, &text), u"EInvalidCast: Invalid class typecast: TComponent is not a TWidget");
    x->SetValue(Variant(0));
    // Reading through nil gives Null without an error, while writing through it raises.
    EXPECT_TRUE(access(fast, nullptr).IsNull());
    EXPECT_EQ(message(fast, &text), u"EInvalidPointer: Object reference is nil");
    // Ends each round with a valid object, to show that the failed accesses spoiled nothing for
    // the member.
    x->SetValue(fsObjectToValue(widget));
    access(fast, &text);
    EXPECT_EQ(widget->FCaption, u"t");
    EXPECT_EQ(access(fast, nullptr), text);
  }
}

TEST_F(TMembersTest, RegisteredPropertiesCallTheirHandlersAndReadOnlyWritesAreIgnored) {
  Write("Level", 12);
  EXPECT_EQ(widget->FLevel, 12);
  EXPECT_EQ(Read("Level"), Variant(12));
  // The write is dropped without an exception: FLevel keeps 12 and Secret still reads 7.
  Write("Secret", 99);
  EXPECT_EQ(widget->FLevel, 12);
  EXPECT_EQ(Read("Secret"), Variant(7));
  EXPECT_TRUE(M("Secret")->IsReadOnly());
}

TEST_F(TMembersTest, MethodsGetUpperCaseNamesAndTheRegisteringClass) {
  EXPECT_EQ(Read("Max", {K(3), K(9)}), Variant(9));
  EXPECT_EQ(log.Names.back(), u"MAX");
  EXPECT_EQ(log.Classes.back(), TWidget::StaticClass());
  EXPECT_EQ(log.Instances.back(), widget);
  // A descendant's object reaches the member that the ancestor registered.
  auto* fancy = new TFancyWidget(nullptr);
  s->AddObject(u"F", fancy);
  TfsClassVariable* fc = s->FindClass(u"TFancyWidget");
  ASSERT_NE(fc, nullptr);
  // The member is looked up in the descendant's class and called on its object, yet the handler is
  // told TWidget, the class that registered it.
  std::unique_ptr<TfsDesignator> d(CallD(s.get(), fc->Find(u"Max"), {K(1), K(2)}, {s->Find(u"F")}));
  EXPECT_EQ(d->GetValue(), Variant(2));
  EXPECT_EQ(log.Classes.back(), TWidget::StaticClass());
  EXPECT_EQ(log.Instances.back(), fancy);
  d.reset();
  fancy->Free();
}

TEST_F(TMembersTest, VarParametersOfBothCallBackFormsReachTheArguments) {
  TfsVariable* a = Var(s.get(), "a", "Integer");
  TfsVariable* b = Var(s.get(), "b", "Integer");
  a->SetValue(1);
  b->SetValue(2);
  // Swap uses the array form: a and b go from 1 and 2 to 2 and 1.
  Read("Swap", {E(s.get(), {D(s.get(), {a})}), E(s.get(), {D(s.get(), {b})})});
  EXPECT_EQ(a->GetValue(), Variant(2));
  EXPECT_EQ(b->GetValue(), Variant(1));
  // a is doubled from 2 to 4. The handler sets b's element to 0, but b is a value parameter and
  // stays 1.
  Read("Twice", {E(s.get(), {D(s.get(), {a})}), E(s.get(), {D(s.get(), {b})})});
  EXPECT_EQ(a->GetValue(), Variant(4));
  EXPECT_EQ(b->GetValue(), Variant(1));
  // Bump uses the helper form and takes a from 4 to 5.
  Read("Bump", {E(s.get(), {D(s.get(), {a})})});
  EXPECT_EQ(a->GetValue(), Variant(5));
}

TEST_F(TMembersTest, IndexedAndDefaultPropertiesGetAndSet) {
  // The declaration is built from the list of index types, with p0 and p1 as made-up parameter
  // names.
  EXPECT_EQ(static_cast<TfsMethodHelper*>(M("Items"))->Syntax, u"function Items(p0: Integer; p1: String): String");
  EXPECT_EQ(Read("Items", {K(1), K(u"k")}), Variant(u"b"));
  EXPECT_EQ(log.Names.back(), u"ITEMS.GET");
  Write("Items", u"X", {K(2), K(u"k")});
  EXPECT_EQ(log.Names.back(), u"ITEMS.SET");
  // Two indexes plus the value make three elements, so the high bound is 2.
  EXPECT_EQ(VarArrayHighBound(log.LastArray, 1), 2);
  EXPECT_EQ(VarArrayGet(log.LastArray, {2}), Variant(u"X"));
  EXPECT_EQ(widget->FItems[2], u"X");
  // W[0] through the default property, new form: the value at GetVParam(1).
  ASSERT_EQ(cls->DefProperty, M("Cells"));
  Write("Cells", u"Z", {K(0)});
  EXPECT_EQ(log.Names.back(), u"CELLS.SET");
  EXPECT_EQ(widget->FItems[0], u"Z");
  EXPECT_EQ(Read("Cells", {K(0)}), Variant(u"Z"));
  // A descendant class takes over its ancestor's default property.
  EXPECT_EQ(s->FindClass(u"TFancyWidget")->DefProperty, cls->DefProperty);
}

TEST_F(TMembersTest, ConstructorInitialisesTheOneInstanceOfTheNamedClass) {
  TfsClassVariable* fancy = s->FindClass(u"TFancyWidget");
  TfsCustomHelper* create = fancy->Find(u"Create");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->Typ(), fvtConstructor);
  // Stands for TFancyWidget.Create(W): the constructor is registered for TWidget but called on the
  // descendant's class.
  std::unique_ptr<TfsDesignator> d(CallD(s.get(), create, {E(s.get(), {D(s.get(), {w})})}, {fancy}));
  size_t before = LiveObjectCount();
  EXPECT_EQ(d->Typ(), fvtClass);
  EXPECT_EQ(d->TypeName(), u"TFancyWidget");
  Variant v = d->GetValue();
  // Exactly one object more: the engine makes it and the handler must not make another.
  EXPECT_EQ(LiveObjectCount(), before + 1);
  TObject* made = fsValueToObject(v);
  ASSERT_NE(made, nullptr);
  // The class named in the call decides what is made, while the handler still sees the registering
  // class.
  EXPECT_EQ(made->ClassType(), TFancyWidget::StaticClass());
  EXPECT_EQ(log.Instances.back(), made);
  EXPECT_EQ(log.Classes.back(), TWidget::StaticClass());
  EXPECT_EQ(static_cast<TComponent*>(made)->Owner(), widget);
}

TEST_F(TMembersTest, ClassNameAsAValueIsATypeCast) {
  // The argument comes back unchanged, with no check that 123 is a handle, and no object is made.
  // Without an argument the value is Null.
  std::unique_ptr<TfsDesignator> cast(CallD(s.get(), cls, {K(123)}));
  std::unique_ptr<TfsDesignator> bare(D(s.get(), {cls}));
  size_t before = LiveObjectCount();
  EXPECT_EQ(cast->GetValue(), Variant(123));
  EXPECT_TRUE(bare->GetValue().IsNull());
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST_F(TMembersTest, WrongHandlesRaiseInsteadOfCrashing) {
  // A number that is expected to match no live object.
  w->SetValue(987654);
  EXPECT_THROW(Read("Max", {K(1), K(2)}), EInvalidPointer);
  TComponent other(nullptr);
  w->SetValue(fsObjectToValue(&other));
  EXPECT_THROW(Read("Caption"), EInvalidCast);
  EXPECT_THROW(Read("Level"), EInvalidCast);
}

TEST_F(TMembersTest, GlobalFunctionWithoutCallBackAnswersZero) {
  EXPECT_EQ(CallFn(s.get(), "Nothing", {5}), Variant(0));
}

TEST_F(TMembersTest, EventsBindScriptProceduresThroughAdapters) {
  // Builds by hand a procedure Clicked(Sender, Extra) whose body adds 1 to clicks.
  auto* proc = new TfsProcVariable(u"Clicked", fvtClass, u"", s.get(), false);
  s->Add(u"Clicked", proc);
  auto* sender = new TfsParamItem(u"Sender", fvtClass, u"TObject", false, false);
  auto* extra = new TfsParamItem(u"Extra", fvtInt, u"Integer", false, false);
  // Each parameter is added twice: to the procedure as part of its signature, and below to its
  // inner program, the scope in which the body runs.
  proc->Add(sender);
  proc->Add(extra);
  proc->Prog()->Add(u"Sender", sender);
  proc->Prog()->Add(u"Extra", extra);
  TfsVariable* clicks = Var(s.get(), "clicks", "Integer");
  clicks->SetValue(0);
  Assign(proc->Prog()->Statement(), D(proc->Prog(), {clicks}), E(proc->Prog(), {D(proc->Prog(), {clicks}), "+", 1}));

  // Binding is by name. Each Click then runs the procedure, so two of them take clicks from 0 to
  // 2.
  Write("OnClick", u"Clicked");
  widget->Click();
  widget->Click();
  EXPECT_EQ(clicks->GetValue(), Variant(2));
  EXPECT_EQ(sender->GetValue(), fsObjectToValue(widget));
  EXPECT_TRUE(extra->GetValue().IsNull());  // the event supplies one argument only

  // The text 0 stands for no handler; the next Click leaves clicks at 2.
  Write("OnClick", u"0");
  widget->Click();
  EXPECT_EQ(clicks->GetValue(), Variant(2));

  try {
    // The name exists but belongs to a variable, so the assignment itself raises rather than a
    // later Click.
    Write("OnClick", u"clicks");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Event handler must be a procedure\r\nclicks");
  }

  // A handler without parameters gets none of the event's arguments.
  auto* bare = new TfsProcVariable(u"Bare", fvtClass, u"", s.get(), false);
  s->Add(u"Bare", bare);
  Assign(bare->Prog()->Statement(), D(bare->Prog(), {clicks}), E(bare->Prog(), {100}));
  Write("OnClick", u"bare");
  widget->Click();
  EXPECT_EQ(clicks->GetValue(), Variant(100));

  // Freeing the adapter (the script clears its symbols) detaches the event.
  Write("OnClick", u"Clicked");
  EXPECT_TRUE(widget->FOnClick.Assigned());
  // The widget outlives the adapter here, so its event must be cleared, or the Click below would
  // call into a freed object.
  s->Clear();
  EXPECT_FALSE(widget->FOnClick.Assigned());
  widget->Click();
}

TEST_F(TMembersTest, OwnedComponentsOfAFormOrModule) {
  auto* module = new TMyModule(nullptr);
  module->SetName(u"DM");
  auto* button = new TWidget(module);
  button->SetName(u"Button1");
  s->AddForm(module);
  TfsClassVariable* mc = s->FindClass(u"TMyModule");
  ASSERT_NE(mc, nullptr);
  EXPECT_EQ(mc->Ancestor, u"TDataModule");
  // A plain Find does not report a component member; passing true does.
  EXPECT_EQ(mc->Find(u"Button1"), nullptr);
  TfsCustomHelper* member = mc->Find(u"button1", true);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->TypeName(), u"TWidget");
  std::unique_ptr<TfsDesignator> d(CallD(s.get(), member, {}, {s->Find(u"DM")}));
  EXPECT_EQ(d->GetValue(), fsObjectToValue(button));
  try {
    // The component field can be read but not replaced.
    d->SetValue(0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Can not assign value to component field Button1");
  }
  // The member finds the component by name at each read, so the designator made earlier notices
  // that it is gone and raises.
  button->Free();
  try {
    d->GetValue();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Component with name Button1 not found");
  }
  // The designator uses entries of the script, so it goes before Clear, and the module goes last
  // because the script refers to it.
  d.reset();
  s->Clear();
  module->Free();
  // A component that is neither form, data module nor frame exposes nothing.
  TComponent plain(nullptr);
  plain.SetName(u"Plain");
  s->AddForm(&plain);
  EXPECT_EQ(s->Find(u"Plain"), nullptr);
}

TEST(TfsRegistration, EnumerationMembersAreTheCommaTextPartsOfTheirList) {
  // The members split as a string list's comma text does, each trimmed.
  const char16_t* lists[] = {u"alNone, alTop,alBottom", u"  a ,, b ", u"\"x y\", z", u"a,",       u"a b\tc",
                             u"\" q \"\"r\",s",         u"",          u",",          u"\"unended"};
  // The list parser itself serves as the reference, so the expected split is not written out by
  // hand; the lists cover quotes, blanks, empty parts and an unended quote.
  for (const char16_t* list : lists) {
    SCOPED_TRACE(UnicodeToUtf8(list));
    TStringList parts;
    parts.SetCommaText(list);
    auto s = NewScript();
    const int before = s->Count();
    s->AddEnum(u"TE", list);
    // One entry for the type and one per part. Empty parts count too, so they also use up a value,
    // and a name's value is its position among the parts.
    ASSERT_EQ(s->Count(), before + 1 + parts.Count());
    for (int i = 0; i < parts.Count(); ++i) {
      UnicodeString name = parts.Strings(i);
      size_t b = name.find_first_not_of(u" \t\r\n"), e = name.find_last_not_of(u" \t\r\n");
      name = b == UnicodeString::npos ? UnicodeString() : name.substr(b, e - b + 1);
      if (name.empty()) continue;
      TfsCustomVariable* v = s->Find(name);
      ASSERT_NE(v, nullptr) << UnicodeToUtf8(name);
      EXPECT_EQ(v->Name(), name);
      EXPECT_EQ(v->GetValue(), Variant(i));
      EXPECT_EQ(v->TypeName(), u"TE");
    }
  }
}

TEST(TfsRegistration, EnumsSetsAndMethodsAddedLaterHideEarlierOnes) {
  auto s = NewScript();
  s->AddEnum(u"TAlign", u"alNone, alTop,alBottom");
  s->AddEnumSet(u"TAligns", u"asNone, asTop, asBottom");
  TfsCustomVariable* top = s->Find(u"alTop");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetValue(), Variant(1));
  EXPECT_TRUE(top->IsReadOnly());
  EXPECT_EQ(top->TypeName(), u"TAlign");
  // Set members get bit values instead of positions: 1, 2 and 4, so the third is 4 and not 2.
  EXPECT_EQ(s->Find(u"asBottom")->GetValue(), Variant(4));
  EXPECT_EQ(s->Find(u"TAlign")->Typ(), fvtEnum);
  auto fn = [](int r) {
    return TfsCallMethodNewEvent([r](TObject*, TClass, const UnicodeString&, TfsMethodHelper*) { return Variant(r); });
  };
  s->AddMethod(u"function Answer: Integer", fn(1));
  // The same name again is not an error; the later routine answers, so the call gives 2.
  s->AddMethod(u"function Answer: Integer", fn(2));
  EXPECT_EQ(CallFn(s.get(), "Answer", {}), Variant(2));
  s->AddConst(u"K", u"Integer", u"12");
  // The text 12 is converted to the declared type and is not kept as a string.
  EXPECT_EQ(s->Find(u"K")->GetValue().VarType(), varInteger);
  s->AddType(u"TMyInt", fvtInt);
  EXPECT_EQ(TypeNameToVarType(u"TMyInt", s.get()), fvtInt);
}

// A routine with its own handler, called nested in its own arguments: every
// argument is computed before any parameter is written, and var parameters
// reach the caller's variable.
TEST(TfsRegistration, DirectRoutinesNestAndWriteVarParameters) {
  auto s = NewScript();
  s->AddMethod(u"function Sub(a, b: Integer): Integer",
               [](TfsMethodHelper& c) -> Variant { return c.VParam(0).AsInteger() - c.VParam(1).AsInteger(); });
  s->AddMethod(u"procedure Grow(var a: Integer; by: Integer)", [](TfsMethodHelper& c) -> Variant {
    c.SetVParam(0, c.GetVParam(0) + c.GetVParam(1));
    return Variant(0);
  });
  TfsCustomVariable* sub = s->Find(u"Sub");
  TfsVariable* v = Var(s.get(), "v", "Integer");
  for (bool fastForm : {false, true}) {
    // The chain as built, or the one-link call form the builder makes of it.
    auto call = [&](TfsCustomVariable* f, std::initializer_list<TfsExpression*> args) {
      std::unique_ptr<TfsDesignator> d(CallD(s.get(), f, args));
      if (fastForm)
        if (std::unique_ptr<TfsDesignator> q = d->MakeFastForm()) d = std::move(q);
      return d;
    };
    // The release passes the inner call on to the expression that contains it.
    auto inner = [&](int a, int b) { return E(s.get(), {call(sub, {E(s.get(), {a}), E(s.get(), {b})}).release()}); };
    // Sub(Sub(9, 2), 3) is 7 - 3 = 4.
    EXPECT_EQ(call(sub, {inner(9, 2), E(s.get(), {3})})->GetValue(), Variant(4)) << fastForm;
    // Sub(10, Sub(5, 2)) is 10 - 3 = 7. If 10 were written to the parameter before the second
    // argument was computed, the inner call would overwrite it with 5 and the answer would be 2.
    EXPECT_EQ(call(sub, {E(s.get(), {10}), inner(5, 2)})->GetValue(), Variant(7)) << fastForm;
    v->SetValue(5);
    std::unique_ptr<TfsDesignator> grow = call(s->Find(u"Grow"), {E(s.get(), {D(s.get(), {v})}), inner(8, 2)});
    grow->GetValue();
    // The arguments are computed anew at each call: Sub(8, 2) is 6, so v goes from 5 to 11 and
    // then to 17.
    grow->GetValue();
    EXPECT_EQ(v->GetValue(), Variant(17)) << fastForm;
  }
}

// Mix(x): a call of Mix(5 + 0) inside the handler when x is 1, then the
// parameter set to x * 10; answers it plus the inner answer.
TfsDesignator* gNestedMix = nullptr;

Variant MixCall(TfsMethodHelper& c) {
  const Variant x = c.GetVParam(0);
  // Gives the test a call that fails halfway, before the parameter is written.
  if (x == Variant(7)) throw Exception(u"seven");
  Variant inner(0);
  // Only x = 1 nests, and the nested call has x = 5, so the recursion stops after one level.
  if (x == Variant(1) && gNestedMix) inner = gNestedMix->GetValue();
  if (c.VParam(0) != x) return Variant(-1);  // the argument changed under the handler
  c.SetVParam(0, x.AsInteger() * 10);
  return c.VParam(0).AsInteger() + inner.AsInteger();
}

// A computed argument is read where the call made it: a call of the same
// routine inside the handler reads its own, a write to the parameter is what
// later reads see, and after a failed call the next one reads its parameter.
TEST(TfsRegistration, DirectRoutineReadsAComputedArgumentWhereItWasMade) {
  auto s = NewScript();
  s->AddMethod(u"function Mix(x: Integer): Integer", MixCall);
  TfsCustomVariable* mix = s->Find(u"Mix");
  TfsVariable* v = Var(s.get(), "v", "Integer");
  auto fast = [&](std::initializer_list<TTok> arg) {
    std::unique_ptr<TfsDesignator> d(CallD(s.get(), mix, {E(s.get(), arg)}));
    if (std::unique_ptr<TfsDesignator> q = d->MakeFastForm()) d = std::move(q);
    return d;
  };
  // An argument with an operator is a computed one, not a plain variable; that is why the calls
  // below add 0 as well. The operand v is read at call time, so this one becomes Mix(5) once v is
  // 1.
  std::unique_ptr<TfsDesignator> nested = fast({D(s.get(), {v}), "+", 4});
  gNestedMix = nested.get();
  v->SetValue(1);
  // The outer x is 1 and the nested call answers 5 * 10 = 50. The outer parameter must still be 1
  // after that; it then becomes 10, and 10 + 50 is 60.
  EXPECT_EQ(fast({D(s.get(), {v}), "+", 0})->GetValue(), Variant(10 + 50));
  gNestedMix = nullptr;
  v->SetValue(3);
  // Here 3 + 4 is 7, the value on which the handler throws. The call after it must get its own
  // argument, 2, and answer 20.
  EXPECT_THROW(fast({D(s.get(), {v}), "+", 4})->GetValue(), Exception);
  std::unique_ptr<TfsDesignator> chain(CallD(s.get(), mix, {E(s.get(), {2})}));
  EXPECT_EQ(chain->GetValue(), Variant(20));
}

// A module that counts how often it is made.
class TCountedLib : public TfsRTTIModule {
 public:
  // Kept for the whole program run, so tests compare it with a value taken at their start and not
  // with 0.
  static inline int Made = 0;
  explicit TCountedLib(TfsScript* s) : TfsRTTIModule(s) {
    ++Made;
    s->AddConst(u"CountedConst", u"Integer", 1);
  }
};

// The names, kinds and values of a script's walk, one text per entry.
std::vector<UnicodeString> WalkOf(const TfsScript& s) {
  std::vector<UnicodeString> r;
  for (int i = 0; i < s.Count(); ++i) {
    TfsCustomVariable* v = s.GetItem(i);
    r.push_back(s.GetName(i) + u"|" + (v ? U8(typeid(*v).name()) + u"|" + v->TypeName() : UnicodeString(u"-")));
  }
  return r;
}

TEST(TfsSharedRegistration, ScriptsShareTheModulesNamesAndKeepTheirChangesApart) {
  TCallLog log;
  TTestLib::Log = &log;
  fsInitEngine();
  fsAddModuleClass(fsModuleClass<TTestLib>());
  std::unique_ptr<TfsScript> a = NewScript(), b = NewScript();
  // As if every module had registered into each script: the same names in
  // the same order, the script's own entries first among equal names.
  TfsScript eager;
  // While the mark is set, additions count as registration; it is cleared again so that Abs below
  // counts as the script's own entry, as it does in a. The loop needs the module list as it was
  // when a was made, so it runs before the removal.
  eager.SetAddedBy(fsRTTIMark);
  for (TfsRTTIModuleClass c : *RTTIModuleClassList()) eager.Add(UnicodeString(), c(&eager));
  eager.SetAddedBy(nullptr);
  fsRemoveModuleClass(fsModuleClass<TTestLib>());
  for (TfsScript* s : {a.get(), &eager}) s->AddMethod(u"function Abs(x: Integer): Integer", TfsCallMethodNewEvent());
  EXPECT_EQ(WalkOf(*a), WalkOf(eager));
  // Only a got the extra Abs; b must not have gained it.
  EXPECT_EQ(a->Count(), b->Count() + 1);

  // Equal pointers: both scripts use one registered object, not equal copies.
  EXPECT_EQ(a->Find(u"IntToStr"), b->Find(u"IntToStr"));
  EXPECT_EQ(a->FindClass(u"TWidget"), b->FindClass(u"TWidget"));
  // The modules' variables are each script's own.
  a->SetVariables(u"ExceptionMessage", u"boom");
  EXPECT_EQ(a->GetVariables(u"ExceptionMessage"), Variant(u"boom"));
  EXPECT_EQ(b->GetVariables(u"ExceptionMessage"), Variant(u""));
  EXPECT_EQ(a->Find(u"exceptionmessage"), a->Find(u"ExceptionMessage"));
  EXPECT_NE(a->Find(u"ExceptionMessage"), b->Find(u"ExceptionMessage"));

  // A form's components go to a class of the script's own over the
  // registered one, which the other scripts keep seeing as it was.
  TWidget form(nullptr);
  form.SetName(u"W1");
  auto* child = new TWidget(&form);
  child->SetName(u"Child1");
  a->AddForm(&form);
  TfsClassVariable* shared = b->FindClass(u"TWidget");
  TfsClassVariable* own = a->FindClass(u"TWidget");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, shared);
  EXPECT_NE(own->Find(u"Child1", true), nullptr);
  EXPECT_EQ(shared->Find(u"Child1", true), nullptr);
  // The script's own class still hands out the members of the registered one; only Child1 is
  // added, as the last of the walk.
  EXPECT_EQ(own->Find(u"Max"), shared->Find(u"Max"));
  EXPECT_EQ(own->Find(u"Caption"), shared->Find(u"Caption"));
  EXPECT_EQ(own->MembersCount(), shared->MembersCount() + 1);
  EXPECT_EQ(own->GetMembers(own->MembersCount() - 1)->Name(), u"Child1");
  EXPECT_NE(a->Find(u"W1"), nullptr);
  EXPECT_EQ(b->Find(u"W1"), nullptr);

  // ClearRTTI drops the registration with what the script made from it.
  a->ClearRTTI();
  EXPECT_EQ(a->Find(u"IntToStr"), nullptr);
  // The class that a made over the registered one goes too, but W1, added by the script itself,
  // stays, and b keeps its registration.
  EXPECT_EQ(a->FindClass(u"TWidget"), nullptr);
  EXPECT_NE(a->Find(u"W1"), nullptr);
  EXPECT_EQ(b->GetVariables(u"ExceptionMessage"), Variant(u""));
  a.reset();
  child->Free();
}

TEST(TfsSharedRegistration, ModulesAreMadeOnceWhenANameIsNotAStandardOne) {
  fsInitEngine();
  const int before = TCountedLib::Made;
  fsAddModuleClass(fsModuleClass<TCountedLib>());
  std::unique_ptr<TfsScript> s = NewScript(), t = NewScript();
  fsRemoveModuleClass(fsModuleClass<TCountedLib>());
  // Listing a module and creating scripts makes no module yet.
  EXPECT_EQ(TCountedLib::Made, before);
  // Standard names are answered without making the modules; an unknown name forces it, since any
  // module might define it.
  EXPECT_NE(s->Find(u"IntToStr"), nullptr);
  EXPECT_NE(s->Find(u"Integer"), nullptr);
  EXPECT_EQ(TCountedLib::Made, before);
  EXPECT_EQ(s->Find(u"NoSuchName"), nullptr);
  EXPECT_EQ(TCountedLib::Made, before + 1);
  // Both scripts were created with the same module list, so t uses the registration that s caused
  // and the count stays.
  EXPECT_NE(t->Find(u"CountedConst"), nullptr);
  EXPECT_EQ(TCountedLib::Made, before + 1);
  // A walk makes them too; a new module list gets a registration of its own.
  fsAddModuleClass(fsModuleClass<TCountedLib>());
  fsAddModuleClass(fsModuleClass<TCountedLib>());
  std::unique_ptr<TfsScript> twice = NewScript();
  fsRemoveModuleClass(fsModuleClass<TCountedLib>());
  fsRemoveModuleClass(fsModuleClass<TCountedLib>());
  // The second module's entry; its constant's name was taken.
  EXPECT_EQ(twice->Count(), s->Count() + 1);
  EXPECT_EQ(TCountedLib::Made, before + 3);
}

}  // namespace
}  // namespace qd4::test
