// TfsILBuilder: turns the intermediate form into the objects that run.
//
// Building walks the form once: declarations become symbols in the script's
// tables, statements become statement trees, expressions become expression
// trees, and every name is resolved to its symbol on the way (DoDesignator,
// fs_iresolve.cpp), with types and argument counts checked.  Procedures are
// declared in a first pass over each program level, so they may be called
// before their text.  A designator that cannot be resolved before the program
// runs (a member of a Variant that is still Null, a member of an unassigned
// object when the program allows class late binding) keeps a copy of its
// form and is built again, by DoDesignator, at its first use.
//
// Errors: the first problem ends the build.  ParseILScript never raises for
// them: the message goes to the program's ErrorMsg, the position of the
// element being built to ErrorPos, the unit to ErrorUnit.  A malformed form
// (missing children, unmatched brackets, an empty expression) is reported the
// same way.
//
// Units: a `uses` element is built into the including script in place, once
// per unit.  When the program's OnGetILUnit answers a text, that text is the
// unit's stored form, one character per byte as the ANSI code page reads the
// stored bytes, and is loaded instead of the inlined form.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "script/fs_iinterpreter.h"
#include "script/fs_parser.h"
#include "script/fs_xml.h"

namespace qd4 {

class TfsCustomExpression;
class TfsDesignator;
class TfsExpression;
class TfsProcVariable;
class TfsSetExpression;
class TfsStatement;
class TfsWithStmt;

// The mode of DoDesignator: an ordinary designator, the class of a `new`
// (an instance is constructed), the object of a `delete` (it is freed).
enum TfsEmitOp { emNone, emCreate, emFree };

class TfsILBuilder {
 public:
  // program must outlive the builder.  The need-declared-variables switch and
  // the grammar's type map come from the program's language.
  explicit TfsILBuilder(TfsScript& program);
  ~TfsILBuilder();
  TfsILBuilder(const TfsILBuilder&) = delete;
  TfsILBuilder& operator=(const TfsILBuilder&) = delete;

  // Builds il into the program (see the header comment for errors).
  void ParseILScript(TfsXMLDocument& il);

  // A resolved designator for the `dsgn` element xi in scope prog, or one
  // marked for late binding.  Raises Exception with the engine's messages;
  // FErrorPos then tells where.
  std::unique_ptr<TfsDesignator> DoDesignator(TfsXMLItem* xi, TfsScript* prog, TfsEmitOp emitOp = emNone);

  // Resolution at run time: declarations are required and a member that still
  // cannot be resolved is an error instead of being deferred again.
  void SetRunTime(bool value) {
    FRunTime = value;
    if (value) FNeedDeclareVars = true;
  }
  const UnicodeString& ErrorPos() const { return FErrorPos; }

 private:
  using TStatementList = TfsStatement;

  // Declarations.
  void BuildProgram(TfsXMLItem* xi, TfsScript* s, TStatementList* list);
  void DeclareProcs(TfsXMLItem* xi, TfsScript* s);
  TfsProcVariable* DeclareProcedure(TfsXMLItem* xi, TfsScript* s);
  TfsProcVariable* DeclareFunction(TfsXMLItem* xi, TfsScript* s);
  void BuildParameters(TfsXMLItem* xi, TfsProcVariable* proc);
  void DeclareVars(TfsXMLItem* xi, TfsScript* s, TStatementList* list);
  // What declaring the names of one `var` element needs, found once for all
  // of them, so that a long list is declared in time linear in its length.
  struct TVarLayout {
    explicit TVarLayout(TfsXMLItem* AXi);
    TfsXMLItem* Xi;
    const TfsXMLItem* Type = nullptr;  // the first `type` child
    bool TypeFirst = false;            // it is the first child: names follow the type
    std::vector<int> Idents;           // indexes of the `ident` children
    std::vector<int> Extras;           // of the `array` and `init` children
    std::vector<int> Named;            // of the other children with a text
  };
  // The variable or parameter for the `ident` child at index ident of layout.Xi.
  TfsCustomVariable* CreateVariable(const TVarLayout& layout, int ident, const UnicodeString& name, TfsScript* s,
                                    TStatementList* list, bool isParam, bool byRef);
  void DeclareArray(TfsXMLItem* xi, TfsScript* s, TfsVarType kind, const UnicodeString& typeName, Variant& value,
                    TfsCustomVariable*& helper);
  void DeclareConst(TfsXMLItem* xi, TfsScript* s);
  void BuildUses(TfsXMLItem* xi, TfsScript* s, TStatementList* list);

  // Statements.
  void BuildStatement(TfsXMLItem* xi, TfsScript* s, TStatementList* list);
  void BuildChildren(TfsXMLItem* xi, TfsScript* s, TStatementList* list, int from = 0);
  void BuildAssign(TfsXMLItem* xi, TfsScript* s, TStatementList* list);
  void BuildWith(TfsXMLItem* xi, TfsScript* s, TStatementList* list);
  // One statement of its kind, at pos, appended to list.
  void BuildCall(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildIf(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildCase(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildFor(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildVbFor(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildCppFor(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildWhile(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildRepeat(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildTry(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildReturn(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  void BuildDelete(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos);
  // The counter of a for loop: a variable of a number or variant type, else
  // SForError.
  TfsCustomVariable* ForVariable(TfsXMLItem* xi, TfsScript* s);
  void BuildBody(TfsXMLItem* xi, TfsScript* s, bool isFunction);

  // Expressions.  keepSource: the expression keeps its source text (Source),
  // which only a macro's arguments read.
  std::unique_ptr<TfsExpression> BuildExpression(TfsXMLItem* xi, TfsScript* s, bool keepSource = false);
  struct TExprShape {
    bool WantOperand = true;
    int Depth = 0;
    int Operands = 0;
  };
  void FillExpression(TfsExpression* e, TfsXMLItem* xi, TfsScript* s, TExprShape& shape);
  std::unique_ptr<TfsSetExpression> BuildSet(TfsXMLItem* xi, TfsScript* s);
  // The source text of an expression element, from its "pos" to its "pos1".
  UnicodeString SourceText(const TfsXMLItem* xi);

  // Designators (fs_iresolve.cpp).  The link item named name, just added to
  // d: the first link, or a member or index of the link before it.  True when
  // resolution ends there, d complete or marked for late binding.
  bool ResolveFirstLink(TfsDesignator* d, TfsXMLItem* xi, TfsScript* prog, const UnicodeString& name,
                        TfsDesignatorItem* item, TfsEmitOp emitOp);
  bool ResolveMemberLink(TfsDesignator* d, TfsXMLItem* xi, int at, TfsScript* prog, const UnicodeString& name,
                         TfsDesignatorItem* item);
  // The same for a member of the class className that r's value is of.
  bool ResolveClassMember(TfsDesignator* d, TfsXMLItem* xi, TfsScript* prog, const UnicodeString& name,
                          TfsDesignatorItem* item, TfsCustomVariable* r, const UnicodeString& className);
  bool ResolveWith(TfsDesignator* d, TfsXMLItem* xi, TfsScript* prog, const UnicodeString& name, bool& lateBound);
  void BuildAutomation(TfsDesignator* d, TfsXMLItem* xi, int from, TfsScript* prog);
  void CheckArguments(TfsDesignator* d);

  // One level down the form: raises STooDeep once the stack is half used (a
  // stored form may nest without limit).  Counted levels (statements,
  // expressions) tell where the program checks the stack when it runs.
  class TLevel {
   public:
    TLevel(TfsILBuilder& B, bool Counted) : FB(B), FCounted(Counted) {
      char probe = 0;
      if (&probe < B.FStackLimit || !B.FStackLimit) [[unlikely]]
        Deeper(&probe);
      B.FDepth += FCounted;
    }
    ~TLevel() { FB.FDepth -= FCounted; }
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;
    // This level is one where the program checks the stack.
    bool Guarded() const { return FCounted && FB.FDepth % kGuardLevels == 0; }

   private:
    // Finds the limit at the first level; raises STooDeep past it.
    void Deeper(const char* probe);
    TfsILBuilder& FB;
    int FCounted;
  };
  static constexpr int kGuardLevels = 32;

  // Helper steps.
  void Position(TfsXMLItem* xi);
  // The element's "pos" text.
  void ReadPos(const TfsXMLItem* xi, UnicodeString& out);
  UnicodeString PosOf(const TfsXMLItem* xi);
  TfsXMLItem* Child(TfsXMLItem* xi, int index);
  void CheckRedeclared(TfsScript* s, const UnicodeString& name);
  TfsClassVariable* ClassLookup(const UnicodeString& name);
  TfsCustomVariable* VariableLookup(TfsScript* s, const UnicodeString& name);
  void TypeCheck(TfsCustomVariable* target, TfsCustomVariable* source);
  TfsVarType ResolveType(UnicodeString& typeName);
  void AddCodeLine(TfsXMLItem* xi);
  void AddCodeLine(const UnicodeString& pos);

  TfsScript* FProgram;
  UnicodeString FErrorPos;
  TfsXYFormat FPosFormat;
  UnicodeString FUnitName;
  std::vector<UnicodeString> FUsesList;
  TfsXMLItem* FProgRoot = nullptr;
  const TfsXMLItem* FProgTypes = nullptr;  // FProgRoot's `types` child
  // Active with-statements: generated variable name and statement, innermost last.
  std::vector<std::pair<UnicodeString, TfsWithStmt*>> FWithList;
  bool FNeedDeclareVars = true;
  bool FRunTime = false;
  const TfsXMLItem* FGrammarTypes = nullptr;
  // Procedures declared in a first pass, by their element.
  std::map<const TfsXMLItem*, TfsProcVariable*> FDeclared;
  // Resolved type names by (program level's type map, name as written).
  std::map<std::pair<const TfsXMLItem*, UnicodeString>, std::pair<UnicodeString, TfsVarType>> FTypeCache;
  // Source lines of the unit being built (empty when building a stored form),
  // or, while FSourcePending, the program's lines still to be copied.
  std::vector<UnicodeString> FSource;
  bool FSourcePending = false;
  const char* FStackLimit = nullptr;  // set at the first level
  int FDepth = 0;                     // counted levels (TLevel) being built
};

// True when the element's name is name (ASCII letters in any case).
inline bool fsIsElement(const TfsXMLItem* xi, const char16_t* name) {
  const UnicodeString& n = xi->Name;
  size_t i = 0;
  for (; i < n.size() && name[i]; ++i) {
    char16_t a = n[i], b = name[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return i == n.size() && !name[i];
}

// Initialises the engine (fsInitEngine) and installs the builder: compiling and loading build
// programs with it, and late-bound designators are resolved with it.  Called
// once at start-up, before the first script is compiled.
void fsInitBuilder();

}  // namespace qd4
