// TABSCursorBufferScope: a cursor's current record buffer set to another
// buffer for a scope and given back on every path.
#pragma once

#include <cstdint>

#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {

// While this lives, Cursor's current record buffer is Buffer; a null Buffer
// leaves the cursor as it is.
class TABSCursorBufferScope {
 public:
  TABSCursorBufferScope(TABSCursor* Cursor, uint8_t* Buffer)
      : FCursor(Buffer ? Cursor : nullptr), FSaved(FCursor ? FCursor->FCurrentRecordBuffer : nullptr) {
    if (FCursor) FCursor->FCurrentRecordBuffer = Buffer;
  }
  ~TABSCursorBufferScope() {
    if (FCursor) FCursor->FCurrentRecordBuffer = FSaved;
  }
  TABSCursorBufferScope(const TABSCursorBufferScope&) = delete;
  TABSCursorBufferScope& operator=(const TABSCursorBufferScope&) = delete;

 private:
  TABSCursor* FCursor;
  uint8_t* FSaved;
};

}  // namespace qd4
