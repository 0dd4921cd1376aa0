/*
 * Checks how components own, name and order one another and how they learn that another one
 * leaves. TLinked holds a bare pointer and clears it when Notification reports the removal, so a
 * pointer that turns null proves that the news arrived. The news travels by two routes: through
 * the owner to siblings and what they own, or over a link made with FreeNotification, which shows
 * as csFreeNotification on both sides. Objects made with new under a local owner are freed by that
 * owner at the end of the test; those without an owner are freed by hand.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/Component.h"

using namespace qd4;

namespace {

// Keeps a reference to another component and drops it when told.
class TLinked : public TComponent {
  QD4_DECLARE_CLASS(TLinked, TComponent)
 public:
  using TComponent::TComponent;
  // Not owned. Nothing but Notification clears it when the target goes, so without that news it
  // would be left pointing at a freed object.
  TComponent* Target = nullptr;
  std::vector<std::pair<TComponent*, TOperation>> Heard;
  bool OwnerWasDestroying = false;

  ~TLinked() override {
    if (Owner()) OwnerWasDestroying = Owner()->InState(csDestroying);
    // Several instances may share one vector, which then shows the order in which they were
    // destroyed. It must outlive them all; null means no logging.
    if (Log) Log->push_back(Name());
  }
  void SetTarget(TComponent* t) {
    Target = t;
    // Asks the target to tell this component when it goes, which a component under another owner
    // would otherwise not hear.
    if (t) t->FreeNotification(this);
  }
  void Notification(TComponent* c, TOperation op) override {
    Heard.push_back({c, op});
    // Both conditions matter: insertions and the removal of other components come through here too
    // and must leave Target alone. It is already null when the base class does its part.
    if (op == opRemove && c == Target) Target = nullptr;
    TComponent::Notification(c, op);
  }
  std::vector<UnicodeString>* Log = nullptr;
};

QD4_IMPLEMENT_CLASS(TLinked, TComponent) {}

// Passes only for an EComponentError with exactly this text; an exception of another type leaves
// the function and fails the test.
template <class F>
void ExpectComponentError(F f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception: " << message;
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

}  // namespace

TEST(Component, OwnerFreesWhatItOwns) {
  auto* form = new TComponent;
  auto* a = new TLinked(form);
  auto* b = new TLinked(form);
  auto* c = new TComponent(a);  // grandchild
  // The pointers may not be used after Free, but a handle can still be asked whether its object
  // lives, so the handles are taken beforehand.
  TObjectHandle ha = a->Handle(), hb = b->Handle(), hc = c->Handle();
  std::vector<UnicodeString> log;
  a->SetName(u"A");
  b->SetName(u"B");
  // One shared log for both, so it records their order relative to each other.
  a->Log = b->Log = &log;
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(a->Owner(), form);
  EXPECT_EQ(form->ComponentIndex(), -1);
  EXPECT_THROW(form->Components(2), EListError);
  form->Free();
  EXPECT_FALSE(IsLiveHandle(ha));
  EXPECT_FALSE(IsLiveHandle(hb));
  EXPECT_FALSE(IsLiveHandle(hc));
  EXPECT_EQ(log, (std::vector<UnicodeString>{u"B", u"A"}));  // last first
}

TEST(Component, FreedChildLeavesItsOwner) {
  TComponent form;
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  delete a;
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), b);
  // Removal ends the ownership but does not free b, so the test has to free it at the end.
  form.RemoveComponent(b);
  EXPECT_EQ(b->Owner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 0);
  TComponent stranger;
  form.RemoveComponent(&stranger);  // not ours: nothing happens
  b->Free();
}

// The table allows the empty name, and digits and underscores after a valid start; it refuses a
// leading digit, a space, a hyphen and letters outside ASCII.
TEST(Component, NameRules) {
  struct {
    const char16_t* name;
    bool valid;
  } names[] = {
      {u"", true},      {u"Button1", true}, {u"_x", true},   {u"a_1_b", true},
      {u"1abc", false}, {u"a b", false},    {u"a-b", false}, {u"\u041A\u043D\u043E\u043F\u043A\u0430", false},
  };
  for (auto& n : names) {
    TComponent c;
    if (n.valid) {
      c.SetName(n.name);
      EXPECT_EQ(c.Name(), n.name);
    } else {
      std::string msg = "'" + UnicodeToUtf8(n.name) + "' is not a valid component name";
      ExpectComponentError([&] { c.SetName(n.name); }, msg.c_str());
      // A refused name leaves the earlier one, here the empty one, in place.
      EXPECT_EQ(c.Name(), u"");
    }
  }

  TComponent form, other;
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  auto* elsewhere = new TComponent(&other);
  a->SetName(u"Button1");
  // Names are compared without regard to case among the children of one owner, so BUTTON1 clashes
  // with a's Button1, and the message quotes the name as it was asked for.
  ExpectComponentError([&] { b->SetName(u"BUTTON1"); }, "A component named BUTTON1 already exists");
  EXPECT_EQ(b->Name(), u"");
  b->SetName(u"Button2");
  a->SetName(u"BUTTON1");  // only the case changes: allowed
  EXPECT_EQ(a->Name(), u"BUTTON1");
  elsewhere->SetName(u"Button1");  // another owner
  new TComponent(&form);           // empty names never clash
  new TComponent(&form);
  EXPECT_EQ(form.FindComponent(u"button2"), b);
  EXPECT_EQ(form.FindComponent(u"Button1"), a);
  // Two unnamed children exist at this point, yet the empty name finds neither.
  EXPECT_EQ(form.FindComponent(u""), nullptr);
  EXPECT_EQ(form.FindComponent(u"Button3"), nullptr);
}

TEST(Component, InsertMovesBetweenOwnersAndRefusesCycles) {
  TComponent first, second;
  auto* c = new TComponent(&first);
  c->SetName(u"Edit1");
  // c leaves its first owner in the same call; it is never in both lists.
  second.InsertComponent(c);
  EXPECT_EQ(c->Owner(), &second);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.ComponentCount(), 1);

  auto* clash = new TComponent(&first);
  clash->SetName(u"EDIT1");
  // The name is checked against the new owner's children before the move, so after a refusal clash
  // still belongs to first.
  ExpectComponentError([&] { second.InsertComponent(clash); }, "A component named EDIT1 already exists");
  EXPECT_EQ(clash->Owner(), &first);

  auto* grand = new TComponent(c);
  // second owns c and c owns grand, so putting second under grand would close a ring of owners.
  // The two spaces in the message surround the empty name of second.
  ExpectComponentError([&] { grand->InsertComponent(&second); },
                       "Cannot insert component  into itself or into a component it owns");
  ExpectComponentError([&] { c->InsertComponent(c); },
                       "Cannot insert component Edit1 into itself or into a component it owns");
  EXPECT_EQ(second.Owner(), nullptr);
}

TEST(Component, ComponentIndexMovesAndClamps) {
  TComponent form;
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  auto* c = new TComponent(&form);
  // The order a, b, c becomes c, a, b. Index 99 then moves a to the last place, giving c, b, a,
  // with b at index 1.
  c->SetComponentIndex(0);
  EXPECT_EQ(form.Components(0), c);
  EXPECT_EQ(form.Components(1), a);
  a->SetComponentIndex(99);
  EXPECT_EQ(form.Components(2), a);
  EXPECT_EQ(b->ComponentIndex(), 1);
}

TEST(Component, FreeNotificationClearsReferences) {
  // Across owners: the link is recorded on both sides.
  TComponent formA, formB;
  // The owners differ, so no common owner can pass the news on, and it has to come over the link.
  auto* holder = new TLinked(&formA);
  auto* target = new TComponent(&formB);
  holder->SetTarget(target);
  EXPECT_TRUE(target->InState(csFreeNotification));
  delete target;
  EXPECT_EQ(holder->Target, nullptr);

  // Holder freed first: the target forgets it, so its own free touches nothing dead.
  auto* target2 = new TComponent(&formB);
  auto* holder2 = new TLinked(&formA);
  holder2->SetTarget(target2);
  delete holder2;
  EXPECT_FALSE(target2->InState(csFreeNotification));
  delete target2;

  // RemoveFreeNotification: no more news.
  auto* target3 = new TComponent;
  holder->SetTarget(target3);
  target3->RemoveFreeNotification(holder);
  delete target3;
  EXPECT_NE(holder->Target, nullptr);
  holder->Target = nullptr;
}

TEST(Component, SiblingsHearThroughTheOwner) {
  TComponent form;
  auto* a = new TLinked(&form);
  auto* b = new TLinked(&form);
  auto* sub = new TLinked(b);  // below a sibling: the news goes down the tree
  // b was made after a, so the one thing it has heard of is the arrival of its own child.
  ASSERT_EQ(b->Heard.size(), 1u);
  EXPECT_EQ(b->Heard[0], (std::pair<TComponent*, TOperation>(sub, opInsert)));
  b->SetTarget(a);  // same owner: nothing recorded, the owner tells
  // Set directly and not through SetTarget, so no link exists; when it turns null, the news must
  // have come down through form and b.
  sub->Target = a;
  // Kept as a number before the delete, because the pointer may not be used as one afterwards.
  uintptr_t gone = reinterpret_cast<uintptr_t>(a);
  delete a;
  EXPECT_EQ(b->Target, nullptr);
  EXPECT_EQ(sub->Target, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Heard.back().first), gone);
  EXPECT_EQ(b->Heard.back().second, opRemove);
}

// A removal told down the owner's tree undoes the links of whoever holds one
// on the leaving component, and leaves the others' flags alone.
TEST(Component, RemovalUndoesTheLinksOfTheHearers) {
  // A component can leave by being freed or by being taken out alive, and both ways have to undo
  // the links.
  for (const bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "freed" : "removed");
    TComponent form, other;
    auto* leaving = new TLinked(&form);
    auto* sibling = new TLinked(&form);
    auto* sub = new TLinked(sibling);  // another owner than leaving's: the link is recorded
    auto* plain = new TLinked(sibling);
    auto* watcher = new TLinked(&other);
    auto* watched = new TComponent;  // no owner: the link is recorded
    sub->SetTarget(leaving);
    watcher->SetTarget(watched);
    ASSERT_TRUE(sub->InState(csFreeNotification));
    ASSERT_TRUE(leaving->InState(csFreeNotification));
    if (freed) {
      delete leaving;
    } else {
      // leaving lives on without an owner here, so its own flag can be checked and the test
      // deletes it at the end of the pass.
      form.RemoveComponent(leaving);
      EXPECT_FALSE(leaving->InState(csFreeNotification));
    }
    EXPECT_EQ(sub->Target, nullptr);
    EXPECT_FALSE(sub->InState(csFreeNotification));
    // plain heard the same removal but never held a link, so its flag stays unset.
    EXPECT_FALSE(plain->InState(csFreeNotification));
    EXPECT_EQ(plain->Heard.back().second, opRemove);
    // This link concerns another pair, so it has to survive the removal and still work when
    // watched is freed next.
    EXPECT_TRUE(watcher->InState(csFreeNotification));
    delete watched;
    EXPECT_EQ(watcher->Target, nullptr);
    EXPECT_FALSE(watcher->InState(csFreeNotification));
    if (!freed) delete leaving;
  }
}

// A component that keeps no references (SetIgnoresNotifications) is passed by
// while it owns nothing and holds no free notification; once it does either,
// it hears its siblings come and go again, and it is passed by again after.
TEST(Component, AQuietComponentHearsWhileItOwnsOrHoldsLinks) {
  struct TQuiet : TLinked {
    using TLinked::TLinked;
    void SetQuiet(bool Value) { SetIgnoresNotifications(Value); }
  };
  TComponent form, elsewhere;
  auto* quiet = new TQuiet(&form);
  quiet->SetQuiet(true);
  // How often quiet heard of the making or freeing of the next sibling.
  auto heard = [&](auto Step) {
    quiet->Heard.clear();
    Step();
    return quiet->Heard.size();
  };
  TComponent* sibling = nullptr;
  EXPECT_EQ(heard([&] { sibling = new TComponent(&form); }), 0u);

  // Made outside the helper, so only the arrival of sibling2 counts below.
  auto* owned = new TComponent(quiet);  // owns one: hears
  TComponent* sibling2 = nullptr;
  EXPECT_EQ(heard([&] { sibling2 = new TComponent(&form); }), 1u);
  delete owned;  // owns none: quiet again
  TComponent* sibling3 = nullptr;
  EXPECT_EQ(heard([&] { sibling3 = new TComponent(&form); }), 0u);

  auto* watched = new TComponent(&elsewhere);
  // The link is to watched, yet it makes quiet hear of every sibling again, as the freeing of an
  // unrelated one shows.
  quiet->SetTarget(watched);  // holds a free notification: hears
  EXPECT_EQ(heard([&] { delete sibling; }), 1u);
  watched->RemoveFreeNotification(quiet);  // none left: quiet again
  EXPECT_EQ(heard([&] { delete sibling2; }), 0u);

  quiet->SetQuiet(false);
  EXPECT_EQ(heard([&] { delete sibling3; }), 1u);
  // The link was removed above, so nothing would clear the pointer when watched is freed.
  quiet->Target = nullptr;
  delete watched;
}

TEST(Component, StateFlags) {
  auto* form = new TComponent;
  auto* a = new TLinked(form);
  bool seen = false;
  struct TProbe : TComponent {
    using TComponent::TComponent;
    // The inherited constructors leave this pointer unset; it has to be given a value before the
    // object is destroyed.
    bool* Seen;
    ~TProbe() override { *Seen = Owner() == nullptr; }
  };
  auto* p = new TProbe(a);
  p->Seen = &seen;
  // Reaches p, which is two levels down, below a.
  form->SetDesigning(true);
  EXPECT_TRUE(p->InState(csDesigning));
  // Made after the call, it takes the designing state over from its owner as it joins.
  auto* late = new TComponent(form);
  EXPECT_TRUE(late->InState(csDesigning));
  // With false as the second argument the change stops at form, and late keeps its flag.
  form->SetDesigning(false, false);
  EXPECT_FALSE(form->InState(csDesigning));
  EXPECT_TRUE(late->InState(csDesigning));

  late->Loading();
  EXPECT_TRUE(late->InState(csLoading));
  late->Loaded();
  EXPECT_FALSE(late->InState(csLoading));

  TObjectHandle ha = a->Handle();
  form->Free();
  EXPECT_TRUE(seen);  // an owned component is out of its owner's list when it is freed
  EXPECT_FALSE(IsLiveHandle(ha));
}

TEST(Component, OwnerIsDestroyingWhileChildrenGo) {
  auto* form = new TComponent;
  auto* a = new TLinked;
  a->SetName(u"A");
  form->InsertComponent(a);
  struct TWatch : TComponent {
    using TComponent::TComponent;
    bool* Flag;
    // Reads the component's own state, which is already set when the body of the most derived
    // destructor runs.
    ~TWatch() override { *Flag = InState(csDestroying); }
  };
  bool destroying = false;
  auto* w = new TWatch(form);
  w->Flag = &destroying;
  form->Free();
  EXPECT_TRUE(destroying);
}

TEST(Component, ClassRecordFactoryMakesOwnedComponents) {
  TComponent form;
  // The class record makes the object without naming its type in code, and the argument becomes
  // its owner.
  TObject* o = TLinked::StaticClass()->Create(&form);
  EXPECT_EQ(o->ClassName(), u"TLinked");
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), o);
  EXPECT_TRUE(o->Is<TComponent>());
}
