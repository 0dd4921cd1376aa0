// The SQL expression parser as a fuzz entry point: any text is parsed as a
// dataset filter and, with two bound parameters, as a query's condition and
// as a select-list value; what parses is asked what a query asks of it (its
// type and size, whether it may stand in a grouped list, its aggregation over
// two rows) and evaluated.  Engine errors, and the platform's conversion
// errors while evaluating, are expected answers; anything else (a crash, a
// hang, a foreign exception) is a fault.  Shared by the libFuzzer program and
// the bounded replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/core/ABSException.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSLexer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

namespace fuzzdetail {

// What a query asks of a parsed expression; evaluation failures are answers.
inline void Exercise(TABSSQLExpression& E) {
  try {
    E.GetDataType();
    E.GetDataSize();
    E.GetPrecision();
    E.CanBeUsedInGroupBy(u"a;t.b");
    if (E.IsAggregated()) {
      E.Init();
      E.Accumulate();
      E.Accumulate();
      if (E.IsAggregatedCountAll()) E.SetCountAll(2);
    }
    E.GetValue(true);
    E.GetValue(false);
  } catch (const EABSException&) {
  } catch (const Exception&) {
  }
}

}  // namespace fuzzdetail

// Counts the forms that parsed (0 to 3).
inline int FuzzSQLExpression(const UnicodeString& Text) {
  int parsed = 0;
  try {
    TABSSQLExpression e;
    e.ParseForFilter(nullptr, Text, true, true);
    ++parsed;
    fuzzdetail::Exercise(e);
  } catch (const EABSException&) {
  }
  TABSSQLParams params;
  TABSSQLParam* p = params.AddCreated();
  p->Name = u"P";
  p->SetAsInteger(7);
  TABSSQLParam* s = params.AddCreated();
  s->Name = u"S";
  s->SetAsWideString(u"x");
  for (const bool condition : {true, false}) {
    try {
      TABSLexer l(Text, &params, false);
      if (!l.GetNextCommand()) continue;
      TABSSQLExpression e;
      if (condition) e.ParseForBooleanExpression(l);
      else e.ParseForValueExpression(l);
      ++parsed;
      fuzzdetail::Exercise(e);
    } catch (const EABSException&) {
    }
  }
  return parsed;
}

// The bytes as UTF-8 (malformed sequences read as U+FFFD).
inline int FuzzSQLExpression(const uint8_t* Data, size_t Size) {
  return FuzzSQLExpression(Utf8ToUnicode(std::string_view(reinterpret_cast<const char*>(Data), Size)));
}

}  // namespace qd4
