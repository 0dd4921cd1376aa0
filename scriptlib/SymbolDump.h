// What each module of the engine's list registers into a script: every name
// with its declaration text or value, and the counts per kind, for listings
// and for checking a library's registrations against what it must offer.
//
// The modules are applied one by one to a new script, in list order, and
// each is credited with what appeared meanwhile: the names it added and the
// members it added to classes (its own or an earlier module's).  Names are
// listed in the script's sorted order, members in registration order.
//
// Kinds: "type", "enum", "enumset", "enum member", "const", "variable",
// "helper", "function" (also counted per category as "function <category>"),
// "class", and for members "method", "constructor", "property", "indexed
// property", "default property", "event", "published property" (from the
// class record, not registered by the module).  "class extended" counts the
// classes of earlier modules that received members; "event adapter" the
// distinct adapter classes its events use (its own and other modules').
#pragma once

#include <map>
#include <set>
#include <vector>

#include "scriptlib/ScriptLibraries.h"

namespace qd4 {

struct TfsSymbolLine {
  int Depth;           // 0 for a name, 1 for a member of the class above
  UnicodeString Kind;  // as listed above
  UnicodeString Text;  // declaration, "name: type = value", ...
};

struct TfsModuleSymbols {
  TfsLibraryModule Module;
  std::vector<TfsSymbolLine> Lines;
  std::map<UnicodeString, int> Counts;
  std::set<const void*> Adapters;  // the event adapter classes counted
};

// Every module of the list (after InitScriptLibraries for the libraries).
std::vector<TfsModuleSymbols> fsDumpSymbols();

}  // namespace qd4
