// The image view's reach into the data-access model (ImageEn.h, iedata).
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

namespace qd4::iedata {

bool IsDataSource(const TComponent* c) { return dynamic_cast<const TDataSource*>(c) != nullptr; }

TBytes FieldBytes(TComponent* DataSource, const UnicodeString& Field) {
  auto* ds = dynamic_cast<TDataSource*>(DataSource);
  if (!ds || !ds->DataSet()) throw EInvalidOperation(u"Missing data source or dataset");
  TField* f = ds->DataSet()->FieldByName(Field);
  return f->IsNull() ? TBytes() : f->AsBytes();
}

}  // namespace qd4::iedata
