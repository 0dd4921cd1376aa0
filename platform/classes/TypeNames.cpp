/*
 * Keeps a process-wide, mutex-guarded registry of name tables and translates between names and
 * numbers through it. The three Register functions each build a table of one kind and hand it to
 * Put, which makes it current for its type name. Each translation looks its table up with
 * FindTypeNames and gives up when the table is absent or of another kind. Tables are not altered
 * after registration, so they are read without the lock.
 */
#include "platform/classes/TypeNames.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/classes/Object.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

struct TNoCase {
  // Orders type names without regard to case, so "boolean" and "Boolean" are one key.
  bool operator()(const UnicodeString& a, const UnicodeString& b) const { return CompareText(a, b) < 0; }
};

struct TRegistry {
  std::mutex Lock;
  // Tables are kept forever: a replaced table stays alive for readers holding it.
  std::vector<std::unique_ptr<TTypeNames>> All;
  // Points at the current table for each name; ownership lies with All.
  std::map<UnicodeString, const TTypeNames*, TNoCase> ByName;
};

TRegistry& Registry() {
  // The registry is allocated once and not destroyed, so lookups still work while other static
  // objects are torn down at exit. Boolean is entered directly, because Put would call Registry
  // again while this static is still being initialized.
  static TRegistry* r = [] {
    auto* reg = new TRegistry;
    auto b = std::make_unique<TTypeNames>();
    b->Members = {u"False", u"True"};
    reg->ByName[u"Boolean"] = b.get();
    reg->All.push_back(std::move(b));
    return reg;
  }();
  return *r;
}

void Put(UnicodeString name, std::unique_ptr<TTypeNames> t) {
  // Runs before the lock is taken: std::mutex is not recursive, so a registration made from inside
  // this call could not acquire it. FindTypeNames keeps the same order.
  RunLaterRegistrations();
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // The raw pointer is taken before the next line moves ownership away.
  r.ByName[std::move(name)] = t.get();
  r.All.push_back(std::move(t));
}

int IndexOfMember(const TTypeNames& t, UnicodeStringView name) {
  for (size_t i = 0; i < t.Members.size(); ++i)
    if (SameText(t.Members[i], name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

void RegisterEnumType(UnicodeString TypeName, std::vector<UnicodeString> Members) {
  auto t = std::make_unique<TTypeNames>();
  t->Kind = TTypeNamesKind::Enumeration;
  t->Members = std::move(Members);
  Put(std::move(TypeName), std::move(t));
}

void RegisterSetType(UnicodeString TypeName, std::vector<UnicodeString> Members) {
  auto t = std::make_unique<TTypeNames>();
  t->Kind = TTypeNamesKind::Set;
  t->Members = std::move(Members);
  Put(std::move(TypeName), std::move(t));
}

void RegisterIntegerIdents(UnicodeString TypeName, std::vector<std::pair<UnicodeString, int32_t>> Idents) {
  auto t = std::make_unique<TTypeNames>();
  t->Kind = TTypeNamesKind::Idents;
  t->Idents = std::move(Idents);
  Put(std::move(TypeName), std::move(t));
}

const TTypeNames* FindTypeNames(UnicodeStringView TypeName) {
  RunLaterRegistrations();
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.ByName.find(UnicodeString(TypeName));
  return it == r.ByName.end() ? nullptr : it->second;
}

bool TryGetEnumValue(UnicodeStringView TypeName, UnicodeStringView Name, int32_t& Value) {
  const TTypeNames* t = FindTypeNames(TypeName);
  if (!t || t->Kind != TTypeNamesKind::Enumeration) return false;
  int i = IndexOfMember(*t, Name);
  if (i < 0) return false;
  Value = i;
  return true;
}

UnicodeString GetEnumName(UnicodeStringView TypeName, int32_t Value) {
  const TTypeNames* t = FindTypeNames(TypeName);
  // The negative check comes before the cast to size_t, which would turn -1 into a huge index.
  if (!t || t->Kind != TTypeNamesKind::Enumeration || Value < 0 || size_t(Value) >= t->Members.size()) return {};
  return t->Members[Value];
}

std::vector<UnicodeString> SetToNames(UnicodeStringView TypeName, uint32_t Value) {
  std::vector<UnicodeString> out;
  const TTypeNames* t = FindTypeNames(TypeName);
  if (!t || t->Kind != TTypeNamesKind::Set) return out;
  // Stops at 32 members, since shifting a 32-bit value by 32 or more is undefined. With members a,
  // b, c the value 5 has bits 0 and 2 set and gives a, c.
  for (size_t i = 0; i < t->Members.size() && i < 32; ++i)
    if (Value & (1u << i)) out.push_back(t->Members[i]);
  return out;
}

bool TryNamesToSet(UnicodeStringView TypeName, const std::vector<UnicodeString>& Names, uint32_t& Value) {
  const TTypeNames* t = FindTypeNames(TypeName);
  if (!t || t->Kind != TTypeNamesKind::Set) return false;
  uint32_t v = 0;
  for (const UnicodeString& n : Names) {
    int i = IndexOfMember(*t, n);
    if (i < 0 || i >= 32) return false;
    v |= 1u << i;
  }
  // Bits are collected in v, so an unknown name leaves Value untouched. Repeated names are
  // harmless under OR, and an empty list succeeds with 0.
  Value = v;
  return true;
}

bool IdentToInt(UnicodeStringView TypeName, UnicodeStringView Ident, int32_t& Value) {
  const TTypeNames* t = FindTypeNames(TypeName);
  if (!t || t->Kind != TTypeNamesKind::Idents) return false;
  for (const auto& [name, v] : t->Idents)
    if (SameText(name, Ident)) {
      Value = v;
      return true;
    }
  return false;
}

bool IntToIdent(UnicodeStringView TypeName, int32_t Value, UnicodeString& Ident) {
  const TTypeNames* t = FindTypeNames(TypeName);
  if (!t || t->Kind != TTypeNamesKind::Idents) return false;
  for (const auto& [name, v] : t->Idents)
    if (v == Value) {
      Ident = name;
      return true;
    }
  return false;
}

}  // namespace qd4
