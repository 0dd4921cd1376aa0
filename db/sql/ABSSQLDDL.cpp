/*
 * Parses the table and index statements (CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE, CREATE
 * and DROP INDEX) and carries them out through table components. Parse walks the token stream held
 * in Token and fills the statement's own fields: the target names, SQLFieldDefs for columns and
 * Indexes for keys. ExecSQL then makes a closed table component for the target and hands it those
 * fields, so Parse must have finished first. The column, type, default and index grammar is shared
 * by CREATE TABLE and ALTER TABLE. Nothing in a table changes during parsing.
 */
#include "db/sql/ABSSQLDDL.h"

#include <limits>

#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/sql/ABSExpressions.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Reserved words are included so that a type name which is also a keyword can still be looked up
// as a type.
constexpr TTokenTypes kTypeTokens =
    TokenTypeBit(tktString) | TokenTypeBit(tktBracketedString) | TokenTypeBit(tktReservedWord);

bool SameText(const UnicodeString& a, const char16_t* b) { return AnsiSameText(a, b); }

// What the counter type of AUTOINC(type, ...) names.
TABSAdvancedFieldType AutoincTypeOf(TABSAdvancedFieldType t) {
  // A plain integer type gives the counter of its width and a counter type gives itself. Anything
  // else gives aftUnknown, which ParseAutoincOptions reports as an unsupported type.
  switch (t) {
    case aftShortint: return aftAutoIncShortint;
    case aftSmallint: return aftAutoIncSmallint;
    case aftInteger: return aftAutoInc;
    case aftLargeint: return aftAutoIncLargeint;
    case aftByte: return aftAutoIncByte;
    case aftWord: return aftAutoIncWord;
    case aftCardinal: return aftAutoIncCardinal;
    default: return IsAutoincAdvancedFieldType(t) ? t : aftUnknown;
  }
}

// The failure of Action raised again as Error, with its message.
template <class F>
void Wrapped(const TABSError& Error, F Action) {
  // The class of the caught exception is lost: callers see an EABSException carrying Error, with
  // the original message as its argument. A return inside Action leaves the lambda and not the
  // calling method.
  try {
    Action();
  } catch (const Exception& e) {
    throw EABSException(Error, {e.Message()});
  }
}

}  // namespace

// --- shared parts ---

void TABSDDLTableManipulation::ParseTarget() {
  ParseTableName(DatabaseName, TableName, InMemory, Password, TableAlias);
}

void TABSDDLTableManipulation::CheckTrailingTokens() const {
  if (!AtEnd()) Fail(ABSErr::UnexpectedTokenFoundAtCheckTrailingTokens);
}

// What may follow an option is the end of the text, a word that can start the next option, a comma
// or the closing parenthesis. Token must already be past the option's value when this is called.
void TABSDDLTableManipulation::CheckAfterOption() const {
  if (!AtEnd() && !IsIn(kNameTokens | TokenTypeBit(tktComma) | TokenTypeBit(tktRightParenthesis)))
    Fail(ABSErr::OrSymbolExpectedCheckAfterOption);
}

// Reads an optionally signed integer and leaves Token after it. Code is raised when no integer
// token is there; a number out of range raises its own error instead.
int64_t TABSDDLTableManipulation::ParseInt64(const TABSError& Code) {
  bool negative = false;
  // The sign arrives as a separate string token, not as part of the number.
  if (Is(tktString) && (Token.Text == u"-" || Token.Text == u"+")) {
    negative = Token.Text == u"-";
    NextToken();
  }
  if (!Is(tktInt)) Fail(Code);
  // The magnitude of INT64_MIN is one above INT64_MAX.
  const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t v = 0;
  for (char16_t c : Token.Text) {
    // The range is tested before multiplying, so v cannot wrap. With the positive limit
    // 9223372036854775807 and v = 922337203685477580, a next digit 7 gives (limit - 7) / 10 =
    // 922337203685477580 and passes, while 8 gives 922337203685477579 and fails. With a minus sign
    // the limit is one higher and the 8 passes.
    if (c < u'0' || c > u'9' || v > (limit - uint64_t(c - u'0')) / 10) Fail(ABSErr::IntegerExpectedButFoundAtLine);
    v = v * 10 + uint64_t(c - u'0');
  }
  NextToken();
  // Negating in unsigned arithmetic also works for a magnitude of 2^63, which has no positive
  // int64_t to negate.
  return negative ? int64_t(0 - v) : int64_t(v);
}

// Reads the parenthesised list of CREATE TABLE and ALTER TABLE, in which columns and table indexes
// may be mixed in any order. Columns go to SQLFieldDefs and indexes to Indexes, so their order
// relative to each other is not kept.
void TABSDDLTableManipulation::ParseColumnDefinitions() {
  if (!Is(tktLeftParenthesis)) FailExpected(ABSErr::TokenExpectedButFoundParseColumnDefinitions, u"(");
  NextToken();
  while (!AtEnd() && !Is(tktRightParenthesis)) {
    if (!IsIn(kNameTokens)) Fail(ABSErr::FieldNameExpectedParseColumnDefinitions);
    if (IsRW(rwPRIMARY) || IsRW(rwUNIQUE) || IsRW(rwINDEX)) {
      ParseTableIndex();
    } else {
      bool ifNotExists = false;
      if (IsRW(rwIF)) {
        NextToken();
        if (!IsRW(rwNOT)) FailExpected(ABSErr::TokenExpectedButFoundDDLTableManipulationParseColumnDefinitions, u"NOT");
        NextToken();
        if (!IsRW(rwEXISTS))
          FailExpected(ABSErr::TokenExpectedButFoundSQLDDLDDLTableManipulationParseColumnDefinitions, u"EXISTS");
        NextToken();
        // Kept per column: ALTER TABLE ... ADD skips a column so marked when it already exists,
        // and still adds the others.
        ifNotExists = true;
      }
      ParseColumn(ifNotExists);
    }
    if (Is(tktComma)) {
      NextToken();
      // A comma promises another definition, so "(a INTEGER,)" fails here instead of ending the
      // list.
      if (AtEnd() || Is(tktRightParenthesis)) Fail(ABSErr::FieldNameExpectedParseColumnDefinitions);
    } else if (!AtEnd() && !Is(tktRightParenthesis)) {
      Fail(ABSErr::OrSymbolExpectedCheckAfterOption);
    }
  }
  if (Is(tktRightParenthesis)) NextToken();
}

// Shared by the table indexes of CREATE and ALTER TABLE. Returns at least one column, in the order
// written; an empty list is an error.
std::vector<TABSIndexField> TABSDDLTableManipulation::ParseIndexColumns() {
  if (!Is(tktLeftParenthesis)) FailExpected(ABSErr::TokenExpectedButFoundParseColumnDefinitions, u"(");
  NextToken();
  std::vector<TABSIndexField> fields;
  while (!AtEnd() && !Is(tktRightParenthesis)) {
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::FieldNameExpectedParseIndexColumns);
    TABSIndexField f;
    f.FieldName = NameOfToken();
    NextToken();
    // The words after a column name may come in any order, and a later one overrides an earlier
    // opposite: "a DESC ASC" ends up ascending.
    while (!AtEnd() && !Is(tktComma) && !Is(tktRightParenthesis)) {
      if (IsRW(rwDESC)) f.desc = true;
      else if (IsRW(rwASC)) f.desc = false;
      else if (IsRW(rwNOCASE)) f.nocase = true;
      else if (IsRW(rwCASE)) f.nocase = false;
      NextToken();
    }
    fields.push_back(std::move(f));
    if (Is(tktComma)) NextToken();
  }
  if (Is(tktRightParenthesis)) NextToken();
  if (fields.empty()) Fail(ABSErr::FieldNameExpectedParseIndexColumns);
  return fields;
}

// Entered with Token on PRIMARY, UNIQUE or INDEX. UNIQUE must be followed by INDEX here, unlike
// the UNIQUE option of a single column, which stands alone.
void TABSDDLTableManipulation::ParseTableIndex() {
  TABSSQLIndexDesc d;
  if (IsRW(rwPRIMARY)) {
    d.Primary = true;
    NextToken();
    if (IsRW(rwKEY)) NextToken();
  } else {
    if (IsRW(rwUNIQUE)) {
      d.Unique = true;
      NextToken();
      if (!Is(tktReservedWord)) Fail(ABSErr::INDEXKeywordExpectedParseTableIndex);
      if (!IsRW(rwINDEX)) Fail(ABSErr::INDEXKeywordExpectedDDLTableManipulationParseTableIndex);
    }
    // Steps over INDEX, which is the current word both with and without a leading UNIQUE.
    NextToken();
    if (!Is(tktLeftParenthesis) && !IsIn(kTableNameTokens)) Fail(ABSErr::IndexNameExpected);
  }
  // The name may be left out, as in "PRIMARY KEY (a, b)". IndexName then stays empty and
  // SetIndexDefs makes up a name.
  if (!AtEnd() && !Is(tktLeftParenthesis)) {
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::IndexNameExpected);
    d.IndexName = NameOfToken();
    NextToken();
  }
  d.IndexFields = ParseIndexColumns();
  Indexes.push_back(std::move(d));
}

// Tells ParseColumn that a column without a type goes straight on to its options. An option added
// to ParseColumn has to be listed here too, or MODIFY would reject it when no type is given.
bool TABSDDLTableManipulation::IsColumnOptionWord() const {
  static const TReservedWord kOptions[] = {rwNULL,
                                           rwNOT,
                                           rwDEFAULT,
                                           rwMINVALUE,
                                           rwMAXVALUE,
                                           rwNOMINVALUE,
                                           rwNOMAXVALUE,
                                           rwPRIMARY,
                                           rwUNIQUE,
                                           rwBLOBBLOCKSIZE,
                                           rwBLOBCOMPRESSIONMODE,
                                           rwBLOBCOMPRESSIONALGORITHM};
  for (TReservedWord w : kOptions)
    if (IsRW(w)) return true;
  return false;
}

// Reads one column: name, type, then options in any order up to a comma, a closing parenthesis or
// the end of the text. The new... flags record which properties the text mentions, so that ALTER
// ... MODIFY can tell "set to this" from "not mentioned".
void TABSDDLTableManipulation::ParseColumn(bool IfNotExists) {
  TSQLFieldDef& def = *SQLFieldDefs.AddCreated();
  def.CreateIfNotExists = IfNotExists;
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::FieldNameExpectedParseColumnDefinitions);
  def.FieldName = NameOfToken();
  NextToken();
  // ALTER ... MODIFY (a NOT NULL) may name a column without its type.
  if (IsIn(kTypeTokens) && SQLNameToAdvancedFieldType(Token.Text) != aftUnknown) {
    ParseFieldType(def);
  } else if (!(FTypeOptional && IsColumnOptionWord())) {
    // Separates the two failures: a word that could have been a type name is reported as an
    // unknown type with its position, anything else as a missing type.
    if (IsIn(kTypeTokens))
      throw EABSException(ABSErr::UnknownFieldTypeAtLine, {Token.Text, Token.LineNum, Token.ColumnNum});
    Fail(ABSErr::FieldTypeExpected);
  }
  // Lives for one column and is passed to each ParseDefault call, so that a second DEFAULT given
  // as an expression is noticed.
  bool expressionDefault = false;
  while (!AtEnd() && !Is(tktComma) && !Is(tktRightParenthesis)) {
    if (!IsIn(kNameTokens)) Fail(ABSErr::OrSymbolExpectedCheckAfterOption);
    if (IsRW(rwNULL)) {
      // An explicit NULL sets the flag as well, since it is a request to drop NOT NULL and not the
      // same as saying nothing.
      def.newRequired = true;
      def.Required = false;
      NextToken();
      CheckAfterOption();
    } else if (IsRW(rwNOT)) {
      NextToken();
      if (!Is(tktReservedWord)) FailAt(ABSErr::UnexpectedEndOfSQLParseColumn);
      if (!IsRW(rwNULL)) Fail(ABSErr::NULLExpectedForNOTNULL);
      def.newRequired = true;
      def.Required = true;
      NextToken();
      CheckAfterOption();
    } else if (IsRW(rwBLOBBLOCKSIZE)) {
      NextToken();
      def.newBlobBlockSize = true;
      def.BlobBlockSize = int32_t(ParseInt64(ABSErr::IntegerExpectedButFoundParseColumn));
      CheckAfterOption();
    } else if (IsRW(rwBLOBCOMPRESSIONMODE)) {
      NextToken();
      def.newBlobCompressionMode = true;
      def.BlobCompressionMode = uint8_t(ParseInt64(ABSErr::IntegerExpectedButFoundParseColumn));
      CheckAfterOption();
    } else if (IsRW(rwBLOBCOMPRESSIONALGORITHM)) {
      NextToken();
      if (AtEnd()) FailAt(ABSErr::UnexpectedEndOfSQLDDLTableManipulationParseColumn);
      def.newBlobCompressionAlgorithm = true;
      def.BlobCompressionAlgorithm = StrToCompressionAlgorithm(Token.Text);
      NextToken();
      CheckAfterOption();
    } else if (IsRW(rwDEFAULT)) {
      NextToken();
      // Neither DEFAULT with an expression nor the limits below call CheckAfterOption; a wrong
      // token after them is caught by the test at the top of the loop, with the same error.
      ParseDefault(def, expressionDefault);
    } else if (IsRW(rwMINVALUE) || IsRW(rwMAXVALUE)) {
      const bool min = IsRW(rwMINVALUE);
      NextToken();
      const int64_t v = ParseInt64(ABSErr::IntegerExpectedButFoundParseColumn);
      TABSVariant& limit = min ? def.MinValue : def.MaxValue;
      // Limits are held as 64-bit integers whatever the column's type is.
      limit.Clear(bftSignedInt64);
      limit.SetAsInt64(v);
      (min ? def.newMinValue : def.newMaxValue) = true;
    } else if (IsRW(rwNOMINVALUE) || IsRW(rwNOMAXVALUE)) {
      // The limit is cleared but its flag is set, which asks for the removal of a limit the column
      // may have.
      const bool min = IsRW(rwNOMINVALUE);
      (min ? def.MinValue : def.MaxValue).Clear(bftUnknown);
      (min ? def.newMinValue : def.newMaxValue) = true;
      NextToken();
    } else if (IsRW(rwPRIMARY) || IsRW(rwUNIQUE)) {
      // A key given on the column becomes an unnamed one-column entry in Indexes, just as if it
      // had been written as a table index. The kind is taken from Token before NextToken moves on.
      TABSSQLIndexDesc d;
      d.Primary = IsRW(rwPRIMARY);
      d.Unique = !d.Primary;
      NextToken();
      if (d.Primary && IsRW(rwKEY)) NextToken();
      d.IndexFields.push_back({def.FieldName, false, false});
      Indexes.push_back(std::move(d));
    } else {
      NextToken();
      CheckAfterOption();
    }
  }
}

// Leaves Token after the type and its parentheses. A sized type must have a length, while the
// options of a counter type may be omitted.
void TABSDDLTableManipulation::ParseFieldType(TSQLFieldDef& Def) {
  TABSAdvancedFieldType t = SQLNameToAdvancedFieldType(Token.Text);
  if (t == aftUnknown)
    throw EABSException(ABSErr::UnknownFieldTypeAtLine, {Token.Text, Token.LineNum, Token.ColumnNum});
  Def.newFieldType = true;
  Def.FieldType = t;
  NextToken();
  if (IsSizedAdvancedFieldType(t)) {
    if (!Is(tktLeftParenthesis)) Fail(ABSErr::SymbolExpectedButFoundParseFieldType);
    NextToken();
    if (!Is(tktInt)) Fail(ABSErr::DecimalConstantExpected);
    TABSVariant size(bftSignedInt64);
    size.SetAsWideString(Token.Text);
    const int64_t n = size.AsInt64();
    // Tested while still 64 bits wide, so the cast below cannot cut the value: 0 and 2147483648
    // are both refused, 1 and 2147483647 accepted.
    if (n <= 0 || n > std::numeric_limits<int32_t>::max()) Fail(ABSErr::DecimalConstantExpected);
    Def.newLength = true;
    Def.Length = int32_t(n);
    NextToken();
    if (!Is(tktRightParenthesis)) Fail(ABSErr::OrSymbolExpectedParseFieldType);
    NextToken();
  } else if (IsAutoincAdvancedFieldType(t) && Is(tktLeftParenthesis)) {
    ParseAutoincOptions(Def);
  }
}

// Entered on the opening parenthesis and left after the closing one. Commas between options are
// optional, and reaching the end of the text inside the parentheses is an error.
void TABSDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& Def) {
  NextToken();
  for (;;) {
    if (AtEnd()) FailAt(ABSErr::UnexpectedEndOfSQLDDLTableManipulationParseColumn);
    if (Is(tktRightParenthesis)) break;
    if (Is(tktComma)) {
      NextToken();
      continue;
    }
    if (IsRW(rwINCREMENT)) {
      NextToken();
      Def.newAutoincIncrement = true;
      Def.AutoincIncrement = ParseInt64(ABSErr::IntegerExpectedButFoundParseColumn);
    } else if (IsRW(rwINITIALVALUE) || IsRW(rwSTARTVALUE)) {
      // Both words set the same property, and the number is stored as written, without taking the
      // increment off: INITIALVALUE 100 with INCREMENT 10 stores 100.
      NextToken();
      Def.newAutoincLastValue = true;
      Def.AutoincLastValue = ParseInt64(ABSErr::IntegerExpectedButFoundParseColumn);
    } else if (IsRW(rwMINVALUE)) {
      NextToken();
      Def.newAutoincMinValue = true;
      Def.AutoincMinValue = ParseInt64(ABSErr::IntegerExpectedButFoundParseColumn);
    } else if (IsRW(rwMAXVALUE)) {
      NextToken();
      Def.newAutoincMaxValue = true;
      Def.AutoincMaxValue = ParseInt64(ABSErr::IntegerExpectedButFoundParseColumn);
    } else if (IsRW(rwCYCLED) || IsRW(rwNOCYCLED)) {
      Def.newAutoincCycled = true;
      Def.AutoincCycled = IsRW(rwCYCLED);
      NextToken();
    } else if (IsRW(rwNOMINVALUE)) {
      // Unlike NOMINVALUE on an ordinary column, which clears the limit, this writes a number: 0
      // here, and the largest int64_t for NOMAXVALUE.
      Def.newAutoincMinValue = true;
      Def.AutoincMinValue = 0;
      NextToken();
    } else if (IsRW(rwNOMAXVALUE)) {
      Def.newAutoincMaxValue = true;
      Def.AutoincMaxValue = std::numeric_limits<int64_t>::max();
      NextToken();
    } else if (IsIn(kTypeTokens) && SQLNameToAdvancedFieldType(Token.Text) != aftUnknown) {
      // A type word is looked up after the option words have been ruled out.
      const TABSAdvancedFieldType counter = AutoincTypeOf(SQLNameToAdvancedFieldType(Token.Text));
      if (counter == aftUnknown)
        throw EABSException(ABSErr::UnsupportedAutoincDataType, {Token.Text, Token.LineNum, Token.ColumnNum});
      // Applies while the column is the general aftAutoInc: with aftSmallint named it becomes
      // aftAutoIncSmallint. A column declared with a specific counter type keeps it, though the
      // word must still name a usable type.
      if (Def.FieldType == aftAutoInc) Def.FieldType = counter;
      NextToken();
    } else {
      Fail(ABSErr::UnexpectedTokenFoundAtParseAutoincOptions);
    }
  }
  NextToken();
}

namespace {

// The stored text of a constant default, read back by the column's type:
// a number with "." whatever the locale's separator, as the text is read
// (a script exported in one locale runs in every other).
UnicodeString DefaultValueText(const TABSVariant& V) {
  if (!IsFloatFieldType(V.DataType())) return V.AsWideString();
  // Works on a copy, so the process-wide settings keep their separator. In a locale with a decimal
  // comma 1.5 is still stored as "1.5".
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = u'.';
  return FloatToStr(V.AsExtended(), fs);
}

}  // namespace

// Takes one of three forms, tried in this order: a clock word, a quoted string, a constant
// expression. The result is stored as text in DefaultValue, or cleared for NULL. Token is left
// after the default.
void TABSDDLTableManipulation::ParseDefault(TSQLFieldDef& Def, bool& HasExpressionDefault) {
  // Nothing after DEFAULT is an empty default expression.
  if (AtEnd())
    throw EABSException(ABSErr::ErrorParsingParameterAtParseDefault, {UnicodeString(), Token.LineNum, Token.ColumnNum});
  static const char16_t* const kClockWords[] = {u"NOW", u"CURRENT_TIMESTAMP", u"CURRENT_TIME", u"CURRENT_DATE",
                                                u"SYSDATE"};
  // The word itself is stored, in the spelling of this table, and is not evaluated; otherwise the
  // moment of the statement would be frozen into the column. A parameter is excluded even if its
  // text equals one of the words.
  for (const char16_t* w : kClockWords)
    if (!Is(tktParameter) && SameText(Token.Text, w)) {
      Def.newDefaultValue = true;
      Def.DefaultValue.Clear(bftVarchar);
      Def.DefaultValue.SetAsWideString(w);
      NextToken();
      CheckAfterOption();
      return;
    }
  if (Is(tktQuotedString)) {
    // Stored as a string literal of the expression the default is read
    // back as; a double quote inside is doubled so the literal stays whole.
    UnicodeString text = u"\"";
    // The text a"b is stored as "a""b". An empty string is stored as two quotes, which keeps it
    // apart from a cleared default.
    for (char16_t c : Token.Text) {
      text += c;
      if (c == u'"') text += c;
    }
    text += u"\"";
    Def.newDefaultValue = true;
    Def.DefaultValue.Clear(bftWideVarchar);
    Def.DefaultValue.SetAsWideString(text);
    NextToken();
    CheckAfterOption();
    return;
  }
  if (HasExpressionDefault) throw EABSException(ABSErr::DefaultValueForColumnDeclaredTwice, {Def.FieldName});
  // The expression parser moves the lexer on, so the starting token is copied for the position in
  // the error messages.
  const TToken at = Token;
  TABSSQLExpression e;
  UnicodeString text;
  bool isNull = false;
  try {
    e.ParseForValueExpression(*LLex);
    if (e.IsEmpty())
      throw EABSException(ABSErr::ErrorParsingParameterAtParseDefault, {at.Text, at.LineNum, at.ColumnNum});
    // The expression is evaluated now and its result kept, not its text: DEFAULT 2 + 3 is stored
    // as 5.
    TABSVariant* v = e.GetValue(true);
    isNull = !v || v->IsNull();
    if (!isNull) text = DefaultValueText(*v);
  } catch (const Exception&) {
    // Whatever went wrong, including the empty expression above, is reported as one error at the
    // start of the default; the inner message is dropped.
    throw EABSException(ABSErr::ErrorParsingParameterAtParseDefault, {at.Text, at.LineNum, at.ColumnNum});
  }
  // The expression was read directly from the lexer, so Token has to be brought back in step
  // before the column's next option is examined.
  ReadToken();
  HasExpressionDefault = true;
  Def.newDefaultValue = true;
  // DEFAULT NULL leaves no value, yet newDefaultValue is set, so it differs from a column without
  // a DEFAULT clause.
  if (isNull || text.empty()) {
    Def.DefaultValue.Clear(bftUnknown);
  } else {
    Def.DefaultValue.Clear(bftWideVarchar);
    Def.DefaultValue.SetAsWideString(text);
  }
}

// Makes the closed table component for the parsed target. The caller must keep the whole result
// while it uses the table, because Database holds the file database the table works in.
TABSSQLCommand::TTableComponent TABSDDLTableManipulation::CreateDDLTableComponent(const TABSSQLQueryInfo& Query,
                                                                                  bool FillFieldDefs) {
  TTableComponent r;
  TABSSQLComponents& c = SQLComponents();
  // A database named in the statement is a file and gets a component of its own; without one the
  // table uses the query's database.
  if (!DatabaseName.empty()) r.Database = c.CreateFileDatabase(Query, u"ExternalDb", DatabaseName, Password);
  r.Table = c.CreateDataTable();
  r.Table->SetSessionName(Query.SessionName);
  r.Table->SetDatabaseName(r.Database ? r.Database->DatabaseName() : Query.DatabaseName);
  r.Table->SetTableName(TableName);
  // Either the statement or the query is enough to make the table an in-memory one.
  r.Table->SetInMemory(InMemory || Query.InMemory);
  if (FillFieldDefs) r.Table->SetFieldDefs(SQLFieldDefs);
  return r;
}

// --- CREATE TABLE ---

void TABSDDLCreateTable::Parse() {
  if (!NextToken()) throw EABSException(ABSErr::BlankSQLCommandDDLCreateTableParse);
  if (IsRW(rwIF)) {
    NextToken();
    if (!IsRW(rwNOT)) FailExpected(ABSErr::TokenExpectedButFoundDDLCreateTableParse, u"NOT");
    NextToken();
    if (!IsRW(rwEXISTS)) FailExpected(ABSErr::TokenExpectedButFoundSQLDDLDDLCreateTableParse, u"EXISTS");
    NextToken();
    // Refers to the whole table; IF NOT EXISTS inside the column list is kept per column.
    FCreateIfNotExists = true;
  }
  ParseTarget();
  ParseColumnDefinitions();
  CheckTrailingTokens();
}

void TABSDDLCreateTable::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  TTableComponent t = CreateDDLTableComponent(Query, true);
  // Tested outside Wrapped so that an existing table is reported by its own error. With IF NOT
  // EXISTS the statement ends here without comparing the existing columns with those written.
  if (t.Table->Exists()) {
    if (FCreateIfNotExists) return;
    throw EABSException(ABSErr::CannotCreateTableExecSQL, {TableName});
  }
  Wrapped(ABSErr::ErrorCreatingTableExecSQL, [&] {
    // The index definitions must be in place before CreateTable, which builds the table from the
    // definitions set so far.
    t.Table->SetIndexDefs(Indexes);
    t.Table->CreateTable();
  });
}

// --- DROP TABLE ---

void TABSDDLDropTable::Parse() {
  if (!NextToken()) throw EABSException(ABSErr::BlankSQLCommandDDLDropTableParse);
  // No flag is kept for IF EXISTS: ExecSQL tests for the table in either case, and a missing one
  // is left alone.
  if (IsRW(rwIF)) {
    NextToken();
    if (!IsRW(rwEXISTS)) FailExpected(ABSErr::TokenExpectedButFoundDDLDropTableParse, u"EXISTS");
    NextToken();
  }
  ParseTarget();
  CheckTrailingTokens();
}

void TABSDDLDropTable::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  TTableComponent t = CreateDDLTableComponent(Query, false);
  Wrapped(ABSErr::ErrorDroppingTable, [&] {
    if (t.Table->Exists()) t.Table->DeleteTable();
  });
}

// --- TRUNCATE ---

void TABSDDLTruncateTable::Parse() {
  if (!NextToken()) throw EABSException(ABSErr::BlankSQLCommandDDLTruncateTableParse);
  // The word TABLE is optional.
  if (IsRW(rwTABLE)) NextToken();
  ParseTarget();
  CheckTrailingTokens();
}

void TABSDDLTruncateTable::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  TTableComponent t = CreateDDLTableComponent(Query, false);
  Wrapped(ABSErr::ErrorTruncatingTable, [&] { t.Table->EmptyTable(); });
}

// --- ALTER TABLE ---

void TABSDDLAlterTable::ParseNewTableName() {
  // Accepts a bare name without a database part, so a rename stays within the table's database.
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::TableNameExpectedParseTableName);
  NewTableName = NameOfToken();
  NextToken();
}

void TABSDDLAlterTable::Parse() {
  if (!NextToken()) throw EABSException(ABSErr::BlankSQLCommandDDLAlterTableParse);
  ParseTarget();
  if (!Is(tktReservedWord)) Fail(ABSErr::ADDDROPOrMODIFYDDLAlterTableParse);
  if (IsRW(rwADD) || IsRW(rwMODIFY)) {
    AlterType = IsRW(rwADD) ? atAdd : atModify;
    // Must be set before the columns are parsed, since ParseColumn consults it. With ADD the type
    // stays compulsory.
    FTypeOptional = AlterType == atModify;
    NextToken();
    ParseColumnDefinitions();
  } else if (IsRW(rwDROP)) {
    AlterType = atDrop;
    NextToken();
    if (IsRW(rwCOLUMN)) NextToken();
    ParseFieldNameList(DropColumnNamesList);
  } else if (IsRW(rwRENAME)) {
    NextToken();
    // TO directly after RENAME means the table itself; otherwise a column is renamed, with the
    // word COLUMN optional.
    if (IsRW(rwTO)) {
      AlterType = atRenameTable;
      NextToken();
      ParseNewTableName();
    } else {
      AlterType = atRenameColumn;
      if (IsRW(rwCOLUMN)) NextToken();
      if (!IsIn(kTableNameTokens)) Fail(ABSErr::FieldNameExpectedParseColumnDefinitions);
      // One pair is read per statement, which is why ExecSQL uses entry 0 of both lists.
      RenameColumnOldNamesList.Add(NameOfToken());
      NextToken();
      if (!IsRW(rwTO)) FailExpected(ABSErr::TokenExpectedButFoundDDLAlterTableParse, u"TO");
      NextToken();
      if (!IsIn(kTableNameTokens)) Fail(ABSErr::FieldNameExpectedParseColumnDefinitions);
      RenameColumnNewNamesList.Add(NameOfToken());
      NextToken();
    }
  } else {
    Fail(ABSErr::ADDDROPOrMODIFYParse);
  }
  CheckTrailingTokens();
}

void TABSDDLAlterTable::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  // The component is made inside Wrapped here, so a failure to reach the database is also reported
  // as ErrorAlteringTable.
  Wrapped(ABSErr::ErrorAlteringTable, [&] {
    TTableComponent t = CreateDDLTableComponent(Query, false);
    TABSSQLDataTable& table = *t.Table;
    switch (AlterType) {
      case atRenameColumn:
        // Renaming needs no rebuild and goes straight to the component.
        table.RenameField(RenameColumnOldNamesList.Strings(0), RenameColumnNewNamesList.Strings(0));
        return;
      case atRenameTable: table.RenameTable(NewTableName); return;
      default: break;
    }
    // Loads the table's present definitions first, because the steps below edit them. Until
    // RestructureTable runs only definitions have changed, so an error raised in between leaves
    // the table as it was.
    table.LoadRestructureDefs();
    if (AlterType == atAdd || AlterType == atModify) {
      for (int32_t i = 0; i < SQLFieldDefs.Count(); ++i) {
        const TSQLFieldDef& d = *SQLFieldDefs.GetDef(i);
        // Asked again for each column against the definitions edited so far, so naming a new
        // column twice in one ADD fails on the second.
        const bool exists = table.RestructureFieldExists(d.FieldName);
        if (AlterType == atAdd && exists) {
          if (d.CreateIfNotExists) continue;
          throw EABSException(ABSErr::FieldByNameAlreadyExists, {d.FieldName});
        }
        if (AlterType == atModify && !exists) throw EABSException(ABSErr::FieldNotFoundExecSQL, {d.FieldName});
        table.ApplyRestructureField(d);
      }
      table.SetIndexDefs(Indexes);
    } else {
      for (int32_t i = 0; i < DropColumnNamesList.Count(); ++i)
        table.DeleteRestructureField(DropColumnNamesList.Strings(i));
    }
    UnicodeString log;
    // A false result becomes an exception carrying the log, which Wrapped then raises again as
    // ErrorAlteringTable.
    if (!table.RestructureTable(log)) throw EABSException(ABSErr::RestructureTableError, {log});
  });
}

// --- RENAME TABLE ---

void TABSDDLRenameTable::Parse() {
  // Accepts Token on RENAME, on TABLE or already on the target name.
  if (IsRW(rwRENAME)) NextToken();
  if (IsRW(rwTABLE)) NextToken();
  if (AtEnd()) throw EABSException(ABSErr::BlankSQLCommandDDLRenameTableParse);
  ParseTarget();
  if (!IsRW(rwTO)) FailExpected(ABSErr::TokenExpectedButFoundDDLRenameTableParse, u"TO");
  NextToken();
  // Fills the same fields as ALTER TABLE ... RENAME TO, so the atRenameTable case of
  // TABSDDLAlterTable::ExecSQL fits this statement too.
  AlterType = atRenameTable;
  ParseNewTableName();
  CheckTrailingTokens();
}

// --- CREATE INDEX ---

void TABSDDLCreateIndex::Parse() {
  if (AtEnd()) throw EABSException(ABSErr::BlankSQLCommandDDLCreateIndexParse);
  if (IsRW(rwUNIQUE)) {
    Unique = true;
    NextToken();
    if (!Is(tktReservedWord)) Fail(ABSErr::INDEXKeywordExpectedParseTableIndex);
    if (!IsRW(rwINDEX)) Fail(ABSErr::INDEXKeywordExpectedDDLTableManipulationParseTableIndex);
  }
  // Steps over INDEX to the index name, which is compulsory here, unlike in a table definition.
  NextToken();
  if (!IsIn(kTableNameTokens)) Fail(ABSErr::IndexNameExpected);
  IndexName = NameOfToken();
  NextToken();
  if (!Is(tktReservedWord)) Fail(ABSErr::ONKeywordExpectedParse);
  if (!IsRW(rwON)) Fail(ABSErr::ONKeywordExpectedDDLCreateIndexParse);
  NextToken();
  ParseTableName(DatabaseFileName, TableName, InMemory, Password, TableAlias);
  if (!Is(tktLeftParenthesis)) Fail(ABSErr::SymbolExpectedButFoundParse);
  NextToken();
  // One list holds both the columns and an optional PASSWORD entry, as in (a, b DESC, PASSWORD
  // 'x').
  for (;;) {
    if (IsRW(rwPASSWORD)) {
      NextToken();
      if (!Is(tktQuotedString) && !Is(tktParameter)) Fail(ABSErr::QuotedPasswordExpectedDDLCreateIndexParse);
      // A parameter with a value supplies that value; otherwise the token's text is used. It
      // replaces a password read with the table name.
      Password = Is(tktParameter) && Token.ParamValue ? Token.ParamValue->AsWideString() : Token.Text;
      NextToken();
      if (!Is(tktRightParenthesis) && !Is(tktComma)) Fail(ABSErr::OrSymbolExpectedParse);
    } else {
      if (!IsIn(kTableNameTokens)) Fail(ABSErr::FieldNameExpectedParseIndexColumns);
      TABSIndexField f;
      f.FieldName = NameOfToken();
      NextToken();
      while (!AtEnd() && !Is(tktComma) && !Is(tktRightParenthesis)) {
        if (IsRW(rwDESC)) f.desc = true;
        else if (IsRW(rwASC)) f.desc = false;
        else if (IsRW(rwNOCASE)) f.nocase = true;
        else if (IsRW(rwCASE)) f.nocase = false;
        NextToken();
      }
      ZEVIndexFields.push_back(std::move(f));
    }
    if (Is(tktComma)) {
      NextToken();
      continue;
    }
    // The column loop stops at a comma, a closing parenthesis or the end, and PASSWORD has checked
    // its follower, so what is left here is the end of the text.
    if (!Is(tktRightParenthesis)) FailAt(ABSErr::UnexpectedEndOfSQLDDLTableManipulationParseColumn);
    NextToken();
    break;
  }
  // A list with nothing but a PASSWORD entry names no column and is refused.
  if (ZEVIndexFields.empty()) Fail(ABSErr::FieldNameExpectedParseIndexColumns);
  if (!AtEnd()) Fail(ABSErr::UnexpectedTokenFoundAtCheckTrailingTokens);
}

void TABSDDLCreateIndex::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  TTableComponent t = CreateTableComponent(Query, DatabaseFileName, InMemory, Password, TableName);
  UnicodeString fields, desc, nocase;
  // Splits the columns into three name lists: for (a, b DESC NOCASE) fields is "a;b", while desc
  // and nocase are both "b". Errors of AddIndex pass through without being wrapped.
  IndexFieldsToLists(ZEVIndexFields, fields, desc, nocase);
  t.Table->AddIndex(IndexName, fields, Unique, desc, nocase);
}

// --- DROP INDEX ---

void TABSDDLDropIndex::Parse() {
  if (!NextToken()) FailAt(ABSErr::UnexpectedEndOfSQLDDLDropIndexParse);
  UnicodeString first, second;
  ParseTableName(first, second, InMemory, Password, TableAlias);
  // ParseTableName takes the first two parts as database and table, and what they mean depends on
  // whether a third follows. In db.t.idx they are the database and the table; in t.idx they are
  // the table and the index. A lone idx fails, since the table is unknown.
  if (Is(tktDot)) {
    NextToken();
    if (AtEnd()) FailAt(ABSErr::UnexpectedEndOfSQLSQLDDLDDLDropIndexParse);
    if (!IsIn(kTableNameTokens)) Fail(ABSErr::UnexpectedTokenFoundAtParse);
    DatabaseFileName = first;
    TableName = second;
    IndexName = NameOfToken();
    NextToken();
  } else if (first.empty()) {
    throw EABSException(ABSErr::TableNameExpectedDDLDropIndexParse, {second, Token.LineNum, Token.ColumnNum});
  } else {
    TableName = first;
    IndexName = second;
  }
  if (IsRW(rwPASSWORD)) {
    NextToken();
    if (!Is(tktQuotedString) && !Is(tktParameter)) Fail(ABSErr::QuotedPasswordExpectedDDLDropIndexParse);
    Password = Is(tktParameter) && Token.ParamValue ? Token.ParamValue->AsWideString() : Token.Text;
    NextToken();
  }
  if (!AtEnd()) Fail(ABSErr::UnexpectedTokenFoundAtCheckTrailingTokens);
}

void TABSDDLDropIndex::ExecSQL(const TABSSQLQueryInfo& Query, bool, bool, bool&, TABSAO*, TABSCursor*) {
  RowsAffected = 0;
  // DatabaseFileName is empty for the two-part form, leaving the table to be looked for in the
  // query's database.
  TTableComponent t = CreateTableComponent(Query, DatabaseFileName, InMemory, Password, TableName);
  t.Table->DeleteIndex(IndexName);
}

}  // namespace qd4
