// The table metadata loader as a fuzz entry point: any byte string is read
// as a field list, an index list and a constraint list, and what loaded is
// written back.  Engine errors are expected answers; anything else (a
// crash, a foreign exception) is a fault.  Shared by the libFuzzer program
// and the bounded replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"

namespace qd4 {

// True when the whole stream loaded.
inline bool FuzzMetadataLoad(const uint8_t* Data, size_t Size) {
  TABSMemoryStream s;
  if (Size) s.Write(Data, int64_t(Size));
  s.Seek(0, soBeginning);
  TABSFieldDefs fields;
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  bool loaded = false;
  try {
    fields.LoadFromStream(s);
    indexes.LoadFromStream(s);
    constraints.LoadFromStream(s);
    loaded = true;
  } catch (const EABSException&) {
  }
  // What loaded must also save.
  TABSMemoryStream out;
  try {
    fields.RecalcFieldOffsets();
    fields.SaveToStream(out);
    indexes.SaveToStream(out);
    constraints.SaveToStream(out);
  } catch (const EABSException&) {
  }
  return loaded;
}

}  // namespace qd4
