// TPersistent: objects that can copy their state from one another.
#pragma once

#include "platform/classes/Object.h"

namespace qd4 {

class TPersistent : public TObject {
  QD4_DECLARE_CLASS(TPersistent, TObject)

 public:
  // Copies Source's state into this object.  The base asks Source to do it
  // (AssignTo); when neither side knows the other's class, or Source is nullptr,
  // raises EConvertError "Cannot assign a %s to a %s" (source class or "nil",
  // then this class).  Overrides handle the classes they know and call the
  // inherited Assign for the rest.
  virtual void Assign(const TPersistent* Source);
  // Copies this object's state into Dest; the base raises Dest's assign error.
  // Overridden by classes that know how to fill a class that does not know them.
  virtual void AssignTo(TPersistent* Dest) const;
  // The object that owns this one for naming and streaming (a collection for its
  // items); nullptr at the root.
  virtual TPersistent* GetOwner() const { return nullptr; }

 protected:
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

}  // namespace qd4
