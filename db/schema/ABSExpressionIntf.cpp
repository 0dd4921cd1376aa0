/*
 * Keeps one process-wide expression factory behind a mutex and uses it to decide whether a
 * column's text default must be evaluated or is only a literal.
 */
#include "db/schema/ABSExpressionIntf.h"

#include <mutex>

#include "db/core/ABSVariant.h"

namespace qd4 {

namespace {

std::mutex& FactoryLock() {
  static std::mutex m;
  return m;
}

TABSExpressionFactory& Factory() {
  static TABSExpressionFactory f;
  return f;
}

}  // namespace

void SetExpressionFactory(TABSExpressionFactory Factory_) {
  std::lock_guard<std::mutex> g(FactoryLock());
  Factory() = std::move(Factory_);
}

std::unique_ptr<TABSExpression> CreateExpression() {
  // The factory is copied under the lock and called after its release, so a factory that itself
  // calls back into these functions cannot deadlock on the non-recursive mutex.
  TABSExpressionFactory f;
  {
    std::lock_guard<std::mutex> g(FactoryLock());
    f = Factory();
  }
  return f ? f() : nullptr;
}

bool IsDefaultValueExpression(const TABSVariant& Value) {
  if (!Value.IsStringDataType() || Value.IsNull()) return false;
  const UnicodeString text = Value.AsWideString();
  if (text.empty()) return false;
  auto e = CreateExpression();
  if (!e || !e->ParseForDefaultValueExpression(text) || e->IsFieldsExpression()) return false;
  TABSVariant* v = e->GetValue(true);
  return v && v->AsWideString() != text;
}

}  // namespace qd4
