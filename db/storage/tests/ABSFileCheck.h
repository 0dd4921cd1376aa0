// Test helper: the structural check of a database file that the reliability
// tests run after their writers are gone, one line per problem found.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "db/storage/cursors/ABSBTreeRecordIndex.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/engines/ABSLeakedPages.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "platform/rtl/CodePage.h"

namespace qd4::filecheck {

// Whether the file's header carries the crash marker of an interrupted commit.
inline bool MarkedForRepair(const UnicodeString& File, const UnicodeString& Password = {}) {
  TABSDiskPageManager pm;
  bool ro = true, repair = false, mu = true;
  pm.OpenDatabase(File, TABSPassword(UnicodeToAnsi(Password), craRijndael_128), ro, repair, false, mu);
  return repair;
}

// Opens the file in a session of its own (single-user, writable: an open
// that may tidy what interrupted transactions left) and checks every table:
// its records against its count, its record page index, every index's tree,
// entry count and order, then the pages no structure reaches.
inline std::vector<std::string> Check(const UnicodeString& File, const UnicodeString& Password = {}) {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& Text) { problems.push_back(Text); };
  if (MarkedForRepair(File, Password)) problem("header: marked for repair");
  TABSLocalSession s;
  s.FPassword = TABSPassword(UnicodeToAnsi(Password), craRijndael_128);
  s.FSessionName = u"check";
  s.FDatabaseName = u"check";
  s.FDatabaseFileName = File;
  s.SetConnected(true);
  std::vector<UnicodeString> tables;
  s.GetTablesList(tables);
  for (const UnicodeString& name : tables) {
    const std::string table = UnicodeToUtf8(name) + ": ";
    TABSLocalCursor c;
    c.FSession = &s;
    c.FTableName = name;
    c.FDisableTempFiles = true;
    uint8_t* buf = nullptr;
    try {
      CursorOpen(c, buf);
      auto* data = static_cast<TABSDiskTableData*>(c.TableData());
      data->DiskRecordManager()->ValidateRecordPageIndex(s.SessionID());
      int64_t records = 0;
      c.InternalFirst();
      while (c.GetRecordBuffer(grmNext) == grrOK) ++records;
      if (records != c.GetRecordCount())
        problem(table + std::to_string(records) + " records, count " + std::to_string(c.GetRecordCount()));
      std::vector<uint8_t> last(size_t(c.FRecordBufferSize));
      TABSIndexDefs& defs = *c.GetIndexDefs();
      for (int32_t i = 0; i < defs.Count(); ++i) {
        const TABSIndexDef* d = defs.GetIndexDef(i);
        if (d->Temporary) continue;
        c.SetIndexName(d->Name());
        TABSIndex* index = data->IndexManager()->OpenIndex(d->ObjectID);
        if (auto* tree = dynamic_cast<TABSBTreeRecordIndex*>(index)) tree->CheckIntegrity(s.SessionID());
        int64_t n = 0;
        c.InternalFirst();
        while (c.GetRecordBuffer(grmNext) == grrOK) {
          if (n > 0 && index->CompareRecordBuffersByIndex(last.data(), buf, d->ColumnCount()) >= 0 && d->Unique)
            problem(table + "index " + UnicodeToUtf8(d->Name()) + ": keys out of order or repeated");
          std::memcpy(last.data(), buf, last.size());
          ++n;
        }
        if (n != records)
          problem(table + "index " + UnicodeToUtf8(d->Name()) + ": " + std::to_string(n) + " entries for " +
                  std::to_string(records) + " records");
      }
      c.SetIndexName(u"");
    } catch (const Exception& e) {
      problem(table + UnicodeToUtf8(e.Message()));
    }
    CursorClose(c, buf);
  }
  try {
    for (int32_t n : FindLeakedPages(s, problem)) problem("page " + std::to_string(n) + ": leaked");
  } catch (const Exception& e) {
    problem("pages: " + UnicodeToUtf8(e.Message()));
  }
  return problems;
}

}  // namespace qd4::filecheck
