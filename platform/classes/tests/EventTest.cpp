/*
 * Checks events, slots that hold one handler together with the object it belongs to and are called
 * like functions. TButtonLike registers two of them in its class record, so they can be bound
 * directly or found by name and set from a std::any, where the signature is checked as the code
 * runs. TListener counts the calls that arrive.
 */
#include <gtest/gtest.h>

#include "platform/classes/Event.h"

using namespace qd4;

namespace {

class TButtonLike : public TObject {
  QD4_DECLARE_CLASS(TButtonLike, TObject)
 public:
  TNotifyEvent FOnClick;
  TEvent<void(TObject*, int& key)> FOnKey;
  void Click() { FOnClick(this); }
};

// Enters each slot under a name with the text of its type; FindEvent then finds it in whatever
// letter case.
QD4_IMPLEMENT_CLASS(TButtonLike, TObject) {
  r.AddEvent(EventProperty(u"OnClick", u"TNotifyEvent", &TButtonLike::FOnClick));
  r.AddEvent(EventProperty(u"OnKey", u"TKeyEvent", &TButtonLike::FOnKey));
}

struct TListener {
  int Clicks = 0;
  TObject* Last = nullptr;
  void OnClick(TObject* sender) {
    ++Clicks;
    Last = sender;
  }
};

}  // namespace

TEST(Event, BindCallAndDetachOwnBindingOnly) {
  TButtonLike b;
  b.Click();  // nothing bound: nothing happens
  TListener one, two;
  b.FOnClick = TNotifyEvent(&one, &TListener::OnClick);
  b.Click();
  EXPECT_EQ(one.Clicks, 1);
  EXPECT_EQ(one.Last, &b);
  EXPECT_TRUE(b.FOnClick.BoundTo(&one));
  EXPECT_FALSE(b.FOnClick.BoundTo(&two));
  EXPECT_FALSE(b.FOnClick.BoundTo(nullptr));

  // Works without a listener object, and even then BoundTo(nullptr) answers false.
  TEvent<int(int)> twice([](int v) { return 2 * v; }, nullptr);
  EXPECT_EQ(twice(21), 42);
  EXPECT_FALSE(twice.BoundTo(nullptr));
  twice.Clear();
  EXPECT_EQ(twice(21), 0);  // unbound answers the default
}

TEST(Event, BoundThroughTheClassRecord) {
  TButtonLike b;
  TListener l;
  const TEventInfo* click = b.ClassType()->FindEvent(u"onclick");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->TypeName, u"TNotifyEvent");
  click->Set(&b, std::any(TNotifyEvent(&l, &TListener::OnClick)));
  EXPECT_EQ(click->Data(&b), &l);
  b.Click();
  EXPECT_EQ(l.Clicks, 1);

  // A handler of another signature is refused and leaves the binding alone.
  EXPECT_THROW(click->Set(&b, std::any(b.FOnKey)), EInvalidCast);
  EXPECT_THROW(click->Set(&b, std::any(42)), EInvalidCast);
  EXPECT_EQ(click->Data(&b), &l);

  // An empty std::any unbinds the slot.
  click->Set(&b, std::any());
  EXPECT_EQ(click->Data(&b), nullptr);
  b.Click();
  EXPECT_EQ(l.Clicks, 1);

  // var parameters reach the caller
  const TEventInfo* key = b.ClassType()->FindEvent(u"OnKey");
  key->Set(&b, std::any(TEvent<void(TObject*, int&)>([](TObject*, int& k) { k = 13; }, &l)));
  int k = 0;
  b.FOnKey(&b, k);
  EXPECT_EQ(k, 13);

  TObject other;
  // other is no TButtonLike and so has no such slot; it is refused even for an empty value.
  EXPECT_THROW(click->Set(&other, std::any()), EInvalidCast);
}
