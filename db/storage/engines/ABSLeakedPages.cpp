/*
 * Opens each table the session lists in turn and marks the pages reachable from it, on top of the
 * system files marked first, in one shared reachability object that finally names the pages
 * nothing reached.
 */
#include "db/storage/engines/ABSLeakedPages.h"

#include "db/core/ABSException.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSPageReachability.h"

namespace qd4 {

std::vector<int32_t> FindLeakedPages(TABSLocalSession& Session,
                                     const std::function<void(const std::string& Text)>& Problem) {
  auto* data = dynamic_cast<TABSDiskDatabaseData*>(Session.DatabaseData());
  if (!data || !data->DiskPageManager()) throw EABSException(ABSErr::DatabaseFileIsNotOpened);
  TABSPageReachability reach(data->DiskPageManager(), Session.SessionID(), Problem);
  reach.MarkSystemFiles();
  std::vector<UnicodeString> tables;
  Session.GetTablesList(tables);
  for (const UnicodeString& name : tables) {
    const std::string what = "table " + UnicodeToUtf8(name);
    // Made anew for each table, so its destructor closes the table before the next one opens, and
    // after a failed open too.
    TABSLocalCursor cursor;
    cursor.FSession = &Session;
    cursor.FTableName = name;
    cursor.FDisableTempFiles = true;
    try {
      TABSFieldDefs f;
      TABSIndexDefs i;
      TABSConstraintDefs c;
      cursor.OpenTableByFieldDefs(f, i, c);
    } catch (const Exception& e) {
      // One table that cannot be opened does not end the loop; the remaining tables are still
      // walked, so Problem hears of their trouble as well.
      reach.SetIncomplete(what, UnicodeToUtf8(e.Message()));
      continue;
    }
    if (auto* t = dynamic_cast<TABSDiskTableData*>(cursor.TableData())) reach.MarkTable(t, UnicodeToUtf8(name));
    else reach.SetIncomplete(what, "not a table of the file");
  }
  return reach.LeakedPages();
}

}  // namespace qd4
