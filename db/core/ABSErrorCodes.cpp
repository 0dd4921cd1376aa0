#include <algorithm>

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

// Message templates of the values layer by native code, sorted by code.
// Raise sites write the same literal; this table is what tools show.
constexpr TABSErrorEntry kValuesErrors[] = {
    {10179, u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
    {10180, u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
    {10181, u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
    {10182, u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
    {10183, u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
    {10184, u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
    {10185, u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
    {10186, u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
    {10394, u"Invalid bit no = %d, number of bits = %d"},
    {10395, u"Invalid bit no = %d, number of bits = %d"},
    {10398, u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
    {10399, u"Nil pointer occured"},
    {10400, u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
    {10401, u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
    {10402, u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
    {10426, u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
    {10427, u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
    {10428, u"Invalid bit no = %d, number of bits = %d"},
    {10429, u"Invalid bit no = %d, number of bits = %d"},
    {20056, u"Buffer size exceeded"},
    {30001, u"Invalid pointer"},
    {30002, u"Invalid pointer"},
    {30004, u"Memory limit exceeded (Limit = %d bytes)"},
    {30005, u"Invalid pointer"},
    {30014, u"ReallocMem error: %s"},
    {30015, u"GetMem error: %s"},
    {30016, u"Value is Null"},
    {30044, u"Cannot compare Incompatible DataTypes: '%s' and '%s'"},
    {30045, u"Unknown return code: %d"},
    {30046, u"Unicode is not supported by your version of  Windows. Please install the Microsoft Layer for Unicode (unicows.dll) in the application folder."},
    {30047, u"Unknown DataType: '%s'"},
    {30050, u"Unknown DataType: '%s'"},
    {30051, u"Cannot cast from '%s' to '%s'"},
    {30052, u"Cannot cast from '%s' to '%s'"},
    {30054, u"Cannot copy data into new memory"},
    {30113, u"Unsupported Variant Type %s"},
    {30114, u"Unsupported Variant Type %s"},
    {30123, u"Cannot invert value with not numeric type '%s'"},
    {30124, u"Not numeric argument in numeric operator '%s'"},
    {30125, u"Not numeric argument in numeric operator '%s'"},
    {30126, u"Not numeric argument in numeric operator '%s'"},
    {30127, u"Not numeric argument in numeric operator '%s'"},
    {30128, u"Division error: %s"},
    {30129, u"AM/PM word expected, but '%s' found"},
    {30137, u"Memory overrun detected"},
    {30138, u"FreeAndNillMem error: %s"},
    {30140, u"Value is Null"},
    {30286, u"Cannot allocate 0 bytes"},
    {30289, u"Unknown DataType: '%s'"},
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
