/*
 * Registers the class records of the base, collection, list, string, stream and ini file classes,
 * once per process.
 */
#include "platform/classes/ClassesLibrary.h"

#include <mutex>

#include "platform/classes/Collection.h"
#include "platform/classes/Component.h"
#include "platform/classes/GenericComponent.h"
#include "platform/classes/IniFiles.h"
#include "platform/classes/Lists.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"

namespace qd4 {

void InitClassesLibrary() {
  static std::once_flag once;
  // Concurrent first callers wait here until one of them has finished this step; later calls skip
  // it.
  std::call_once(once, [] {
    // Registration is passed on as a callable, so the class records are touched when
    // RegisterLater's callable runs.
    RegisterLater([] {
      RegisterClasses({TObject::StaticClass(), TPersistent::StaticClass(), TComponent::StaticClass(),
                       TGenericComponent::StaticClass(), TCollection::StaticClass(), TCollectionItem::StaticClass(),
                       TList::StaticClass(), TObjectList::StaticClass()});
      RegisterClasses({TStrings::StaticClass(), TStringList::StaticClass(), TStream::StaticClass(),
                       THandleStream::StaticClass(), TFileStream::StaticClass(), TMemoryStream::StaticClass(),
                       TStringStream::StaticClass(), TBytesStream::StaticClass(), TCustomIniFile::StaticClass(),
                       TMemIniFile::StaticClass(), TIniFile::StaticClass()});
    });
  });
}

}  // namespace qd4
