// Every seam header compiles on its own and the record id keeps its stored width.
#include "db/schema/ABSConstraintDefs.h"
#include "db/storage/ABSCursor.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/ABSLocalBLOBStream.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/storage/ABSSession.h"
#include "db/storage/ABSConstraintManager.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/storage/ABSFieldManager.h"
#include "db/storage/ABSIndex.h"
#include "db/storage/ABSIndexManager.h"
#include "db/storage/ABSRecordBitmap.h"
#include "db/storage/ABSRecordBuffers.h"
#include "db/storage/ABSRecordManager.h"
#include "db/storage/ABSScanSearch.h"
#include "db/storage/ABSStorage.h"

#include <gtest/gtest.h>

namespace qd4 {
namespace {

TEST(ABSHeaders, StoredEnumerationsKeepTheirOrdinals) {
  EXPECT_EQ(sizeof(TABSPageItemID), 6u);
  EXPECT_EQ(int(grrError), 3);
  EXPECT_EQ(int(ltX), 6);
  EXPECT_EQ(int(scGreaterEqual), 5);
  EXPECT_EQ(int(ctCheck), 4);
  EXPECT_EQ(int(itAnotherOne), 1);
}

}  // namespace
}  // namespace qd4
