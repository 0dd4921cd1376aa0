/*
 * Makes the dataset interface known by name at run time: first the member names of its
 * enumerations and sets, then the class records of its datasets, definitions, parameters,
 * providers, links and fields. InitDataLibrary is the single way in. It brings up the classes
 * library and hands the registration to RegisterLater as a callback, all behind a once-flag, so
 * repeated or concurrent calls register nothing twice.
 */
#include "platform/data/DataLibrary.h"

#include <mutex>

#include "platform/classes/ClassesLibrary.h"
#include "platform/classes/TypeNames.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/Params.h"
#include "platform/data/Provider.h"

namespace qd4 {

namespace {

// The member names that stored forms give the dataset interface's enumerations and sets.
void RegisterDataTypeNames() {
  // Only names are passed, no values, so a name's place in the list is what ties it to its
  // enumerator. Inserting or reordering a name without the same change to the enumeration would
  // shift the names after it.
  RegisterEnumType(
      u"TFieldType",
      {u"ftUnknown",    u"ftString",          u"ftSmallint",      u"ftInteger",     u"ftWord",         u"ftBoolean",
       u"ftFloat",      u"ftCurrency",        u"ftBCD",           u"ftDate",        u"ftTime",         u"ftDateTime",
       u"ftBytes",      u"ftVarBytes",        u"ftAutoInc",       u"ftBlob",        u"ftMemo",         u"ftGraphic",
       u"ftFmtMemo",    u"ftParadoxOle",      u"ftDBaseOle",      u"ftTypedBinary", u"ftCursor",       u"ftFixedChar",
       u"ftWideString", u"ftLargeint",        u"ftADT",           u"ftArray",       u"ftReference",    u"ftDataSet",
       u"ftOraBlob",    u"ftOraClob",         u"ftVariant",       u"ftInterface",   u"ftIDispatch",    u"ftGuid",
       u"ftTimeStamp",  u"ftFMTBcd",          u"ftFixedWideChar", u"ftWideMemo",    u"ftOraTimeStamp", u"ftOraInterval",
       u"ftLongWord",   u"ftShortint",        u"ftByte",          u"ftExtended",    u"ftConnection",   u"ftParams",
       u"ftStream",     u"ftTimeStampOffset", u"ftObject",        u"ftSingle"});
  RegisterEnumType(u"TFieldKind", {u"fkData", u"fkCalculated", u"fkLookup", u"fkInternalCalc", u"fkAggregate"});
  RegisterEnumType(u"TParamType", {u"ptUnknown", u"ptInput", u"ptOutput", u"ptInputOutput", u"ptResult"});
  // The type name must stay equal to the string under which TDataSet publishes its State property.
  RegisterEnumType(u"TDataSetState",
                   {u"dsInactive", u"dsBrowse", u"dsEdit", u"dsInsert", u"dsSetKey", u"dsCalcFields", u"dsFilter",
                    u"dsNewValue", u"dsOldValue", u"dsCurValue", u"dsBlockRead", u"dsInternalCalc", u"dsOpening"});
  // These are sets because their members combine as bits: one definition can carry faReadonly and
  // faRequired together. Again the place in the list is all that identifies a member.
  RegisterSetType(u"TFieldAttributes",
                  {u"faHiddenCol", u"faReadonly", u"faRequired", u"faLink", u"faUnNamed", u"faFixed"});
  RegisterSetType(u"TProviderFlags", {u"pfInUpdate", u"pfInWhere", u"pfInKey", u"pfHidden"});
  RegisterSetType(u"TIndexOptions", {u"ixPrimary", u"ixUnique", u"ixDescending", u"ixCaseInsensitive", u"ixExpression",
                                     u"ixNonMaintained"});
  // TDataSet's FilterOptions property refers to this set by the same name.
  RegisterSetType(u"TFilterOptions", {u"foCaseInsensitive", u"foNoPartialCompare"});
}

}  // namespace

void InitDataLibrary() {
  static std::once_flag once;
  // A second caller waits here until the first has finished. If the body throws, the flag stays
  // unset and the next call tries again.
  std::call_once(once, [] {
    InitClassesLibrary();
    // The callback captures nothing, so it does not depend on this call still being active when it
    // runs.
    RegisterLater([] {
      // The type names go in before the class records, whose properties refer to them by name.
      RegisterDataTypeNames();
      // A class added to this library has to be added to one of these two lists as well, or it is
      // not registered by name here.
      RegisterClasses({TDataSet::StaticClass(), TCustomClientDataSet::StaticClass(), TClientDataSet::StaticClass(),
                       TDataSource::StaticClass(), TDataLink::StaticClass(), TDetailDataLink::StaticClass(),
                       TMasterDataLink::StaticClass(), TFields::StaticClass(), TNamedItem::StaticClass(),
                       TDefCollection::StaticClass(), TFieldDef::StaticClass(), TFieldDefs::StaticClass(),
                       TIndexDef::StaticClass(), TIndexDefs::StaticClass(), TParam::StaticClass(),
                       TParams::StaticClass(), TCustomProvider::StaticClass(), TBaseProvider::StaticClass(),
                       TDataSetProvider::StaticClass()});
      RegisterClasses(
          {TField::StaticClass(),         TStringField::StaticClass(),       TWideStringField::StaticClass(),
           TGuidField::StaticClass(),     TNumericField::StaticClass(),      TIntegerField::StaticClass(),
           TSmallintField::StaticClass(), TShortintField::StaticClass(),     TWordField::StaticClass(),
           TByteField::StaticClass(),     TAutoIncField::StaticClass(),      TLongWordField::StaticClass(),
           TLargeintField::StaticClass(), TFloatField::StaticClass(),        TCurrencyField::StaticClass(),
           TSingleField::StaticClass(),   TExtendedField::StaticClass(),     TBCDField::StaticClass(),
           TBooleanField::StaticClass(),  TDateTimeField::StaticClass(),     TDateField::StaticClass(),
           TTimeField::StaticClass(),     TSQLTimeStampField::StaticClass(), TBinaryField::StaticClass(),
           TBytesField::StaticClass(),    TVarBytesField::StaticClass(),     TBlobField::StaticClass(),
           TMemoField::StaticClass(),     TWideMemoField::StaticClass(),     TGraphicField::StaticClass(),
           TVariantField::StaticClass()});
    });
  });
}

}  // namespace qd4
