#include "platform/classes/Object.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

UnicodeString IntText(int64_t v) { return AsciiToUnicode(std::to_string(v)); }

// Handle layout: low 22 bits the slot index (slot 0 unused, so a handle is never 0),
// the next 9 bits the slot's generation.  Bit 31 stays clear.  A freed slot goes to
// the back of a FIFO and is reused only once more than kReuseDelay slots wait there,
// so a stale handle meets the same slot and generation again only after hundreds of
// thousands of frees.
constexpr uint32_t kIndexBits = 22;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenMask = (1u << 9) - 1;
constexpr size_t kReuseDelay = 1024;

// Lookups take no lock: every handle a script uses goes through one.  A slot
// packs its generation and object into one word, so a lookup never pairs the
// generation of one life of a slot with the object of another; the slots live
// in chunks that are never moved or freed.  Handing out and releasing take
// the lock.
class THandleTable {
 public:
  TObjectHandle Acquire(TObject* obj) {
    const uint64_t address = reinterpret_cast<uintptr_t>(obj);
    if (address >> kGenShift) throw EOutOfMemory(u"Object address does not fit the object handle table");
    std::lock_guard<std::mutex> g(FLock);
    uint32_t index;
    if (FFree.size() > kReuseDelay) {
      index = FFree.front();
      FFree.pop_front();
    } else {
      if (FUsed > kIndexMask) throw EOutOfMemory(u"Too many objects: object handle table is full");
      index = FUsed++;
      std::atomic<TSlotChunk*>& chunk = FChunks[index >> kChunkBits];
      if (!chunk.load(std::memory_order_relaxed)) chunk.store(new TSlotChunk(), std::memory_order_release);
    }
    std::atomic<uint64_t>& s = Slot(index);
    const uint64_t gen = s.load(std::memory_order_relaxed) >> kGenShift;
    s.store(gen << kGenShift | address, std::memory_order_release);
    return static_cast<TObjectHandle>((gen << kIndexBits) | index);
  }

  // Made the object's own handle (the one its FHandle keeps).
  void Index(const TObject* obj, TObjectHandle h) {
    std::lock_guard<std::mutex> g(FLock);
    FByAddress[obj] = h;
  }

  void Release(TObjectHandle h) {
    std::lock_guard<std::mutex> g(FLock);
    uint32_t index = static_cast<uint32_t>(h) & kIndexMask;
    std::atomic<uint64_t>& s = Slot(index);
    const uint64_t packed = s.load(std::memory_order_relaxed);
    auto it = FByAddress.find(ObjectOf(packed));
    if (it != FByAddress.end() && it->second == h) FByAddress.erase(it);
    s.store((((packed >> kGenShift) + 1) & kGenMask) << kGenShift, std::memory_order_release);
    FFree.push_back(index);
  }

  TObject* Lookup(TObjectHandle h) {
    if (h <= 0) return nullptr;
    uint32_t u = static_cast<uint32_t>(h);
    uint32_t index = u & kIndexMask, gen = u >> kIndexBits;
    if (index == 0) return nullptr;
    TSlotChunk* chunk = FChunks[index >> kChunkBits].load(std::memory_order_acquire);
    if (!chunk) return nullptr;
    const uint64_t packed = (*chunk)[index & kChunkMask].load(std::memory_order_acquire);
    return packed >> kGenShift == gen ? ObjectOf(packed) : nullptr;
  }

  TObjectHandle Find(const void* p) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FByAddress.find(p);
    return it == FByAddress.end() ? 0 : it->second;
  }

 private:
  // A slot: generation in the top bits, the object's address below (0 when free).
  static constexpr unsigned kGenShift = 55;
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;
  using TSlotChunk = std::array<std::atomic<uint64_t>, size_t(1) << kChunkBits>;
  static TObject* ObjectOf(uint64_t packed) {
    return reinterpret_cast<TObject*>(static_cast<uintptr_t>(packed & ((uint64_t(1) << kGenShift) - 1)));
  }
  std::atomic<uint64_t>& Slot(uint32_t index) {
    return (*FChunks[index >> kChunkBits].load(std::memory_order_relaxed))[index & kChunkMask];
  }
  std::mutex FLock;
  std::array<std::atomic<TSlotChunk*>, ((kIndexMask + 1) >> kChunkBits)> FChunks{};
  uint32_t FUsed = 1;  // slot 0 is never handed out
  std::deque<uint32_t> FFree;
  // Live objects by address, for pointers that come back from untyped storage.
  std::unordered_map<const void*, TObjectHandle> FByAddress;
};

// Never destroyed: objects with static storage may outlive any exit-time order.
// Made with the first object, which is also when variants may start to hold
// objects and need their handles.
THandleTable& Handles() {
  static THandleTable* t = [] {
    SetObjectHandleFunc(&ObjectToHandle);
    SetObjectResolveFunc([](int32_t h) { return ObjectFromHandle(h); });
    return new THandleTable;
  }();
  return *t;
}

struct TIdentLess {
  bool operator()(const UnicodeString& a, const UnicodeString& b) const { return CompareText(a, b) < 0; }
};

class TClassRegistry {
 public:
  void Add(TClass c) {
    std::lock_guard<std::mutex> g(FLock);
    auto [it, added] = FClasses.emplace(c->ClassName(), c);
    if (!added && it->second != c) throw EArgumentException(u"Class " + c->ClassName() + u" already registered");
  }
  void Remove(TClass c) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FClasses.find(c->ClassName());
    if (it != FClasses.end() && it->second == c) FClasses.erase(it);
  }
  TClass Find(UnicodeStringView name) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FClasses.find(UnicodeString(name));
    return it == FClasses.end() ? nullptr : it->second;
  }

 private:
  std::mutex FLock;
  std::map<UnicodeString, TClass, TIdentLess> FClasses;
};

TClassRegistry& Registry() {
  static TClassRegistry* r = new TClassRegistry;
  return *r;
}

template <class Info>
const Info* FindMember(TClass c, UnicodeStringView name, const std::vector<Info>& (TClassRecord::*list)() const) {
  for (; c; c = c->ClassParent())
    for (const Info& i : (c->*list)())
      if (SameText(i.Name, name)) return &i;
  return nullptr;
}

template <class Info>
std::vector<const Info*> MemberList(TClass c, const std::vector<Info>& (TClassRecord::*list)() const) {
  std::vector<const Info*> out;
  for (TClass k = c; k; k = k->ClassParent())
    for (const Info& i : (k->*list)())
      if (FindMember(c, i.Name, list) == &i) out.push_back(&i);
  std::stable_sort(out.begin(), out.end(),
                   [](const Info* a, const Info* b) { return CompareText(a->Name, b->Name) < 0; });
  return out;
}

}  // namespace

// ---- TClassRecord ----

TClassRecord::TClassRecord(UnicodeString name, TClass parent, TFactory factory, TDescribe describe)
    : FName(std::move(name)), FParent(parent), FFactory(std::move(factory)), FDescribe(describe) {}

void TClassRecord::Describe() const {
  if (FDescribe) std::call_once(FDescribed, [this] { FDescribe(const_cast<TClassRecord&>(*this)); });
}

TClassRecord::TClassRecord(UnicodeString name, TClass parent, TMake make, TDescribe describe)
    : FName(std::move(name)),
      FParent(parent),
      FMake(make),
      FFactory(make ? TFactory(make) : nullptr),
      FDescribe(describe) {}

TObject* TClassRecord::CreateByFactory(TComponent* AOwner) const {
  if (!FFactory) throw EInvalidOperation(u"Cannot create an instance of abstract class " + FName);
  return FFactory(AOwner);
}

void TClassRecord::AddProperty(TPropInfo info) {
  for (const TPropInfo& p : FProps)
    if (SameText(p.Name, info.Name))
      throw EArgumentException(u"Duplicate property " + info.Name + u" in class " + FName);
  FProps.push_back(std::move(info));
}

void TClassRecord::AddEvent(TEventInfo info) {
  for (const TEventInfo& e : FEvents)
    if (SameText(e.Name, info.Name)) throw EArgumentException(u"Duplicate event " + info.Name + u" in class " + FName);
  FEvents.push_back(std::move(info));
}

const TPropInfo* TClassRecord::FindProperty(UnicodeStringView name) const {
  return FindMember(this, name, &TClassRecord::OwnProperties);
}

const TEventInfo* TClassRecord::FindEvent(UnicodeStringView name) const {
  return FindMember(this, name, &TClassRecord::OwnEvents);
}

std::vector<const TPropInfo*> TClassRecord::GetPropList() const {
  return MemberList(this, &TClassRecord::OwnProperties);
}

std::vector<const TEventInfo*> TClassRecord::GetEventList() const { return MemberList(this, &TClassRecord::OwnEvents); }

// ---- TObject ----

namespace detail {

std::atomic<size_t> GLiveObjects{0};
std::atomic<bool> GHandlesMade{false};

void MakeHandles() {
  Handles();
  GHandlesMade.store(true, std::memory_order_release);
}

void ReleaseHandle(TObjectHandle h) { Handles().Release(h); }

}  // namespace detail

void TObject::BeforeDestruction() {}

TObjectHandle TObject::AcquireHandle() const {
  TObjectHandle h = Handles().Acquire(const_cast<TObject*>(this));
  TObjectHandle none = 0;
  if (FHandle.compare_exchange_strong(none, h, std::memory_order_acq_rel)) {
    Handles().Index(this, h);
    return h;
  }
  Handles().Release(h);  // another thread was first
  return none;
}

TClass TObject::StaticClass() {
  static const TClassRecord* rec =
      new TClassRecord(u"TObject", nullptr, [](TComponent*) -> TObject* { return new TObject(); });
  return rec;
}

void TObject::Free() {
  BeforeDestruction();
  delete this;
}

// ---- handles ----

void RaiseInvalidCast(TClass actual, TClass expected) {
  throw EInvalidCast(u"Invalid class typecast: " + (actual ? actual->ClassName() : UnicodeString(u"nil")) +
                     u" is not a " + (expected ? expected->ClassName() : UnicodeString(u"nil")));
}

TObject* ObjectFromHandle(TObjectHandle h) {
  if (h == 0) throw EInvalidPointer(u"Object reference is nil");
  TObject* o = Handles().Lookup(h);
  if (!o) throw EInvalidPointer(u"Invalid object handle " + IntText(h));
  return o;
}

TObject* HandleToObject(TObjectHandle h, TClass expected) {
  TObject* o = ObjectFromHandle(h);
  if (expected && !o->InheritsFrom(expected)) RaiseInvalidCast(o->ClassType(), expected);
  return o;
}

TObject* ObjectOrNil(TObjectHandle h, TClass expected) { return h == 0 ? nullptr : HandleToObject(h, expected); }

namespace detail {
TObject* VariantToObject(const Variant& v) {
  // A handle, as scripts hold objects: looked up here, where the table's
  // look-up inlines (every property a script reads comes this way).
  if (v.VarType() == varInteger) {
    const TObjectHandle h = v.AsInteger();
    if (h == 0) return nullptr;
    if (TObject* o = Handles().Lookup(h)) return o;
    throw EInvalidPointer(u"Invalid object handle " + IntText(h));
  }
  if (VarIsObject(v)) return v.AsObject();
  if (v.IsEmpty()) return nullptr;
  return ObjectOrNil(v.AsInteger());
}
}  // namespace detail

bool IsLiveHandle(TObjectHandle h) { return Handles().Lookup(h) != nullptr; }

TObjectHandle LiveHandleOf(const void* p) { return p ? Handles().Find(p) : 0; }

size_t LiveObjectCount() { return detail::GLiveObjects.load(std::memory_order_relaxed); }

// ---- registry ----

namespace {
// The fills not run yet, in order.
struct TLaterRegistrations {
  std::atomic<bool> Waiting{false};
  std::recursive_mutex Lock;
  std::vector<void (*)()> Fills;
};
TLaterRegistrations& Later() {
  static TLaterRegistrations* l = new TLaterRegistrations;
  return *l;
}
thread_local bool GRunningLater = false;

}  // namespace

void RegisterLater(void (*Fill)()) {
  TLaterRegistrations& l = Later();
  std::lock_guard<std::recursive_mutex> g(l.Lock);
  l.Fills.push_back(Fill);
  l.Waiting.store(true, std::memory_order_release);
}

void RunLaterRegistrations() {
  TLaterRegistrations& l = Later();
  // The registrations a fill makes come here again: they go on at once.
  if (!l.Waiting.load(std::memory_order_acquire) || GRunningLater) return;
  std::lock_guard<std::recursive_mutex> g(l.Lock);
  GRunningLater = true;
  struct TDone {
    ~TDone() { GRunningLater = false; }
  } done;
  // A fill may ask for another fill (a library's start-up inside one).
  for (size_t i = 0; i < l.Fills.size(); ++i) l.Fills[i]();
  l.Fills.clear();
  l.Waiting.store(false, std::memory_order_release);
}

void RegisterClass(TClass AClass) { Registry().Add(AClass); }

void RegisterClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass AClass) {
  RunLaterRegistrations();
  Registry().Remove(AClass);
}

TClass GetClass(UnicodeStringView name) {
  RunLaterRegistrations();
  return Registry().Find(name);
}

TClass FindClass(UnicodeStringView name) {
  TClass c = GetClass(name);
  if (!c) throw EClassNotFound(u"Class " + UnicodeString(name) + u" not found");
  return c;
}

}  // namespace qd4
