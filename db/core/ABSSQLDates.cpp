// The fixed SQL date and time text forms.
#include "db/core/ABSTypeRoutines.h"
#include "platform/rtl/DateTime.h"

namespace qd4 {

namespace {

// Reads the groups of the given widths; true when each has exactly its
// width and at most one character follows the last.
template <size_t N>
bool ReadGroups(UnicodeStringView s, const int (&widths)[N], uint16_t (&values)[N]) {
  size_t pos = 0;
  for (size_t i = 0; i < N; ++i)
    if (!ReadDigitGroup(s, widths[i], values[i], pos)) return false;
  return pos >= s.size();
}

}  // namespace

bool TryParseSQLDate(UnicodeStringView S, TDateTime& Value) {
  static const int w[] = {4, 2, 2};
  uint16_t v[3];
  if (!ReadGroups(S, w, v)) return false;
  Value = EncodeDate(v[0], v[1], v[2]);
  return true;
}

bool TryParseSQLTime(UnicodeStringView S, TDateTime& Value) {
  static const int w[] = {2, 2, 2};
  uint16_t v[3];
  if (!ReadGroups(S, w, v)) return false;
  Value = EncodeTime(v[0], v[1], v[2], 0);
  return true;
}

bool TryParseSQLDateTime(UnicodeStringView S, TDateTime& Value) {
  static const int w[] = {4, 2, 2, 2, 2, 2};
  uint16_t v[6];
  if (!ReadGroups(S, w, v)) return false;
  Value = EncodeDateTime(v[0], v[1], v[2], v[3], v[4], v[5], 0);
  return true;
}

}  // namespace qd4
