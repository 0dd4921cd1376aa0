// TfsClassesRTTIFunctions: the classes library for scripts.
//
// Registers the file-mode and seek-origin constants, the enumerations
// TDuplicates and TPrinterOrientation, and the platform's base classes with
// the members scripts call: TObject, TPersistent, TCollectionItem,
// TCollection, TList, TStrings, TStringList, TStream, TFileStream,
// TMemoryStream, TComponent, and the engine's XML item and document
// (fs_iscriptxml.h).  Published properties (a component's Name and Tag) come
// through the class records without registration.
//
// Where a member leaves something to us:
//  - TStream.Read reads up to Count bytes in steps, so a large Count costs
//    only what the stream holds; TStream.Write writes at most the bytes of
//    its text (a larger Count writes the text and answers its length);
//    Seek with an origin other than 0, 1 or 2 moves nothing and answers the
//    position.
//  - TList items and the objects of string-list lines read as objects only
//    while they are live objects; anything else raises EInvalidPointer.
//  - A Duplicates value outside TDuplicates raises ERangeError.
//  - Create on a class that cannot be made from nothing (TStream,
//    TCollection) raises EInvalidOperation.
#pragma once

#include "platform/classes/Component.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsClassesRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsClassesRTTIFunctions(TfsScript* AScript);
};

// The library's marker component; it does nothing at run time.
class TfsClassesRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsClassesRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace qd4
