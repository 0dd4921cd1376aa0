/*
 * Tests each directly owned component for being a dataset and closes those that are.
 */
#include "scriptlib/host/qzDBUtil.h"

#include "platform/data/DataSet.h"

namespace qd4 {

void Close_Data(TComponent& ADM) {
  for (int i = 0; i < ADM.ComponentCount(); ++i)
    if (auto* d = dynamic_cast<TDataSet*>(ADM.Components(i))) d->Close();
}

}  // namespace qd4
