/*
 * Checks the pointer list and the object list: the order after each operation, the text of range
 * errors, the notifications, and who frees the items. In the pointer list tests the items are
 * small integers cast to pointers, which are compared and not followed, so they need no storage.
 * The table tests build a fresh list for each case, so cases do not influence one another. The
 * object list test watches handles and the count of live objects, as a freed object itself may not
 * be touched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/Lists.h"

using namespace qd4;

namespace {

// P(0) is the null pointer, so 0 in an expected list stands for a nil item.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

std::vector<intptr_t> Contents(const TList& l) {
  std::vector<intptr_t> out;
  for (void* p : l) out.push_back(reinterpret_cast<intptr_t>(p));
  return out;
}

// The caller owns the list; the tests put it into a unique_ptr at once.
TList* Make(std::initializer_list<intptr_t> items) {
  auto* l = new TList;
  for (intptr_t v : items) l->Add(P(v));
  return l;
}

class TRecordingList : public TList {
 public:
  std::vector<std::pair<intptr_t, TListNotification>> Log;
  // Clear has to run here and not be left to the base class: once this destructor is done, virtual
  // calls no longer reach this Notify and Log is gone.
  ~TRecordingList() override { Clear(); }

 protected:
  void Notify(void* item, TListNotification action) override {
    Log.push_back({reinterpret_cast<intptr_t>(item), action});
  }
};

}  // namespace

TEST(List, Operations) {
  // "after" is the whole list once the operation has run on {1, 2, 3, 4}. Move takes the item out
  // first and then inserts it at the target: Move(0, 2) leaves {2, 3, 4} and puts 1 at index 2,
  // giving {2, 3, 1, 4}.
  struct {
    const char* what;
    std::function<void(TList&)> op;
    std::vector<intptr_t> after;
  } cases[] = {
      {"Add", [](TList& l) { EXPECT_EQ(l.Add(P(9)), 4); }, {1, 2, 3, 4, 9}},
      {"Insert front", [](TList& l) { l.Insert(0, P(9)); }, {9, 1, 2, 3, 4}},
      {"Insert at end", [](TList& l) { l.Insert(4, P(9)); }, {1, 2, 3, 4, 9}},
      {"Delete", [](TList& l) { l.Delete(1); }, {1, 3, 4}},
      {"Remove present", [](TList& l) { EXPECT_EQ(l.Remove(P(3)), 2); }, {1, 2, 4}},
      {"Remove absent", [](TList& l) { EXPECT_EQ(l.Remove(P(7)), -1); }, {1, 2, 3, 4}},
      {"Extract", [](TList& l) { EXPECT_EQ(l.Extract(P(2)), P(2)); }, {1, 3, 4}},
      {"Extract absent", [](TList& l) { EXPECT_EQ(l.Extract(P(7)), nullptr); }, {1, 2, 3, 4}},
      {"Exchange", [](TList& l) { l.Exchange(0, 3); }, {4, 2, 3, 1}},
      {"Move forward", [](TList& l) { l.Move(0, 2); }, {2, 3, 1, 4}},
      {"Move back", [](TList& l) { l.Move(3, 1); }, {1, 4, 2, 3}},
      {"SetItems", [](TList& l) { l.SetItems(2, P(8)); }, {1, 2, 8, 4}},
      {"Sort descending",
       [](TList& l) {
         l.Sort([](void* a, void* b) { return int(reinterpret_cast<intptr_t>(b) - reinterpret_cast<intptr_t>(a)); });
       },
       {4, 3, 2, 1}},
      {"Grow count", [](TList& l) { l.SetCount(6); }, {1, 2, 3, 4, 0, 0}},
      {"Shrink count", [](TList& l) { l.SetCount(1); }, {1}},
      {"Pack",
       [](TList& l) {
         // The two calls make the list {0, 1, 0, 3, 4}, so Pack has to drop a nil at the front and
         // one in the middle and close both gaps.
         l.SetItems(1, nullptr);
         l.Insert(0, nullptr);
         l.Pack();
       },
       {1, 3, 4}},
      {"Clear",
       [](TList& l) {
         l.Clear();
         // Clear gives back the storage too, not just the items.
         EXPECT_EQ(l.Capacity(), 0);
       },
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TList> l(Make({1, 2, 3, 4}));
    c.op(*l);
    EXPECT_EQ(Contents(*l), c.after);
    EXPECT_GE(l->Capacity(), l->Count());
  }
  std::unique_ptr<TList> l(Make({5, 6, 7}));
  EXPECT_EQ(l->First(), P(5));
  EXPECT_EQ(l->Last(), P(7));
  EXPECT_EQ((*l)[1], P(6));
  EXPECT_EQ(l->IndexOf(P(7)), 2);
  EXPECT_EQ(l->IndexOf(P(70)), -1);
}

TEST(List, SortIsStable) {
  // Items equal by the key (value / 10) keep their order.
  std::unique_ptr<TList> l(Make({31, 12, 33, 11, 32, 13}));
  // The keys are 3, 1, 3, 1, 3, 1. The result keeps 12 before 11 and 33 before 32, which a sort by
  // the full value or an unstable one could swap.
  l->Sort(
      [](void* a, void* b) { return int(reinterpret_cast<intptr_t>(a) / 10 - reinterpret_cast<intptr_t>(b) / 10); });
  EXPECT_EQ(Contents(*l), (std::vector<intptr_t>{12, 11, 13, 31, 33, 32}));
}

TEST(List, BadIndexesRaise) {
  // The list holds three items, so 3 is the first index out of range. Insert is tried with 4
  // because inserting at Count is allowed. A capacity of 2 is refused since it could not hold the
  // three items.
  struct {
    std::function<void(TList&)> op;
    const char* message;
  } cases[] = {
      {[](TList& l) { l.Items(3); }, "List index out of bounds (3)"},
      {[](TList& l) { l.Items(-1); }, "List index out of bounds (-1)"},
      {[](TList& l) { l.SetItems(5, nullptr); }, "List index out of bounds (5)"},
      {[](TList& l) { l.Insert(4, nullptr); }, "List index out of bounds (4)"},
      {[](TList& l) { l.Delete(3); }, "List index out of bounds (3)"},
      {[](TList& l) { l.Exchange(0, 9); }, "List index out of bounds (9)"},
      {[](TList& l) { l.Move(-2, 0); }, "List index out of bounds (-2)"},
      {[](TList& l) { l.Move(0, 3); }, "List index out of bounds (3)"},
      {[](TList& l) { l.SetCapacity(2); }, "List capacity out of bounds (2)"},
      {[](TList& l) { l.SetCount(-1); }, "List count out of bounds (-1)"},
      {[](TList& l) {
         l.Clear();
         l.First();
       },
       "List index out of bounds (0)"},
      {[](TList& l) {
         l.Clear();
         // Last asks for index Count - 1, hence the -1 in the message for an empty list.
         l.Last();
       },
       "List index out of bounds (-1)"},
  };
  for (auto& c : cases) {
    std::unique_ptr<TList> l(Make({1, 2, 3}));
    try {
      c.op(*l);
      ADD_FAILURE() << "no exception: " << c.message;
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(List, Notifications) {
  TRecordingList l;
  l.Add(P(1));
  l.Add(nullptr);  // nil items are not notified
  l.Insert(0, P(2));
  // Replacing an item reports the old one as deleted before the new one as added. The list is then
  // {3, 1, nil}.
  l.SetItems(0, P(3));
  l.Extract(P(1));
  l.Add(P(4));
  l.Delete(0);
  // Shrinking reports the items it drops: the list is {nil, 4} here, and 4 alone is logged.
  l.SetCount(0);
  std::vector<std::pair<intptr_t, TListNotification>> want = {{1, lnAdded},   {2, lnAdded},     {2, lnDeleted},
                                                              {3, lnAdded},   {1, lnExtracted}, {4, lnAdded},
                                                              {3, lnDeleted}, {4, lnDeleted}};
  EXPECT_EQ(l.Log, want);
}

TEST(ObjectList, OwnsObjectsFreesWhatLeaves) {
  // Other objects may be alive already, so the test compares with this count and not with zero.
  size_t before = LiveObjectCount();
  {
    TObjectList owning;
    TObject* a = new TObject;
    TObject* b = new TObject;
    TObject* c = new TObject;
    TObject* d = new TObject;
    // Handles are taken while the objects live, because they are the one thing that can still be
    // asked about after a free.
    TObjectHandle ha = a->Handle(), hb = b->Handle(), hc = c->Handle();
    owning.Add(a);
    owning.Add(b);
    owning.Add(c);
    owning.Delete(0);
    EXPECT_FALSE(IsLiveHandle(ha));
    // Extract passes ownership back: b stays alive and the test has to free it below.
    EXPECT_EQ(owning.Extract(b), b);
    EXPECT_TRUE(IsLiveHandle(hb));
    owning.SetItems(0, d);  // replaces c
    EXPECT_FALSE(IsLiveHandle(hc));
    EXPECT_EQ(owning.First(), d);
    b->Free();
  }
  EXPECT_EQ(LiveObjectCount(), before);  // d went with the list

  TObject x;
  {
    // With false the list does not own its items. Neither Remove nor the end of the list may free
    // x, which lives on the stack.
    TObjectList borrowing(false);
    borrowing.Add(&x);
    borrowing.Remove(&x);
    borrowing.Add(&x);
  }
  EXPECT_TRUE(IsLiveHandle(x.Handle()));
}
