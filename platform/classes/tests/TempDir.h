// A fresh folder under the system temporary folder, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/rtl/UString.h"

namespace qd4 {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qd4-classes-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  UnicodeString Path() const { return Utf8ToUnicode(FPath); }
  UnicodeString File(const UnicodeString& name) const { return Path() + u"/" + name; }

 private:
  std::string FPath;
};

}  // namespace qd4
