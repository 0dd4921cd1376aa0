// TABSSQLProcessor: runs an SQL script for one query.  It tokenizes the
// whole script, then takes the commands one by one: the first words of a
// command choose its statement, which parses the rest and runs at once,
// before the next command is parsed.  The cursor of the last statement, if
// it yields rows, is the query's result.
//
// A script has no transaction of its own: a failure stops it, the commands
// before it keep their effect and those after it are not parsed.  In a
// script of several commands the failure's message begins with "SQL
// statement N: " (its class and native code unchanged), so the statement
// at fault is named.
//
// The query gives its session, database and in-memory setting (Query), the
// parameter values (SQLParams) and whether it wants an editable result
// (RequestLive); it gets back the result cursor, ReadOnly and RowsAffected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/sql/ABSLexer.h"
#include "db/sql/ABSSQLCommand.h"
#include "db/sql/ABSSQLComponentsIntf.h"

namespace qd4 {

class TABSAO;
class TABSCursor;
class TABSSQLCursorCommand;
class TABSSQLTable;
class TABSSpareTables;

class TABSSQLProcessor {
 public:
  explicit TABSSQLProcessor(const TABSSQLQueryInfo& Query = TABSSQLQueryInfo());
  virtual ~TABSSQLProcessor();
  TABSSQLProcessor(const TABSSQLProcessor&) = delete;
  TABSSQLProcessor& operator=(const TABSSQLProcessor&) = delete;

  // Stores the script; nothing is parsed.
  void PrepareStatement(const UnicodeString& SQLText);
  void PrepareStatement(UnicodeString&& SQLText);
  // The script as a part of a larger text that begins at Line and Column
  // there: the positions its errors name count in that text.
  void PrepareStatement(UnicodeString&& SQLText, int32_t Line, int32_t Column);
  // Runs the script; the last statement's result cursor positioned on its
  // first row, or nil when that statement yields no rows.  The cursor stays
  // valid until the processor runs again or is destroyed.  BlankSQLCommandParseNextCommand for a
  // script without commands.
  TABSCursor* OpenQuery();
  // OpenQuery, the result dropped.
  void ExecuteQuery();
  // Takes the lexer's next command and builds its statement (parsed);
  // false when no command is left.
  bool ParseNextCommand(TABSLexer& Lexer);

  // The last statement's result table (nil when none).
  TABSSQLTable* ResultDataset() const;
  TABSSQLCommand* Statement() const { return FQuery.get(); }
  TABSLexer* Lexer() const { return FLex.get(); }

  TABSSQLQueryInfo ZEVQuery;
  TABSSQLParams& SQLParams() { return FSQLParams; }
  bool ReadOnly() const { return FReadOnly; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) { FRequestLive = Value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  // Whether the caller reads each query's result whole before its tables
  // change, and drops it with the next statement (a tool printing results):
  // a plain selection from one table is then read from the table itself,
  // read-only, instead of from a copy.  Off by default: a result held open
  // (a query component's) keeps the rows as they were when it ran.
  bool TransientResults() const { return FTransientResults; }
  void SetTransientResults(bool Value) { FTransientResults = Value; }
  // With TransientResults: the caller reads each result once, forwards,
  // through TABSSQLResultRows (StreamedRoot, else ResultDataset), so a
  // computation over one table read in place (computed columns, a
  // filter, no ordering, DISTINCT or TOP) streams its rows instead of
  // copying them into a result table.  Off by default.
  bool StreamedResults() const { return FStreamedResults; }
  void SetStreamedResults(bool Value) { FStreamedResults = Value; }
  // The last statement's root operator when its rows stream (nil otherwise).
  TABSAO* StreamedRoot() const;
  // Whether the processor keeps the statements it ran, keyed by their text,
  // to run a later identical text without lexing and parsing it again.  A
  // kept query of a database that is not multi-user also keeps its operator
  // tree when the tree can run again as it stands (a stored table read in
  // place, a streamed computation over one): its tables then stay open
  // (unlocked) between statements.  Only single-command queries without
  // parameters and without INTO are kept; a statement other than a query
  // without INTO drops every kept one before it runs, so no kept tree holds a table that a statement
  // of this processor changes, drops, alters or opens exclusively.  For a
  // caller that is the only one to use the database (a tool running a
  // batch): a change made past this processor is not seen by a kept
  // non-correlated subquery.  Turning it off drops what is kept.
  //
  // A kept query of one SELECT block without subqueries also serves a text
  // that differs from its own in its literals only (numbers, quoted texts,
  // date and time texts, each where the statement reads it as a value):
  // the new values are given to its constants and it runs as kept.  A
  // literal whose value decided the statement's form (a LIKE pattern, TOP,
  // an ORDER BY position, a type's size) is part of the form; so are the
  // type of each value (a 32-bit or 64-bit integer, a text of one or two
  // bytes a character) and, for a text, whether it is all upper or all
  // lower case, which a comparison with UPPER or LOWER reads.  Any other
  // difference, white space included, is another statement.
  bool KeepStatements() const { return FKeepStatements; }
  void SetKeepStatements(bool Value);
  // Whether a script is tokenized a command at a time as it runs, each
  // command's tokens dropped once the next one is current, so that a long
  // script (a tool's file of statements) takes the memory of one command,
  // not of all.  A tokenizer error (an unterminated string, a missing
  // parenthesis) in a later command is then raised when that command is
  // reached, after the commands before it ran, as its parse errors are.
  // Off by default, and while KeepStatements is on: a script with such an
  // error anywhere runs none of its commands.
  bool CommandAtATime() const { return FCommandAtATime; }
  void SetCommandAtATime(bool Value) { FCommandAtATime = Value; }
  // How many statements are kept now (tests).
  int32_t KeptStatementCount() const { return int32_t(FKept.size()) - (FKeptTaken ? 1 : 0); }
  // The sum of the statements' counts of the last run.
  int64_t RowsAffected() const { return FRowsAffected; }
  // Called after each statement of a run has executed, while its result
  // (GetResultDataset) is still there: a caller that shows every result of
  // a script reads it here, before the next command replaces it.
  std::function<void(TABSSQLCommand& Statement)> OnStatementDone;

 private:
  // A literal of a kept statement that a text of the same form gives
  // anew: its token, where it stands in the statement's text, and its
  // value as the statement's constants hold it.
  struct TLiteral {
    int32_t TokenNo = 0;
    int32_t Begin = 0;
    int32_t End = 0;
    TTokenType TokenType = tktNone;
    std::unique_ptr<TABSVariant> Value = std::make_unique<TABSVariant>();
    bool Upper = false;
    bool Lower = false;
  };
  // A statement kept for its text, with the lexer its tokens live in.
  struct TKept {
    UnicodeString Text;
    TABSSQLQueryInfo Query;
    bool RequestLive = false;
    bool TransientResults = false;
    bool StreamedResults = false;
    std::unique_ptr<TABSLexer> Lex;
    std::unique_ptr<TABSSQLCommand> Statement;
    // Its literals, in text order, when other values may be bound.
    bool Bindable = false;
    std::vector<TLiteral> Literals;
  };
  static constexpr size_t kKeptStatements = 16;
  // Whether FQuery is a query without INTO (it changes no table).
  bool ReadsOnly() const;
  // Before Statement, a change, runs: the kept statements it may touch go.
  void DropKeptBefore(const TABSSQLCommand& Statement);
  // An open spare of a kept statement lent to the selection of a change of
  // rows while the change runs; its destructor frees the selection's tree
  // and gives the spare back to its statement (closed instead when the leaf
  // could not keep it).
  class TLentSpare {
   public:
    TLentSpare() = default;
    ~TLentSpare();
    TLentSpare(const TLentSpare&) = delete;
    TLentSpare& operator=(const TLentSpare&) = delete;

   private:
    friend class TABSSQLProcessor;
    TABSSpareTables* FOwner = nullptr;
    int32_t FNo = -1;
    TABSSQLCursorCommand* FBorrower = nullptr;
  };
  // Lends Statement's selection (UPDATE's, DELETE's, INSERT ... SELECT's,
  // of one stored table) the spare of its table that a kept statement holds
  // open, when one does; nothing otherwise.
  void LendKeptSpare(TABSSQLCommand& Statement, TLentSpare& Lent);
  // Whether the statement of FLex may be kept once it has run.
  bool Keepable() const;
  // FLex and FQuery into the kept statements when FLastKeepable, else freed.
  void ShelveLast();
  // Runs the kept statement of the text, when there is one (true).
  bool RunKept();
  // The literals of FQuery's parse that other values may replace, into
  // FLastLiterals (FLastBindable false when the statement has none or is
  // not one SELECT block without subqueries).
  void CollectLiterals();
  // Whether Text is K's text with other literals: their new places and
  // values, in K's order, into Literals.
  static bool MatchLiterals(const TKept& K, const UnicodeString& Text, std::vector<TLiteral>& Literals);
  // Gives Literals' values to the constants of Statement's tree when it
  // runs again (TreeRuns), else to those of its parse.
  static void BindLiterals(TABSSQLCommand& Statement, const std::vector<TLiteral>& Literals, bool TreeRuns);

  bool FReadOnly = true;
  bool FRequestLive = false;
  bool FInMemory = false;
  bool FTransientResults = false;
  bool FStreamedResults = false;
  bool FKeepStatements = false;
  bool FCommandAtATime = false;
  bool FLastKeepable = false;
  UnicodeString FLastText;  // the text FLex holds
  bool FLastBindable = false;
  std::vector<TLiteral> FLastLiterals;  // FLex's, when FLastBindable
  std::vector<TLiteral> FMatched;       // MatchLiterals' entries, kept for their buffers
  std::vector<TKept> FKept;             // the most recent last
  // Whether FKept's last entry is the one FLex and FQuery were taken from
  // (a kept statement running), which ShelveLast fills again.
  bool FKeptTaken = false;
  int64_t FRowsAffected = 0;
  std::unique_ptr<TABSLexer> FLex;
  UnicodeString FSqlText;
  int32_t FTextLine = 1, FTextColumn = 1;  // where FSqlText begins in its caller's text
  TABSSQLParams FSQLParams;
  // At most one: the statement parsed last.
  std::unique_ptr<TABSSQLCommand> FQuery;
};

}  // namespace qd4
