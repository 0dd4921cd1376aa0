// qd4script run --db FILE: the client dataset that scripts see as DataSet.
// Apart from the commands that use the user interface: the dataset interface
// and the user interface each name an alignment type of their own.
#include "platform/data/ClientDataSet.h"
#include "tools/qd4script/ScriptTool.h"

namespace qd4::qd4script {

std::unique_ptr<TComponent> OpenDataSetFile(const UnicodeString& FileName) {
  auto ds = std::make_unique<TClientDataSet>();
  ds->LoadFromFile(FileName);
  if (!ds->Active()) ds->Open();
  return ds;
}

}  // namespace qd4::qd4script
