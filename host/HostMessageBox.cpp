/*
 * Passes each box to the installed handler, or prints it when there is none.
 */
#include "host/HostMessageBox.h"

#include <cstdio>
#include <string>

namespace qd4 {

namespace {
THostBoxHandler* Current = nullptr;
}

// The old handler is returned so that a caller can put it back afterwards.
THostBoxHandler* SetHostBoxHandler(THostBoxHandler* Handler) {
  THostBoxHandler* old = Current;
  Current = Handler;
  return old;
}

void HostMessageBox(const UnicodeString& Text, const UnicodeString& Caption, THostBoxIcon Icon) {
  if (Current) {
    Current->ShowBox(Text, Caption, Icon);
    return;
  }
  std::string line = UnicodeToUtf8(Caption) + ": " + UnicodeToUtf8(Text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace qd4
