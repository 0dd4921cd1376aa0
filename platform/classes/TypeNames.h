// Names of enumeration members, set members and integer identifiers, by the
// type name that a published property carries (TPropInfo::TypeName).
//
// Stored forms write enumerations and sets by member name ("alClient",
// "[akLeft, akTop]") and some integer types by identifier ("clBtnFace",
// "crHandPoint"); the form reader and writer, and dumps of a component tree,
// translate through these tables.  Names compare without regard to case.
// Registration is explicit (InitUILibrary) and thread-safe; registering a type
// name again replaces its table.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rtl/UString.h"

namespace qd4 {

enum class TTypeNamesKind { Enumeration, Set, Idents };

struct TTypeNames {
  TTypeNamesKind Kind = TTypeNamesKind::Enumeration;
  // Enumeration: member i has ordinal i.  Set: member i is bit i.
  std::vector<UnicodeString> Members;
  // Idents: name and value pairs, in table order.
  std::vector<std::pair<UnicodeString, int32_t>> Idents;
};

void RegisterEnumType(UnicodeString TypeName, std::vector<UnicodeString> Members);
void RegisterSetType(UnicodeString TypeName, std::vector<UnicodeString> Members);
void RegisterIntegerIdents(UnicodeString TypeName, std::vector<std::pair<UnicodeString, int32_t>> Idents);
// The table of a type name; nullptr when none is registered.  "Boolean" is always
// known (False, True).  The table stays valid until the type is registered again.
const TTypeNames* FindTypeNames(UnicodeStringView TypeName);

// Enumeration members.  GetEnumName answers "" for an unknown type or ordinal.
bool TryGetEnumValue(UnicodeStringView TypeName, UnicodeStringView Name, int32_t& Value);
UnicodeString GetEnumName(UnicodeStringView TypeName, int32_t Value);
// Sets as the member list of stored forms, "[a, b]" without brackets here:
// the names of the bits set, in member order.  A bit without a member is left out.
std::vector<UnicodeString> SetToNames(UnicodeStringView TypeName, uint32_t Value);
// False when a name is not a member.
bool TryNamesToSet(UnicodeStringView TypeName, const std::vector<UnicodeString>& Names, uint32_t& Value);
// Integer identifiers (colours, cursors, modal results).
bool IdentToInt(UnicodeStringView TypeName, UnicodeStringView Ident, int32_t& Value);
bool IntToIdent(UnicodeStringView TypeName, int32_t Value, UnicodeString& Ident);

}  // namespace qd4
