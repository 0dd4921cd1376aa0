// Builds programs in memory for the runtime tests, as the builder will from
// the intermediate form: variables, designators, expressions and statements.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

#include "platform/rtl/VarArray.h"
#include "script/fs_idesignator.h"
#include "script/fs_iexpression.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "script/fs_istatements.h"
#include "script/fs_itools.h"

namespace qd4::test {

// An expression token: a constant, a designator (owned by the expression
// afterwards), an operator text, or a set.
struct TTok {
  TTok(const Variant& v) : K(kConst), V(v) {}
  TTok(int v) : K(kConst), V(v) {}
  TTok(double v) : K(kConst), V(v) {}
  TTok(bool v) : K(kConst), V(v) {}
  TTok(TfsDesignator* d) : K(kDesignator), D(d) {}
  TTok(TfsSetExpression* s) : K(kSet), S(s) {}
  TTok(const char* op) : K(kOp), Op(U8(op)) {}
  enum { kConst, kDesignator, kOp, kSet } K;
  Variant V;
  TfsDesignator* D = nullptr;
  TfsSetExpression* S = nullptr;
  UnicodeString Op;
};

inline UnicodeString S(const char* s) { return U8(s); }

// A variable of the kind the type name has in the script chain.
inline TfsVariable* Var(TfsScript* s, const char* name, const char* type = "Variant") {
  UnicodeString t = U8(type);
  TfsVarType k = TypeNameToVarType(t, s);
  TfsVariable* v =
      (k == fvtString || k == fvtChar) ? new TfsStringVariable(U8(name), k, t) : new TfsVariable(U8(name), k, t);
  s->Add(U8(name), v);
  return v;
}

// A finalized designator over the links (each a symbol); args per link.
inline TfsDesignator* D(TfsScript* p, std::initializer_list<TfsCustomVariable*> links) {
  auto d = std::make_unique<TfsDesignator>(p);
  for (TfsCustomVariable* r : links) d->AddLink(r, u"1:1");
  d->Finalize();
  if (std::unique_ptr<TfsDesignator> f = d->MakeFastForm()) d = std::move(f);
  return d.release();
}

inline TfsExpression* E(TfsScript* p, const std::vector<TTok>& toks, const char* pos = "1:1") {
  auto* e = new TfsExpression(p);
  e->SetSourcePos(U8(pos));
  for (const TTok& t : toks) {
    switch (t.K) {
      case TTok::kConst: e->AddConst(t.V); break;
      case TTok::kDesignator: e->AddDesignator(std::unique_ptr<TfsDesignator>(t.D)); break;
      case TTok::kSet: e->AddSet(std::unique_ptr<TfsSetExpression>(t.S)); break;
      case TTok::kOp: e->AddOperator(t.Op); break;
    }
  }
  UnicodeString err = e->Finalize();
  EXPECT_EQ(err, UnicodeString()) << "operands do not fit";
  return e;
}
inline TfsExpression* E(TfsScript* p, std::initializer_list<TTok> toks, const char* pos = "1:1") {
  return E(p, std::vector<TTok>(toks), pos);
}

// A designator of one link calling `ref` with arguments; missing optional
// arguments get their defaults, as the builder does.
inline TfsDesignator* CallD(TfsScript* p, TfsCustomVariable* ref, std::initializer_list<TfsExpression*> args,
                            std::initializer_list<TfsCustomVariable*> before = {}) {
  auto* d = new TfsDesignator(p);
  for (TfsCustomVariable* b : before) d->AddLink(b, u"1:1");
  TfsDesignatorItem* it = d->AddLink(ref, u"1:1");
  for (TfsExpression* a : args) it->Add(a);
  for (int i = it->Count(); i < ref->Count(); ++i) {
    if (!ref->GetParam(i)->IsOptional()) break;
    auto* e = new TfsExpression(p);
    e->AddConstWithType(ref->GetParam(i)->DefValue, ref->GetParam(i)->Typ());
    e->Finalize();
    it->Add(e);
  }
  d->Finalize();
  return d;
}

// Appends statement st to list (owned there) and answers it.
template <class T>
T* Add(TfsStatement* list, const char* pos = "1:1") {
  auto* st = new T(list->Program, u"", U8(pos));
  list->Add(st);
  return st;
}

inline TfsAssignmentStmt* Assign(TfsStatement* list, TfsDesignator* d, TfsExpression* e, const char* pos = "1:1") {
  auto* st = Add<TfsAssignmentStmt>(list, pos);
  st->Designator.reset(d);
  st->Expression.reset(e);
  st->Optimize();
  return st;
}

inline TfsCallStmt* CallS(TfsStatement* list, TfsDesignator* d, const char* pos = "1:1") {
  auto* st = Add<TfsCallStmt>(list, pos);
  st->Designator.reset(d);
  return st;
}

// A script with the standard library, parented to nothing.
inline std::unique_ptr<TfsScript> NewScript() {
  fsInitEngine();
  auto s = std::make_unique<TfsScript>(nullptr);
  s->AddRTTI();
  return s;
}

// Calls a registered routine of the script chain with constant arguments.
inline Variant CallFn(TfsScript* s, const char* name, const std::vector<Variant>& args) {
  TfsCustomVariable* f = s->Find(U8(name));
  EXPECT_NE(f, nullptr) << name;
  auto* d = new TfsDesignator(s);
  TfsDesignatorItem* it = d->AddLink(f);
  for (const Variant& a : args) {
    auto* e = new TfsExpression(s);
    e->AddConst(a);
    e->Finalize();
    it->Add(e);
  }
  for (int i = it->Count(); i < f->Count(); ++i) {
    auto* e = new TfsExpression(s);
    e->AddConstWithType(f->GetParam(i)->DefValue, f->GetParam(i)->Typ());
    e->Finalize();
    it->Add(e);
  }
  d->Finalize();
  std::unique_ptr<TfsDesignator> guard(d);
  return d->GetValue();
}
inline Variant CallFn(TfsScript* s, const char* name, std::initializer_list<Variant> args) {
  return CallFn(s, name, std::vector<Variant>(args));
}

}  // namespace qd4::test
