// Helpers of the database file tests: a private folder per test, whole-file
// reads and writes, and the native code of an engine error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/core/tests/ABSNativeCode.h"
#include "platform/rtl/UString.h"

namespace qd4::disktest {

inline constexpr auto& NativeErrorOf = NativeCode;

// A fresh folder under the system temporary folder, removed with its files.
class TTempDir {
 public:
  TTempDir() {
    std::string t = "/tmp/qd4diskXXXXXX";
    FPath = mkdtemp(t.data());
  }
  ~TTempDir() { std::system(("rm -rf '" + FPath + "'").c_str()); }
  std::string Path(const std::string& name) const { return FPath + "/" + name; }
  UnicodeString UPath(const std::string& name) const { return Utf8ToUnicode(Path(name)); }

 private:
  std::string FPath;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

}  // namespace qd4::disktest
