// A small JSON value with a reader and a writer, for the headless backend's
// transcript and answers files (one object per line).
//
// Numbers keep whether they were written as integers.  Objects keep their keys
// in order; Find compares keys exactly.  The reader raises EConvertError
// "Invalid JSON at offset N: ..." and accepts nothing after the value but blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TJsonValue {
 public:
  enum TKind : uint8_t { jNull, jBool, jNumber, jString, jArray, jObject };

  TJsonValue() = default;
  TJsonValue(bool b) : FKind(jBool), FBool(b) {}
  TJsonValue(int v) : FKind(jNumber), FInt(v), FNumber(v), FIsInt(true) {}
  TJsonValue(int64_t v) : FKind(jNumber), FInt(v), FNumber(double(v)), FIsInt(true) {}
  TJsonValue(double v) : FKind(jNumber), FNumber(v) {}
  TJsonValue(UnicodeString s) : FKind(jString), FString(std::move(s)) {}
  TJsonValue(const char16_t* s) : FKind(jString), FString(s) {}
  static TJsonValue Array() {
    TJsonValue v;
    v.FKind = jArray;
    return v;
  }
  static TJsonValue Object() {
    TJsonValue v;
    v.FKind = jObject;
    return v;
  }

  TKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == jNull; }
  bool IsString() const { return FKind == jString; }
  bool IsNumber() const { return FKind == jNumber; }
  bool IsInteger() const { return FKind == jNumber && FIsInt; }
  bool AsBool() const { return FBool; }
  double AsNumber() const { return FNumber; }
  // A number written with a fraction or an exponent: truncated, and held to
  // the Int64 range (NaN is 0).
  int64_t AsInt() const {
    if (FIsInt) return FInt;
    if (!(FNumber == FNumber)) return 0;
    if (FNumber >= 9223372036854775807.0) return INT64_MAX;
    if (FNumber <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(FNumber);
  }
  const UnicodeString& AsString() const { return FString; }
  const std::vector<TJsonValue>& Items() const { return FItems; }
  const std::vector<std::pair<UnicodeString, TJsonValue>>& Members() const { return FMembers; }

  // Arrays.
  TJsonValue& Push(TJsonValue v) {
    FItems.push_back(std::move(v));
    return *this;
  }
  // Objects: replaces an existing key.
  TJsonValue& Set(const UnicodeString& key, TJsonValue v);
  const TJsonValue* Find(UnicodeStringView key) const;

  // One line of UTF-8, without line breaks (they are escaped).
  std::string Write() const;
  static TJsonValue Parse(std::string_view Utf8);

 private:
  void WriteTo(std::string& out) const;

  TKind FKind = jNull;
  bool FBool = false;
  int64_t FInt = 0;
  double FNumber = 0;
  bool FIsInt = false;
  UnicodeString FString;
  std::vector<TJsonValue> FItems;
  std::vector<std::pair<UnicodeString, TJsonValue>> FMembers;
};

}  // namespace qd4
