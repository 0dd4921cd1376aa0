#include <algorithm>

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

// Message templates of the values layer by native code, sorted by code.
// Raise sites write the same literal; this table is what tools show.
constexpr TABSErrorEntry kValuesErrors[] = {
    {20056, u"Buffer size exceeded"},
    {30001, u"Invalid pointer"},
    {30002, u"Invalid pointer"},
    {30004, u"Memory limit exceeded (Limit = %d bytes)"},
    {30005, u"Invalid pointer"},
    {30014, u"ReallocMem error: %s"},
    {30015, u"GetMem error: %s"},
    {30137, u"Memory overrun detected"},
    {30138, u"FreeAndNillMem error: %s"},
    {30286, u"Cannot allocate 0 bytes"},
    {30340, u"Unknown GetMem method type: %d"},
};

}  // namespace

std::span<const TABSErrorEntry> ValuesErrorTable() { return kValuesErrors; }

const char16_t* FindNativeErrorMessage(int32_t Code) {
  for (std::span<const TABSErrorEntry> t : {ValuesErrorTable()}) {
    auto it = std::lower_bound(t.begin(), t.end(), Code,
                               [](const TABSErrorEntry& e, int32_t c) { return e.Code < c; });
    if (it != t.end() && it->Code == Code) return it->Message;
  }
  return nullptr;
}

}  // namespace qd4
