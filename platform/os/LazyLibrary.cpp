/*
 * Opens a shared library once, on first need, and looks up its entry points; a failed open is
 * remembered and not retried.
 */
#include "platform/os/LazyLibrary.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

void TLazyLibrary::Open() {
  std::call_once(FOnce, [this] {
    FHandle = dlopen(FSoName, RTLD_NOW | RTLD_LOCAL);
    // Copies at most 255 characters into the zeroed buffer, so the text stays terminated.
    if (!FHandle)
      if (const char* e = dlerror()) std::strncpy(FError, e, sizeof FError - 1);
  });
}

bool TLazyLibrary::Available() {
  Open();
  return FHandle != nullptr;
}

void* TLazyLibrary::Symbol(const char* Name) {
  Open();
  if (!FHandle) throw EOSError(Utf8ToUnicode(FError[0] ? FError : FSoName));
  dlerror();
  void* p = dlsym(FHandle, Name);
  if (!p) throw EOSError(Utf8ToUnicode(std::string(FSoName) + ": no entry point " + Name));
  return p;
}

}  // namespace qd4
