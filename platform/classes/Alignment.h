// TAlignment: the horizontal alignment of a text within its box, shared by
// the controls of the user interface and the fields of datasets.
#pragma once

#include <cstdint>

namespace qd4 {

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

}  // namespace qd4
