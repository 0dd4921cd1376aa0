// Designator resolution: a `dsgn` element into a chain of resolved links.
#include "platform/classes/Component.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "script/fs_idesignator.h"
#include "script/fs_idisp.h"
#include "script/fs_iexpression.h"
#include "script/fs_ilbuilder.h"
#include "script/fs_imembers.h"
#include "script/fs_imessages.h"
#include "script/fs_istatements.h"
#include "script/fs_itools.h"

namespace qd4 {

namespace {

// The value that decides how a member of r resolves.  Only stored values are
// read: reading a routine or a member would run it while building.
Variant DecidingValue(TfsCustomVariable* r) {
  if (!dynamic_cast<TfsVariable*>(r) && !dynamic_cast<TfsParamItem*>(r)) return Null();
  try {
    return r->GetValue();
  } catch (const Exception&) {
    // A value that cannot be read counts as Null, so the callers treat it as undecided instead of
    // failing the build.
    return Null();
  }
}

// The live object a value names, or nil: a number that is no object handle is
// never dereferenced.
TObject* ValueObject(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return nullptr;
  try {
    return fsValueToObject(v);
  } catch (const Exception&) {
    return nullptr;
  }
}

// True for Null, Empty and numeric zero, the values of an object reference not assigned yet. Text
// is never zero here, not even '0', and a number that fails to convert counts as assigned.
bool IsNullOrZero(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return true;
  try {
    return VarIsNumeric(v) && v.AsInt64() == 0;
  } catch (const Exception&) {
    return false;
  }
}

// Remove only takes the item out of the list; the unique_ptr then deletes it. The caller must not
// touch item afterwards.
void DropLink(TfsDesignator* d, TfsDesignatorItem* item) {
  d->Remove(item);
  std::unique_ptr<TfsDesignatorItem> gone(item);
}

// An argument of text for a numeric parameter of a registered global
// routine: the text is turned into a number of the parameter's kind when the
// routine is called (Sqrt('16') is 4); a text that is no number raises the
// conversion error then.
class TConvertedArgument final : public TfsCustomExpression {
 public:
  TConvertedArgument(std::unique_ptr<TfsCustomExpression> AText, const TfsParamItem& Param)
      : FText(std::move(AText)), FKind(Param.Typ()) {
    // Takes the parameter's type, so the argument passes for one of the right kind, while the
    // position stays that of the text, where an error belongs.
    FTyp = Param.Typ();
    FTypeName = Param.TypeName();
    FSourcePos = FText->SourcePos();
    FIsReadOnly = true;
  }
  Variant GetValue() override { return fsConvertToKind(FText->GetValue(), FKind); }

 private:
  std::unique_ptr<TfsCustomExpression> FText;
  TfsVarType FKind;
};

bool IsNumeric(TfsVarType t) { return t == fvtInt || t == fvtInt64 || t == fvtFloat; }

std::unique_ptr<TfsXMLItem> CopyOf(const TfsXMLItem* xi) {
  auto c = std::make_unique<TfsXMLItem>();
  c->Assign(xi);
  return c;
}

}  // namespace

// Walks the form's elements in order: a node adds a link, an expr adds an argument to the latest
// link. List.Items[2] comes as the nodes List, Items and [, then the expr 2. A resolver returning
// true has finished the designator itself, by late binding or automation, so the remaining
// elements and the steps after the loop are skipped.
std::unique_ptr<TfsDesignator> TfsILBuilder::DoDesignator(TfsXMLItem* xi, TfsScript* prog, TfsEmitOp emitOp) {
  TLevel level(*this, false);
  auto d = std::make_unique<TfsDesignator>(prog);
  auto lastLink = [&]() -> TfsDesignatorItem* {
    if (d->Count() == 0) throw Exception(u"Invalid intermediate form: argument before any name");
    return d->GetItem(d->Count() - 1);
  };

  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    Position(c);
    if (fsIsElement(c, u"node")) {
      const UnicodeString name = c->Prop(u"text");
      // The link is added before it is resolved: a count of 1 marks the first name, and
      // ResolveMemberLink finds the link before it at Count() - 2.
      TfsDesignatorItem* item = d->AddLink(nullptr, FErrorPos);
      const bool ended = d->Count() == 1 ? ResolveFirstLink(d.get(), xi, prog, name, item, emitOp)
                                         : ResolveMemberLink(d.get(), xi, i, prog, name, item);
      if (ended) return d;
    } else if (fsIsElement(c, u"expr")) {
      TfsDesignatorItem* link = lastLink();
      // A macro is handed its arguments' texts; a link not resolved yet keeps them too.
      link->Add(BuildExpression(c, prog, !link->Ref || link->Ref->IsMacro()));
    } else if (fsIsElement(c, u"addr")) {
      // The element after the mark is not looked up: its text becomes the value of an unnamed
      // string variable, so Foo gives the string 'Foo'. Both elements are then used up, which ends
      // the loop.
      if (i != 0 || xi->Count() != 2) throw Exception(SVarRequired);
      auto* v = new TfsStringVariable(u"", fvtString, u"");
      prog->Add(u"", v);
      v->SetValue(xi->Items(1)->Prop(u"text"));
      d->AddLink(v, FErrorPos);
      break;
    }
  }
  if (d->Count() == 0) throw Exception(u"Invalid intermediate form: designator without a name");

  // Freeing appends a link to TObject's Free. A Variant is let through because it may hold an
  // object when the program runs.
  if (emitOp == emFree) {
    TfsCustomVariable* last = lastLink()->Ref;
    if (!last || (last->Typ() != fvtClass && last->Typ() != fvtVariant)) throw Exception(SClassRequired);
    TfsCustomHelper* freeMember = ClassLookup(u"TObject")->Find(u"Free", true);
    if (!freeMember) throw Exception(UnicodeString(SIdUndeclared) + u"'Free'");
    d->AddLink(freeMember, FErrorPos);
  }

  d->Finalize();
  // The fast form, when there is one, replaces the designator before CheckArguments, so defaults
  // and conversions go into the object that is returned.
  if (d->Kind != dkOther)
    if (std::unique_ptr<TfsDesignator> fast = d->MakeFastForm()) d = std::move(fast);
  CheckArguments(d.get());
  return d;
}

// Enclosing with statements are asked before the program's own names. For a creation the class's
// Create is added as a second link, so TFoo becomes TFoo.Create. Returns true only when a Variant
// with-variable leaves the designator late-bound.
bool TfsILBuilder::ResolveFirstLink(TfsDesignator* d, TfsXMLItem* xi, TfsScript* prog, const UnicodeString& name,
                                    TfsDesignatorItem* item, TfsEmitOp emitOp) {
  bool late = false;
  if (ResolveWith(d, xi, prog, name, late)) {
    if (late) return true;
  } else {
    item->Ref = VariableLookup(prog, name);
  }
  if (emitOp == emCreate) {
    auto* cls = dynamic_cast<TfsClassVariable*>(item->Ref);
    if (!cls) throw Exception(SClassRequired);
    TfsCustomHelper* ctor = cls->Find(u"Create", true);
    if (!ctor) throw Exception(UnicodeString(SIdUndeclared) + u"'Create'");
    d->AddLink(ctor, FErrorPos);
  }
  return false;
}

// Resolves item by what the link before it yields. False means item was resolved, or dropped
// because the index belongs to the previous link; true means the designator is finished and the
// caller must stop.
bool TfsILBuilder::ResolveMemberLink(TfsDesignator* d, TfsXMLItem* xi, int at, TfsScript* prog,
                                     const UnicodeString& name, TfsDesignatorItem* item) {
  // Marks the designator late-bound on a copy of the form.
  auto lateBound = [&] {
    d->Finalize();
    d->LateBindingXmlSource = CopyOf(xi);
    return true;
  };
  TfsDesignatorItem* p = d->GetItem(d->Count() - 2);
  TfsCustomVariable* r = p->Ref;
  auto* method = dynamic_cast<TfsMethodHelper*>(r);
  // Flag lets an index method take one bracket only. In Items[1][2] the first goes to the method,
  // and the second is resolved by the type the method returns.
  const bool indexMethod = method && method->IndexMethod && !p->Flag;
  TfsVarType k = r->Typ();
  UnicodeString className = r->TypeName();

  // A Variant resolves by the kind of the value it holds now.
  if (k == fvtVariant && !indexMethod) {
    Variant v = DecidingValue(r);
    // Nothing is known about an empty Variant while building, so the decision is put off. With
    // FRunTime set it is not put off again, and the name is an error.
    if (v.IsNull() || v.IsEmpty()) {
      if (FRunTime) throw Exception(UnicodeString(SIdUndeclared) + u"'" + name + u"'");
      DropLink(d, item);
      return lateBound();
    }
    // The link of the current node is dropped because BuildAutomation starts at this same node and
    // makes its own link for it.
    if (VarType(v) == varDispatch || VarType(v) == varUnknown) {
      DropLink(d, item);
      BuildAutomation(d, xi, at, prog);
      d->Finalize();
      return true;
    }
    if (VarIsStr(v)) {
      k = fvtString;
    } else if (VarIsArray(v)) {
      if (name != u"[") throw Exception(SIndexRequired);
      item->Ref = VariableLookup(prog, u"__ArrayHelper");
      return false;
    } else {
      TObject* o = ValueObject(v);
      if (!o) {
        // A number that names no live object: decided when the program runs.
        if (FRunTime) throw Exception(UnicodeString(SClassRequired));
        DropLink(d, item);
        return lateBound();
      }
      k = fvtClass;
      // The live object's own class decides, so members of a descendant are found too. The name is
      // also stored in r and stays there after this designator is built.
      className = o->ClassName();
      r->SetTypeName(className);
    }
  }

  if (indexMethod) {
    // The bracket needs no link of its own: with it dropped, the index expression that follows is
    // added to the method's link.
    p->Flag = true;
    DropLink(d, item);
    if (name != u"[") {
      FErrorPos = p->SourcePos;
      throw Exception(SIndexRequired);
    }
  } else if (k == fvtString) {
    if (name != u"[") throw Exception(SStringError);
    item->Ref = VariableLookup(prog, u"__StringHelper");
  } else if (k == fvtClass) {
    return ResolveClassMember(d, xi, prog, name, item, r, className);
  } else if (k == fvtArray) {
    // The array's RefItem stands for its element, so in a[1][2] the second bracket is resolved
    // against the element of the first.
    item->Ref = r->RefItem();
    if (!item->Ref) throw Exception(SArrayRequired);
  } else {
    throw Exception(SArrayRequired);
  }
  return false;
}

// Looks for a declared member first, then for a component owned by the live object, and last puts
// the decision off if the object is not assigned yet.
bool TfsILBuilder::ResolveClassMember(TfsDesignator* d, TfsXMLItem* xi, TfsScript* prog, const UnicodeString& name,
                                      TfsDesignatorItem* item, TfsCustomVariable* r, const UnicodeString& className) {
  TfsClassVariable* cls = ClassLookup(className);
  if (name == u"[") {
    item->Flag = true;
    item->Ref = cls->DefProperty;
    if (!item->Ref) throw Exception(Format(SClassError, {cls->Name()}));
    return false;
  }
  item->Ref = cls->Find(name, false);
  if (!item->Ref) {
    Variant v = DecidingValue(r);
    // DecidingValue gives Null for a routine's result as well, so an unknown member of such a
    // result can also be late-bound, not only one of an unassigned variable.
    if (!IsNullOrZero(v)) {
      if (auto* comp = dynamic_cast<TComponent*>(ValueObject(v)))
        if (TComponent* owned = comp->FindComponent(name)) item->Ref = cls->AddComponent(owned);
    } else if (!prog->IsRunning() && prog->UseClassLateBinding() && !FRunTime) {
      // A member of an object not assigned yet: the whole designator is
      // resolved when it is first used.
      while (d->Count() > 1) DropLink(d, d->GetItem(d->Count() - 1));
      d->Finalize();
      // The member's type is unknown until it is resolved, so the designator passes for a Variant.
      // Only its first link is left; the copied form holds the whole chain.
      d->SetTyp(fvtVariant);
      d->LateBindingXmlSource = CopyOf(xi);
      return true;
    }
  }
  if (!item->Ref) throw Exception(UnicodeString(SIdUndeclared) + u"'" + name + u"'");
  return false;
}

// Searches the with statements from the innermost outwards, skipping those whose variable is not
// local to prog. False leaves the name to the ordinary lookup.
bool TfsILBuilder::ResolveWith(TfsDesignator* d, TfsXMLItem* xi, TfsScript* prog, const UnicodeString& name,
                               bool& lateBound) {
  TfsDesignatorItem* item = d->GetItem(0);
  for (size_t w = FWithList.size(); w-- > 0;) {
    const UnicodeString& varName = FWithList[w].first;
    if (!prog->FindLocal(varName)) continue;
    TfsCustomVariable* wv = FWithList[w].second->Variable;
    if (wv->Typ() == fvtVariant) {
      // The members of a Variant cannot be checked while building, so a name the program knows
      // wins, and the search ends without trying the outer with statements. Any other name is
      // taken for a member.
      if (prog->Find(name)) return false;
      item->Ref = wv;
      d->Finalize();
      auto source = std::make_unique<TfsXMLItem>();
      source->Assign(xi);
      // Puts the with variable in front of the copied form: with W as that variable, Foo.Bar is
      // kept as W.Foo.Bar and later resolves without the with list.
      auto* node = new TfsXMLItem;
      node->Name = u"node";
      node->SetProp(u"text", varName);
      node->SetProp(u"pos", item->SourcePos);
      source->InsertItem(0, node);
      d->LateBindingXmlSource = std::move(source);
      lateBound = true;
      return true;
    }
    TfsClassVariable* cls = ClassLookup(wv->TypeName());
    if (TfsCustomHelper* m = cls->Find(name, true)) {
      item->Ref = m;
      // The with variable becomes the first link and the member the second, so the next name in
      // the form still finds the member as the link before it.
      auto front = std::make_unique<TfsDesignatorItem>();
      front->Ref = wv;
      front->SourcePos = item->SourcePos;
      d->Insert(0, std::move(front));
      return true;
    }
  }
  return false;
}

// Nothing is looked up here: names are kept as text in helpers, and the arguments are attached to
// the latest link. A bracket adds no link, so its index becomes an argument of the name before it.
void TfsILBuilder::BuildAutomation(TfsDesignator* d, TfsXMLItem* xi, int from, TfsScript* prog) {
  for (int i = from; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    Position(c);
    if (fsIsElement(c, u"node")) {
      UnicodeString name = c->Prop(u"text");
      if (name == u"[") continue;
      auto* h = new TfsOLEHelper(name);
      prog->Add(u"", h);
      d->AddLink(h, FErrorPos);
    } else if (fsIsElement(c, u"expr")) {
      TfsDesignatorItem* link = d->GetItem(d->Count() - 1);
      link->Add(BuildExpression(c, prog));
      // One Variant parameter is declared for each argument, so the parameter list follows the
      // call: two arguments add two parameters.
      link->Ref->Add(new TfsParamItem(u"", fvtVariant, u"", false, false));
    }
  }
}

// Checks the argument count of each link, fills in defaults and checks types. With three
// parameters of which one is required, a call with one argument gets two default expressions, and
// a call with four is refused.
void TfsILBuilder::CheckArguments(TfsDesignator* d) {
  for (int i = 0; i < d->Count(); ++i) {
    TfsDesignatorItem* item = d->GetItem(i);
    TfsCustomVariable* ref = item->Ref;
    if (!ref) throw Exception(u"Invalid intermediate form: unresolved designator link");
    if (fsAsDesignator(ref)) continue;
    FErrorPos = item->SourcePos;
    // Taken before the defaults are appended, so that the type checks below cover only the
    // arguments the script wrote.
    const int given = item->Count();
    if (given < ref->GetNumberOfRequiredParams()) throw Exception(SNotEnoughParams);
    if (given > ref->Count()) throw Exception(STooManyParams);
    for (int a = given; a < ref->Count(); ++a) {
      TfsParamItem* p = ref->GetParam(a);
      TfsExpression* e = item->Add(std::make_unique<TfsExpression>(FProgram));
      e->AddConstWithType(p->DefValue, p->Typ());
      e->Finalize();
    }
    auto* routine = given > 0 ? dynamic_cast<TfsMethodHelper*>(ref) : nullptr;
    const bool global = routine && !routine->ClassRef && !routine->IsMacro();
    for (int a = 0; a < given; ++a) {
      TfsCustomExpression* arg = item->GetItem(a);
      if (!arg->SourcePos().empty()) FErrorPos = arg->SourcePos();
      TfsParamItem* p = ref->GetParam(a);
      // Only value parameters are converted: a var parameter needs the variable itself, not a
      // computed number.
      if (global && !p->IsVarParam() && IsNumeric(p->Typ()) && (arg->Typ() == fvtString || arg->Typ() == fvtChar)) {
        std::unique_ptr<TObject>& slot = item->Items()[static_cast<size_t>(a)];
        // The slot gives up the text before it is refilled, so the expression has one owner
        // throughout. The new argument already has the parameter's type, so TypeCheck is skipped.
        std::unique_ptr<TfsCustomExpression> text(static_cast<TfsCustomExpression*>(slot.release()));
        slot = std::make_unique<TConvertedArgument>(std::move(text), *p);
        continue;
      }
      TypeCheck(p, arg);
    }
  }
}

}  // namespace qd4
