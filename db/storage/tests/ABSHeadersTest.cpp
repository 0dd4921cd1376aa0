// Every seam header compiles on its own and the record id keeps its stored width.
#include "db/components/ABSConstraintDefs.h"
#include "db/components/ABSCursor.h"
#include "db/components/ABSFieldDefs.h"
#include "db/components/ABSIndexDefs.h"
#include "db/components/ABSLocalBLOBStream.h"
#include "db/components/ABSMetaObjectDef.h"
#include "db/components/ABSSession.h"
#include "db/storage/ABSConstraintManager.h"
#include "db/storage/ABSExpressionIntf.h"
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
