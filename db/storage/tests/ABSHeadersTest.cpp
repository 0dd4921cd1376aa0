// Every seam header compiles on its own and the record id keeps its stored width.
#include <gtest/gtest.h>

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/records/ABSIndex.h"
#include "db/storage/records/ABSLocalBLOBStream.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "db/storage/records/ABSRecordManager.h"
#include "db/storage/records/ABSScanSearch.h"

namespace qd4 {
namespace {

TEST(ABSHeaders, StoredEnumerationsKeepTheirOrdinals) {
  // The compiler pads a struct to a multiple of its strictest member alignment, so an unpacked
  // int32_t member would make this 8 instead of 6.
  EXPECT_EQ(sizeof(TABSPageItemID), 6u);
  // Inserting an enumerator ahead of one of these moves its ordinal while code that uses the name
  // still compiles, so the numbers are spelled out. An enumerator added after the one checked
  // passes unnoticed.
  EXPECT_EQ(int(grrError), 3);
  EXPECT_EQ(int(ltX), 6);
  EXPECT_EQ(int(scGreaterEqual), 5);
  EXPECT_EQ(int(ctCheck), 4);
  EXPECT_EQ(int(itAnotherOne), 1);
}

}  // namespace
}  // namespace qd4
