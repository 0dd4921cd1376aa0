// Test helper: field definitions from a table of columns.
#pragma once

#include <initializer_list>

#include "db/schema/ABSFieldDefs.h"

namespace qd4 {

struct TTestColumn {
  const char16_t* Name;
  TABSAdvancedFieldType Type;
  int32_t Size = 0;
};

// Appends a created field definition per column, in order.
inline void AddFields(TABSFieldDefs& Defs, std::initializer_list<TTestColumn> Columns) {
  for (const TTestColumn& c : Columns) {
    auto* d = Defs.AddCreated();
    d->SetName(c.Name);
    d->SetFieldDefDataType(c.Type, c.Size);
  }
}

}  // namespace qd4
