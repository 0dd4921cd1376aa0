/*
 * Keeps a script's named items, compiles source or stored intermediate code into statements, runs
 * them, and holds the process-wide state that scripts share. FItems holds the items already made,
 * while FIndex finds ASCII names in any letter case and also holds routines whose declaration is
 * not parsed yet. Library items live in one shared registration script: a lookup tries the
 * script's own entries, then the registration, and writable library variables are copied per
 * script on first use. Compiling passes text through a parser to the installed builder, so
 * SetfsProgramBuilder must come before Compile or SetILCode.
 */
#include "script/fs_iinterpreter.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <typeinfo>

#include "platform/classes/ClassesLibrary.h"
#include "platform/classes/DelimitedText.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/StackLimit.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_imembers.h"
#include "script/fs_imemory.h"
#include "script/fs_imessages.h"
#include "script/fs_istatements.h"
#include "script/fs_isysrtti.h"
#include "script/fs_itools.h"
#include "script/fs_langs.h"
#include "script/fs_xml.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsScript, TComponent) {}

namespace {
// Built piece by piece on first use. ShutDown is never set back, so the getters that make things
// on demand answer nil after fsShutdown instead of starting again.
struct TEngineState {
  TfsScript* GlobalUnit = nullptr;
  std::vector<TfsRTTIModuleClass>* ModuleList = nullptr;
  std::shared_ptr<TfsScript> Registration;
  bool ShutDown = false;
};
TEngineState& Engine() {
  static TEngineState s;
  return s;
}
}  // namespace

std::shared_ptr<TfsScript> TfsScript::Registration() {
  std::vector<TfsRTTIModuleClass>* list = RTTIModuleClassList();
  if (!list) return nullptr;
  TEngineState& e = Engine();
  // A changed module list makes a new registration. Scripts attached to the former one keep it
  // alive through their shared pointer, so their library symbols stay valid.
  if (!e.Registration || e.Registration->FModuleList != *list) {
    auto r = std::make_shared<TfsScript>(nullptr);
    r->FModuleList = *list;
    // Nothing is registered here: the modules wait until a lookup, count or walk needs them.
    // Setting FRTTIAdded makes AddRTTI a no-op on the registration, so it never attaches to a
    // registration itself.
    r->FWaiting = *list;
    r->FRTTIAdded = true;
    e.Registration = std::move(r);
  }
  return e.Registration;
}

namespace {
TfsProgramBuilder& Builder() {
  static TfsProgramBuilder b;
  return b;
}
}  // namespace

void SetfsProgramBuilder(TfsProgramBuilder builder) { Builder() = std::move(builder); }

TfsScript::TfsScript(TComponent* AOwner) : TComponent(AOwner), FStatement(new TfsStatement(this, u"", u"")) {}

TStringList& TfsScript::MakeLines() {
  FLines = std::make_unique<TStringList>();
  return *FLines;
}

TStringList& TfsScript::IncludePathList() {
  if (!FIncludePath) {
    FIncludePath = std::make_unique<TStringList>();
    FIncludePath->Add(UnicodeString());
  }
  return *FIncludePath;
}

TfsScript::~TfsScript() {
  Relinked();
  // As Clear and then ClearRTTI free them (the script's own entries newest
  // first, its statements, then the libraries' entries newest first), but
  // with no table or index kept up on the way: a registration holds
  // thousands of library entries.  A lookup from a destructor finds nothing;
  // the registration lives until the statements that use it are gone.
  std::shared_ptr<TfsScript> shared = std::move(FShared);
  // Held in a local so that the copies outlive the statements cleared below. Locals are destroyed
  // in reverse order, so the copies go before the registration that shared holds.
  auto copies = std::move(FCopies);
  FMerged.clear();
  std::vector<TEntry> items;
  items.swap(FItems);
  FIndex.clear();
  FDeferred = 0;
  FNonAsciiNames = 0;
  FSorted = false;
  std::vector<TObject*> libraries;
  libraries.reserve(items.size());
  for (size_t i = items.size(); i-- > 0;) {
    TObject* o = items[i].Obj;
    auto* v = dynamic_cast<TfsCustomVariable*>(o);
    if ((v && v->AddedBy() == fsRTTIMark) || (!v && dynamic_cast<TfsRTTIModule*>(o))) libraries.push_back(o);
    else delete o;
  }
  ClearStatementAndLines();
  for (TObject* o : libraries) delete o;
}

// ---- symbol table ----

size_t TfsScript::LowerBound(const UnicodeString& Name) const {
  // Needs FItems sorted. Answers the first place whose name is not less than Name, so among equals
  // it lands before them all: looking for b in a, b, b, c tries 2, 1, 0 and answers 1.
  size_t lo = 0, hi = FItems.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (AnsiCompareText(FItems[mid].Name, Name) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

namespace {
// Decides which names FIndex may hold. Its hash and equality fold just a to z; other letters need
// the locale comparison of the sorted table.
bool IsAsciiName(const UnicodeString& s) {
  for (char16_t c : s)
    if (c >= 0x80) return false;
  return true;
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
}  // namespace

size_t TfsScript::TAsciiCaseHash::operator()(const UnicodeString& s) const {
  // Letters are folded before they are mixed in, so names that TAsciiCaseEqual calls equal, such
  // as Abs and ABS, get the same hash.
  uint64_t h = 14695981039346656037ull;
  for (char16_t c : s) h = (h ^ AsciiUpper(c)) * 1099511628211ull;
  return static_cast<size_t>(h);
}

bool TfsScript::TAsciiCaseEqual::operator()(const UnicodeString& a, const UnicodeString& b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Until the first call FItems stands in order of addition, which keeps registering cheap. From
// then on InsertItem keeps it sorted, so the sort is not repeated. The waiting modules and
// deferred routines are made first, or they would be absent from the result.
const std::vector<TfsScript::TEntry>& TfsScript::Sorted() const {
  if (!FWaiting.empty() && !FMaking) MakeWaiting(false);
  if (FDeferred) CompleteAll();
  if (!FSorted) {
    // Equal names newest first, as inserting each before its equals gives.
    std::reverse(FItems.begin(), FItems.end());
    // Stability carries the reversed order into the groups of equal names: x1, y, x2 reversed is
    // x2, y, x1 and sorts to x2, x1, y.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TEntry& a, const TEntry& b) { return AnsiCompareText(a.Name, b.Name) < 0; });
    FSorted = true;
  }
  return FItems;
}

const std::vector<TfsScript::TEntry>& TfsScript::Walk() const {
  // The merged list is cached until FMergedValid is cleared, so a change to FItems or FShared has
  // to clear it. Equal names are both kept: a library item hidden from lookup by an own one still
  // appears in the walk.
  const std::vector<TEntry>& own = Sorted();
  if (!FShared) return own;
  if (!FMergedValid) {
    const std::vector<TEntry>& lib = FShared->Walk();
    FMerged.clear();
    FMerged.reserve(own.size() + lib.size());
    // std::merge takes the first range's element first among equals: the
    // script's own entries are newer than the libraries'.
    std::merge(own.begin(), own.end(), lib.begin(), lib.end(), std::back_inserter(FMerged),
               [](const TEntry& a, const TEntry& b) { return AnsiCompareText(a.Name, b.Name) < 0; });
    FMergedValid = true;
  }
  return FMerged;
}

// Deferred routines are counted without parsing them. Complete moves one from FDeferred to FItems,
// so the sum stays the same before and after.
int TfsScript::CountWithShared() const {
  if (!FWaiting.empty() && !FMaking) MakeWaiting(false);
  return static_cast<int>(FItems.size() + FDeferred) + (FShared ? FShared->Count() : 0);
}

// Compares addresses alone, so an object that is not a per-script variable passes through
// unchanged.
TObject* TfsScript::OwnView(TObject* o) const {
  if (!FShared || !o) return o;
  for (const TfsCustomVariable* v : FShared->FPerScript)
    if (v == o) return OwnView(const_cast<TfsCustomVariable*>(v));
  return o;
}

TfsCustomVariable* TfsScript::OwnView(TfsCustomVariable* v) const {
  if (!FShared || !v) return v;
  const std::vector<const TfsCustomVariable*>& vars = FShared->FPerScript;
  if (std::find(vars.begin(), vars.end(), v) == vars.end()) return v;
  for (const auto& [original, copy] : FCopies)
    if (original == v) return copy.get();
  // The first request copies the registration's variable, so a write by this script does not reach
  // the others. Later requests find the pair in FCopies and get the same object, and its address
  // holds when the vector grows because the pair owns it by pointer.
  auto c = std::make_unique<TfsVariable>(v->Name(), v->Typ(), v->TypeName());
  *c->PValue() = *v->PValue();
  c->SetIsReadOnly(v->IsReadOnly());
  c->SetAddedBy(fsRTTIMark);
  c->SetOnGetVarValue(FRTTIVarHook);
  FCopies.emplace_back(v, std::move(c));
  return FCopies.back().second.get();
}

// FWaiting must not be empty. With First set, just the standard routines are made, provided they
// stand in front; otherwise all waiting modules are.
void TfsScript::MakeWaiting(bool First) const {
  auto* self = const_cast<TfsScript*>(this);
  std::vector<TfsRTTIModuleClass> make;
  if (First && FWaiting.front() == fsModuleClass<TfsSysFunctions>()) {
    make.push_back(FWaiting.front());
    // Shortening FWaiting also tells FindLocal that the first step is done, since its size then
    // differs from FModuleList's.
    FWaiting.erase(FWaiting.begin());
  } else {
    make.swap(FWaiting);
  }
  // While a module registers, its lookups make nothing (a name it checks
  // for is missing on purpose).
  struct TMaking {
    // Restored by a destructor, so a module that throws while registering does not leave lookups
    // switched off or later entries marked as library ones.
    TfsScript* S;
    TfsAddedBy Was;
    ~TMaking() {
      S->FAddedBy = Was;
      S->FMaking = false;
    }
  } making{self, FAddedBy};
  self->FAddedBy = fsRTTIMark;
  FMaking = true;
  // Constructing the module registers its items in this script. The module then becomes an entry
  // itself under a blank name, so it is freed with the table.
  for (TfsRTTIModuleClass c : make) self->Add(UnicodeString(), c(self));
  // The variables the modules registered, which each script copies.
  FPerScript.clear();
  // The exact typeid test leaves out classes derived from TfsVariable, and read-only values can be
  // shared without a copy. The scan covers the whole table, so a second batch of modules keeps the
  // first batch's variables listed.
  for (const TEntry& e : FItems)
    if (e.Obj && typeid(*e.Obj) == typeid(TfsVariable)) {
      auto* v = static_cast<const TfsVariable*>(e.Obj);
      if (!v->IsReadOnly()) FPerScript.push_back(v);
    }
}

void TfsScript::InsertItem(const UnicodeString& Name, TObject* Item) const {
  // Either branch keeps the newest of equal names first once sorted: appending relies on the
  // reversal in Sorted, inserting on LowerBound. FIndex is left to the caller.
  FMergedValid = false;
  if (FSorted) FItems.insert(FItems.begin() + LowerBound(Name), TEntry{Name, Item});
  else FItems.push_back(TEntry{Name, Item});
}

TfsCustomVariable* TfsScript::Complete(const UnicodeString& Name, size_t Slot) const {
  // Slot must hold a deferred routine. The table entry is only parsed here, on the first lookup of
  // its name or when the whole table is needed.
  const TfsMethodEntry* e = FIndex.find(Name)->second[Slot].Deferred;
  // While it is parsed, a lookup of its name passes over it, as before it was added.
  FIndex.find(Name)->second[Slot].Deferred = nullptr;
  --FDeferred;
  std::unique_ptr<TfsMethodHelper> m;
  try {
    m = std::make_unique<TfsMethodHelper>(UnicodeString(e->Syntax), const_cast<TfsScript*>(this));
  } catch (...) {
    // A declaration that fails to parse goes back to its deferred state with the count restored,
    // so the next lookup raises again instead of finding a dead slot.
    FIndex.find(Name)->second[Slot].Deferred = e;
    ++FDeferred;
    throw;
  }
  // Looked up again rather than held across the parse, which is given this script and may change
  // the index.
  TIndexed& x = FIndex.find(Name)->second[Slot];
  m->OnCallDirect = e->Handler;
  m->Description = m->Name();
  m->Category = e->Category;
  // The owner is the one noted when the routine was registered, not the current FAddedBy, which
  // may have changed since.
  m->SetAddedBy(x.DeferredBy);
  // The entry is inserted while m still owns the routine, so a failed insertion frees it.
  InsertItem(m->Name(), m.get());
  x.Obj = x.Var = m.release();
  return x.Var;
}

void TfsScript::CompleteAll() const {
  for (auto& [name, slots] : FIndex)
    for (size_t i = 0; i < slots.size() && FDeferred; ++i)
      if (slots[i].Deferred) Complete(name, i);
}

// Matching true drops Owner's deferred routines; false drops those of all other owners. Clear
// passes the library mark with false to keep the library's, ClearRTTI passes it with true to drop
// them.
void TfsScript::DropDeferred(TfsAddedBy Owner, bool Matching) {
  if (!FDeferred) return;
  for (auto it = FIndex.begin(); it != FIndex.end();) {
    TSlots& slots = it->second;
    // Going backwards keeps the positions still to be visited valid after an erase.
    for (size_t i = slots.size(); i-- > 0;) {
      const TIndexed& x = slots[i];
      if (x.Deferred && (x.DeferredBy == Owner) == Matching) {
        slots.erase(i);
        --FDeferred;
      }
    }
    it = slots.empty() ? FIndex.erase(it) : std::next(it);
  }
}

void TfsScript::Add(const UnicodeString& Name, TObject* Item) {
  // The script takes ownership of Item. An existing name is not refused: the new entry hides the
  // older one until it is removed.
  auto* v = dynamic_cast<TfsCustomVariable*>(Item);
  if (v) v->SetAddedBy(FAddedBy);
  if (IsAsciiName(Name)) {
    // A deferred routine of this name is older: made now, it stays behind the new entry.
    if (FDeferred) {
      auto it = FIndex.find(Name);
      for (size_t i = 0; it != FIndex.end() && i < it->second.size(); ++i)
        if (it->second[i].Deferred) Complete(Name, i);
    }
    InsertItem(Name, Item);
    // v is nil for an item that is not a variable. Such an entry still hides older ones of its
    // name, because FindOwnEntry answers its Var without looking further.
    FIndex[Name].push_back({Item, v});
  } else {
    // Completes the older deferred routines and sorts, so that the insertion puts this item before
    // entries its name equals by the locale comparison.
    Sorted();
    InsertItem(Name, Item);
    // While this count is above zero, FindOwnEntry searches the sorted table for all names, since
    // the index does not hold this one.
    ++FNonAsciiNames;
  }
}

// Stores pointers into Table, so the table must outlive the deferred entries made from it. Just
// the name is read from each declaration now; the rest is parsed by Complete.
void TfsScript::AddMethods(std::span<const TfsMethodEntry> Table) {
  FIndex.reserve(FIndex.size() + Table.size());
  for (const TfsMethodEntry& e : Table) {
    UnicodeStringView name = fsDeclaredName(e.Syntax, FExtendedCharset);
    bool ascii = true;
    for (char16_t c : name) ascii = ascii && c < 0x80;
    if (name.empty() || !ascii) {
      // Raises or takes the locale comparison as AddMethod does.
      AddMethod(e.Syntax, e.Handler, e.Category);
      continue;
    }
    // Pushed behind the older slots of the name, so FindOwnEntry, which searches from the back,
    // meets it first.
    FIndex[UnicodeString(name)].push_back({nullptr, nullptr, &e, FAddedBy});
    ++FDeferred;
  }
}

// Undoes the index half of Add. It must run while e is still in FItems, since callers pass a
// reference into that vector.
void TfsScript::IndexRemove(const TEntry& e) {
  if (!IsAsciiName(e.Name)) {
    --FNonAsciiNames;
    return;
  }
  auto it = FIndex.find(e.Name);
  if (it == FIndex.end()) return;
  TSlots& objs = it->second;
  // Matched by object and not by name alone, because several entries may share a name.
  for (size_t i = objs.size(); i-- > 0;)
    if (objs[i].Obj == e.Obj) {
      objs.erase(i);
      break;
    }
  if (objs.empty()) FIndex.erase(it);
}

void TfsScript::Remove(TObject* Item) {
  // Takes the entry out without freeing the object, unlike DeleteAt. An item that is not in the
  // table is ignored.
  auto it = std::find_if(FItems.begin(), FItems.end(), [Item](const TEntry& e) { return e.Obj == Item; });
  if (it == FItems.end()) return;
  IndexRemove(*it);
  FItems.erase(it);
  FMergedValid = false;
}

void TfsScript::DeleteAt(size_t i) {
  // A Remove called from the object's destructor finds no entry and does nothing. Callers loop
  // from the highest index down, so the erase does not shift positions they have yet to visit.
  std::unique_ptr<TObject> gone(FItems[i].Obj);  // freed once out of the table
  IndexRemove(FItems[i]);
  FItems.erase(FItems.begin() + i);
  FMergedValid = false;
}

TfsCustomVariable* TfsScript::GetItem(int Index) const {
  // Index follows Walk's order, library entries included, and one out of range throws. An entry
  // that is not a variable gives nil here, while GetObject answers it.
  return OwnView(dynamic_cast<TfsCustomVariable*>(Walk().at(Index).Obj));
}

TObject* TfsScript::GetObject(int Index) const { return OwnView(Walk().at(Index).Obj); }

TfsCustomVariable* TfsScript::FindLocal(const UnicodeString& Name) const {
  // A registration makes the standard routines on the first lookup and the
  // other modules on the first name that those do not hold.
  if (!FWaiting.empty() && !FMaking && FWaiting.size() == FModuleList.size()) MakeWaiting(true);
  TfsCustomVariable* v = FindOwnEntry(Name);
  if (!v && !FWaiting.empty() && !FMaking) {
    MakeWaiting(false);
    v = FindOwnEntry(Name);
  }
  // Own entries win over library ones. A writable library variable comes back as this script's
  // copy, so callers can keep and write the result.
  if (!v && FShared) v = OwnView(FShared->FindLocal(Name));
  return v;
}

TfsCustomVariable* TfsScript::FindOwnEntry(const UnicodeString& Name) const {
  // The index is complete only while no name outside ASCII was added; otherwise, or for such a
  // name, the locale comparison decides.
  if (FNonAsciiNames == 0 && IsAsciiName(Name)) {
    auto it = FIndex.find(Name);
    if (it == FIndex.end()) return nullptr;
    for (size_t k = it->second.size(); k-- > 0;) {
      const TIndexed& x = it->second[k];
      if (x.Deferred) return Complete(Name, k);
      if (x.Obj) return x.Var;
      // A routine being made: the entries before it answer, as before it was added.
    }
    return nullptr;
  }
  Sorted();
  // The first of equal names is the newest, so both ways of searching give the same answer.
  size_t i = LowerBound(Name);
  if (i < FItems.size() && AnsiCompareText(FItems[i].Name, Name) == 0)
    return dynamic_cast<TfsCustomVariable*>(FItems[i].Obj);
  return nullptr;
}

TfsCustomVariable* TfsScript::Find(const UnicodeString& Name) const {
  // The nearest script wins, and each one's libraries are searched before its parent's own
  // entries.
  for (const TfsScript* s = this; s; s = s->FParent)
    if (TfsCustomVariable* v = s->FindLocal(Name)) return v;
  return nullptr;
}

TfsClassVariable* TfsScript::FindClass(const UnicodeString& Name) const {
  return dynamic_cast<TfsClassVariable*>(Find(Name));
}

void TfsScript::ClearStatementAndLines() {
  FStatement->Clear();
  FLastSourcePos = nullptr;
  FUnitLines.clear();
}

void TfsScript::Clear() {
  for (size_t i = FItems.size(); i-- > 0;) {
    TObject* o = FItems[i].Obj;
    // Modules are tested by type because Add puts an owner mark on variables alone. They and the
    // marked library entries survive Clear; ClearRTTI removes them.
    if (dynamic_cast<TfsRTTIModule*>(o)) continue;
    auto* v = dynamic_cast<TfsCustomVariable*>(o);
    if (v && v->AddedBy() == fsRTTIMark) continue;
    DeleteAt(i);
  }
  DropDeferred(fsRTTIMark, false);
  ClearStatementAndLines();
  FErrorPos.clear();
  FErrorMsg.clear();
  FErrorUnit.clear();
}

void TfsScript::RemoveItems(TfsAddedBy Owner) {
  for (size_t i = FItems.size(); i-- > 0;) {
    auto* v = dynamic_cast<TfsCustomVariable*>(FItems[i].Obj);
    if (v && v->AddedBy() == Owner) DeleteAt(i);
  }
  DropDeferred(Owner, true);
}

void TfsScript::ClearItems(TfsAddedBy Owner) {
  RemoveItems(Owner);
  ClearStatementAndLines();
}

Variant TfsScript::GetVariables(const UnicodeString& Name) {
  // An unknown name reads as Null and raises nothing.
  TfsCustomVariable* v = Find(Name);
  return v ? v->GetValue() : Null();
}

void TfsScript::SetVariables(const UnicodeString& Name, const Variant& Value) {
  // Find goes through the parents, so this may write a parent's variable. A name not found
  // anywhere becomes a new Variant variable of this script.
  if (TfsCustomVariable* v = Find(Name)) v->SetValue(Value);
  else AddVariable(Name, u"Variant", Value);
}

void TfsScript::SetLines(const TStrings& v) { Lines().Assign(&v); }

bool TfsScript::GetUnit(const UnicodeString& unitName, UnicodeString& unitText) {
  // False means that no hook is set. True says that the hook was asked, not that it found the
  // unit.
  if (!OnGetUnit) return false;
  OnGetUnit(this, unitName, unitText);
  return true;
}

std::vector<UnicodeString> TfsScript::IncludePath() const {
  if (!FIncludePath) return {UnicodeString()};
  std::vector<UnicodeString> r;
  for (int i = 0; i < FIncludePath->Count(); ++i) r.push_back(FIncludePath->StringRef(i));
  return r;
}

UnicodeString TfsScript::ProgName() const { return FProgRunning ? FProgRunning->ProgName() : *FProgNameRef; }

const UnicodeString TfsScript::FEmptyText;

void TfsScript::SetProgName(const UnicodeString& v) {
  if (FProgRunning) {
    FProgRunning->SetProgName(v);
    return;
  }
  FProgName = v;
  // ProgName reads through this pointer, so storing the text alone would not show.
  FProgNameRef = &FProgName;
}

// ---- compiling ----

bool TfsScript::CompileWith(const std::function<void(TfsILParser&)>& step) {
  // An empty FErrorMsg at the end is what counts as success, so a message left from an earlier
  // compile must go first. FErrorPos is cleared on success alone and otherwise stays for the
  // caller.
  FErrorMsg.clear();
  // Declarations make their arrays as they are built: the script's memory.
  TfsMemoryBound bound;
  {
    TfsILParser parser(*this);
    parser.SelectLanguage(FSyntaxType);
    try {
      step(parser);
    } catch (const Exception& e) {
      // A builder's error: the message stands at the builder's position.
      if (FErrorMsg.empty()) FErrorMsg = e.Message();
    } catch (const std::bad_alloc&) {
      FErrorMsg = SOutOfMemory;
    }
  }
  if (!FErrorMsg.empty()) return false;
  FErrorPos.clear();
  return true;
}

UnicodeString TfsScript::SourceText() {
  const TStringList& lines = Lines();
  size_t size = 0;
  // Two more for the line break added after each line, the last included: lines a and bc reserve 3
  // + 4 = 7 characters.
  for (int i = 0; i < lines.Count(); ++i) size += lines.StringRef(i).size() + 2;
  UnicodeString text;
  text.reserve(size);
  for (int i = 0; i < lines.Count(); ++i) text.append(lines.StringRef(i)).append(u"\r\n");
  return text;
}

bool TfsScript::Compile() {
  bool ok = CompileWith([this](TfsILParser& p) {
    UnicodeString text = SourceText();
    // A refused translation returns without throwing, so the result of Compile then rests on the
    // message in FErrorMsg.
    if (!p.MakeILScript(text)) return;
    if (!Builder()) throw Exception(SNoBuilder);
    Builder()(*this, p.ILScript());
  });
  // A program that failed to build runs nothing, not the part built before the error.
  if (!ok) FStatement->Clear();
  return ok;
}

bool TfsScript::GetILCode(TStream& Stream) {
  // Stops after the translation, so it needs no builder, and writes nothing when the source does
  // not translate.
  return CompileWith([this, &Stream](TfsILParser& p) {
    UnicodeString text = SourceText();
    if (p.MakeILScript(text)) p.ILScript().SaveToStream(Stream);
  });
}

bool TfsScript::SetILCode(TStream& Stream) {
  // The second half of Compile: the intermediate code comes from the stream and the script's
  // source lines are not read.
  bool ok = CompileWith([this, &Stream](TfsILParser& p) {
    p.ILScript().LoadFromStream(Stream);
    if (!Builder()) throw Exception(SNoBuilder);
    Builder()(*this, p.ILScript());
  });
  if (!ok) FStatement->Clear();
  return ok;
}

bool TfsScript::Run() {
  // False means the compile failed. Errors raised while running leave as exceptions, since Execute
  // catches none.
  bool ok = Compile();
  if (ok) Execute();
  return ok;
}

// ---- running ----

void TfsScript::Execute() {
  ArmStackCheck();
  TfsMemoryBound bound;
  // A break or continue that an exception carried out of its loop must not
  // stop the next run.
  BreakCalled = ContinueCalled = ExitCalled = false;
  FTerminated = false;
  FIsRunning = true;
  SetMainProg(true);
  struct TReset {
    TfsScript* S;
    // Runs on the way out of an exception too, so a failed run does not leave the script marked as
    // running or a stop request pending for the next one.
    ~TReset() {
      S->BreakCalled = S->ContinueCalled = S->ExitCalled = false;
      S->FTerminated = false;
      S->FIsRunning = false;
    }
  } reset{this};
  FStatement->Execute();
}

void TfsScript::Terminate() {
  // Sets flags without interrupting anything: the run ends where they are looked at. Procedures in
  // this table have programs of their own, which are told as well.
  ExitCalled = true;
  FTerminated = true;
  for (const TEntry& e : FItems)
    if (auto* p = dynamic_cast<TfsProcVariable*>(e.Obj)) p->Prog()->Terminate();
}

namespace {
Variant CallProc(TfsProcVariable* proc, Variant* params, bool writeBack) {
  if (!proc) return Null();
  ArmStackCheck();
  TfsMemoryBound bound;
  // A procedure called again while it runs must have its locals saved before the parameters are
  // set, or the new arguments would overwrite those of the active call.
  int stackIndex = proc->Executing() ? proc->SaveLocalVariables() : -1;
  struct TRestore {
    TfsProcVariable* P;
    int I;
    ~TRestore() { P->RestoreLocalVariables(I, true, nullptr); }
  } restore{proc, stackIndex};
  // Params is read as a one-dimensional array starting at 0: an array of 2 and 5 has high bound 1
  // and sets parameters 0 and 1. A value that is no array sets none, and the call still runs.
  if (params && params->IsArray()) {
    int hi = VarArrayHighBound(*params, 1);
    for (int i = 0; i <= hi; ++i) proc->GetParam(i)->SetValue(VarArrayGet(*params, {i}));
  }
  Variant r = proc->GetValue();
  // Has to happen before restore's destructor runs, which may put the outer call's parameter
  // values back.
  if (writeBack && params && params->IsArray()) {
    int hi = VarArrayHighBound(*params, 1);
    for (int i = 0; i <= hi; ++i) VarArrayPut(*params, proc->GetParam(i)->GetValue(), {i});
  }
  return r;
}
}  // namespace

Variant TfsScript::CallFunction2(TfsProcVariable* Func, const Variant& Params) {
  Variant p = Params;
  return CallProc(Func, &p, false);
}

Variant TfsScript::CallFunction(const UnicodeString& Name, const Variant& Params, bool sGlobal) {
  Variant p = Params;
  // Without sGlobal the parents are not searched. A name that is unknown or not a procedure gives
  // nil here, so the call answers Null.
  return CallProc(dynamic_cast<TfsProcVariable*>(sGlobal ? Find(Name) : FindLocal(Name)), &p, false);
}

Variant TfsScript::CallFunction1(const UnicodeString& Name, Variant& Params, bool sGlobal) {
  // Passes the caller's own array, so values the procedure assigned to its parameters are visible
  // in Params afterwards.
  return CallProc(dynamic_cast<TfsProcVariable*>(sGlobal ? Find(Name) : FindLocal(Name)), &Params, true);
}

// ---- library modules ----

void TfsScript::AddRTTI() {
  if (FRTTIAdded) return;
  // Nil after fsShutdown: the script then counts as having its libraries but finds no library
  // names.
  FShared = Registration();
  // The hook is taken now and given to the copies that OwnView makes later, so OnGetVarValue has
  // to be set before this call to reach library variables.
  FRTTIVarHook = OnGetVarValue;
  FMergedValid = false;
  FRTTIAdded = true;
}

void TfsScript::ClearRTTI() {
  if (!FRTTIAdded) return;
  for (size_t i = FItems.size(); i-- > 0;) {
    TObject* o = FItems[i].Obj;
    auto* v = dynamic_cast<TfsCustomVariable*>(o);
    if (dynamic_cast<TfsRTTIModule*>(o) || (v && v->AddedBy() == fsRTTIMark)) DeleteAt(i);
  }
  DropDeferred(fsRTTIMark, true);
  // The copies are keyed by the registration's variables, so they go before the registration is
  // let go. A later AddRTTI attaches to the one for the module list of that time.
  FCopies.clear();
  FShared.reset();
  FMergedValid = false;
  FRTTIAdded = false;
}

// ---- registration ----

void TfsScript::AddType(const UnicodeString& TypeName, TfsVarType ParentType) {
  // A name already known here, in a parent or in a library is left as it is.
  if (!Find(TypeName)) Add(TypeName, new TfsTypeVariable(TypeName, ParentType, u""));
}

TfsClassVariable* TfsScript::AddClass(TClass AClass, const UnicodeString& Ancestor) {
  // Nil is also the answer for a class already known, so a caller that needs the existing one uses
  // FindClass.
  if (!AClass || Find(AClass->ClassName())) return nullptr;
  auto* c = new TfsClassVariable(AClass, Ancestor);
  c->Program = this;
  Add(c->Name(), c);
  // The default property is copied once, so an ancestor must be registered before its descendants
  // for them to inherit it.
  if (TfsClassVariable* a = FindClass(Ancestor)) c->DefProperty = a->DefProperty;
  return c;
}

void TfsScript::AddConst(const UnicodeString& Name, const UnicodeString& Typ, const Variant& Value) {
  if (Find(Name)) return;
  auto* v = new TfsVariable(Name, TypeNameToVarType(Typ, this), Typ);
  std::unique_ptr<TfsVariable> guard(v);
  // The value is set before the variable becomes read-only. Being read-only also keeps a library
  // constant out of the variables copied per script.
  v->SetValue(Value);
  v->SetIsReadOnly(true);
  Add(Name, guard.release());
}

namespace {
// The parts of Names as a string list's comma text splits them, each
// trimmed, without making a list: every enumeration of every new script
// comes this way.
std::vector<UnicodeString> EnumNames(const UnicodeString& Names) {
  std::vector<UnicodeString> r;
  SplitDelimitedText(Names, u',', u'"', false, [&r](UnicodeString&& s) {
    size_t b = s.find_first_not_of(u" \t\r\n"), e = s.find_last_not_of(u" \t\r\n");
    r.push_back(b == UnicodeString::npos ? UnicodeString() : s.substr(b, e - b + 1));
  });
  return r;
}

void AddEnumMembers(TfsScript* s, const UnicodeString& Typ, const UnicodeString& Names, bool bits) {
  s->Add(Typ, new TfsVariable(Typ, fvtEnum, Typ));
  int i = 0;
  for (const UnicodeString& n : EnumNames(Names)) {
    auto* v = new TfsVariable(n, fvtEnum, Typ);
    // For the names A, B, C an enumeration gives 0, 1, 2 and a set gives the bits 1, 2, 4. The
    // mask keeps the shift count between 0 and 31, where shifting a 32-bit value is defined.
    v->SetValue(bits ? Variant(int32_t(1u << (i & 31))) : Variant(i));
    v->SetIsReadOnly(true);
    s->Add(n, v);
    ++i;
  }
}
}  // namespace

void TfsScript::AddEnum(const UnicodeString& Typ, const UnicodeString& Names) {
  AddEnumMembers(this, Typ, Names, false);
}

void TfsScript::AddEnumSet(const UnicodeString& Typ, const UnicodeString& Names) {
  AddEnumMembers(this, Typ, Names, true);
}

void TfsScript::AddComponent(TComponent* Form) {
  TfsClassVariable* c = FindClass(Form->ClassName());
  if (c && FShared && c->Program == FShared.get()) {
    // The registration's class stays as the modules made it: the components
    // go to a class of this script's own over it.
    auto* own = new TfsClassVariable(c->ClassRef, c->Ancestor);
    own->Program = this;
    own->Extend(c);
    own->DefProperty = c->DefProperty;
    const TfsAddedBy was = FAddedBy;
    // Marked as a library entry, so Clear keeps this class and ClearRTTI frees it.
    FAddedBy = fsRTTIMark;
    Add(own->Name(), own);
    FAddedBy = was;
    c = own;
  }
  if (!c) {
    UnicodeString ancestor;
    // Climbs from the form's own class to the nearest of the three known bases, which becomes the
    // script ancestor. A component with none of them among its ancestors is not registered at all.
    for (TClass k = Form->ClassType(); k; k = k->ClassParent()) {
      const UnicodeString& n = k->ClassName();
      if (n == u"TForm" || n == u"TDataModule" || n == u"TFrame") {
        ancestor = n;
        break;
      }
    }
    if (ancestor.empty()) return;
    AddClass(Form->ClassType(), ancestor);
    c = FindClass(Form->ClassName());
    if (!c) return;
  }
  for (int i = 0; i < Form->ComponentCount(); ++i) c->AddComponent(Form->Components(i));
  // If the form's name is already in scope, AddVariable keeps the existing meaning, while the
  // components above are still added to the class.
  AddObject(Form->Name(), Form);
}

void TfsScript::AddForm(TComponent* Form) { AddComponent(Form); }

void TfsScript::AddMethod(const UnicodeString& Syntax, TfsCallMethodNewEvent CallEvent, const UnicodeString& Category,
                          const UnicodeString& Description) {
  // Parses the declaration at once, unlike AddMethods, so a faulty one raises here and nothing is
  // added. The other two overloads differ just in the kind of handler they set.
  auto m = std::make_unique<TfsMethodHelper>(Syntax, this);
  m->OnCallNew = std::move(CallEvent);
  m->Description = Description.empty() ? m->Name() : Description;
  m->Category = Category;
  // Copied first: in a single call the arguments may be evaluated in either order, and m is nil
  // after release.
  UnicodeString name = m->Name();
  Add(name, m.release());
}

void TfsScript::AddMethod(const UnicodeString& Syntax, TfsDirectMethod Handler, const UnicodeString& Category,
                          const UnicodeString& Description) {
  auto m = std::make_unique<TfsMethodHelper>(Syntax, this);
  m->OnCallDirect = Handler;
  m->Description = Description.empty() ? m->Name() : Description;
  m->Category = Category;
  UnicodeString name = m->Name();
  Add(name, m.release());
}

void TfsScript::AddMethod(const UnicodeString& Syntax, TfsCallMethodEvent CallEvent, const UnicodeString& Category,
                          const UnicodeString& Description) {
  auto m = std::make_unique<TfsMethodHelper>(Syntax, this);
  m->OnCall = std::move(CallEvent);
  m->Description = Description.empty() ? m->Name() : Description;
  m->Category = Category;
  UnicodeString name = m->Name();
  Add(name, m.release());
}

void TfsScript::AddObject(const UnicodeString& Name, TObject* Obj) {
  // A nil object is declared as TObject, because there is no class name to ask for.
  AddVariable(Name, Obj ? Obj->ClassName() : UnicodeString(u"TObject"), fsObjectToValue(Obj));
}

void TfsScript::AddVariable(const UnicodeString& Name, const UnicodeString& Typ, const Variant& Value) {
  // An existing variable keeps its value and Value is ignored; SetVariables is the call that
  // overwrites.
  if (Find(Name)) return;
  auto v = std::make_unique<TfsVariable>(Name, TypeNameToVarType(Typ, this), Typ);
  v->SetValue(Value);
  // Each variable keeps the hook in force when it was declared; setting OnGetVarValue later does
  // not change it.
  v->SetOnGetVarValue(OnGetVarValue);
  Add(Name, v.release());
}

// ---- debugging hooks ----

void TfsScript::AddCodeLine(const UnicodeString& UnitName, const UnicodeString& APos) {
  AddCodeLine(UnitName, SourcePosToPoint(APos).Y);
}

void TfsScript::AddCodeLine(const UnicodeString& UnitName, int line) {
  auto it = std::find_if(FUnitLines.begin(), FUnitLines.end(), [&](const auto& u) { return u.first == UnitName; });
  if (it == FUnitLines.end()) it = FUnitLines.insert(FUnitLines.end(), {UnitName, {}});
  // Keeps each unit's lines sorted and without duplicates, which IsExecutableLine's binary search
  // needs: 7, 3, 7 is stored as 3, 7.
  auto pos = std::lower_bound(it->second.begin(), it->second.end(), line);
  if (pos == it->second.end() || *pos != line) it->second.insert(pos, line);
}

bool TfsScript::IsExecutableLine(int LineN, const UnicodeString& UnitName) const {
  // Unit names are compared exactly, letter case included. A unit with no recorded lines answers
  // false.
  auto it = std::find_if(FUnitLines.begin(), FUnitLines.end(), [&](const auto& u) { return u.first == UnitName; });
  return it != FUnitLines.end() && std::binary_search(it->second.begin(), it->second.end(), LineN);
}

Variant TfsScript::Evaluate(const UnicodeString& Expression) {
  FEvaluteRiseError = false;
  Variant result = Null();
  // During a run the innermost running program is the context, so the expression sees that
  // program's names through the parent chain.
  TfsScript* context = FProgRunning ? FProgRunning : this;
  auto temp = std::make_unique<TfsScript>(nullptr);
  // A context that has the library names lends them through the parent chain, so they are attached
  // here only when it has none.
  if (!context->FRTTIAdded) temp->AddRTTI();
  temp->SetParent(context);
  temp->OnGetVarValue = context->OnGetVarValue;
  // The line hook is off this script while the expression is evaluated and comes back on any way
  // out, an exception included.
  TfsRunLineEvent savedHook = OnRunLine.Take();
  struct TRestoreHook {
    TfsScript* S;
    TfsRunLineEvent& Saved;
    ~TRestoreHook() { S->OnRunLine = std::move(Saved); }
  } restoreHook{this, savedHook};
  temp->SetSyntaxType(FSyntaxType);
  // The expression becomes the result of a function in the script's own language: a + 1 in
  // PascalScript gives Result := a + 1. A language not listed leaves the text blank.
  UnicodeString text;
  if (AnsiSameText(FSyntaxType, u"PascalScript"))
    text = u"function fsEvaluateFUNC: Variant; begin Result := " + Expression + u" end; begin end.";
  else if (AnsiSameText(FSyntaxType, u"C++Script"))
    text = u"Variant fsEvaluateFUNC() { return " + Expression + u"; } {}";
  else if (AnsiSameText(FSyntaxType, u"BasicScript"))
    text = u"function fsEvaluateFUNC\r\nreturn " + Expression + u"\r\nend function";
  else if (AnsiSameText(FSyntaxType, u"JScript")) text = u"function fsEvaluateFUNC() { return (" + Expression + u"); }";
  temp->Lines().SetText(text);
  if (temp->Compile()) {
    // Reading the function's value calls it, so the temporary program itself is not executed.
    // FindLocal keeps the search off the context's names.
    if (TfsCustomVariable* f = temp->FindLocal(u"fsEvaluateFUNC")) result = f->GetValue();
  } else {
    // The message comes back as an ordinary string, so FEvaluteRiseError is what tells it from a
    // text result. It covers compile errors; one raised by the call leaves as an exception.
    result = temp->ErrorMsg();
    FEvaluteRiseError = true;
  }
  return result;
}

// ---- the global script and the module list ----

std::vector<TfsRTTIModuleClass>* RTTIModuleClassList() {
  TEngineState& e = Engine();
  if (!e.ModuleList && !e.ShutDown)
    e.ModuleList = new std::vector<TfsRTTIModuleClass>{fsModuleClass<TfsSysFunctions>()};
  return e.ModuleList;
}

void fsAddModuleClass(TfsRTTIModuleClass c) {
  // Lengthening the list makes the next Registration call build a new one; scripts already
  // attached do not see the new module. After fsShutdown the call does nothing.
  if (std::vector<TfsRTTIModuleClass>* l = RTTIModuleClassList()) l->push_back(c);
}

void fsRemoveModuleClass(TfsRTTIModuleClass c) {
  if (std::vector<TfsRTTIModuleClass>* l = RTTIModuleClassList()) {
    // Takes out one entry, so a class added twice stays registered once.
    auto it = std::find(l->begin(), l->end(), c);
    if (it != l->end()) l->erase(it);
  }
}

TfsScript* fsGlobalUnit() {
  TEngineState& e = Engine();
  if (!e.GlobalUnit && !e.ShutDown) {
    e.GlobalUnit = new TfsScript(nullptr);
    e.GlobalUnit->AddRTTI();
  }
  return e.GlobalUnit;
}

// Asks without making the unit, which fsGlobalUnit would do.
bool HasGlobalUnit() { return Engine().GlobalUnit != nullptr; }

void fsInitEngine() {
  static std::once_flag once;
  // Runs once per process, so a call after fsShutdown does not bring the engine back.
  std::call_once(once, [] {
    InitClassesLibrary();
    fsRegisterBuiltinLanguages();
    RegisterClass(TfsScript::StaticClass());
    RTTIModuleClassList();
  });
}

void fsShutdown() {
  TEngineState& e = Engine();
  // The global unit goes first, while the registration and module list it may use still exist.
  // Other live scripts keep their registration through their own shared pointer.
  delete e.GlobalUnit;
  e.GlobalUnit = nullptr;
  e.Registration.reset();
  delete e.ModuleList;
  e.ModuleList = nullptr;
  e.ShutDown = true;
}

}  // namespace qd4
