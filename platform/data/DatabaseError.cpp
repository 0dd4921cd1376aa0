/*
 * Raises EDatabaseError; the formatted variant builds its text first and then goes through the
 * plain one, so both get the same component prefix.
 */
#include "platform/data/DatabaseError.h"

#include "platform/classes/Component.h"

namespace qd4 {

void DatabaseError(const UnicodeString& Message, const TComponent* Component) {
  if (Component && !Component->Name().empty()) throw EDatabaseError(Component->Name() + u": " + Message);
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(UnicodeStringView Message, std::initializer_list<TFormatArg> Args, const TComponent* Component) {
  DatabaseError(Format(Message, Args), Component);
}

}  // namespace qd4
