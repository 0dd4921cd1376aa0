// Registered classes and their members at run time.
//
// Call-backs receive the member's UppercaseName (".GET" / ".SET" appended for
// indexed and default properties), the object the member applies to (nil for
// a global function; the value before the dot, checked to be a live object of
// the registering class) and the registering class.
//
// Constructors: reading a class name gives no object; the constructor member
// that follows makes one instance of the class the script named (a
// descendant of the registering class, possibly) and hands it to the
// call-back as Instance, which initialises and returns it.  An instance whose
// call-back raises is freed.
//
// Events: assigning a procedure name to an event member creates an adapter
// (TfsCustomEvent) owned by the script that ran the assignment and binds the
// native event to it; "0" clears the event.  An adapter that is freed
// detaches itself from the native event if that still points at it.
#pragma once

#include <any>
#include <span>

#include "script/fs_iinterpreter.h"
#include "script/fs_isymbols.h"

namespace qd4 {

class TfsCustomEvent;
using TfsEventClass = TfsCustomEvent* (*)(TObject* AObject, TfsProcVariable* AHandler);
template <class T>
TfsEventClass fsEventClass() {
  return [](TObject* o, TfsProcVariable* h) -> TfsCustomEvent* { return new T(o, h); };
}

// A registered routine: method, constructor, global function, indexed property.
class TfsMethodHelper : public TfsCustomHelper {
 public:
  // Parses the declaration text in Script (ParseMethodSyntax).
  TfsMethodHelper(const UnicodeString& Syntax, TfsScript* Script);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

  // Inside a new-form call-back: argument Index; Index = parameter count gives
  // the value being written by a ".SET" call.
  Variant GetVParam(int Index);
  // GetVParam for a reader that only looks at the value before the call-back
  // changes any argument.
  const Variant& VParam(int Index) {
    if (Index == 0 && Arg0) return *Arg0;
    if (Index == Count()) return SetValueField;
    return *GetParam(Index)->PValue();
  }
  // Sets argument Index; a var argument reaches the caller's variable.
  void SetVParam(int Index, const Variant& Value);
  // During a call of OnCallDirect, the one computed argument where the call
  // holds it, instead of a copy in the first parameter; nil otherwise.  Set
  // through TfsArg0Scope, so that a call inside the handler's has its own.
  const Variant* Arg0 = nullptr;

  UnicodeString Category;
  UnicodeString Description;
  TClass ClassRef = nullptr;
  bool IndexMethod = false;
  TfsCallMethodEvent OnCall;
  TfsCallMethodNewEvent OnCallNew;
  // Set for a global routine only (TfsScript::AddMethod); takes precedence.
  TfsDirectMethod OnCallDirect = nullptr;
  Variant SetValueField;
  UnicodeString Syntax;
  Variant VarArray;

 private:
  TObject* InstanceFor(bool constructing, TObject*& made);
  // The name the call-backs receive for a read, made once.
  const UnicodeString& GetName();
  UnicodeString FGetName;
};

// Arg0 of a routine for the length of one call of its handler.
class TfsArg0Scope {
 public:
  TfsArg0Scope(TfsMethodHelper& M, const Variant* Arg) : FM(M), FOuter(M.Arg0) { M.Arg0 = Arg; }
  ~TfsArg0Scope() { FM.Arg0 = FOuter; }
  TfsArg0Scope(const TfsArg0Scope&) = delete;
  TfsArg0Scope& operator=(const TfsArg0Scope&) = delete;

 private:
  TfsMethodHelper& FM;
  const Variant* FOuter;
};

class TfsPropertyHelper : public TfsCustomHelper {
 public:
  TfsPropertyHelper(const UnicodeString& AName, TfsVarType ATyp, const UnicodeString& ATypeName)
      : TfsCustomHelper(AName, ATyp, ATypeName) {}
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  // GetValue and SetValue of the property of the object Parent names (what
  // ParentValue holds for them), leaving ParentValue as it is: a published
  // property reads nothing else.
  Variant ReadOf(const Variant& Parent);
  void WriteOf(const Variant& Parent, const Variant& Value);

  TClass ClassRef = nullptr;
  bool IsPublished = false;
  TfsGetValueEvent OnGetValue;
  TfsSetValueEvent OnSetValue;
  TfsGetValueNewEvent OnGetValueNew;
  TfsSetValueNewEvent OnSetValueNew;

 private:
  // A published property's record for an instance of class c: looked up by
  // name once per class met, as a helper mostly sees one class.
  // FUnchecked tells that c is at or below the record's UncheckedFor, so its
  // getter and setter need not check the instance again.
  const TPropInfo* PublishedFor(TClass c) {
    if (c != FPropFor) {
      FProp = c->FindProperty(FName);
      FPropFor = c;
      FUnchecked = FProp && FProp->UncheckedFor && c->InheritsFrom(FProp->UncheckedFor);
    }
    return FProp;
  }
  TClass FPropFor = nullptr;
  const TPropInfo* FProp = nullptr;
  bool FUnchecked = false;
};

// An owned component reached by name.
class TfsComponentHelper : public TfsCustomHelper {
 public:
  TfsComponentHelper(const UnicodeString& AName, const UnicodeString& AClassName)
      : TfsCustomHelper(AName, fvtClass, AClassName) {}
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

class TfsEventHelper : public TfsCustomHelper {
 public:
  TfsEventHelper(const UnicodeString& AName, TfsEventClass AEvent)
      : TfsCustomHelper(AName, fvtString, u""), Event(AEvent) {}
  Variant GetValue() override { return UnicodeString(); }
  void SetValue(const Variant& Value) override;
  TClass ClassRef = nullptr;
  TfsEventClass Event;
};

// A registered class.  Its one parameter is the argument of a type cast.
class TfsClassVariable : public TfsCustomVariable {
 public:
  // Imports the published properties of AClass.
  TfsClassVariable(TClass AClass, const UnicodeString& AAncestor);
  ~TfsClassVariable() override;

  void AddMethod(const UnicodeString& Syntax, TfsCallMethodNewEvent CallEvent);
  void AddMethod(const UnicodeString& Syntax, TfsCallMethodEvent CallEvent);
  // "constructor Create(...)" becomes "function Create(...): Constructor".
  void AddConstructor(const UnicodeString& Syntax, TfsCallMethodNewEvent CallEvent);
  void AddConstructor(const UnicodeString& Syntax, TfsCallMethodEvent CallEvent);
  // Read-only without a setter.
  void AddProperty(const UnicodeString& Name, const UnicodeString& Typ, TfsGetValueEvent GetEvent,
                   TfsSetValueEvent SetEvent = nullptr);
  void AddPropertyEx(const UnicodeString& Name, const UnicodeString& Typ, TfsGetValueNewEvent GetEvent,
                     TfsSetValueNewEvent SetEvent = nullptr);
  // Params: comma text of the index types.
  void AddIndexProperty(const UnicodeString& Name, const UnicodeString& Params, const UnicodeString& Typ,
                        TfsCallMethodNewEvent CallEvent, bool AReadOnly = false);
  void AddIndexProperty(const UnicodeString& Name, const UnicodeString& Params, const UnicodeString& Typ,
                        TfsCallMethodEvent CallEvent, bool AReadOnly = false);
  void AddDefaultProperty(const UnicodeString& Name, const UnicodeString& Params, const UnicodeString& Typ,
                          TfsCallMethodNewEvent CallEvent, bool AReadOnly = false);
  void AddDefaultProperty(const UnicodeString& Name, const UnicodeString& Params, const UnicodeString& Typ,
                          TfsCallMethodEvent CallEvent, bool AReadOnly = false);
  void AddEvent(const UnicodeString& Name, TfsEventClass AEvent);
  // The member for c, nil when a member of that name that is no component hides it.
  TfsComponentHelper* AddComponent(TComponent* c);
  // First member of that name (ignoring case) here, then in the ancestors.
  TfsCustomHelper* Find(const UnicodeString& Name, bool IncludeComponentHelper = false) const;

  Variant GetValue() override;

  // The published properties first (sorted by name), then the members added
  // (for a class that extends another, the other's members, then its own).
  int MembersCount() const {
    if (FBase) return FBase->MembersCount() + FMembers.Count();
    Publish();
    return static_cast<int>(FPublished.size()) + FMembers.Count();
  }
  TfsCustomHelper* GetMembers(int Index) const {
    int n;
    if (FBase) {
      n = FBase->MembersCount();
      if (Index >= 0 && Index < n) return FBase->GetMembers(Index);
    } else {
      Publish();
      n = static_cast<int>(FPublished.size());
      if (Index >= 0 && Index < n) return FPublished[static_cast<size_t>(Index)].second.get();
    }
    auto* m = static_cast<TfsCustomHelper*>(FMembers.Item(Index - n));
    return m ? m : MakeMethod(Index - n);
  }
  // Makes this class a script's own view of Base, a class of the shared
  // registration (TfsScript::AddComponent): Base's members are found and
  // walked first, then the ones added here.  Base must outlive this class.
  void Extend(const TfsClassVariable* Base) { FBase = Base; }
  const TfsClassVariable* Base() const { return FBase; }

  UnicodeString Ancestor;
  TClass ClassRef;
  TfsCustomHelper* DefProperty = nullptr;
  TfsScript* Program = nullptr;

 private:
  // A method whose declaration names itself plainly waits as its syntax and
  // call-back in its place among the members (a gap there) until its name is
  // first found or the members are walked: most scripts call a few of the
  // thousands of methods registered, and parsing each declaration (its
  // parameters each a symbol) was the largest part of registering.
  struct TPendingMethod {
    int Slot;
    UnicodeString Syntax;
    size_t NameAt, NameLength;  // the declared name within Syntax
    TfsCallMethodNewEvent OnCallNew;
    TfsCallMethodEvent OnCall;
    bool ReadOnly = false;
    bool IndexMethod = false;
  };
  // A method made at once (a declaration the pending form cannot hold).
  TfsMethodHelper* NewMethod(const UnicodeString& Syntax);
  // Adds the method to come, or makes it at once when its name is not plain.
  void AddPending(UnicodeString Syntax, TfsCallMethodNewEvent CallNew, TfsCallMethodEvent Call, bool ReadOnly,
                  bool IndexMethod);
  // Makes the pending method at Slot of the members and puts it there.
  TfsMethodHelper* MakeMethod(int Slot) const;
  TfsCustomHelper* LastMember() const;
  UnicodeString IndexSyntax(const UnicodeString& Name, const UnicodeString& Params, const UnicodeString& Typ);
  // This class's own member of that name, not its ancestors'.
  TfsCustomHelper* FindOwn(const UnicodeString& Name, bool IncludeComponentHelper) const;
  // The members of the published properties are made when first found by
  // name or when the members are walked (every one, in order, then), since
  // a new script registers hundreds of classes and uses a few of them.
  void Publish() const {
    if (!FPublishedAll) PublishAll();
  }
  void PublishAll() const;
  TfsPropertyHelper* PublishedMember(const TPropInfo* p) const;
  mutable std::vector<std::pair<const TPropInfo*, std::unique_ptr<TfsPropertyHelper>>> FPublished;
  mutable bool FPublishedAll = false;
  mutable TfsItemList FMembers;
  mutable std::vector<TPendingMethod> FPending;  // by Slot
  const TfsClassVariable* FBase = nullptr;
};

// An adapter forwarding a native event to a script procedure.
class TfsCustomEvent : public TObject {
 public:
  TfsCustomEvent(TObject* AObject, TfsProcVariable* AHandler);
  ~TfsCustomEvent() override;
  // The delegate (TEvent<...> bound to this adapter) stored in the event property.
  virtual std::any GetMethod() = 0;
  // Assigns the arguments to the handler's leading parameters (as many as both
  // have), runs it, and restores its locals if it was running already, so that
  // var parameters can be read back through Handler->GetParam(i).
  void InvokeHandler(std::span<const Variant> Args);
  void InvokeHandler(std::initializer_list<Variant> Args) { InvokeHandler(std::span(Args.begin(), Args.size())); }
  // Remembers the event this adapter is bound to (set by the event member).
  void Attach(const TEventInfo* Info) { FEventInfo = Info; }

  TfsProcVariable* Handler;
  TObject* Instance;

 private:
  TObjectHandle FInstanceHandle;
  const TEventInfo* FEventInfo = nullptr;
};

// Adapter for events whose only argument is Sender.
class TfsNotifyEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender);
  std::any GetMethod() override;
};

// The object a script value names, checked to be live and (with AClass) of
// that class; nil for Null, Empty and 0.
TObject* fsValueToObject(const Variant& v, TClass AClass = nullptr);
// The script value of an object: its handle as an Integer (0 for nil).
inline Variant fsObjectToValue(const TObject* o) { return Variant(int32_t(ObjectToHandle(o))); }

}  // namespace qd4
