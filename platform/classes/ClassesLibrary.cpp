#include "platform/classes/ClassesLibrary.h"

#include <mutex>

#include "platform/classes/Collection.h"
#include "platform/classes/Component.h"
#include "platform/classes/Lists.h"

namespace qd4 {

void InitClassesLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClasses({TObject::StaticClass(), TPersistent::StaticClass(), TComponent::StaticClass(),
                     TCollection::StaticClass(), TCollectionItem::StaticClass(), TList::StaticClass(),
                     TObjectList::StaticClass()});
  });
}

}  // namespace qd4
