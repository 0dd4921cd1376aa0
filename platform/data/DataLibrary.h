// Start-up of the dataset interface library.
#pragma once

namespace qd4 {

// Registers the class records of the dataset interface (datasets, fields,
// definitions, parameters, data sources and links), after those of the
// classes library, so that FindClass finds them by name.  Call once from the
// program's start-up; further calls do nothing.  Thread-safe.
void InitDataLibrary();

}  // namespace qd4
