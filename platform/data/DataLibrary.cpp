#include "platform/data/DataLibrary.h"

#include <mutex>

#include "platform/classes/ClassesLibrary.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/Params.h"

namespace qd4 {

void InitDataLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitClassesLibrary();
    RegisterClasses({TDataSet::StaticClass(), TCustomClientDataSet::StaticClass(), TClientDataSet::StaticClass(),
                     TDataSource::StaticClass(), TDataLink::StaticClass(), TDetailDataLink::StaticClass(),
                     TMasterDataLink::StaticClass(), TFields::StaticClass(), TNamedItem::StaticClass(),
                     TDefCollection::StaticClass(), TFieldDef::StaticClass(), TFieldDefs::StaticClass(),
                     TIndexDef::StaticClass(), TIndexDefs::StaticClass(), TParam::StaticClass(),
                     TParams::StaticClass()});
    RegisterClasses({TField::StaticClass(),         TStringField::StaticClass(),       TWideStringField::StaticClass(),
                     TGuidField::StaticClass(),     TNumericField::StaticClass(),      TIntegerField::StaticClass(),
                     TSmallintField::StaticClass(), TShortintField::StaticClass(),     TWordField::StaticClass(),
                     TByteField::StaticClass(),     TAutoIncField::StaticClass(),      TLongWordField::StaticClass(),
                     TLargeintField::StaticClass(), TFloatField::StaticClass(),        TCurrencyField::StaticClass(),
                     TSingleField::StaticClass(),   TExtendedField::StaticClass(),     TBCDField::StaticClass(),
                     TBooleanField::StaticClass(),  TDateTimeField::StaticClass(),     TDateField::StaticClass(),
                     TTimeField::StaticClass(),     TSQLTimeStampField::StaticClass(), TBinaryField::StaticClass(),
                     TBytesField::StaticClass(),    TVarBytesField::StaticClass(),     TBlobField::StaticClass(),
                     TMemoField::StaticClass(),     TWideMemoField::StaticClass(),     TGraphicField::StaticClass()});
  });
}

}  // namespace qd4
