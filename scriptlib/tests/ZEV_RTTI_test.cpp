// The engine's components for scripts against a database file: parameters of
// every kind through ExecSQLWP / OpenSQLWP, the query helpers' edge cases, the
// table's operations and its copy and import events, the events of the
// database and the table bound from a stored form, engine values and BLOB
// streams.
#include "scriptlib/packs/ZEV_RTTI.h"

#include <gtest/gtest.h>

#include <fstream>

#include "HeadlessLibTest.h"
#include "LibScript.h"
#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSQuery.h"
#include "db/components/ABSTable.h"
#include "host/DsgnForm.h"
#include "host/unDMZor.h"
#include "platform/classes/Streams.h"
#include "platform/data/Params.h"
#include "platform/rtl/Types.h"

namespace qd4::test {
namespace {

// A script prologue that makes (or opens) the database file and a query on it.
std::string Prologue(const TempFolder& dir) {
  // The returned text ends after CloseDb, so a test body goes on with its own var section,
  // procedures and main block. The file path is spliced between two raw literals into a quoted
  // Pascal string, so it must not contain an apostrophe. OpenDb creates the file when it does not
  // exist yet, and CloseDb frees the query before the database it reads from.
  return R"(
var db: TABSDatabase; q: TABSQuery;
procedure OpenDb;
begin
  db := TABSDatabase.Create(nil);
  db.DatabaseName := 'zdb';
  db.DatabaseFileName := ')" +
         dir.File("z.abs") + R"(';
  if not db.Exists then db.CreateDatabase;
  q := TABSQuery.Create(nil);
  q.DatabaseName := 'zdb';
end;
procedure CloseDb;
begin
  q.Free;
  db.Close;
  db.Free;
end;
)";
}

// The engine is started before the script runs, because the body's first step is normally OpenDb.
// The script object is handed back so that the caller can read its global variables after the run;
// the folder must outlive the run, since the database file lies in it.
std::unique_ptr<TfsScript> RunDb(const TempFolder& dir, const std::string& body) {
  InitLocalEngine();
  return RunScript(Prologue(dir) + body);
}

// Each script value kind takes its parameter setter, and no value loses a part.
TEST(ZEVRTTI, ParameterKindsTakeTheirSetters) {
  // Text is the value read back from the parameter, with a decimal comma and day.month.year order.
  struct Case {
    Variant Value;
    TFieldType Type;
    const char* Text;
  };
  // Small kinds widen to a type that holds them: int8_t goes to ftSmallint and uint8_t to ftWord.
  // The uint32_t 4000000000 exceeds 2147483647, so ftInteger could not hold it and ftLargeint is
  // expected. Currency is scaled by 10000, so 37500 reads as 3,75. The date 45000.5 is 45000 days
  // after 30.12.1899 plus half a day, which is noon on 15.03.2023.
  const Case cases[] = {
      {Variant(int16_t(-7)), ftSmallint, "-7"},
      {Variant(int8_t(-8)), ftSmallint, "-8"},
      {Variant(int32_t(70000)), ftInteger, "70000"},
      {Variant(int64_t(5000000000LL)), ftLargeint, "5000000000"},
      {Variant(uint32_t(4000000000U)), ftLargeint, "4000000000"},
      {Variant(1.25f), ftFloat, "1,25"},
      {Variant(2.5), ftFloat, "2,5"},
      {Variant(Currency::FromScaled(37500)), ftBCD, "3,75"},
      {Variant::FromDate(45000.5), ftDateTime, "15.03.2023 12:00:00"},
      {Variant(u"текст"), ftWideString, "текст"},
      {Variant(AnsiString("abc")), ftString, "abc"},
      {Variant(true), ftBoolean, "True"},
      {Variant(uint8_t(200)), ftWord, "200"},
      {Variant(uint16_t(60000)), ftWord, "60000"},
      {Null(), ftUnknown, ""},
  };
  for (const Case& c : cases) {
    TParam p;
    // The parameter starts as ftInteger so that a setter which left the type alone would be
    // noticed. The Null row shows it best: the type has to go back to ftUnknown, not stay
    // ftInteger.
    p.SetDataType(ftInteger);
    fsSetParamFromVariant(p, c.Value);
    EXPECT_EQ(p.DataType(), c.Type) << c.Text;
    EXPECT_EQ(Str(p.Value()), c.Text) << c.Text;
    EXPECT_EQ(p.IsNull(), c.Value.IsNull()) << c.Text;
  }
}

// The first insert binds an array by position, the second names two columns and leaves the others
// null. That makes `b IS NULL` match row 2 alone. The first select passes a bare 1 instead of an
// array, so the single-value form is covered too.
TEST(ZEVRTTI, ValuesOfEveryKindRoundTripThroughAFile) {
  TempFolder dir;
  auto s = RunDb(dir, R"(
var a, n: String; v: Variant;
begin
  OpenDb;
  q.ExecuteSQL('CREATE TABLE t (id INTEGER, big LARGEINT, f FLOAT, c CURRENCY, d TIMESTAMP, s VARCHAR(20), w WIDESTRING(20), b LOGICAL, x INTEGER)');
  q.ExecuteSQLWP('INSERT INTO t VALUES (:id, :big, :f, :c, :d, :s, :w, :b, :x)',
    [1, 5000000000, 1.5, 2.25, EncodeDate(2024, 2, 29) + EncodeTime(13, 30, 0, 0), 'abc', 'Ёлка', True, Null]);
  q.ExecuteSQLWP('INSERT INTO t (id, s) VALUES (:id, :s)', [2, 'two']);
  q.OpenSQLWP('SELECT * FROM t WHERE id = :id', 1);
  a := q.FieldByName('big').AsString + '|' + q.FieldByName('f').AsString + '|' + q.FieldByName('c').AsString + '|'
     + q.FieldByName('d').AsString + '|' + q.FieldByName('s').AsString + '|' + q.FieldByName('w').AsString + '|'
     + BoolToStr(q.FieldByName('b').AsBoolean) + '|' + BoolToStr(q.FieldByName('x').IsNull);
  q.OpenSQLWP('SELECT id FROM t WHERE s = :s AND b IS NULL', ['two']);
  n := q.FieldByName('id').AsString + ' ' + IntToStr(q.RecordCount);
  CloseDb;
end.
)");
  // 5000000000 does not fit 32 bits, so a cut to Integer on the way would show here. BoolToStr
  // writes True as -1, so the last two parts say that b came back True and that x, bound to Null,
  // is still null.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "5000000000|1,5|2,25|29.02.2024 13:30:00|abc|Ёлка|-1|-1");
  EXPECT_EQ(Str(s->GetVariables(u"n")), "2 1");
}

// How values meet parameters: an empty array assigns nothing, extra values are
// ignored, and text alone leaves the new text's parameters unassigned.
TEST(ZEVRTTI, ParameterListsMeetParameters) {
  TempFolder dir;
  InitLocalEngine();
  auto s = RunScript(Prologue(dir) + R"(
var a, b, c, e: String;
begin
  OpenDb;
  q.ExecuteSQL('CREATE TABLE t (id INTEGER, s VARCHAR(10))');
  q.ExecuteSQL('INSERT INTO t VALUES (1, ''one''); INSERT INTO t VALUES (2, ''two'')');
  q.SQL.Text := 'SELECT s FROM t WHERE id = :id';
  q.Params[0].AsInteger := 2;
  q.ExecWP(VarArrayCreate([0, -1], varVariant));
  a := q.FieldByName('s').AsString;
  q.ExecWP([1, 'ignored', 3]);
  b := q.FieldByName('s').AsString + ' ' + BoolToStr(q.Active);
  q.ExecuteSQLWP('UPDATE t SET s = :s WHERE id = :k');
  c := IntToStr(q.ParamCount) + ' ' + BoolToStr(q.Params[0].Bound) + ' ' + BoolToStr(q.Params[1].Bound);
  q.ExecuteSQLWP('UPDATE t SET s = :s WHERE id = :k', ['uno', 1]);
  q.ExecSQLWP(['dos', 2]);
  q.OpenSQLWP('SELECT s FROM t ORDER BY id');
  c := c + ' ' + q.FieldByName('s').AsString;
  q.Next;
  c := c + ' ' + q.FieldByName('s').AsString;
  try q.OpenSQLWP('SELECT nope FROM nowhere'); except e := ExceptionMessage; end;
  q.SQL.Text := 'SELECT s FROM t WHERE id = :id AND s = :s';
  q.Params[1].AsString := 'dos';
  q.ExecWP([2]);
  e := e + '|' + IntToStr(q.RecordCount);
  q.Close;
  CloseDb;
end.
)");
  // VarArrayCreate([0, -1]) has no elements, so id keeps the 2 set through Params[0] and the query
  // finds 'two'.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "two");
  // The text has one parameter, which takes the 1; 'ignored' and 3 have no parameter to go to and
  // raise no error. The trailing -1 is Active: ExecWP leaves a select open.
  EXPECT_EQ(Str(s->GetVariables(u"b")), "one -1");
  // After the call without values there are two parameters, neither of them bound, hence "2 0 0".
  // The next two calls set row 1 to 'uno' and row 2 to 'dos'; the second of them, ExecSQLWP,
  // passes values only and runs the text already in the query.
  EXPECT_EQ(Str(s->GetVariables(u"c")), "2 0 0 uno dos");
  const std::string e = Str(s->GetVariables(u"e"));
  // The engine's message must name the missing table; the rest of its wording is left open.
  EXPECT_NE(e.find("nowhere"), std::string::npos) << e;
  // The array [2] fills id alone, and s keeps the 'dos' assigned before, so just row 2 matches.
  // The count is taken from the end of the string because the error message in front of it has no
  // fixed length.
  EXPECT_EQ(e.substr(e.size() - 2), "|1");
}

// The prefix is one character and a GUID in braces has 38, which gives 39. With 'T' at index 0 and
// '{' at 1, the first eight hex digits fill 2 to 9 and the first dash falls on 10.
TEST(ZEVRTTI, TemporaryNamesAreUniqueGuids) {
  auto s = RunScript(R"(
var a, b: String;
begin
  a := GetTemporaryName('T');
  b := GetTemporaryName('T');
end.
)");
  const std::string a = Str(s->GetVariables(u"a")), b = Str(s->GetVariables(u"b"));
  ASSERT_EQ(a.size(), 39u);
  EXPECT_EQ(a.substr(0, 2), "T{");
  EXPECT_EQ(a.back(), '}');
  EXPECT_EQ(a[10], '-');
  // Hex digits have to be upper case.
  EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// CopyTable with its three required arguments copies the indexes and reports
// 0 to 100; a handler clearing Continue stops it; ImportTable reports its
// own events and writes its log back.
TEST(ZEVRTTI, TableOperationsAndTheirEvents) {
  TempFolder dir;
  // Handlers are assigned by the name of a script procedure. Progress keeps Go True, so its copy
  // runs to the end, while Stop returns False from 50 percent on. Before casts its DataSet, so the
  // event text also proves which table was passed as the sender.
  auto s = RunDb(dir, R"(
var t, u: TABSTable; log, ev, idx: String; go, ok: Boolean; i: Integer;
procedure Before(DataSet: TDataSet); begin ev := ev + 'B:' + TABSTable(DataSet).TableName + ' '; end;
procedure After(DataSet: TDataSet); begin ev := ev + 'A '; end;
procedure Progress(Sender: TObject; PercentDone: Integer; var Go: Boolean);
begin
  ev := ev + IntToStr(PercentDone) + ' ';
  Go := True;
end;
procedure Stop(Sender: TObject; PercentDone: Integer; var Go: Boolean);
begin
  Go := PercentDone < 50;
end;
begin
  OpenDb;
  q.ExecuteSQL('CREATE TABLE src (id INTEGER, s VARCHAR(10))');
  for i := 1 to 10 do q.ExecuteSQLWP('INSERT INTO src VALUES (:id, :s)', [i, 'r' + IntToStr(i)]);
  t := TABSTable.Create(nil);
  t.DatabaseName := 'zdb';
  t.TableName := 'src';
  t.AddIndex('bys', 's', ixUnique + ixDescending, '', '');
  t.BeforeCopy := 'Before';
  t.OnCopyProgress := 'Progress';
  t.AfterCopy := 'After';
  go := True;
  ok := t.CopyTable('dst', log, go);
  u := TABSTable.Create(nil);
  u.DatabaseName := 'zdb';
  u.TableName := 'dst';
  u.Open;
  u.IndexName := 'bys';
  u.First;
  idx := u.FieldByName('s').AsString + ' ' + IntToStr(u.RecordCount) + ' ' + BoolToStr(ok) + ' ' + BoolToStr(go) + ' [' + log + ']';
  u.Close;
  t.OnCopyProgress := 'Stop';
  go := True;
  ok := t.CopyTable('dst2', log, go, '', '', False, False, True, 0, 100);
  idx := idx + ' | ' + BoolToStr(ok) + ' ' + BoolToStr(go) + ' ' + log;

  u.DeleteAllIndexes;
  u.EmptyTable;
  u.BeforeImport := 'Before';
  u.OnImportProgress := 'Progress';
  u.AfterImport := 'After';
  ev := ev + '| ';
  t.Open;
  log := 'x';
  ok := u.ImportTable(t, log);
  u.Open;
  idx := idx + ' | ' + BoolToStr(ok) + ' ' + IntToStr(u.RecordCount) + ' [' + log + '] ' + BoolToStr(db.TableExists('dst'));
  u.Close;
  u.DeleteTable;
  idx := idx + ' ' + BoolToStr(db.TableExists('dst'));
  t.Free;
  u.Free;
  CloseDb;
end.
)");
  // Progress every row of ten, then the stopped copy (its handler records
  // nothing), then the import.
  EXPECT_EQ(Str(s->GetVariables(u"ev")),
            "B:src 10 20 30 40 50 60 70 80 90 100 A B:src A | B:dst 10 20 30 40 50 60 70 80 90 100 A ");
  // The script joins three results with " | ": the full copy, the stopped copy and the import.
  const std::string idx = Str(s->GetVariables(u"idx"));
  // The index 'bys' sorts descending as text, so 'r9' comes first and 'r10' falls below 'r2'. Then
  // follow ten rows, the result True, go still True and an empty log.
  EXPECT_EQ(idx.substr(0, idx.find(" | ")), "r9 10 -1 -1 []") << idx;
  // A stopped copy still returns True (-1). The stop shows in go, which comes back as 0, and in
  // the log text, so a caller has to look at these and not at the result.
  EXPECT_NE(idx.find("| -1 0 Terminated by User."), std::string::npos) << idx;
  // The target was emptied first, so its ten rows all come from the import. The log went in as 'x'
  // and comes back as 'x'. The last two values are TableExists before and after DeleteTable.
  EXPECT_NE(idx.find("| -1 10 [x] -1 0"), std::string::npos) << idx;
}

// An engine value goes into a field; a BLOB stream from the script is the script's.
TEST(ZEVRTTI, EngineValuesAndBlobStreams) {
  TempFolder dir;
  // SetFieldValue counts fields from 0, so 1 is f. The table must be in Edit for both the value
  // and the stream, and the script frees the stream before Post, so that the written text belongs
  // to the posted row.
  auto s = RunDb(dir, R"(
var t: TABSTable; v: TABSVariant; st: TStream; a, e: String;
begin
  OpenDb;
  q.ExecuteSQL('CREATE TABLE t (id INTEGER, f FLOAT, b BLOB)');
  q.ExecuteSQL('INSERT INTO t (id) VALUES (1)');
  t := TABSTable.Create(nil);
  t.DatabaseName := 'zdb';
  t.TableName := 't';
  t.Open;
  v := TABSVariant.Create(13);
  v.AsDouble := 2.5;
  a := FloatToStr(v.AsDouble);
  t.Edit;
  t.SetFieldValue(v, 1, False);
  st := t.CreateBlobStream(t.FieldByName('b'), bmWrite);
  st.Write('hello', 5);
  st.Free;
  t.Post;
  a := a + ' ' + t.FieldByName('f').AsString + ' ' + t.FieldByName('b').AsString + ' ' + t.Database.DatabaseName
     + ' ' + BoolToStr(t.OpenDatabase = db);
  v.Free;
  try v := TABSVariant.Create(99); except e := ExceptionMessage; end;
  t.Free;
  CloseDb;
end.
)");
  // OpenDatabase must return the very object the script created, found through the name 'zdb', and
  // not a second connection to the file.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "2,5 2,5 hello zdb -1");
  // The failing constructor is caught inside the script, so the run still reaches CloseDb.
  EXPECT_NE(Str(s->GetVariables(u"e")).find("out of range"), std::string::npos);
}

// The events of the database and the table, bound from a stored form (its
// events section, the handlers in its code), fire from their operations.
class ZEVRTTIForm : public HeadlessLibTest {};

TEST_F(ZEVRTTIForm, DatabaseAndTableEventsBoundFromAStoredForm) {
  TempFolder dir;
  InitLocalEngine();
  const std::string file = dir.File("ev.abs");
  {
    // The file is built under another database name, 'evmake', in an inner block. Both objects are
    // gone at its end, before the form's own Db works on the same file as 'evdb'.
    TABSDatabase d;
    d.SetDatabaseName(u"evmake");
    d.SetDatabaseFileName(U8(file));
    d.CreateDatabase();
    TABSQuery q;
    q.SetDatabaseName(u"evmake");
    q.SetSQLText(
        u"CREATE TABLE t1 (id INTEGER, s VARCHAR(10)); INSERT INTO t1 VALUES (1, 'a'), (2, 'b');"
        u"CREATE TABLE t2 (id INTEGER, s VARCHAR(10)); INSERT INTO t2 VALUES (3, 'c')");
    q.ExecSQL();
  }
  // Each line binds Component.Event to a procedure of the form's code. The loops spell out the
  // names, so "Repair" gives Db.BeforeRepair=DbBefore, Db.OnRepairProgress=DbProgress and
  // Db.AfterRepair=DbAfter.
  std::string events;
  events += "Db.OnPassword=DbPassword\r\nDb.OnNeedRepair=DbNeedRepair\r\n";
  for (const char* op : {"Repair", "Compact", "ChangePassword", "ChangeDatabaseSettings"})
    events += std::string("Db.Before") + op + "=DbBefore\r\nDb.On" + op + "Progress=DbProgress\r\nDb.After" + op +
              "=DbAfter\r\n";
  for (const char* op : {"Export", "Restructure", "BatchMove"})
    events += std::string("T1.Before") + op + "=TBefore\r\nT1.On" + op + "Progress=TProgress\r\nT1.After" + op +
              "=TAfter\r\n";
  // Progressed adds a '~' only if the text does not already end in one. Any number of progress
  // calls in a row thus leaves a single mark, and the expected strings below do not depend on how
  // often an operation reports.
  const std::string text =
      "<type>1</type>\r\n<form>\r\nobject DesignForm1: TDesignForm\r\n"
      "  object Db: TABSDatabase\r\n    DatabaseName = 'evdb'\r\n"
      "    DatabaseFileName = '" +
      file +
      "'\r\n    SilentMode = True\r\n  end\r\n"
      "  object T1: TABSTable\r\n    DatabaseName = 'evdb'\r\n    TableName = 't1'\r\n  end\r\n"
      "  object T2: TABSTable\r\n    DatabaseName = 'evdb'\r\n    TableName = 't2'\r\n  end\r\n"
      "end\r\n</form>\r\n<events>\r\n" +
      events + "</events>\r\n<code>\r\n" + R"(var ev: String;
procedure Progressed;
begin
  if Copy(ev, Length(ev), 1) <> '~' then ev := ev + '~';
end;
procedure DbBefore(Sender: TObject); begin ev := ev + 'before ' + TABSDatabase(Sender).DatabaseName; end;
procedure DbProgress(Sender: TObject; PercentDone: Integer; var Go: Boolean); begin Progressed; end;
procedure DbAfter(Sender: TObject); begin ev := ev + ' after'; end;
procedure DbPassword(Sender: TObject; var Retry: Boolean); begin ev := ev + 'password'; Retry := False; end;
procedure DbNeedRepair(Sender: TObject; var DoRepair: Boolean); begin ev := ev + 'repair?'; DoRepair := False; end;
procedure TBefore(DataSet: TDataSet); begin ev := ev + 'before ' + TABSTable(DataSet).TableName; end;
procedure TProgress(Sender: TObject; PercentDone: Integer; var Go: Boolean); begin Progressed; end;
procedure TAfter(DataSet: TDataSet); begin ev := ev + ' after'; end;
begin
end.
</code>
)";
  TStringList script;
  script.SetText(U8(text));
  TdmZor zor;
  UnicodeString error;
  Variant value;
  auto* form = dynamic_cast<TDesignForm*>(zor.RunStrList(nullptr, nullptr, 0, 1, error, value, nullptr, script, 7));
  ASSERT_EQ(error, u"");
  ASSERT_NE(form, nullptr);
  // The form is owned here and takes its components with it. It is declared after zor, so it is
  // destroyed before the module that made it.
  std::unique_ptr<TDesignForm> owned(form);
  // These references point into the form; the casts are unchecked and rely on the class names in
  // the text above.
  auto& db = *static_cast<TABSDatabase*>(form->FindComponent(u"Db"));
  auto& t1 = *static_cast<TABSTable*>(form->FindComponent(u"T1"));
  auto& t2 = *static_cast<TABSTable*>(form->FindComponent(u"T2"));
  TfsScript& code = *form->scrCode;

  // What the handlers wrote since the last look.
  auto take = [&] {
    // Reading also empties ev, so each expectation sees the events of the last operation alone.
    const std::string r = Str(code.GetVariables(u"ev"));
    code.SetVariables(u"ev", Variant(u""));
    return r;
  };
  EXPECT_TRUE(db.CompactDatabase());
  EXPECT_EQ(take(), "before evdb~ after");
  // Success is an empty string here and in RepairDatabase, whereas CompactDatabase and
  // ChangeDatabaseSettings return a bool.
  EXPECT_EQ(db.ChangePassword(u"pw"), u"");
  EXPECT_EQ(take(), "before evdb~ after");
  UnicodeString log;
  EXPECT_TRUE(db.ChangeDatabaseSettings(log, false, u"pw", craRijndael_128, 4096, 8, 100));
  EXPECT_EQ(take(), "before evdb~ after");
  EXPECT_EQ(db.RepairDatabase(), u"");
  EXPECT_EQ(take(), "before evdb~ after");
  // DbPassword answers Retry := False, so the handler runs once and Open then throws. The right
  // password is put back afterwards for the table tests.
  db.SetPassword(u"wrong");
  EXPECT_THROW(db.Open(), EABSException);
  EXPECT_EQ(take(), "password");
  db.SetPassword(u"pw");

  TABSTable copy;
  copy.SetDatabaseName(u"evdb");
  copy.SetTableName(u"t9");
  // The target t9 does not exist yet; the callback creates it in the course of the export.
  EXPECT_TRUE(t1.ExportTable(copy, [&] { copy.CreateTable(); }));
  EXPECT_EQ(take(), "before t1~ after");
  t1.Close();
  t1.RestructureFieldDefs()->Add(u"extra", aftInteger);
  EXPECT_TRUE(t1.RestructureTable());
  // The table copies its rows under the name it was renamed aside to.
  const std::string restructured = take();
  // The middle of the temporary name changes from run to run, so just the fixed start and the last
  // eight characters, "}~ after", are compared.
  EXPECT_EQ(restructured.rfind("before OLD_t1_{", 0), 0u) << restructured;
  EXPECT_EQ(restructured.substr(restructured.size() - 8), "}~ after") << restructured;
  t1.BatchMove(t2, bmtAppend);
  EXPECT_EQ(take(), "before t2~ after");  // the batch move's events get the source
  // Two rows of t1 and the appended one of t2, even though t1 now has a column that t2 lacks.
  EXPECT_EQ(t1.RecordCount(), 3);
  t1.Close();
  t2.Close();
  copy.Close();

  // A file left marked by an interrupted commit asks the repair question.
  db.Close();
  {
    // Opening for in and out together keeps the existing contents; out alone would truncate the
    // file. The block ends before Open, so the stream has written the byte and closed the file by
    // then.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(42);
    f.put(1);
  }
  // The stored form set SilentMode to True, so it is turned off for the question to reach the
  // handler. DoRepair comes back False, and Open still succeeds.
  db.SetSilentMode(false);
  db.Open();
  EXPECT_EQ(take(), "repair?");
  db.Close();
}

}  // namespace
}  // namespace qd4::test
