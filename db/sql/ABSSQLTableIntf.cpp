/*
 * Holds one process-wide factory for SQL tables behind a mutex, and tests whether a select list
 * would leave a table's columns as they are.
 */
#include "db/sql/ABSSQLTableIntf.h"

#include <mutex>

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

// Built on first call, so a factory can be set even from another unit's static initializer.
std::mutex& FactoryLock() {
  static std::mutex m;
  return m;
}

TABSSQLTableFactory& Factory() {
  static TABSSQLTableFactory f;
  return f;
}

}  // namespace

void SetSQLTableFactory(TABSSQLTableFactory Factory_) {
  std::lock_guard<std::mutex> g(FactoryLock());
  Factory() = std::move(Factory_);
}

bool ProjectionChangesNothing(const TABSSQLTable& Table, const TABSNameList& FieldNamesList,
                              const TABSNameList& AliasList) {
  const int32_t n = Table.FieldDefCount();
  if (int32_t(FieldNamesList.size()) != n || AliasList.size() != FieldNamesList.size() ||
      Table.VisibleFieldCount() != n)
    return false;
  for (int32_t k = 0; k < n; ++k) {
    const UnicodeString name = Table.FieldDef(k).Name;
    if (name != FieldNamesList[size_t(k)] || Table.VisibleFieldDef(k).Name != name) return false;
    // An empty alias keeps the name: over columns a, b, names {a, b} with aliases {"", b} pass,
    // but names {b, a} fail at k = 0.
    if (!AliasList[size_t(k)].empty() && AliasList[size_t(k)] != name) return false;
  }
  return true;
}

std::unique_ptr<TABSSQLTable> CreateSQLTable() {
  TABSSQLTableFactory f;
  {
    // Only the copy is made under the lock; a factory that itself calls back into these functions
    // would otherwise deadlock on the non-recursive mutex.
    std::lock_guard<std::mutex> g(FactoryLock());
    f = Factory();
  }
  if (!f) throw EABSException(ABSErr::NoTableComponentIsRegisteredFor);
  return f();
}

}  // namespace qd4
