// Start-up of the user-interface library.
#pragma once

namespace qd4 {

// Registers the library's class records (so stored forms and scripts find the
// controls by name), the names of the enumerations, sets and integer
// identifiers that published properties carry, and the graphic file formats.
// Also runs InitClassesLibrary.  Call once from the program's start-up; further
// calls do nothing.  Thread-safe.
void InitUILibrary();

}  // namespace qd4
