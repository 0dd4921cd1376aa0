/*
 * Exercises a collection through an item class with a caption and a collection class that logs
 * what its base reports. TColumns gives the base the class record of TColumn, so Add makes TColumn
 * items and the casts here need no check. Changes to items and to the list arrive in Update, joins
 * and leaves in Notify, and both append to one Log, whose order the tests compare. Other tests
 * follow captions, indexes and IDs through inserts, moves and deletes, or count live objects to
 * see that items go with their collection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/classes/Collection.h"

using namespace qd4;

namespace {

class TColumn : public TCollectionItem {
  QD4_DECLARE_CLASS(TColumn, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  UnicodeString Caption;
  // Reports the change of this one item, which reaches the collection's Update with the item as
  // its argument. Writing the Caption field directly reports nothing, and the tests do that where
  // they want no extra log entry.
  void SetCaption(const UnicodeString& v) {
    Caption = v;
    Changed(false);
  }
  UnicodeString DisplayName() const override { return Caption.empty() ? TCollectionItem::DisplayName() : Caption; }
  void Assign(const TPersistent* Source) override {
    // A source of another class is left to the base class to handle.
    if (auto* c = dynamic_cast<const TColumn*>(Source)) {
      Caption = c->Caption;
      Changed(false);
      return;
    }
    TCollectionItem::Assign(Source);
  }
};

QD4_IMPLEMENT_CLASS(TColumn, TCollectionItem) {}

// Records what the collection reports.
class TColumns : public TCollection {
 public:
  explicit TColumns(TPersistent* owner = nullptr) : TCollection(TColumn::StaticClass(), owner) {}
  // Clearing here, not in the base destructor, lets the overrides below still be called and Log
  // still exist while the items leave; by the time a base destructor runs, both are gone.
  ~TColumns() override { Clear(); }
  TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
  std::vector<UnicodeString> Log;

 protected:
  void Update(TCollectionItem* item) override {
    // A null item stands for a change to the list as a whole.
    Log.push_back(item ? u"update " + static_cast<TColumn*>(item)->Caption : u"update all");
  }
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    // Indexed by the notification's value, so the order of the words has to follow the order of
    // the enumerators.
    static const char16_t* names[] = {u"added", u"extracting", u"deleting"};
    Log.push_back(UnicodeString(names[action]) + u" " + AsciiToUnicode(std::to_string(item->ID())));
  }
};

std::vector<UnicodeString> Captions(const TCollection& c) {
  std::vector<UnicodeString> out;
  for (int i = 0; i < c.Count(); ++i) out.push_back(static_cast<TColumn*>(c.Items(i))->Caption);
  return out;
}

}  // namespace

TEST(Collection, ItemsIdsAndIndexes) {
  TPersistent owner;
  TColumns cols(&owner);
  EXPECT_EQ(cols.Owner(), &owner);
  EXPECT_EQ(cols.ItemClass(), TColumn::StaticClass());
  TColumn* a = cols.Add();
  TColumn* b = cols.Add();
  a->Caption = u"a";
  b->Caption = u"b";
  // Made third but placed first: it gets ID 2 at index 0, since IDs follow the order of making and
  // not the position.
  auto* c = static_cast<TColumn*>(cols.Insert(0));
  c->Caption = u"c";
  EXPECT_EQ(Captions(cols), (std::vector<UnicodeString>{u"c", u"a", u"b"}));
  EXPECT_EQ(c->ClassName(), u"TColumn");
  EXPECT_EQ(c->Collection(), &cols);
  EXPECT_EQ(c->GetOwner(), &cols);
  EXPECT_EQ(a->ID(), 0);
  EXPECT_EQ(b->ID(), 1);
  EXPECT_EQ(c->ID(), 2);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(cols.FindItemID(1), b);
  EXPECT_EQ(cols.FindItemID(7), nullptr);

  b->SetIndex(0);
  EXPECT_EQ(Captions(cols), (std::vector<UnicodeString>{u"b", u"c", u"a"}));
  cols.Delete(1);
  EXPECT_EQ(Captions(cols), (std::vector<UnicodeString>{u"b", u"a"}));
  // The deleted item was c with ID 2, the highest so far, and still the next ID is 3.
  EXPECT_EQ(cols.Add()->ID(), 3);  // IDs are never reused
  EXPECT_EQ(cols.FindItemID(2), nullptr);

  // Joins after the three items already there, so at index 3. Setting the collection to null takes
  // it out without freeing it, which a local object needs.
  TColumn loose;
  loose.SetCollection(&cols);  // joins at the end
  EXPECT_EQ(loose.Index(), 3);
  loose.SetCollection(nullptr);
  EXPECT_EQ(cols.Count(), 3);
  EXPECT_EQ(loose.Index(), -1);
  EXPECT_EQ(a->DisplayName(), u"a");
  // This is the item with ID 3; it never got a caption, so DisplayName falls back to the base
  // answer, the class name.
  EXPECT_EQ(cols.Items(2)->DisplayName(), u"TColumn");
}

TEST(Collection, BadIndexesAndItemClasses) {
  TColumns cols;
  cols.Add();
  // The collection holds one item, so 0 is the one valid index for Items. The count checked after
  // the loop shows that the failed calls neither added nor removed anything.
  struct {
    std::function<void()> op;
    const char* message;
  } cases[] = {
      {[&] { cols.Items(1); }, "List index out of bounds (1)"},
      {[&] { cols.Items(-1); }, "List index out of bounds (-1)"},
      {[&] { cols.Delete(5); }, "List index out of bounds (5)"},
      {[&] { cols.Insert(2); }, "List index out of bounds (2)"},
      {[&] { cols.Items(0)->SetIndex(1); }, "List index out of bounds (1)"},
  };
  for (auto& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.message;
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(cols.Count(), 1);
  EXPECT_THROW(TCollection{TObject::StaticClass()}, EArgumentException);
  EXPECT_THROW(TCollection{nullptr}, EArgumentException);
  // An item of an unrelated class cannot join.
  TCollection plain(TCollectionItem::StaticClass());
  // TCollectionItem is the parent of TColumn, not a descendant, so cols refuses it, while plain,
  // declared for the parent class, takes it.
  TCollectionItem generic;
  EXPECT_THROW(generic.SetCollection(&cols), EInvalidCast);
  EXPECT_EQ(generic.Collection(), nullptr);
  generic.SetCollection(&plain);
  EXPECT_EQ(plain.Count(), 1);
  generic.SetCollection(nullptr);
}

TEST(Collection, UpdatesAndNotifications) {
  TColumns cols;
  TColumn* a = cols.Add();
  a->SetCaption(u"x");
  // Two nested holds: "added 1" is logged at once, but the new item and its caption give no update
  // of their own, only a single "update all" when the outer EndUpdate ends the hold.
  cols.BeginUpdate();
  cols.BeginUpdate();
  cols.Add()->SetCaption(u"held");
  cols.EndUpdate();
  cols.EndUpdate();
  cols.Delete(0);
  EXPECT_EQ(cols.Log, (std::vector<UnicodeString>{u"added 0", u"update all", u"update x", u"added 1", u"update all",
                                                  u"deleting 0", u"extracting 0", u"update all"}));
  cols.Log.clear();
  // Delete logged "deleting" and then "extracting", while Clear logs "extracting" alone, followed
  // by one update for the whole list.
  cols.Clear();
  EXPECT_EQ(cols.Log, (std::vector<UnicodeString>{u"extracting 1", u"update all"}));
  EXPECT_EQ(cols.Count(), 0);
}

TEST(Collection, AssignCopiesItemsAndFreesWithItself) {
  // Counted outside the block, so that both collections and their items must be gone when the
  // count is compared.
  size_t before = LiveObjectCount();
  {
    TColumns src, dst;
    src.Add()->Caption = u"one";
    src.Add()->Caption = u"two";
    dst.Add()->Caption = u"old";
    // Drops the entries from filling dst, so the count of "update all" below covers Assign alone.
    dst.Log.clear();
    dst.Assign(&src);
    EXPECT_EQ(Captions(dst), (std::vector<UnicodeString>{u"one", u"two"}));
    EXPECT_NE(dst.Items(0), src.Items(0));
    EXPECT_EQ(dst.Log.back(), u"update all");
    EXPECT_EQ(std::count(dst.Log.begin(), dst.Log.end(), u"update all"), 1);  // held back until the end
    // Copies the content of src's first item into dst's second one; "two" becomes "one" and the
    // number of items stays the same.
    dst.SetItems(1, src.Items(0));
    EXPECT_EQ(Captions(dst), (std::vector<UnicodeString>{u"one", u"one"}));
    TPersistent other;
    EXPECT_THROW(dst.Assign(&other), EConvertError);
  }
  EXPECT_EQ(LiveObjectCount(), before);
}
