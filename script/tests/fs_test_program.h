// A script program stand-in for translator tests.
#pragma once

#include <functional>
#include <map>

#include "platform/classes/Strings.h"
#include "script/fs_ilparser.h"
#include "script/fs_langs.h"

namespace qd4 {

class TTestProgram : public TfsILProgram {
 public:
  UnicodeString FErrorMsg, FErrorPos, FErrorUnit;
  bool FExtendedCharset = false;
  TStringList FIncludePath;
  // Unit texts by name; the handler is installed when UseUnits is set.
  bool UseUnits = false;
  std::map<UnicodeString, UnicodeString> Units;

  TTestProgram() { FIncludePath.Add(UnicodeString()); }

  UnicodeString ErrorMsg() const override { return FErrorMsg; }
  void SetErrorMsg(const UnicodeString& v) override { FErrorMsg = v; }
  UnicodeString ErrorPos() const override { return FErrorPos; }
  void SetErrorPos(const UnicodeString& v) override { FErrorPos = v; }
  UnicodeString ErrorUnit() const override { return FErrorUnit; }
  void SetErrorUnit(const UnicodeString& v) override { FErrorUnit = v; }
  bool ExtendedCharset() const override { return FExtendedCharset; }
  std::vector<UnicodeString> IncludePath() const override {
    std::vector<UnicodeString> r;
    for (int i = 0; i < FIncludePath.Count(); ++i) r.push_back(FIncludePath.Strings(i));
    return r;
  }
  bool GetUnit(const UnicodeString& name, UnicodeString& text) override {
    if (!UseUnits) return false;
    auto it = Units.find(name);
    text = it == Units.end() ? UnicodeString() : it->second;
    return true;
  }
};

// Source lines joined as the script program joins them: CR LF after every line.
inline UnicodeString JoinLines(std::initializer_list<const char*> lines) {
  UnicodeString r;
  for (const char* l : lines) r += U8(l) + u"\r\n";
  return r;
}

}  // namespace qd4
