// TABSLexer: splits an SQL script into commands at ";" and each command into
// typed tokens; classifies the reserved words and replaces every parameter
// marker by a copy of its value at once, so parsers never see markers.
// TABSSQLParams: the named values that supply the markers.
//
// Positions (LineNum, ColumnNum) count from 1: LF starts a line, CR is not
// counted, every other character (a tab too) is one column.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "db/core/ABSVariant.h"
#include "platform/rtl/UString.h"

namespace qd4 {

enum TTokenType : uint8_t {
  tktNone,
  tktString,
  tktQuotedString,
  tktBracketedString,
  tktInt,
  tktFloat,
  tktReservedWord,
  tktParameter,
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot,
};
// A set of token types, bit (1 << type).
using TTokenTypes = uint16_t;
constexpr TTokenTypes TokenTypeBit(TTokenType t) { return TTokenTypes(1u << t); }
// "tktNone" .. "tktDot".
const char16_t* TokenTypeName(TTokenType t);

// Value i names word i of ReservedWords(); rwNone is no word (and, given to
// IsReservedWord, any word).
enum TReservedWord : uint16_t {
  rwABSOLUTE,
  rwACTION,
  rwADD,
  rwALL,
  rwALLOCATE,
  rwALTER,
  rwAND,
  rwANY,
  rwARE,
  rwAS,
  rwASC,
  rwASSERTION,
  rwAT,
  rwAUTHORIZATION,
  rwAVG,
  rwBEGIN,
  rwBETWEEN,
  rwBIT,
  rwBIT_LENGTH,
  rwBOTH,
  rwBY,
  rwCASCADE,
  rwCASCADED,
  rwCASE,
  rwCAST,
  rwCATALOG,
  rwCHAR,
  rwCHARACTER,
  rwCHAR_LENGTH,
  rwCHARACTER_LENGTH,
  rwCHECK,
  rwCLOSE,
  rwCOALESCE,
  rwCOLLATE,
  rwCOLLATION,
  rwCOLUMN,
  rwCOMMIT,
  rwCONNECT,
  rwCONNECTION,
  rwCONSTRAINT,
  rwCONSTRAINTS,
  rwCONTINUE,
  rwCONVERT,
  rwCORRESPONDING,
  rwCOUNT,
  rwCREATE,
  rwCROSS,
  rwCURRENT,
  rwCURRENT_DATE,
  rwCURRENT_TIME,
  rwCURRENT_TIMESTAMP,
  rwCURRENT_USER,
  rwCURSOR,
  rwDATE,
  rwDAY,
  rwDEALLOCATE,
  rwDEC,
  rwDECIMAL,
  rwDECLARE,
  rwDEFAULT,
  rwDEFERRABLE,
  rwDEFERRED,
  rwDELETE,
  rwDESC,
  rwDESCRIBE,
  rwDESCRIPTOR,
  rwDIAGNOSTICS,
  rwDISCONNECT,
  rwDISTINCT,
  rwDOMAIN,
  rwDOUBLE,
  rwDROP,
  rwELSE,
  rwEND,
  rwEND_EXEC,
  rwESCAPE,
  rwEXCEPT,
  rwEXCEPTION,
  rwEXEC,
  rwEXECUTE,
  rwEXISTS,
  rwEXTERNAL,
  rwEXTRACT,
  rwFALSE,
  rwFETCH,
  rwFIRST,
  rwFLOAT,
  rwFOR,
  rwFOREIGN,
  rwFOUND,
  rwFROM,
  rwFULL,
  rwGET,
  rwGLOBAL,
  rwGO,
  rwGOTO,
  rwGRANT,
  rwGROUP,
  rwHAVING,
  rwHOUR,
  rwIDENTITY,
  rwIMMEDIATE,
  rwIN,
  rwINDICATOR,
  rwINITIALLY,
  rwINNER,
  rwINPUT,
  rwINSENSITIVE,
  rwINSERT,
  rwINT,
  rwINTEGER,
  rwINTERSECT,
  rwINTERVAL,
  rwINTO,
  rwIS,
  rwISOLATION,
  rwJOIN,
  rwKEY,
  rwLANGUAGE,
  rwLAST,
  rwLEADING,
  rwLEFT,
  rwLEVEL,
  rwLIKE,
  rwLOCAL,
  rwLOWER,
  rwMATCH,
  rwMAX,
  rwMEMORY,
  rwMIN,
  rwMINUS,
  rwMINUTE,
  rwMODULE,
  rwMONTH,
  rwNAMES,
  rwNATIONAL,
  rwNATURAL,
  rwNCHAR,
  rwNEXT,
  rwNO,
  rwNOT,
  rwNULL,
  rwNULLIF,
  rwNUMERIC,
  rwOCTET_LENGTH,
  rwOF,
  rwON,
  rwONLY,
  rwOPEN,
  rwOPTION,
  rwOR,
  rwORDER,
  rwOUTER,
  rwOUTPUT,
  rwOVERLAPS,
  rwPAD,
  rwPARTIAL,
  rwPOSITION,
  rwPRECISION,
  rwPREPARE,
  rwPRESERVE,
  rwPRIMARY,
  rwPRIOR,
  rwPRIVILEGES,
  rwPROCEDURE,
  rwPUBLIC,
  rwREAD,
  rwREAL,
  rwREFERENCES,
  rwRELATIVE,
  rwRESTRICT,
  rwREVOKE,
  rwRIGHT,
  rwROLLBACK,
  rwROWS,
  rwSCHEMA,
  rwSCROLL,
  rwSECOND,
  rwSECTION,
  rwSELECT,
  rwSESSION,
  rwSESSION_USER,
  rwSET,
  rwSIZE,
  rwSMALLINT,
  rwSOME,
  rwSPACE,
  rwSQL,
  rwSQLCODE,
  rwSQLERROR,
  rwSQLSTATE,
  rwSUBSTRING,
  rwSUM,
  rwSYSTEM_USER,
  rwTABLE,
  rwTEMPORARY,
  rwTHEN,
  rwTIME,
  rwTIMESTAMP,
  rwTIMEZONE_HOUR,
  rwTIMEZONE_MINUTE,
  rwTO,
  rwTOP,
  rwTRAILING,
  rwTRANSACTION,
  rwTRANSLATE,
  rwTRANSLATION,
  rwTRIM,
  rwTRUE,
  rwUNION,
  rwUNIQUE,
  rwUNKNOWN,
  rwUPDATE,
  rwUPPER,
  rwUSAGE,
  rwUSER,
  rwUSING,
  rwVALUE,
  rwVALUES,
  rwVARCHAR,
  rwVARYING,
  rwVIEW,
  rwWHEN,
  rwWHENEVER,
  rwWHERE,
  rwWITH,
  rwWORK,
  rwWRITE,
  rwYEAR,
  rwZONE,
  rwPASSWORD,
  rwBLOBBLOCKSIZE,
  rwBLOBCOMPRESSIONMODE,
  rwBLOBCOMPRESSIONALGORITHM,
  rwLASTAUTOINC,
  rwMODIFY,
  rwNEW,
  rwINDEX,
  rwNOCASE,
  rwLTRIM,
  rwRTRIM,
  rwPOS,
  rwLENGTH,
  rwSYSDATE,
  rwNOW,
  rwTODATE,
  rwTOSTRING,
  rwAUTOINDEXES,
  rwNOAUTOINDEXES,
  rwINCREMENT,
  rwLASTVALUE,
  rwMAXVALUE,
  rwMINVALUE,
  rwCYCLED,
  rwNOMAXVALUE,
  rwNOMINVALUE,
  rwNOCYCLED,
  rwINITIALVALUE,
  rwSTARTVALUE,
  rwRENAME,
  rwSTART,
  rwFLUSH,
  rwAUTOINC,
  rwMIMETOBIN,
  rwROWNUM,
  rwIF,
  rwTRUNCATE,
  rwABS,
  rwACOS,
  rwASIN,
  rwATAN,
  rwCEIL,
  rwCOS,
  rwEXP,
  rwFLOOR,
  rwLOG,
  rwPOWER,
  rwRAND,
  rwROUND,
  rwSIGN,
  rwSIN,
  rwSQR,
  rwSQRT,
  rwHALFEVEN,
  rwHALFPOS,
  rwHALFNEG,
  rwHALFDOWN,
  rwHALFUP,
  rwRNDNEG,
  rwRNDPOS,
  rwRNDDOWN,
  rwRNDUP,
  rwNone,
};
constexpr int kReservedWordCount = rwNone;

// The 292 upper-case words, position = ordinal of TReservedWord.
const char16_t* ReservedWordText(TReservedWord w);

struct TToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;
  UnicodeString Text;                       // without quotes; a parameter's name for parameters
  const TABSVariant* ParamValue = nullptr;  // a parameter's value, owned by the lexer
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
  // Where the token stands in the script: its first character (a quote
  // included) and the one after it.
  int32_t Begin = 0;
  int32_t End = 0;
};

struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t NumTokens() const { return int32_t(Tokens.size()); }
  int32_t CurrentTokenNo = 0;
};

class TABSSQLParam : public TABSVariant {
 public:
  UnicodeString Name;
};

class TABSSQLParams {
 public:
  int32_t Count() const { return int32_t(FParamList.size()); }
  // Index must lie in 0 .. Count-1.
  TABSSQLParam* GetValue(int32_t Index) const { return FParamList[size_t(Index)].get(); }
  void SetValue(int32_t Index, std::unique_ptr<TABSSQLParam> Value) { FParamList[size_t(Index)] = std::move(Value); }
  // A new null parameter of bftUnknown, appended; the list owns it.
  TABSSQLParam* AddCreated();
  void Clear() { FParamList.clear(); }
  // First item whose name equals Name after ASCII upper-casing; nil when none.
  TABSSQLParam* GetParamByName(UnicodeStringView Name) const;

 private:
  std::vector<std::unique_ptr<TABSSQLParam>> FParamList;
};

// What the query parser learns of a subquery at one place of a script
// (ABSSQLSubquery.h).
struct TABSSubqueryFacts;

// How deep a statement may nest: queries inside queries, parenthesized
// query and table terms and the parentheses of its expressions, counted
// together over the whole statement (TABSLexer::Nesting), so that parsing,
// building and running it stay within the stack.  Past it, or past the
// stack's floor (StackPastFloor) whatever the count: StatementIsNestedTooDeeplyAt.
constexpr int32_t kMaxStatementNesting = 1000;

class TABSLexer {
 public:
  // Tokenizes the whole script; tokenizer errors propagate (MissingSymbolAtLineTokenize to InvalidNumericSymbolAtLine,
  // ValueForParameterNotFound).  SQLParams (may be nil) must outlive the constructor only: the
  // tokens keep copies of the values.  NoParams: markers stay names.  Line
  // and Column: where the script's first character stands in a larger text
  // it was taken from, which the tokens' positions count in.
  TABSLexer(const UnicodeString& SQLScript, const TABSSQLParams* SQLParams, bool NoParams, int32_t Line = 1,
            int32_t Column = 1);
  // A command at a time, for a script run once from its start to its end:
  // Commands holds the current command and the one after it, tokenized when
  // the one before it becomes current; a command's tokens (and its
  // parameters' values) go when GetNextCommand moves past it to another.
  // The first command's tokenizer errors propagate here, a later one's from
  // the GetNextCommand that would move to it.  SQLScript is not copied: it
  // must outlive the lexer and stay unchanged; SQLParams must outlive it.
  struct TOneCommandAtATime {};
  TABSLexer(UnicodeStringView SQLScript, const TABSSQLParams* SQLParams, TOneCommandAtATime);
  TABSLexer(const TABSLexer&) = delete;
  TABSLexer& operator=(const TABSLexer&) = delete;

  // The commands held: the whole script's, or at most two a command at a time.
  int32_t NumCommands() const { return int32_t(Commands.size()); }
  // Whether the script has more than one command (a command at a time: as
  // far as it is known, the current command and the next).
  bool MoreThanOneCommand() const { return FDropped > 0 || NumCommands() > 1 || FDeferred; }
  // Moves to the next command; true while there is one.
  bool GetNextCommand();
  // The current token and true; past the end only the type becomes tktNone
  // (the rest keeps the last token's text and position) and false.
  bool GetCurrentToken(TToken& Token) const;
  // The token after the current one; none: type tktNone, empty text, false.
  bool LookNextToken(TToken& Token) const;
  // LookNextToken, then one step on (also past the end).
  bool GetNextToken(TToken& Token);
  int32_t GetCurrentTokenNo() const;
  bool SetCurrentTokenNo(int32_t TokenNo, TToken& Token);
  // True when TokenNo lies within the command.
  bool SetCurrentTokenNo(int32_t TokenNo);
  // Steps on until a token of one of Types is current (true) or the end (false).
  bool GetNextSpecifiedToken(TToken& Token, TTokenTypes Types);
  // An empty command, made current; a copy of Token appended to it and made current.
  void AddCommand();
  void AddToken(const TToken& Token);
  // Text dump of the commands and tokens for diagnostics; the token after
  // PASSWORD shows as "********".
  UnicodeString Test(bool bGenerate, bool bShowDetails) const;

  // The facts of the subquery that starts at token TokenNo of command
  // CommandNo, shared by every parse of it while the lexer lives (a nested
  // subquery is parsed again for each tree of the query around it); nil
  // until the parser sets it.
  std::shared_ptr<TABSSubqueryFacts>& SubqueryFacts(int32_t CommandNo, int32_t TokenNo) {
    return FSubqueryFacts[{CommandNo, TokenNo}];
  }

  // The names the tables of the SELECT at tokens [First, End) of command
  // CommandNo answer to exactly (each one's alias, else its table name),
  // noted by its parse; a query nested in it asks them to bind a qualified
  // name to the nearest query that has such a table.
  void NoteSelectScope(int32_t CommandNo, int32_t First, int32_t End, std::vector<UnicodeString> Names);
  // Whether a SELECT around token First of command CommandNo (not the one
  // that starts there) has a table that answers to Name exactly.
  bool EnclosingScopeHasName(int32_t CommandNo, int32_t First, const UnicodeString& Name) const;

  std::vector<TSQLCommand> Commands;
  int32_t CurrentCommandNo = -1;
  // The levels of nesting entered by the parse under way (TABSNesting).
  int32_t Nesting = 0;
  // The trees of subqueries built to plan the query around them, under the
  // outermost such build under way, and how deep such builds nest now
  // (TABSExprNodeSubquery): an outer query tries a condition it cannot
  // apply at several of its operators, each try planning the subqueries
  // inside, so a deep nest of them costs trees without end unless counted.
  int64_t PlanTrees = 0;
  int32_t PlanDepth = 0;

 private:
  struct TScan;  // one run of Tokenize (ABSLexer.cpp)
  // Tokens from FPos on into Commands: to the end of the script, or with
  // OneCommand until a command has ended (true when one was added).
  bool Tokenize(bool OneCommand = false);
  // A command at a time: the command after the last one held, or the
  // tokenizer's error kept for the move to it.
  void TokenizeAhead();
  TSQLCommand* Current() const;

  UnicodeString FSQL;       // the whole script's own copy
  UnicodeStringView FText;  // the script tokenized: FSQL, or the caller's
  const TABSSQLParams* FSQLParams;
  bool FNoParams;
  bool FOneCommand = false;
  int32_t FParamCounter = 0;
  std::vector<std::unique_ptr<TABSVariant>> FParamValues;
  // Where the tokenizer goes on: the character, its line and column.
  size_t FPos = 0;
  int32_t FLine = 1, FCol = 1;
  int32_t FDropped = 0;  // commands gone before Commands[0]
  std::exception_ptr FDeferred;
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<TABSSubqueryFacts>> FSubqueryFacts;
  struct TSelectScope {
    int32_t End;
    std::vector<UnicodeString> Names;
  };
  std::map<std::pair<int32_t, int32_t>, TSelectScope> FSelectScopes;
};

// The trees built to plan the subqueries under one outermost planning
// build: past it, the statement fails with StatementIsTooComplexToPlan "Statement is too complex
// to plan at line %d, column %d".  A chain of subqueries each reading its
// parent costs about one tree a level (the nesting limit allows a few
// hundred); subqueries that refer past their parent, which cannot run,
// cost trees growing with a power of the depth until refused here.
constexpr int64_t kMaxPlanTrees = 2000;

// One level of nesting of the statement Lexer parses, while in scope; the
// level past kMaxStatementNesting raises StatementIsNestedTooDeeplyAt "Statement is nested too
// deeply at line %d, column %d" with At's position.
class TABSNesting {
 public:
  TABSNesting(TABSLexer& Lexer, const TToken& At);
  ~TABSNesting() { --L.Nesting; }
  TABSNesting(const TABSNesting&) = delete;
  TABSNesting& operator=(const TABSNesting&) = delete;

 private:
  TABSLexer& L;
};

// Position of Text (ASCII upper-cased) among the reserved words; -1 when none.
int32_t FindReservedWord(UnicodeStringView Text);
bool IsReservedWord(const TToken& Token, TReservedWord Word);
// Whether the script's last command is a query (it yields rows: SELECT, or a
// parenthesised selection); parameter markers are left unbound.
bool LastCommandIsQuery(const UnicodeString& SQL);

}  // namespace qd4
