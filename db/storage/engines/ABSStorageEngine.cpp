/*
 * Registers the engines and lists the two in-memory databases, in a way that can be repeated
 * without listing one twice.
 */
#include "db/storage/engines/ABSStorageEngine.h"

#include "db/storage/cursors/ABSBTreeRecordIndex.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSMemoryEngine.h"
#include "db/storage/engines/ABSTemporaryEngine.h"

namespace qd4 {

namespace {

// Searches and adds under one lock, so two threads cannot both miss the entry and add it.
void EnsureListed(TABSDatabaseData* d) {
  auto& list = DatabaseDataList();
  list.Lock();
  bool found = false;
  for (int32_t i = 0; i < list.Count(); ++i) found = found || list.Items(i) == d;
  if (!found) list.Add(d);
  list.Unlock();
}

}  // namespace

void InitStorageEngine() {
  // A local static is initialised once, even when threads race.
  static const bool registered = (RegisterBTreeRecordIndex(), true);
  (void)registered;
  InitDiskEngine();
  EnsureListed(&MemoryDatabaseData());
  EnsureListed(&TemporaryDatabaseData());
}

}  // namespace qd4
