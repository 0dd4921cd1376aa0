/*
 * Checks the class records that describe classes and their members, the integer handles that stand
 * for objects, and the registry that finds classes by name. A small family of animal classes
 * supplies the records. A handle is turned into a pointer after a check that the object is alive
 * and, if a class is given, that it fits; the tests keep handles from before a free to prove that
 * stale ones are refused. Registrations outlive the test that makes them, so a name left
 * registered is seen by later tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/classes/Object.h"
#include "platform/classes/TypeNames.h"

using namespace qd4;

namespace {

// A property with a name and a kind only.
TPropInfo Prop(const char16_t* Name, TTypeKind Kind) {
  // No getter or setter is set, so these properties serve look-ups and cannot be used to read or
  // write a value.
  TPropInfo p;
  p.Name = Name;
  p.Kind = Kind;
  return p;
}

// Legs is pure virtual, so this class has a record but cannot be created; the factory test relies
// on that.
class TAnimal : public TObject {
  QD4_DECLARE_CLASS(TAnimal, TObject)
 public:
  virtual int Legs() const = 0;
};

class TDog : public TAnimal {
  QD4_DECLARE_CLASS(TDog, TAnimal)
 public:
  int Legs() const override { return 4; }
};

class TBird : public TAnimal {
  QD4_DECLARE_CLASS(TBird, TAnimal)
 public:
  int Legs() const override { return 2; }
};

QD4_IMPLEMENT_CLASS(TAnimal, TObject) {
  r.AddProperty(Prop(u"Legs", tkInteger));
  r.AddProperty(Prop(u"Name", tkUString));
  r.AddEvent({u"OnBark", u"TNotifyEvent", nullptr, nullptr});
}
QD4_IMPLEMENT_CLASS(TDog, TAnimal) {
  r.AddProperty(Prop(u"Breed", tkUString));
  // The kind differs from the inherited Name on purpose, so a test can tell from the kind which
  // record answered.
  r.AddProperty(Prop(u"name", tkWString));  // hides TAnimal.Name
}
QD4_IMPLEMENT_CLASS(TBird, TAnimal) {}

// Without a record of its own: its objects answer TDog's record.
class TPuppy : public TDog {
 public:
  int Legs() const override { return 4; }
};

// The first handler takes the expected type, the second reports another exception of the Exception
// family by its class name. E must be a class below Exception, or the order of the handlers would
// make no sense.
template <class E>
void ExpectRaises(TObjectHandle h, TClass expected, const char* message) {
  try {
    HandleToObject(h, expected);
    ADD_FAILURE() << "no exception for handle " << h;
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), message) << h;
  } catch (const Exception& e) {
    ADD_FAILURE() << "wrong exception " << UnicodeToUtf8(e.ClassName()) << " for handle " << h;
  }
}

}  // namespace

TEST(ClassRecord, NamesParentsAndInheritance) {
  TDog dog;
  EXPECT_EQ(dog.ClassName(), u"TDog");
  EXPECT_EQ(dog.ClassType(), TDog::StaticClass());
  EXPECT_EQ(TDog::StaticClass()->ClassParent(), TAnimal::StaticClass());
  EXPECT_EQ(TAnimal::StaticClass()->ClassParent(), TObject::StaticClass());
  EXPECT_EQ(TObject::StaticClass()->ClassParent(), nullptr);
  struct {
    TClass c;
    bool dog, animal, object, bird;
  } cases[] = {
      {TDog::StaticClass(), true, true, true, false},
      {TBird::StaticClass(), false, true, true, true},
      {TObject::StaticClass(), false, false, true, false},
  };
  // InheritsFrom counts the class itself as well as its ancestors, but not siblings: TBird is a
  // TAnimal and no TDog. Nil as the other class answers false.
  for (auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.c->ClassName()));
    EXPECT_EQ(c.c->InheritsFrom(TDog::StaticClass()), c.dog);
    EXPECT_EQ(c.c->InheritsFrom(TAnimal::StaticClass()), c.animal);
    EXPECT_EQ(c.c->InheritsFrom(TObject::StaticClass()), c.object);
    EXPECT_EQ(c.c->InheritsFrom(TBird::StaticClass()), c.bird);
    EXPECT_FALSE(c.c->InheritsFrom(nullptr));
  }
  EXPECT_TRUE(dog.Is<TAnimal>());
  EXPECT_FALSE(dog.Is<TBird>());
}

TEST(ClassRecord, FactoryMakesTheRightClass) {
  TObject* o = TDog::StaticClass()->Create();
  EXPECT_EQ(o->ClassName(), u"TDog");
  EXPECT_EQ(static_cast<TAnimal*>(o)->Legs(), 4);
  // Create hands the object to the caller, who has to free it.
  o->Free();
  // An abstract class gets no factory. Create must then raise rather than return a null pointer
  // that callers would trip over later.
  EXPECT_FALSE(TAnimal::StaticClass()->HasFactory());
  EXPECT_THROW(TAnimal::StaticClass()->Create(), EInvalidOperation);
}

TEST(ClassRecord, MembersThroughParentsIgnoringCase) {
  TClass dog = TDog::StaticClass();
  struct {
    const char16_t* name;
    TTypeKind kind;
  } found[] = {{u"legs", tkInteger}, {u"BREED", tkUString}, {u"Name", tkWString} /* TDog's own */};
  for (auto& f : found) {
    const TPropInfo* p = dog->FindProperty(f.name);
    ASSERT_NE(p, nullptr) << UnicodeToUtf8(f.name);
    EXPECT_EQ(p->Kind, f.kind);
  }
  // A name unknown in the whole chain gives null. Members of a sibling are not seen either: TBird
  // has no Breed, and its Name is still the one from TAnimal.
  EXPECT_EQ(dog->FindProperty(u"Wings"), nullptr);
  EXPECT_EQ(TBird::StaticClass()->FindProperty(u"Breed"), nullptr);
  EXPECT_EQ(TBird::StaticClass()->FindProperty(u"Name")->Kind, tkUString);

  std::vector<UnicodeString> names;
  for (const TPropInfo* p : dog->GetPropList()) names.push_back(p->Name);
  // The list merges the parents' properties in name order. The hidden Name of TAnimal is left out,
  // so the name appears once, in TDog's spelling.
  EXPECT_EQ(names, (std::vector<UnicodeString>{u"Breed", u"Legs", u"name"}));
  ASSERT_NE(dog->FindEvent(u"onbark"), nullptr);
  EXPECT_EQ(dog->GetEventList().size(), 1u);
  EXPECT_TRUE(dog->FindProperty(u"Legs")->IsReadOnly());

  // Within one record, names that differ in case alone clash and raise. The same pair across
  // parent and child is allowed and hides, as with TDog.
  TClassRecord rec(u"TTmp", TObject::StaticClass());
  rec.AddProperty(Prop(u"X", tkInteger));
  EXPECT_THROW(rec.AddProperty(Prop(u"x", tkInteger)), EArgumentException);
}

TEST(Handles, LiveObjectsResolve) {
  TDog dog;
  TBird bird;
  EXPECT_NE(dog.Handle(), 0);
  // Handles of live objects are positive, which leaves 0 free to mean nil and makes a negative
  // number an error.
  EXPECT_GT(dog.Handle(), 0);
  EXPECT_NE(dog.Handle(), bird.Handle());
  EXPECT_EQ(ObjectFromHandle(dog.Handle()), &dog);
  EXPECT_EQ(HandleToObject(dog.Handle(), TAnimal::StaticClass()), &dog);
  EXPECT_EQ(ObjectFromHandle<TAnimal>(bird.Handle()), &bird);
  EXPECT_EQ(ObjectOrNil<TDog>(0), nullptr);
  EXPECT_EQ(ObjectOrNil(dog.Handle(), TDog::StaticClass()), &dog);
  EXPECT_EQ(ObjectToHandle(&dog), dog.Handle());
  EXPECT_EQ(ObjectToHandle(nullptr), 0);
  EXPECT_TRUE(IsLiveHandle(dog.Handle()));
}

TEST(Handles, BadHandlesRaiseClearErrors) {
  TDog dog;
  TObject* freed = new TBird;
  TObjectHandle stale = freed->Handle();
  freed->Free();
  // The same slot with another generation, and a slot far past the table.
  TObjectHandle otherGen = dog.Handle() ^ (1 << 22);
  std::string staleText = "Invalid object handle " + std::to_string(stale);
  std::string otherText = "Invalid object handle " + std::to_string(otherGen);

  // Zero has a message of its own, so a nil reference can be told from a stale or made-up handle.
  ExpectRaises<EInvalidPointer>(0, nullptr, "Object reference is nil");
  ExpectRaises<EInvalidPointer>(stale, nullptr, staleText.c_str());
  ExpectRaises<EInvalidPointer>(otherGen, nullptr, otherText.c_str());
  ExpectRaises<EInvalidPointer>(-1, nullptr, "Invalid object handle -1");
  // 0x3FFFFF has the low 22 bits set and nothing above. Bit 22, flipped for otherGen, is the first
  // one outside the slot number.
  ExpectRaises<EInvalidPointer>(0x3FFFFF, nullptr, "Invalid object handle 4194303");
  ExpectRaises<EInvalidCast>(dog.Handle(), TBird::StaticClass(), "Invalid class typecast: TDog is not a TBird");
  EXPECT_THROW(ObjectFromHandle<TBird>(dog.Handle()), EInvalidCast);
  // Casts check the record chain for classes with their own record and the
  // C++ type for those without: a TDog is no TPuppy, though both answer TDog.
  TPuppy puppy;
  EXPECT_EQ(ObjectFromHandle<TDog>(puppy.Handle()), &puppy);
  EXPECT_EQ(ObjectFromHandle<TAnimal>(puppy.Handle()), &puppy);
  EXPECT_EQ(ObjectFromHandle<TPuppy>(puppy.Handle()), &puppy);
  EXPECT_THROW(ObjectFromHandle<TPuppy>(dog.Handle()), EInvalidCast);
  EXPECT_THROW(ObjectFromHandle<TBird>(puppy.Handle()), EInvalidCast);
  EXPECT_EQ(ObjectFromHandle<TObject>(dog.Handle()), &dog);
  // ObjectOrNil accepts 0 as nil and nothing else in its place: a stale handle still raises
  // instead of quietly becoming nil.
  EXPECT_THROW(ObjectOrNil<TDog>(stale), EInvalidPointer);
  EXPECT_FALSE(IsLiveHandle(stale));
  EXPECT_FALSE(IsLiveHandle(0));
}

TEST(Handles, FreedHandlesAreNotReusedSoon) {
  TObject* first = new TDog;
  TObjectHandle stale = first->Handle();
  delete first;
  std::set<TObjectHandle> seen;
  // Each object dies at the end of its turn, so the loop keeps offering freed slots for reuse. The
  // stale handle must not come back in 3000 turns, or an old reference would point to a stranger.
  for (int i = 0; i < 3000; ++i) {
    TDog d;
    EXPECT_NE(d.Handle(), stale);
    seen.insert(d.Handle());
  }
  EXPECT_GT(seen.size(), 1u);  // freed slots do come back eventually, with a new generation
  EXPECT_FALSE(IsLiveHandle(stale));
}

TEST(Handles, LiveHandleOfAnAddress) {
  auto* dog = new TDog;
  const void* address = dog;
  // A handle is given out at the first call of Handle(), and asking by address does not create
  // one.
  EXPECT_EQ(LiveHandleOf(address), 0);  // no handle taken yet
  TObjectHandle h = dog->Handle();
  EXPECT_EQ(LiveHandleOf(address), h);
  delete dog;
  EXPECT_EQ(LiveHandleOf(address), 0);
  EXPECT_EQ(LiveHandleOf(nullptr), 0);
  int plain = 0;
  // An address that belongs to no object answers 0 instead of raising, so arbitrary pointers can
  // be asked about.
  EXPECT_EQ(LiveHandleOf(&plain), 0);
}

TEST(Handles, ConcurrentCreateAndFree) {
  size_t before = LiveObjectCount();
  std::vector<std::vector<TObject*>> made(4);
  std::vector<std::thread> threads;
  // Each thread works on its own element of made, which is sized beforehand, so the vectors need
  // no lock. What the threads share is the bookkeeping behind creating and freeing objects. The
  // index t is captured by value because the loop goes on changing it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < 500; ++i) {
        made[t].push_back(new TDog);
        // Turns 0, 3, ..., 498 free their object again, 167 of 500. Each thread leaves 333
        // objects, 1332 in total.
        if (i % 3 == 0) {
          delete made[t].back();
          made[t].pop_back();
        }
      }
    });
  for (auto& th : threads) th.join();
  std::set<TObjectHandle> handles;
  size_t total = 0;
  for (auto& v : made)
    for (TObject* o : v) {
      // The handles are first asked for here, after the join, on a single thread. The set keeps
      // equal values once, so a smaller size than total would mean that two objects share a
      // handle.
      handles.insert(o->Handle());
      EXPECT_EQ(ObjectFromHandle(o->Handle()), o);
      ++total;
    }
  EXPECT_EQ(handles.size(), total);
  EXPECT_EQ(LiveObjectCount(), before + total);
  for (auto& v : made)
    for (TObject* o : v) delete o;
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST(Handles, FreeAndNilClearsFirst) {
  TDog* d = new TDog;
  TObjectHandle h = d->Handle();
  FreeAndNil(d);
  EXPECT_EQ(d, nullptr);
  EXPECT_FALSE(IsLiveHandle(h));
  FreeAndNil(d);  // nil is fine
}

// A fill waits for the registries' first use, runs once, in order, and may
// register through the ordinary calls (or ask for another fill).
TEST(ClassRegistry, LaterRegistrationsRunAtTheFirstLookUp) {
  // The fills are lambdas without captures, so what they use must be static. Being static, the
  // vector also survives a repeated run of the test and has to be cleared.
  static std::vector<int> ran;
  ran.clear();
  static TClassRecord cat(u"TLaterCat", TObject::StaticClass());
  static TClassRecord lion(u"TLaterLion", TObject::StaticClass());
  RegisterLater([] {
    ran.push_back(1);
    RegisterClass(&cat);
    RegisterLater([] {
      ran.push_back(3);
      RegisterEnumType(u"TLaterPaws", {u"pwFront", u"pwBack"});
    });
  });
  RegisterLater([] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());
  RegisterClass(&lion);  // a direct registration is there at once
  EXPECT_TRUE(ran.empty());
  // The first look-up runs the waiting fills. The first one queues another while running, which
  // goes behind the second, hence 1, 2, 3, and it still runs within this same look-up.
  EXPECT_EQ(GetClass(u"tlatercat"), &cat);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(GetEnumName(u"TLaterPaws", 1), u"pwBack");
  EXPECT_EQ(GetClass(u"TLaterLion"), &lion);
  EXPECT_EQ(ran.size(), 3u);
  // Taken out again so that other tests do not find these names.
  UnRegisterClass(&cat);
  UnRegisterClass(&lion);
}

TEST(ClassRegistry, FindByNameIgnoringCase) {
  RegisterClasses({TDog::StaticClass(), TBird::StaticClass()});
  RegisterClass(TDog::StaticClass());  // again: no change
  EXPECT_EQ(GetClass(u"tdog"), TDog::StaticClass());
  EXPECT_EQ(FindClass(u"TBIRD"), TBird::StaticClass());
  // GetClass answers null for an unknown name, while FindClass raises for it.
  EXPECT_EQ(GetClass(u"TCat"), nullptr);
  try {
    FindClass(u"TCat");
    ADD_FAILURE();
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TCat not found");
  }
  // A different record under a taken name is refused, and the first registration stays.
  // Registering the same record twice is fine, as shown above.
  TClassRecord impostor(u"TDOG", TObject::StaticClass());
  EXPECT_THROW(RegisterClass(&impostor), EArgumentException);
  EXPECT_EQ(GetClass(u"TDog"), TDog::StaticClass());
  // Removal goes by the record and not by its name; otherwise this call would take TDog out.
  UnRegisterClass(&impostor);  // not the registered one: no change
  EXPECT_EQ(GetClass(u"TDog"), TDog::StaticClass());
  UnRegisterClass(TBird::StaticClass());
  EXPECT_EQ(GetClass(u"TBird"), nullptr);
}
