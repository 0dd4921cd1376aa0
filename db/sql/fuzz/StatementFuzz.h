// The statement parser as a fuzz entry point: any byte string is read as
// UTF-8 SQL text, split into commands and each command parsed into its
// statement, as the processor does before it runs one; nothing is run.
// Errors of the SQL layer (EABSException and the other Exception classes a
// bad literal raises) are expected answers; anything else (a crash, another
// exception, a hang the parser's bounds should stop) is a fault.  Shared by
// the libFuzzer program and the bounded replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLProcessor.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

// How many commands of the text parsed into statements.
inline int FuzzStatementParse(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  int parsed = 0;
  try {
    TABSSQLParams params;
    TABSSQLParam* p = params.AddCreated();
    p->Name = UnicodeString(u"p");  // assigning the literal trips a false -Wrestrict in GCC 12
    p->SetAsInteger(1);
    TABSLexer lexer(Utf8ToUnicode(text), &params, false);
    TABSSQLProcessor processor;
    while (processor.ParseNextCommand(lexer)) ++parsed;
  } catch (const Exception&) {
  }
  return parsed;
}

}  // namespace qd4
