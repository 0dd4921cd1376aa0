/*
 * Checks that after InitClassesLibrary the library's classes are found by name, in whatever letter
 * case, and that objects can be made from the records found.
 */
#include <gtest/gtest.h>

#include "platform/classes/ClassesLibrary.h"
#include "platform/classes/Collection.h"
#include "platform/classes/Component.h"
#include "platform/classes/GenericComponent.h"
#include "platform/classes/Lists.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"

using namespace qd4;

TEST(ClassesLibrary, InitRegistersTheLibraryClasses) {
  InitClassesLibrary();
  InitClassesLibrary();  // a second call changes nothing
  // The spellings "tpersistent" and "TLIST" are there to show that the lookup ignores case.
  struct {
    const char16_t* name;
    TClass c;
  } cases[] = {
      {u"TObject", TObject::StaticClass()},
      {u"tpersistent", TPersistent::StaticClass()},
      {u"TComponent", TComponent::StaticClass()},
      {u"TCollection", TCollection::StaticClass()},
      {u"TCollectionItem", TCollectionItem::StaticClass()},
      {u"TLIST", TList::StaticClass()},
      {u"TObjectList", TObjectList::StaticClass()},
      {u"TGenericComponent", TGenericComponent::StaticClass()},
      {u"TStringList", TStringList::StaticClass()},
      {u"TMemoryStream", TMemoryStream::StaticClass()},
  };
  for (auto& c : cases) EXPECT_EQ(FindClass(c.name), c.c) << UnicodeToUtf8(c.name);
  // Made by name, as a stored form or a script would.
  TComponent owner;
  // Create hands its argument on as the owner, so the new component appears in owner's list and
  // goes with it. The string list below is made without an owner and has to be freed by hand.
  TObject* made = FindClass(u"TComponent")->Create(&owner);
  EXPECT_EQ(owner.Components(0), made);
  EXPECT_EQ(TObjectList::StaticClass()->ClassParent(), TList::StaticClass());
  TObject* list = FindClass(u"TStringList")->Create();
  EXPECT_TRUE(list->Is<TStrings>());
  list->Free();
}
