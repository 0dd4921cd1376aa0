#include "db/sql/ABSSQLTableIntf.h"

#include <mutex>

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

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

std::unique_ptr<TABSSQLTable> CreateSQLTable() {
  TABSSQLTableFactory f;
  {
    std::lock_guard<std::mutex> g(FactoryLock());
    f = Factory();
  }
  if (!f) throw EABSException(10301, u"No table component is registered for SQL queries");
  return f();
}

}  // namespace qd4
