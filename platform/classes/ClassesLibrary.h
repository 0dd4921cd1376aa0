// Start-up of the classes library.
#pragma once

namespace qd4 {

// Registers the library's class records (so FindClass finds them by name).
// Call once from the program's start-up, before scripts or stored forms name
// classes; further calls do nothing.  Thread-safe.
void InitClassesLibrary();

}  // namespace qd4
