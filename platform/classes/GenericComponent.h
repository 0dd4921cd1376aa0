// Classes declared as data over one generic component.
//
// A class that carries no behaviour of its own (a marker component, a settings
// holder) need not be written in C++: DeclareDataClass builds its class record
// from a name, a parent and a property list, and its instances are
// TGenericComponent objects that keep the property values themselves.  Scripts
// and stored forms see such a class exactly like a compiled one: its name, its
// parent chain, its published properties.
#pragma once

#include <vector>

#include "platform/classes/Component.h"

namespace qd4 {

// One property of a data class.  Values written are converted to the kind:
//   tkInteger, tkSet -> 32-bit integer;  tkInt64 -> 64-bit integer;
//   tkEnumeration -> Boolean for the type name "Boolean", else its ordinal;
//   tkFloat -> Currency for "Currency", a date for "TDateTime", else double;
//   tkChar, tkWChar -> one-character string;  string kinds -> string;
//   tkVariant -> unchanged;  tkClass -> an object (or handle) of the class named
//   by TypeName when that class is registered, any object otherwise; it is kept
//   as a handle, so an object freed meanwhile reads as nil.
// Default (Empty: the kind's zero) is converted the same way when declared.
struct TDataProperty {
  UnicodeString Name;
  TTypeKind Kind = tkInteger;
  UnicodeString TypeName;
  Variant Default;
};

// Declares a data class; the record lives as long as the process (register it
// with RegisterClass for lookups by name).  Raises EArgumentException for a name
// or property name that is not an identifier, a parent that is not TComponent,
// TGenericComponent or a data class, a property name that the class or its
// parents already have, an unsupported kind, or a default that does not convert.
TClass DeclareDataClass(UnicodeString name, TClass parent, const std::vector<TDataProperty>& props);
// True for records made by DeclareDataClass.
bool IsDataClass(TClass c);

class TGenericComponent : public TComponent {
 public:
  // A plain generic component, without properties of its own.
  explicit TGenericComponent(TComponent* AOwner = nullptr);
  // An instance of a data class (as its record's factory makes it); another class
  // raises EArgumentException.
  TGenericComponent(TClass AClass, TComponent* AOwner);

  static TClass StaticClass();
  TClass ClassType() const override { return FClass; }

  // Property values by name, through the class record (so the conversions above
  // apply).  Unknown names raise EPropertyError "Property %s does not exist".
  Variant Values(UnicodeStringView name);
  void SetValues(UnicodeStringView name, const Variant& value);

 private:
  friend struct TDataClassAccess;
  TClass FClass;
  std::vector<Variant> FSlots;
};

}  // namespace qd4
