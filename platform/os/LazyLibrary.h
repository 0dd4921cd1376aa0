// TLazyLibrary: a shared library opened when one of its entry points is first
// asked for, so that a program that never uses it does not pay for loading it
// and the libraries it depends on at every start.
//
// The entry-point units (host/CurlCalls.cpp, scriptlib/packs/ArchiveCalls.cpp)
// define the library's C functions themselves and forward each call to the
// library's own definition; the programs are not linked against the library.
#pragma once

#include <mutex>

namespace qd4 {

class TLazyLibrary {
 public:
  // SoName: the library's file name as the dynamic loader finds it
  // ("libcurl.so.4").  Must outlive the object (a literal).
  explicit TLazyLibrary(const char* SoName) : FSoName(SoName) {}
  TLazyLibrary(const TLazyLibrary&) = delete;
  TLazyLibrary& operator=(const TLazyLibrary&) = delete;

  // The library's own definition of Name, opening the library on first use
  // (from any thread); raises EOSError "<library>: <loader's reason>" when the
  // library or the name cannot be found.  The library stays loaded.
  void* Symbol(const char* Name);
  template <class F>
  F* Entry(const char* Name) {
    return reinterpret_cast<F*>(Symbol(Name));
  }
  // True when the library could be opened (opens it).
  bool Available();

 private:
  void Open();
  const char* FSoName;
  std::once_flag FOnce;
  void* FHandle = nullptr;
  char FError[256] = {};
};

}  // namespace qd4
