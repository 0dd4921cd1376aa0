// TfsScript: a script program with its symbol table; the global script and
// the list of library modules.
//
// Symbol table: names compared ignoring case with the locale comparison
// (AnsiCompareText); equal names may repeat, a new entry goes before the
// entries of its name and lookups answer the first, so the entry added last
// wins.  Entries need not be symbols (library modules, event adapters); the
// lookups answer only TfsCustomVariable entries.  The script owns and frees
// every entry (Remove takes one out without freeing it).
//
// The sorted order is made when first asked for (by index, or by a lookup
// that needs the locale comparison); until then entries are kept as added and
// found by name through a hash.  Routines of a constant table (AddMethods)
// are made when their name is first looked up or the table is walked, so
// lookups may complete the table: it is not read from two threads at once.
//
// Scripts nest: a name a script does not hold is looked up in Parent, up to
// the root.  Every script the host compiles has fsGlobalUnit() as its
// outermost parent.
//
// The libraries' names (AddRTTI) are not registered into each script: every
// script that adds RTTI refers to one registration per module list, made
// once and looked up after the script's own entries, as if the modules had
// registered into the script when AddRTTI was called.  What a script changes
// stays its own: the modules' variables (ExceptionMessage, Application) are
// copied into the script when first found, and a registered class that
// AddComponent extends with a form's components gets a class of the script's
// own over the registered one.  Walks by index see the registration's
// entries among the script's own in sorted order.  The registration makes
// its modules when first needed: the standard routines' module when a
// lookup first reaches it, the others when a name is not among the
// standard ones, or on a walk.  So a library module must not register a
// name of the standard routines again (scriptlib's tests check the
// libraries for it).  Registrations, like lookups, are not used from two
// threads at once.
//
// Running: Execute runs the root statement; run-time errors propagate as
// exceptions with ErrorPos holding the failing statement's position.  Control
// flow (break, continue, exit, Terminate) goes through the flags here.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Strings.h"
#include "script/fs_ilparser.h"
#include "script/fs_isymbols.h"

namespace qd4 {

class TfsStatement;
class TfsClassVariable;
class TfsMethodHelper;
class TfsPropertyHelper;
class TfsScript;
class TfsXMLDocument;

using TfsCallMethodEvent =
    std::function<Variant(TObject* Instance, TClass ClassType, const UnicodeString& MethodName, Variant& Params)>;
using TfsCallMethodNewEvent = std::function<Variant(TObject* Instance, TClass ClassType,
                                                    const UnicodeString& MethodName, TfsMethodHelper* Caller)>;
// A global routine's own handler: a plain function that reads its arguments
// from Caller (VParam / SetVParam).  It is called without a name, an instance
// or std::function, as the standard library's routines run in tight loops.
using TfsDirectMethod = Variant (*)(TfsMethodHelper& Caller);
// A routine of a library's constant table (TfsScript::AddMethods).
struct TfsMethodEntry {
  const char16_t* Syntax;
  TfsDirectMethod Handler;
  const char16_t* Category;
};
using TfsGetValueEvent = std::function<Variant(TObject* Instance, TClass ClassType, const UnicodeString& PropName)>;
using TfsSetValueEvent =
    std::function<void(TObject* Instance, TClass ClassType, const UnicodeString& PropName, const Variant& Value)>;
using TfsGetValueNewEvent = std::function<Variant(TObject* Instance, TClass ClassType, const UnicodeString& PropName,
                                                  TfsPropertyHelper* Caler)>;
using TfsSetValueNewEvent = std::function<void(TObject* Instance, TClass ClassType, const UnicodeString& PropName,
                                               const Variant& Value, TfsPropertyHelper* Caller)>;
using TfsGetUnitEvent = std::function<void(TfsScript* Sender, const UnicodeString& UnitName, UnicodeString& UnitText)>;
using TfsRunLineEvent =
    std::function<void(TfsScript* Sender, const UnicodeString& UnitName, const UnicodeString& SourcePos)>;

// A script's line hook.  Every statement asks for the nearest one, so the
// process counts the hooks that are set: while none is, asking takes one
// load instead of a walk up the parents.
class TfsRunLineHook {
 public:
  TfsRunLineHook() = default;
  TfsRunLineHook(const TfsRunLineHook&) = delete;
  TfsRunLineHook& operator=(const TfsRunLineHook&) = delete;
  ~TfsRunLineHook() { Set(nullptr); }
  TfsRunLineHook& operator=(TfsRunLineEvent Event) {
    Set(std::move(Event));
    return *this;
  }
  // Takes the event out, leaving no hook.
  TfsRunLineEvent Take() {
    TfsRunLineEvent e;
    e.swap(FEvent);
    if (e) FSetCount.fetch_sub(1, std::memory_order_relaxed);
    return e;
  }
  explicit operator bool() const { return static_cast<bool>(FEvent); }
  friend bool operator==(const TfsRunLineHook& h, std::nullptr_t) { return !h.FEvent; }
  void operator()(TfsScript* Sender, const UnicodeString& UnitName, const UnicodeString& SourcePos) const {
    FEvent(Sender, UnitName, SourcePos);
  }
  // True while any script of the process has its hook set.
  static bool AnySet() { return FSetCount.load(std::memory_order_relaxed) != 0; }

 private:
  void Set(TfsRunLineEvent Event) {
    const bool was = static_cast<bool>(FEvent);
    FEvent = std::move(Event);
    const bool now = static_cast<bool>(FEvent);
    if (was != now) FSetCount.fetch_add(now ? 1 : -1, std::memory_order_relaxed);
  }
  TfsRunLineEvent FEvent;
  static inline std::atomic<int> FSetCount{0};
};

// Base of a library module: its constructor registers the library's names into
// AScript.  Module classes are factories in RTTIModuleClassList.
class TfsRTTIModule : public TObject {
 public:
  explicit TfsRTTIModule(TfsScript* AScript) : FScript(AScript) {}
  TfsScript* Script() const { return FScript; }

 private:
  TfsScript* FScript;
};

using TfsRTTIModuleClass = TfsRTTIModule* (*)(TfsScript* AScript);
template <class T>
TfsRTTIModuleClass fsModuleClass() {
  return [](TfsScript* s) -> TfsRTTIModule* { return new T(s); };
}

// Builds the program of a script from its intermediate form (installed by the
// builder).  Errors are left in the script's ErrorMsg / ErrorPos / ErrorUnit or
// raised as Exception, which Compile turns into ErrorMsg.
using TfsProgramBuilder = std::function<void(TfsScript& Script, TfsXMLDocument& IL)>;
void SetfsProgramBuilder(TfsProgramBuilder builder);

class TfsScript : public TComponent, public TfsILProgram {
  QD4_DECLARE_CLASS(TfsScript, TComponent)

 public:
  explicit TfsScript(TComponent* AOwner = nullptr);
  ~TfsScript() override;

  // ---- symbol table ----
  void Add(const UnicodeString& Name, TObject* Item);
  void Remove(TObject* Item);
  // Inline for a procedure's own table, which every recursive call asks.
  int Count() const {
    return FWaiting.empty() && !FShared ? static_cast<int>(FItems.size() + FDeferred) : CountWithShared();
  }
  // The entry at Index in sorted order as a symbol (nil for other entries).
  TfsCustomVariable* GetItem(int Index) const;
  TObject* GetObject(int Index) const;
  const UnicodeString& GetName(int Index) const { return Walk().at(Index).Name; }
  TfsCustomVariable* FindLocal(const UnicodeString& Name) const;
  TfsCustomVariable* Find(const UnicodeString& Name) const;
  TfsClassVariable* FindClass(const UnicodeString& Name) const;
  void Clear();
  void ClearItems(TfsAddedBy Owner);
  void RemoveItems(TfsAddedBy Owner);

  // Reading: the value of Find(Name), Null when none.  Writing: that symbol's
  // value, or a new Variant variable in this script.
  Variant GetVariables(const UnicodeString& Name);
  void SetVariables(const UnicodeString& Name, const Variant& Value);

  // ---- compiling and running ----
  bool Compile();
  bool GetILCode(TStream& Stream);
  bool SetILCode(TStream& Stream);
  void Execute();
  bool Run();
  void Terminate();
  // Params: a variant array assigned to the parameters in order, anything
  // else passes nothing.  Null and nothing runs when Name is no procedure.
  Variant CallFunction(const UnicodeString& Name, const Variant& Params, bool sGlobal = false);
  // As CallFunction, and writes the parameters' final values back into Params.
  Variant CallFunction1(const UnicodeString& Name, Variant& Params, bool sGlobal = false);
  Variant CallFunction2(TfsProcVariable* Func, const Variant& Params);

  // Refers the script to the registration of the current module list (see
  // above); ClearRTTI drops it, with the copies and classes made from it.
  void AddRTTI();
  void ClearRTTI();

  // ---- registration: the contract with the libraries and the host ----
  // AddType, AddClass, AddConst and AddVariable leave a name that this script
  // or a parent holds alone (AddClass then answers nil); AddEnum, AddEnumSet
  // and AddMethod add a hiding duplicate.  Symbols take the current AddedBy.
  virtual void AddType(const UnicodeString& TypeName, TfsVarType ParentType);
  virtual TfsClassVariable* AddClass(TClass AClass, const UnicodeString& Ancestor);
  virtual void AddConst(const UnicodeString& Name, const UnicodeString& Typ, const Variant& Value);
  virtual void AddEnum(const UnicodeString& Typ, const UnicodeString& Names);
  virtual void AddEnumSet(const UnicodeString& Typ, const UnicodeString& Names);
  virtual void AddComponent(TComponent* Form);
  virtual void AddForm(TComponent* Form);
  virtual void AddMethod(const UnicodeString& Syntax, TfsCallMethodNewEvent CallEvent,
                         const UnicodeString& Category = {}, const UnicodeString& Description = {});
  virtual void AddMethod(const UnicodeString& Syntax, TfsCallMethodEvent CallEvent, const UnicodeString& Category = {},
                         const UnicodeString& Description = {});
  void AddMethod(const UnicodeString& Syntax, TfsDirectMethod Handler, const UnicodeString& Category = {},
                 const UnicodeString& Description = {});
  // AddMethod of each entry in order, with the name as description.  An
  // entry's declaration is parsed (its type names resolved) when its name is
  // first looked up or the table is walked: Table must outlive the script and
  // hold valid declarations.
  void AddMethods(std::span<const TfsMethodEntry> Table);
  virtual void AddObject(const UnicodeString& Name, TObject* Obj);
  virtual void AddVariable(const UnicodeString& Name, const UnicodeString& Typ, const Variant& Value);

  // ---- debugging hooks ----
  // Calls the nearest OnRunLine up the parents; inline, as every statement asks.
  void NotifyRunLine(const UnicodeString& UnitName, const UnicodeString& SourcePos) {
    if (!TfsRunLineHook::AnySet()) return;
    for (TfsScript* s = this; s; s = s->FParent)
      if (s->OnRunLine) {
        s->OnRunLine(this, UnitName, SourcePos);
        return;
      }
  }
  void AddCodeLine(const UnicodeString& UnitName, const UnicodeString& APos);
  void AddCodeLine(const UnicodeString& UnitName, int Line);
  bool IsExecutableLine(int LineN, const UnicodeString& UnitName = {}) const;
  // Compiles Expression as a function in the context of the running procedure
  // and answers its value; a compile error answers the message and sets
  // EvaluteRiseError.
  Variant Evaluate(const UnicodeString& Expression);

  // ---- TfsILProgram ----
  UnicodeString ErrorMsg() const override { return FErrorMsg; }
  void SetErrorMsg(const UnicodeString& v) override { FErrorMsg = v; }
  UnicodeString ErrorPos() const override { return FErrorPos; }
  void SetErrorPos(const UnicodeString& v) override { FErrorPos = v; }
  UnicodeString ErrorUnit() const override { return FErrorUnit; }
  void SetErrorUnit(const UnicodeString& v) override { FErrorUnit = v; }
  bool ExtendedCharset() const override { return FExtendedCharset; }
  void SetExtendedCharset(bool v) { FExtendedCharset = v; }
  std::vector<UnicodeString> IncludePath() const override;
  TStringList& IncludePathList();
  bool GetUnit(const UnicodeString& unitName, UnicodeString& unitText) override;

  // ---- state ----
  TfsAddedBy AddedBy() const { return FAddedBy; }
  void SetAddedBy(TfsAddedBy v) { FAddedBy = v; }
  bool BreakCalled = false;
  bool ContinueCalled = false;
  bool ExitCalled = false;

 private:
  // Beside the flags above: every procedure call sets and clears them together.
  bool FTerminated = false;
  bool FIsRunning = false;

 public:
  bool Terminated() const { return FTerminated; }
  void SetTerminated(bool v) { FTerminated = v; }
  bool IsRunning() const { return FIsRunning; }
  void SetIsRunning(bool v) { FIsRunning = v; }
  TStringList& Lines() { return FLines ? *FLines : MakeLines(); }
  void SetLines(const TStrings& v);
  TStringList& Macros() {
    if (!FMacros) FMacros = std::make_unique<TStringList>();
    return *FMacros;
  }
  bool MainProg() const { return FMainProg; }
  void SetMainProg(bool v) {
    if (FMainProg != v) Relinked();
    FMainProg = v;
  }
  TfsScript* Parent() const { return FParent; }
  void SetParent(TfsScript* v) {
    if (FParent != v) Relinked();
    FParent = v;
  }
  // Changes whenever any script's parent or MainProg changes, or a script
  // goes: what was found by walking parents holds while it stays the same.
  static uint32_t LinkGeneration() { return FLinkGeneration.load(std::memory_order_relaxed); }
  TfsScript* ProgRunning() const { return FProgRunning; }
  void SetProgRunning(TfsScript* v) { FProgRunning = v; }
  bool RTTIAdded() const { return FRTTIAdded; }
  TfsStatement* Statement() const { return FStatement.get(); }
  const UnicodeString& SyntaxType() const { return FSyntaxType; }
  void SetSyntaxType(const UnicodeString& v) { FSyntaxType = v; }
  bool UseClassLateBinding() const { return FUseClassLateBinding; }
  void SetUseClassLateBinding(bool v) { FUseClassLateBinding = v; }
  bool EvaluteRiseError() const { return FEvaluteRiseError; }
  bool ClearLocalVars() const { return FClearLocalVars; }
  void SetClearLocalVars(bool v) { FClearLocalVars = v; }
  // The position of the statement running last.  Statements set it before
  // each run, so only a reference is kept: v must live while the program is
  // compiled (a statement's own SourcePos); Clear forgets it.
  const UnicodeString& LastSourcePos() const { return FLastSourcePos ? *FLastSourcePos : EmptyText(); }
  void SetLastSourcePos(const UnicodeString& v) { FLastSourcePos = &v; }
  // Empties ErrorPos without building a text; the statement lists do it per run.
  void ClearErrorPos() {
    if (!FErrorPos.empty()) FErrorPos.clear();
  }
  // Reads and writes go to ProgRunning when it is set.
  UnicodeString ProgName() const;
  void SetProgName(const UnicodeString& v);
  // As SetProgName without a copy: v must live while it is set (a procedure's
  // own name); nil sets "".
  void SetProgNameRef(const UnicodeString* v) {
    if (FProgRunning) FProgRunning->SetProgNameRef(v);
    else FProgNameRef = v ? v : &EmptyText();
  }

  TfsGetUnitEvent OnGetILUnit;
  TfsGetUnitEvent OnGetUnit;
  TfsRunLineHook OnRunLine;
  TfsGetVariableValueEvent OnGetVarValue;

 private:
  struct TEntry {
    UnicodeString Name;
    TObject* Obj;
  };
  size_t LowerBound(const UnicodeString& Name) const;
  void IndexRemove(const TEntry& e);
  // FItems in sorted order, every deferred routine made.
  const std::vector<TEntry>& Sorted() const;
  // Sorted, with the shared registration's entries merged in (own ones
  // first among equal names).
  const std::vector<TEntry>& Walk() const;
  // For a symbol the shared registration answered: the script's own copy of
  // a module's variable, else the symbol itself.
  TfsCustomVariable* OwnView(TfsCustomVariable* v) const;
  TObject* OwnView(TObject* o) const;
  // A registration: makes the standard routines' module (First) or every
  // module still waiting.
  void MakeWaiting(bool First) const;
  TfsCustomVariable* FindOwnEntry(const UnicodeString& Name) const;
  void InsertItem(const UnicodeString& Name, TObject* Item) const;
  // Makes the deferred routine at Slot of Name's index entries; answers it.
  TfsCustomVariable* Complete(const UnicodeString& Name, size_t Slot) const;
  void CompleteAll() const;
  // Drops the deferred routines whose registrar is Owner (Matching) or is not.
  void DropDeferred(TfsAddedBy Owner, bool Matching);
  bool CompileWith(const std::function<void(TfsILParser&)>& step);
  void ClearStatementAndLines();
  void DeleteAt(size_t i);

  TfsAddedBy FAddedBy = nullptr;
  UnicodeString FErrorMsg;
  UnicodeString FErrorPos;
  UnicodeString FErrorUnit;
  bool FExtendedCharset = false;
  // Kept as added until FSorted; lookups may sort it or add deferred routines.
  mutable std::vector<TEntry> FItems;
  mutable bool FSorted = false;
  // Names of pure ASCII compare equal without regard to case exactly when
  // their ASCII upper-case forms are equal, so while every name is ASCII
  // they are found by a hash of that form instead of collated compares.
  // Each name's entries in the order added (with the symbol each is, or nil,
  // or the table entry of a routine not made yet): the last one is found.
  struct TAsciiCaseHash {
    size_t operator()(const UnicodeString& s) const;
  };
  struct TAsciiCaseEqual {
    bool operator()(const UnicodeString& a, const UnicodeString& b) const;
  };
  struct TIndexed {
    TObject* Obj = nullptr;
    TfsCustomVariable* Var = nullptr;
    const TfsMethodEntry* Deferred = nullptr;
    TfsAddedBy DeferredBy = nullptr;
  };
  // A name's entries: most names have one, kept in the index's own node
  // instead of a vector of its own (a new script indexes thousands).
  class TSlots {
   public:
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    TIndexed& operator[](size_t i) { return i == 0 ? FFirst : FMore[i - 1]; }
    const TIndexed& operator[](size_t i) const { return i == 0 ? FFirst : FMore[i - 1]; }
    void push_back(const TIndexed& x) {
      if (FCount == 0) FFirst = x;
      else FMore.push_back(x);
      ++FCount;
    }
    void erase(size_t i) {
      if (i == 0) {
        if (!FMore.empty()) {
          FFirst = FMore.front();
          FMore.erase(FMore.begin());
        }
      } else {
        FMore.erase(FMore.begin() + static_cast<std::ptrdiff_t>(i - 1));
      }
      --FCount;
    }

   private:
    TIndexed FFirst{};
    std::vector<TIndexed> FMore;
    size_t FCount = 0;
  };
  mutable std::unordered_map<UnicodeString, TSlots, TAsciiCaseHash, TAsciiCaseEqual> FIndex;
  int CountWithShared() const;
  mutable size_t FDeferred = 0;  // routines of AddMethods not made yet
  size_t FNonAsciiNames = 0;
  // Made on first use: a procedure's local script never reads them.
  TStringList& MakeLines();
  // The lines joined, each ended by CR LF: the text that is translated.
  UnicodeString SourceText();
  std::unique_ptr<TStringList> FLines;
  std::unique_ptr<TStringList> FMacros;
  bool FMainProg = false;
  static void Relinked() { FLinkGeneration.fetch_add(1, std::memory_order_relaxed); }
  static inline std::atomic<uint32_t> FLinkGeneration{0};
  TfsScript* FParent = nullptr;
  TfsScript* FProgRunning = nullptr;
  bool FRTTIAdded = false;
  // The registration this script refers to (AddRTTI), and the copies of its
  // variables made for this script, by the registration's symbol.
  std::shared_ptr<TfsScript> FShared;
  mutable std::vector<std::pair<const TfsCustomVariable*, std::unique_ptr<TfsCustomVariable>>> FCopies;
  TfsGetVariableValueEvent FRTTIVarHook;  // OnGetVarValue as it was at AddRTTI
  mutable std::vector<TEntry> FMerged;    // Walk's table
  mutable bool FMergedValid = false;
  // In a registration: the module list it stands for, the modules not made
  // yet (in list order), and its variables that each script copies.
  std::vector<TfsRTTIModuleClass> FModuleList;
  mutable std::vector<TfsRTTIModuleClass> FWaiting;
  mutable std::vector<const TfsCustomVariable*> FPerScript;
  mutable bool FMaking = false;
  // The registration of the current module list, made on first need (nil
  // after fsShutdown).
  static std::shared_ptr<TfsScript> Registration();
  std::unique_ptr<TfsStatement> FStatement;
  UnicodeString FSyntaxType = u"PascalScript";
  // Unit name and the sorted, distinct line numbers that hold statements.
  std::vector<std::pair<UnicodeString, std::vector<int>>> FUnitLines;
  std::unique_ptr<TStringList> FIncludePath;  // made on first use; one empty entry at first
  bool FUseClassLateBinding = false;
  bool FEvaluteRiseError = false;
  bool FClearLocalVars = false;
  const UnicodeString* FLastSourcePos = nullptr;
  // Read by every call and statement: a plain object, with no first-use guard.
  static const UnicodeString& EmptyText() { return FEmptyText; }
  static const UnicodeString FEmptyText;
  UnicodeString FProgName;
  const UnicodeString* FProgNameRef = &FProgName;
};

inline const TfsProcVariable::TLocalList* TfsProcVariable::PushRaw() {
  const TLocalList* l = FLocalsCount == FProg->Count() ? FLocals : &FindLocals();
  if (!l->RawFrames) return nullptr;
  const size_t n = l->Count;
  if (static_cast<size_t>(FRawEnd - FRawTop) < n) [[unlikely]]
    GrowRaw(n);
  Variant::SaveIntoFree(FRawTop, l->Stores.data(), n);
  FRawTop += n;
  return l;
}

// The process's global script, created (with AddRTTI) on first use; nil after
// fsShutdown and never created again.
TfsScript* fsGlobalUnit();
bool HasGlobalUnit();
// The module classes, TfsSysFunctions first; nil after fsShutdown.
std::vector<TfsRTTIModuleClass>* RTTIModuleClassList();
// Appends a module class (a library unit's start-up).
void fsAddModuleClass(TfsRTTIModuleClass c);
// Removes the first occurrence of a module class (a library unit's finalization).
void fsRemoveModuleClass(TfsRTTIModuleClass c);
// Engine start-up: registers the built-in languages and the script class and
// creates the module list.  Call once from the program's start-up (later
// calls do nothing).
void fsInitEngine();
// Engine shutdown: frees the global script and the module list.
void fsShutdown();

}  // namespace qd4
