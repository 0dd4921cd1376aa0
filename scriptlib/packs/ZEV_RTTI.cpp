/*
 * Describes the database engine's classes to the script interpreter as constant tables of members,
 * each a declaration text paired with a small function that calls the component. The constructor
 * at the end walks these tables and registers them. When a script calls a member, the function
 * takes its arguments by index, calls the engine and wraps the result, with kNone for a procedure.
 * Query members that take values pass them through CloseAndSet, ArrayValues and
 * fsAssignParamValues to fsSetParamFromVariant. Events go the other way: an adapter function packs
 * the arguments and invokes the script's handler.
 */
#include "scriptlib/packs/ZEV_RTTI.h"

#include <vector>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSQuery.h"
#include "db/components/ABSSessionList.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSTypeRoutines.h"
#include "platform/data/IndexDefs.h"
#include "platform/data/Params.h"
#include "platform/rtl/VarArray.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ievents.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

TClass TABSScriptVariant::StaticClass() {
  // The record is made once, on the first call, and kept for the life of the program. Its name for
  // scripts, TABSVariant, differs from that of the C++ class, and the creating function ignores
  // the owner it is given.
  static const TClassRecord* rec = new TClassRecord(u"TABSVariant", TObject::StaticClass(),
                                                    [](TComponent*) -> TObject* { return new TABSScriptVariant; });
  return rec;
}

void fsSetParamFromVariant(TParam& Param, const Variant& Value) {
  switch (Value.VarType()) {
    case varSmallint:
    case varShortInt: Param.SetAsSmallInt(Value.AsInteger()); break;
    case varInteger: Param.SetAsInteger(Value.AsInteger()); break;
    // Neither fits an integer parameter without loss.
    case varInt64:
    // A LongWord of 4000000000 is past 2147483647, the top of a signed 32-bit integer, and would
    // turn negative there.
    case varLongWord: Param.SetAsLargeInt(Value.AsInt64()); break;
    case varSingle:
    case varDouble: Param.SetAsFloat(Value.AsDouble()); break;
    case varCurrency: Param.SetAsBCD(Value.AsCurrency()); break;
    case varDate: Param.SetAsDateTime(Value.AsDateTime()); break;
    case varOleStr:
    case varString: Param.SetAsString(Value.AsString()); break;
    case varBoolean: Param.SetAsBoolean(Value.AsBoolean()); break;
    case varByte:
    case varWord: Param.SetAsWord(Value.AsInteger()); break;
    // Null and the kinds without a case of their own land here; the data type is set from the
    // variant's kind first and the value after it.
    default: Param.SetDataType(VarTypeToDataType(Value.VarType())); Param.SetValue(Value);
  }
}

void fsAssignParamValues(TParams& Params, std::span<const Variant> Values) {
  // With three values and two parameters n is 2 and the last value is dropped; with one value and
  // two parameters only the first is set.
  const size_t n = std::min(Values.size(), size_t(Params.Count()));
  for (size_t i = 0; i < n; ++i) fsSetParamFromVariant(*Params.Items(int(i)), Values[i]);
}

void fsZEVProgressEvent(TfsCustomEvent& e, TObject* Sender, int PercentDone, bool& Continue) {
  e.InvokeHandler({fsObjectToValue(Sender), Variant(int32_t(PercentDone)), Variant(Continue)});
  // Continue is a var parameter of the script's handler, the third, hence index 2. Its value after
  // the call is copied back so the engine sees the script's decision; a handler that leaves it
  // alone returns what came in.
  Continue = e.Handler->GetParam(2)->Value().AsBoolean();
}

void fsZEVDataSetNotifyEvent(TfsCustomEvent& e, TABSDataSet* DataSet) { e.InvokeHandler({fsObjectToValue(DataSet)}); }

namespace {

using namespace fsdecl;

// The values of a script array (a single value that is no array is a list of one).
std::vector<Variant> ArrayValues(const Variant& v) {
  // Null and Empty as single values give no values at all, so a call that relies on the default
  // Null leaves the parameters as they were. A Null inside an array is different: it is added like
  // the other elements and set on its parameter.
  std::vector<Variant> r;
  if (const TVarArray* a = v.Array()) {
    if (VarArrayDimCount(v) != 1) throw EVariantError(u"Parameter values must be a one-dimensional array");
    // The array's own bounds are used, both inclusive, since they need not start at 0: bounds 1 to
    // 3 give three values, and a high bound below the low one gives none.
    for (int32_t i = a->LowBound(1); i <= a->HighBound(1); ++i) {
      const int32_t idx[] = {i};
      r.push_back(a->Get(idx));
    }
  } else if (!v.IsNull() && !v.IsEmpty()) {
    r.push_back(v);
  }
  return r;
}

Variant GetTemporaryName(TCall c) { return Variant(GenerateUniqueName(fsStr(c, 0))); }

const TfsMethodEntry kFunctions[] = {
    {u"function GetTemporaryName(Prefix: String): String", GetTemporaryName, u"ZEV DB"},
};

// ---- TABSVariant ----

TABSVariant& Val(TSelf i) { return fsSelf<TABSScriptVariant>(i).Value(); }

const TfsMemberDecl kVariant[] = {
    fsConstructor(u"constructor Create(DataType: Integer)",
                  [](TSelf i, TCall c) {
                    TObject& o = fsConstructed(i, c);
                    const int32_t t = fsInt(c, 0);
                    // The number comes from a script, so it is checked before the cast to the
                    // enumeration; 0 to kBaseFieldTypeCount - 1 pass.
                    if (t < 0 || t >= kBaseFieldTypeCount) throw ERangeError(u"TABSBaseFieldType value out of range");
                    Val(&o).Clear(TABSBaseFieldType(t));
                    return Obj(&o);
                  }),
    fsProperty(
        u"AsDouble", u"Double", [](TSelf i) { return Variant(Val(i).AsDouble()); },
        [](TSelf i, const Variant& v) { Val(i).SetAsDouble(v.AsDouble()); }),
};

// ---- TABSDatabase ----

TABSDatabase& Db(TSelf i) { return fsSelf<TABSDatabase>(i); }

const TfsMemberDecl kDatabase[] = {
    fsProperty(u"Exists", u"Boolean", [](TSelf i) { return Variant(Db(i).Exists()); }),
    fsMethod(u"function TableExists(TableName: String): Boolean",
             [](TSelf i, TCall c) { return Variant(Db(i).TableExists(fsStr(c, 0))); }),
    fsMethod(u"procedure CreateDatabase",
             [](TSelf i, TCall) {
               Db(i).CreateDatabase();
               return kNone;
             }),
    fsMethod(u"procedure Close",
             [](TSelf i, TCall) {
               Db(i).Close();
               return kNone;
             }),
    // OnPassword and OnNeedRepair are (Sender, var Boolean), the shape of
    // the forms library's close query.
    fsEvent(u"OnPassword", fsEventClass<TfsCloseQueryEvent>()),
    fsEvent(u"OnNeedRepair", fsEventClass<TfsCloseQueryEvent>()),
    fsEvent(u"BeforeRepair", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnRepairProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterRepair", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"BeforeCompact", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnCompactProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterCompact", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"BeforeChangePassword", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnChangePasswordProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterChangePassword", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"BeforeChangeDatabaseSettings", fsEventClass<TfsNotifyEvent>()),
    fsEvent(u"OnChangeDatabaseSettingsProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterChangeDatabaseSettings", fsEventClass<TfsNotifyEvent>()),
};

// ---- TABSDataSet ----

TABSDataSet& DS(TSelf i) { return fsSelf<TABSDataSet>(i); }

const TfsMemberDecl kDataSet[] = {
    fsProperty(u"Database", u"TABSDatabase", [](TSelf i) { return Obj(DS(i).Database()); }),
    fsMethod(u"function OpenDatabase: TABSDatabase", [](TSelf i, TCall) { return Obj(DS(i).OpenDatabase()); }),
    fsMethod(u"function CreateBlobStream(Field: TField; Mode: TBlobStreamMode): TStream",
             [](TSelf i, TCall c) {
               const int32_t mode = fsInt(c, 1);
               if (mode < bmRead || mode > bmReadWrite) throw ERangeError(u"TBlobStreamMode value out of range");
               // The script owns the stream and frees it.
               return Obj(DS(i).CreateBlobStream(fsArg<TField>(c, 0), TBlobStreamMode(mode)).release());
             }),
    fsMethod(u"procedure SetFieldValue(Value: TABSVariant; FieldNo: Integer; DirectAccess: Boolean)",
             [](TSelf i, TCall c) {
               DS(i).SetFieldValue(fsArgRef<TABSScriptVariant>(c, 0).Value(), fsInt(c, 1), fsBool(c, 2));
               return kNone;
             }),
};

// ---- TABSQuery ----

TABSQuery& Q(TSelf i) { return fsSelf<TABSQuery>(i); }

// Prepares a query for its next run; a null pointer means that part stays as it is. The query is
// closed before its text changes, and values are assigned last, so they go to the parameters the
// new statement has.
void CloseAndSet(TABSQuery& q, const UnicodeString* SQL, const Variant* Values) {
  if (q.Active()) q.Close();
  if (SQL) q.SQL()->SetText(*SQL);
  if (Values) fsAssignParamValues(*q.Params(), ArrayValues(*Values));
}

const TfsMemberDecl kQuery[] = {
    fsMethod(u"procedure ExecWP(const ParamValues: array of Variant)",
             [](TSelf i, TCall c) {
               // ExecWP opens the query, for statements that return rows, while ExecSQLWP below
               // takes the same values and executes without opening a result set.
               CloseAndSet(Q(i), nullptr, &c.VParam(0));
               Q(i).Open();
               return kNone;
             }),
    fsMethod(u"procedure ExecSQLWP(const ParamValues: array of Variant)",
             [](TSelf i, TCall c) {
               CloseAndSet(Q(i), nullptr, &c.VParam(0));
               Q(i).ExecSQL();
               return kNone;
             }),
    fsMethod(u"procedure ExecSQL",
             [](TSelf i, TCall) {
               // Unlike the other members of this table, this one goes straight to the engine,
               // without closing the query or touching its text and parameters.
               Q(i).ExecSQL();
               return kNone;
             }),
    fsMethod(u"procedure ExecuteSQL(ASQL: string)",
             [](TSelf i, TCall c) {
               const UnicodeString sql = fsStr(c, 0);
               CloseAndSet(Q(i), &sql, nullptr);
               Q(i).ExecSQL();
               return kNone;
             }),
    fsMethod(u"procedure ExecuteSQLWP(ASQL: string; ParamValues: Variant = Null)",
             [](TSelf i, TCall c) {
               const UnicodeString sql = fsStr(c, 0);
               // With the default Null, ArrayValues returns an empty list, and the call acts like
               // ExecuteSQL.
               CloseAndSet(Q(i), &sql, &c.VParam(1));
               Q(i).ExecSQL();
               return kNone;
             }),
    fsMethod(u"procedure OpenSQLWP(ASQL: string; ParamValues: Variant = Null)",
             [](TSelf i, TCall c) {
               const UnicodeString sql = fsStr(c, 0);
               CloseAndSet(Q(i), &sql, &c.VParam(1));
               Q(i).Open();
               return kNone;
             }),
};

// ---- TABSTable ----

TABSTable& T(TSelf i) { return fsSelf<TABSTable>(i); }

// The method is a template argument, so each instance is a plain function that captures nothing
// and can stand in the member table.
template <void (TABSTable::*M)()>
Variant Run(TSelf i, TCall) {
  (T(i).*M)();
  return kNone;
}

const TfsMemberDecl kTable[] = {
    fsMethod(u"procedure CreateTable", Run<&TABSTable::CreateTable>),
    fsMethod(u"procedure EmptyTable", Run<&TABSTable::EmptyTable>),
    fsMethod(u"procedure DeleteTable", Run<&TABSTable::DeleteTable>),
    fsMethod(u"procedure DeleteAllIndexes", Run<&TABSTable::DeleteAllIndexes>),
    fsMethod(u"function ImportTable(SourceTable: TDataset; var Log: String; aIndexDefs: Integer = 0): Boolean",
             [](TSelf i, TCall c) {
               TABSTable& t = T(i);
               TDataSet& source = fsArgRef<TDataSet>(c, 0);
               const TIndexDefs* defs = fsArg<TIndexDefs>(c, 2);
               // The log starts as the script's text and is written back to parameter 1 on both
               // ways out. When the import throws, the script therefore still gets the lines
               // logged up to then, before the same exception goes on to it.
               UnicodeString log = fsStr(c, 1);
               bool ok = false;
               try {
                 ok = t.ImportTable(source, log, defs);
               } catch (...) {
                 c.SetVParam(1, Variant(log));
                 throw;
               }
               c.SetVParam(1, Variant(log));
               return Variant(ok);
             }),
    fsMethod(u"procedure AddIndex(Name, Fields: String; Options: TIndexOptions; DescFields, CaseInsFields: String)",
             [](TSelf i, TCall c) {
               // The option set arrives as a bit mask in an integer, and only its low 8 bits are
               // kept: 0x103 becomes 0x03.
               T(i).AddIndex(fsStr(c, 0), fsStr(c, 1), TIndexOptions(fsInt(c, 2) & 0xFF), fsStr(c, 3), fsStr(c, 4));
               return kNone;
             }),
    fsMethod(u"function CopyTable(NewTableName: string; var Log: String; var Continue: Boolean; "
             u"DestDatabaseFileName: string = ''; DestDatabasePassword: string = '';IgnoreErrors: Boolean = False; "
             u"OverwriteExistingTable: Boolean = False; CopyIndexes: Boolean = True;MinProgress: Integer = 0; "
             u"MaxProgress: Integer = 100): Boolean",
             [](TSelf i, TCall c) {
               UnicodeString log = fsStr(c, 1);
               bool go = fsBool(c, 2);
               bool ok = false;
               // The lambda captures by reference, so it writes the text and flag as CopyTable
               // left them, both after a normal return and before the exception is passed on.
               // Indexes 1 and 2 are the var parameters Log and Continue of the declaration.
               auto back = [&] {
                 c.SetVParam(1, Variant(log));
                 c.SetVParam(2, Variant(go));
               };
               try {
                 ok = T(i).CopyTable(fsStr(c, 0), log, go, fsStr(c, 3), fsStr(c, 4), fsBool(c, 5), fsBool(c, 6),
                                     fsBool(c, 7), fsInt(c, 8), fsInt(c, 9));
               } catch (...) {
                 back();
                 throw;
               }
               back();
               return Variant(ok);
             }),
    fsEvent(u"BeforeCopy", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"OnCopyProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterCopy", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"BeforeImport", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"OnImportProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterImport", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"BeforeExport", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"OnExportProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterExport", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"BeforeRestructure", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"OnRestructureProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterRestructure", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"BeforeBatchMove", fsEventClass<TfsZEVDataSetNotifyEvent>()),
    fsEvent(u"OnBatchMoveProgress", fsEventClass<TfsZEVProgressEvent>()),
    fsEvent(u"AfterBatchMove", fsEventClass<TfsZEVDataSetNotifyEvent>()),
};

// Rows are registered from top to bottom. TABSDataSet stands before the query and the table, which
// name it as their parent.
const TfsClassDecl kClasses[] = {
    {&TABSScriptVariant::StaticClass, u"TObject", kVariant}, {&TABSSession::StaticClass, u"TComponent", {}},
    {&TABSDatabase::StaticClass, u"TComponent", kDatabase},  {&TABSDataSet::StaticClass, u"TDataset", kDataSet},
    {&TABSQuery::StaticClass, u"TABSDataset", kQuery},       {&TABSTable::StaticClass, u"TABSDataset", kTable},
};

}  // namespace

TABSRTTIFunctions::TABSRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  AScript->AddMethods(kFunctions);
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

}  // namespace qd4
