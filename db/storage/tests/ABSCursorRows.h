// Test helper: reading rows of a cursor whose first field is an integer id.
#pragma once

#include <cstring>
#include <string>

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/engines/ABSLocalCursor.h"

namespace qd4 {

// Opens the cursor's existing table and points it at Buf, allocated on the
// first open.
inline void CursorOpen(TABSLocalCursor& Cursor, uint8_t*& Buf) {
  TABSFieldDefs f;
  TABSIndexDefs i;
  TABSConstraintDefs c;
  Cursor.OpenTableByFieldDefs(f, i, c);
  if (!Buf) Buf = Cursor.AllocateRecordBuffer();
  Cursor.FCurrentRecordBuffer = Buf;
}

// Frees Buf and closes the table.
inline void CursorClose(TABSLocalCursor& Cursor, uint8_t*& Buf) {
  if (Buf) Cursor.FreeRecordBuffer(Buf);
  Cursor.FCurrentRecordBuffer = nullptr;
  Cursor.CloseTable();
}

inline int32_t CursorId(TABSLocalCursor& Cursor, uint8_t* Buf) {
  int32_t v = -1;
  Cursor.GetFieldData(0, &v, Buf);
  return v;
}

// Ids in cursor order, forward, each followed by a space.
inline std::string CursorIds(TABSLocalCursor& Cursor, uint8_t* Buf) {
  std::string s;
  Cursor.InternalFirst();
  while (Cursor.GetRecordBuffer(grmNext) == grrOK) s += std::to_string(CursorId(Cursor, Buf)) + " ";
  return s;
}

// Ids of a walk of the table itself (ScanRecords), each followed by a space,
// the first Limit of them (all when negative); "refused" when the cursor
// has no such walk.
inline std::string CursorScanIds(TABSLocalCursor& Cursor, int32_t Limit = -1) {
  std::string s;
  int32_t n = 0;
  const bool walked = Cursor.ScanRecords([&](const uint8_t* Record, const TABSPageItemID&) {
    int32_t v = -1;
    Cursor.GetFieldData(0, &v, Record);
    s += std::to_string(v) + " ";
    return ++n != Limit;
  });
  return walked ? s : "refused";
}

// Positions on the row with the id and leaves its bookmark in Buf.
inline bool CursorSeek(TABSLocalCursor& Cursor, uint8_t* Buf, int32_t Id) {
  Cursor.InternalFirst();
  while (Cursor.GetRecordBuffer(grmNext) == grrOK)
    if (CursorId(Cursor, Buf) == Id) {
      std::memcpy(Buf + Cursor.FBookmarkOffset, &Cursor.CurrentRecordID, 6);
      return true;
    }
  return false;
}

inline void CursorWriteBlob(TABSLocalCursor& Cursor, int Field, const std::string& Text) {
  TABSStream* s = Cursor.InternalCreateBlobStream(false, true, Field, bomWrite, false);
  s->Write(Text.data(), int64_t(Text.size()));
  Cursor.InternalCloseBLOB(Field);
}

inline std::string CursorReadBlob(TABSLocalCursor& Cursor, int Field) {
  TABSStream* s = Cursor.InternalCreateBlobStream(false, false, Field, bomRead, false);
  std::string r(size_t(s->Size()), '\0');
  s->Seek(0, soBeginning);
  if (!r.empty()) s->Read(r.data(), int64_t(r.size()));
  Cursor.InternalCloseBLOB(Field);
  return r;
}

}  // namespace qd4
