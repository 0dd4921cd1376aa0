#include "db/sql/ABSSQLProcessor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/sql/ABSExpressions.h"
#include "db/sql/ABSSQLDDL.h"
#include "db/sql/ABSSQLDML.h"
#include "db/sql/ABSSQLSelect.h"
#include "db/sql/ABSSQLTransactions.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/pages/ABSFileFormat.h"

namespace qd4 {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Whether a's N characters from A are b's from B, compared as memory: the
// character-wise compare of the strings costs several times as much.
bool SameSpan(const UnicodeString& a, size_t A, const UnicodeString& b, size_t B, size_t N) {
  return std::memcmp(a.data() + A, b.data() + B, N * sizeof(char16_t)) == 0;
}

// Digits, a point, digits: the one float form a text of another literal
// is read in.
bool IsPlainFloat(UnicodeStringView s) {
  size_t i = 0;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == 0 || i >= s.size() || s[i] != u'.') return false;
  const size_t f = ++i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i > f && i == s.size();
}

void CaseOf(const TABSVariant& v, bool& Upper, bool& Lower) {
  Upper = Lower = false;
  if (v.IsNull() || !v.IsStringDataType()) return;
  const UnicodeString s = v.AsWideString();
  Upper = ZEVWideUpperCase(s) == s;
  Lower = ZEVWideLowerCase(s) == s;
}

// Every constant of a query's parse and of its last tree (the operators'
// filters and computed columns), where a kept statement's literals live.
template <class F>
void ForEachConst(TABSExprNode* n, F& f) {
  if (TABSExprNodeConst* k = n->AsConst()) f(*k);
  for (TABSExprNode* c : n->Children)
    if (c) ForEachConst(c, f);
}

template <class F>
void ForEachConst(TABSSQLExpression* e, F& f) {
  if (e && e->RootNode()) ForEachConst(e->RootNode(), f);
}

template <class F>
void ForEachConst(TABSTableReference& r, F& f) {
  ForEachConst(r.SearchCondition.get(), f);
  if (r.LeftTable) ForEachConst(*r.LeftTable, f);
  if (r.RightTable) ForEachConst(*r.RightTable, f);
}

template <class F>
void ForEachConst(TABSQueryExprNode& n, F& f) {
  if (TABSSQLSelect* s = n.SelectCommand.get()) {
    for (TABSSelectListItem& i : s->SelectList) ForEachConst(i.ValueExpr.get(), f);
    for (auto& r : s->FromTables) ForEachConst(*r, f);
    ForEachConst(s->SearchCondition.get(), f);
    ForEachConst(s->HavingCondition.get(), f);
  }
  if (n.Left) ForEachConst(*n.Left, f);
  if (n.Right) ForEachConst(*n.Right, f);
}

template <class F>
void ForEachConst(TABSAO* a, F& f) {
  if (!a) return;
  ForEachConst(a->FilterExpr(), f);
  for (int32_t i = 0; i < a->FieldCount(); ++i) ForEachConst(a->FieldLink(i).Expr.get(), f);
  ForEachConst(a->LeftAO(), f);
  ForEachConst(a->RightAO(), f);
}

// Whether two table names may open the same table.  The engines compare
// names without case, and a file stores them cut to its longest name in a
// code page that may turn other characters into one another or into '?':
// a name with a character outside plain ASCII, or a '?', may be any.
bool MayNameSameTable(UnicodeStringView a, UnicodeStringView b) {
  auto plain = [](UnicodeStringView s) {
    for (char16_t c : s)
      if (c >= 0x80 || c == u'?') return false;
    return true;
  };
  if (!plain(a) || !plain(b)) return true;
  const size_t n = std::min(a.size(), size_t(MaxTableNameLength));
  if (n != std::min(b.size(), size_t(MaxTableNameLength))) return false;
  auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  for (size_t i = 0; i < n; ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

// The one stored table a statement that changes rows writes (INSERT,
// UPDATE, DELETE, INSERT ... SELECT); empty for any other statement.
UnicodeString RowsChangedIn(const TABSSQLCommand& S) {
  if (auto* i = dynamic_cast<const TABSSQLInsert*>(&S)) return i->TableName;
  if (auto* u = dynamic_cast<const TABSSQLUpdate*>(&S)) return u->TableName;
  if (auto* d = dynamic_cast<const TABSSQLDelete*>(&S)) {
    const TABSSQLSelect* s = d->InternalSelecter.get();
    if (s && s->FromTables.size() == 1 && s->FromTables[0]->TableType == attTable) return d->TableName;
  }
  return {};
}

}  // namespace

TABSSQLProcessor::TABSSQLProcessor(const TABSSQLQueryInfo& Query) : ZEVQuery(Query) {}

TABSSQLProcessor::~TABSSQLProcessor() {
  FQuery.reset();
  FLex.reset();
  FKept.clear();
}

void TABSSQLProcessor::SetKeepStatements(bool Value) {
  FKeepStatements = Value;
  if (!Value) {
    FKept.clear();
    FKeptTaken = false;
    FLastKeepable = false;
  }
}

bool TABSSQLProcessor::ReadsOnly() const {
  auto* q = dynamic_cast<TABSSQLCursorCommand*>(FQuery.get());
  return q && q->IntoTable.empty();
}

bool TABSSQLProcessor::Keepable() const {
  if (!FKeepStatements || !FLex || FLex->MoreThanOneCommand() || !ReadsOnly()) return false;
  // The lexer copied the parameters' values into the tokens: a text with
  // markers means another statement when the values change.
  for (const TToken& t : FLex->Commands[0].Tokens)
    if (t.TokenType == tktParameter) return false;
  return true;
}

void TABSSQLProcessor::ShelveLast() {
  if (!FLastKeepable || !FQuery || !FLex) {
    FQuery.reset();
    FLex.reset();
    FLastKeepable = false;
    FLastBindable = false;
    FLastLiterals.clear();
    if (FKeptTaken) FKept.pop_back();
    FKeptTaken = false;
    return;
  }
  FLastKeepable = false;
  auto& q = static_cast<TABSSQLCursorCommand&>(*FQuery);
  // A tree that cannot run again as it stands is rebuilt anyway (its leaves
  // leave their tables open for the next build); one that can keeps its
  // tables open.  A multi-user database must see neither held between
  // statements.
  if (q.RootAO && !q.CanExecuteAgain()) q.FreeTree();
  if ((q.RootAO || q.HasSpareTables()) && SQLComponents().QueryDatabaseMultiUser(ZEVQuery)) {
    q.SetKeepsTablesOpen(false);
    q.FreeTree();
  }
  if (!FKeptTaken) {
    if (FKept.size() >= kKeptStatements) FKept.erase(FKept.begin());
    FKept.emplace_back();
  }
  // A kept statement that ran goes back into the entry it came from (the
  // last), which its run matched on everything but the text.
  FKeptTaken = false;
  TKept& k = FKept.back();
  std::swap(k.Text, FLastText);
  // The entry a kept statement came from has the names as a rule.
  if (!SameCodeUnits(k.Query.SessionName, ZEVQuery.SessionName)) k.Query.SessionName = ZEVQuery.SessionName;
  if (!SameCodeUnits(k.Query.DatabaseName, ZEVQuery.DatabaseName)) k.Query.DatabaseName = ZEVQuery.DatabaseName;
  k.Query.InMemory = ZEVQuery.InMemory;
  k.RequestLive = FRequestLive;
  k.TransientResults = FTransientResults;
  k.StreamedResults = FStreamedResults;
  k.Lex = std::move(FLex);
  k.Statement = std::move(FQuery);
  k.Bindable = FLastBindable;
  std::swap(k.Literals, FLastLiterals);
  FLastBindable = false;
  FLastLiterals.clear();
}

void TABSSQLProcessor::DropKeptBefore(const TABSSQLCommand& Statement) {
  // What a kept statement holds (its tree's open tables and their locks,
  // its spares) must not stand in the way of a statement that changes
  // tables, nor show what it changed.  A change of rows writes one table,
  // under its own table locks: only the kept statements that may name it
  // let go of their trees, any other statement takes them all.
  const UnicodeString table = RowsChangedIn(Statement);
  if (table.empty()) {
    FKept.clear();
    return;
  }
  auto namesIt = [&](const TKept& k) {
    for (const TSQLCommand& c : k.Lex->Commands)
      for (const TToken& t : c.Tokens)
        if (MayNameSameTable(t.Text, table)) return true;
    return false;
  };
  // One that may read it keeps its parse, which the rows do not change, and
  // its spares, open: the tree goes, as it holds what was read, but a
  // spare's table holds no rows of its own (its filter, order and bitmap
  // were dropped when it was given), and an open cursor of this session
  // beside the change is one the storage keeps current as it keeps a
  // dataset's.  Its next build takes them as it would without the change.
  std::erase_if(FKept, [](const TKept& k) { return !k.Lex || !k.Statement; });
  for (TKept& k : FKept) {
    auto& q = static_cast<TABSSQLCursorCommand&>(*k.Statement);
    if (q.RootAO && namesIt(k)) q.FreeTree();
  }
}

void TABSSQLProcessor::LendKeptSpare(TABSSQLCommand& Statement, TLentSpare& Lent) {
  TABSSQLSelect* s = nullptr;
  if (auto* u = dynamic_cast<TABSSQLUpdate*>(&Statement)) s = u->InternalSelecter.get();
  else if (auto* d = dynamic_cast<TABSSQLDelete*>(&Statement)) s = d->InternalSelecter.get();
  else if (auto* i = dynamic_cast<TABSSQLInsert*>(&Statement)) s = i->InternalSelecter.get();
  TABSSpareTables::TKey key;
  if (!s || !SQLTablesKeptOpen() || !s->OneTableKey(ZEVQuery, key) || FKept.empty()) return;
  // Kept statements hold open tables only on a single-user database.
  if (SQLComponents().QueryDatabaseMultiUser(ZEVQuery)) return;
  for (TKept& k : FKept) {
    auto* q = dynamic_cast<TABSSQLCursorCommand*>(k.Statement.get());
    if (!q || !q->HasSpareTables()) continue;
    TABSSpareTables::TSpare spare;
    int32_t no = -1;
    if (!q->SpareTables().Lend(key, spare, no)) continue;
    // The selection's one leaf, the first of its build, takes it as a
    // kept statement's leaf takes its own.
    s->SetKeepsTablesOpen(true);
    s->SpareTables().Put(0, std::move(spare));
    Lent.FOwner = &q->SpareTables();
    Lent.FNo = no;
    Lent.FBorrower = s;
    return;
  }
}

TABSSQLProcessor::TLentSpare::~TLentSpare() {
  if (!FBorrower) return;
  // The leaf gives the table back to the selection's spares as it goes.
  FBorrower->FreeTree();
  TABSSpareTables::TSpare spare = FBorrower->SpareTables().Release(0);
  FBorrower->SetKeepsTablesOpen(false);
  if (spare.Table && spare.Table->Active()) FOwner->Put(FNo, std::move(spare));
}

void TABSSQLProcessor::CollectLiterals() {
  FLastBindable = false;
  FLastLiterals.clear();
  auto* u = dynamic_cast<TABSSQLUnion*>(FQuery.get());
  if (!u || !u->FRootNode || u->FRootNode->NodeType != qetSelect || !FLex || FLex->NumCommands() != 1) return;
  // A subquery's statement keeps rows of its own between runs.
  const std::vector<TToken>& tokens = FLex->Commands[0].Tokens;
  int32_t selects = 0;
  for (const TToken& t : tokens)
    if (IsReservedWord(t, rwSELECT)) ++selects;
  if (selects != 1) return;
  auto collect = [&](TABSExprNodeConst& k) {
    if (k.LiteralNo < 0 || k.LiteralNo >= int32_t(tokens.size())) return;
    const TToken& t = tokens[size_t(k.LiteralNo)];
    if (t.TokenType != tktInt && t.TokenType != tktQuotedString && t.TokenType != tktFloat) return;
    if (t.TokenType == tktFloat && !IsPlainFloat(t.Text)) return;
    for (const TLiteral& l : FLastLiterals)
      if (l.TokenNo == k.LiteralNo) return;
    TLiteral l;
    l.TokenNo = k.LiteralNo;
    l.Begin = t.Begin;
    l.End = t.End;
    l.TokenType = t.TokenType;
    l.Value->Assign(k.Value, true);
    CaseOf(*l.Value, l.Upper, l.Lower);
    FLastLiterals.push_back(std::move(l));
  };
  ForEachConst(*u->FRootNode, collect);
  std::sort(FLastLiterals.begin(), FLastLiterals.end(),
            [](const TLiteral& a, const TLiteral& b) { return a.Begin < b.Begin; });
  FLastBindable = !FLastLiterals.empty();
}

bool TABSSQLProcessor::MatchLiterals(const TKept& K, const UnicodeString& Text, std::vector<TLiteral>& Literals) {
  // The entries Literals has are written over, their values into the
  // buffers they own.
  size_t used = 0;
  const UnicodeString& old = K.Text;
  size_t o = 0, n = 0;
  UnicodeString quoted;
  for (const TLiteral& l : K.Literals) {
    const size_t same = size_t(l.Begin) - o;
    if (Text.size() - n < same || !SameSpan(Text, n, old, o, same)) return false;
    n += same;
    o = size_t(l.End);
    // The text before is the same, so the lexer starts a token here as it
    // did in the kept text; the literal must be one of the same kind.
    size_t e = n;
    UnicodeStringView value;
    uint64_t digitsValue = 0;  // of the leading digits, when they are few enough to mean it
    if (l.TokenType == tktQuotedString) {
      const char16_t q = old[size_t(l.Begin)];
      if (e >= Text.size() || Text[e] != q) return false;
      quoted.clear();
      for (++e;; ++e) {
        if (e >= Text.size()) return false;
        if (Text[e] != q) {
          quoted += Text[e];
        } else if (e + 1 < Text.size() && Text[e + 1] == q) {
          quoted += q;
          ++e;
        } else {
          ++e;
          break;
        }
      }
      value = quoted;
    } else {
      while (e < Text.size() && IsDigit(Text[e])) digitsValue = digitsValue * 10 + uint64_t(Text[e++] - u'0');
      if (l.TokenType == tktFloat) {
        if (e < Text.size() && Text[e] == u'.') ++e;
        while (e < Text.size() && IsDigit(Text[e])) ++e;
      }
      value = UnicodeStringView(Text).substr(n, e - n);
      if (l.TokenType == tktInt ? value.empty() : !IsPlainFloat(value)) return false;
    }
    if (Literals.size() <= used) Literals.emplace_back();
    TLiteral& r = Literals[used];
    r.TokenNo = l.TokenNo;
    r.Begin = int32_t(n);
    r.End = int32_t(e);
    r.TokenType = l.TokenType;
    const TABSBaseFieldType kind = l.Value->DataType();
    const bool dated = kind == bftDate || kind == bftTime || kind == bftDateTime;
    // An integer of up to 18 digits is the number its digits were read as.
    if (l.TokenType == tktInt && !dated && value.size() <= 18) IntegerLiteralValue(int64_t(digitsValue), *r.Value);
    else if (!LiteralTokenValue(l.TokenType, value, dated ? kind : bftUnknown, *r.Value)) return false;
    if (r.Value->DataType() != kind) return false;
    r.Upper = r.Lower = false;
    if (l.TokenType == tktQuotedString && !dated) {
      CaseOf(*r.Value, r.Upper, r.Lower);
      if (r.Upper != l.Upper || r.Lower != l.Lower) return false;
    }
    ++used;
    n = e;
  }
  if (Text.size() - n != old.size() - o || !SameSpan(Text, n, old, o, old.size() - o)) return false;
  Literals.resize(used);
  return true;
}

void TABSSQLProcessor::BindLiterals(TABSSQLCommand& Statement, const std::vector<TLiteral>& Literals, bool TreeRuns) {
  auto& u = static_cast<TABSSQLUnion&>(Statement);
  // The constants that stand for literals, found once for the tree that
  // stands (a tree run again keeps its nodes, a build or a free makes them
  // be found again) and once for the parse, which is never rebuilt.
  TABSSQLCursorCommand::TBoundConsts& b = u.BoundConsts;
  auto gather = [](std::vector<TABSExprNodeConst*>& Nodes) {
    return [&Nodes](TABSExprNodeConst& k) {
      if (k.LiteralNo >= 0) Nodes.push_back(&k);
    };
  };
  auto bind = [&](const std::vector<TABSExprNodeConst*>& Nodes) {
    for (TABSExprNodeConst* k : Nodes)
      for (const TLiteral& l : Literals)
        if (l.TokenNo == k->LiteralNo) {
          k->Value.Assign(*l.Value, true);
          break;
        }
  };
  if (!b.ParseGathered) {
    auto f = gather(b.ParseNodes);
    ForEachConst(*u.FRootNode, f);
    b.ParseGathered = true;
  }
  // A tree that runs again reads its own constants; the parse takes the
  // values before it is built from again (RunKept).
  if (TreeRuns) {
    if (b.Build != u.TreeBuilds()) {
      b.Nodes.clear();
      auto f = gather(b.Nodes);
      ForEachConst(u.RootAO.get(), f);
      b.Build = u.TreeBuilds();
    }
    bind(b.Nodes);
    b.ParseBehind = true;
  } else {
    bind(b.ParseNodes);
    b.ParseBehind = false;
  }
}

bool TABSSQLProcessor::RunKept() {
  if (!FKeepStatements) return false;
  auto sameRun = [&](const TKept& k) {
    return k.RequestLive == FRequestLive && k.TransientResults == FTransientResults &&
           k.StreamedResults == FStreamedResults && SameCodeUnits(k.Query.SessionName, ZEVQuery.SessionName) &&
           SameCodeUnits(k.Query.DatabaseName, ZEVQuery.DatabaseName) && k.Query.InMemory == ZEVQuery.InMemory;
  };
  auto it = std::find_if(FKept.begin(), FKept.end(),
                         [&](const TKept& k) { return SameCodeUnits(k.Text, FSqlText) && sameRun(k); });
  bool rebound = false;
  if (it == FKept.end())
    for (auto r = FKept.rbegin(); r != FKept.rend(); ++r)
      if (r->Bindable && sameRun(*r) && MatchLiterals(*r, FSqlText, FMatched)) {
        it = std::prev(r.base());
        rebound = true;
        break;
      }
  if (it == FKept.end()) return false;
  FLex = std::move(it->Lex);
  FQuery = std::move(it->Statement);
  FLastBindable = it->Bindable;
  FLastLiterals = std::move(it->Literals);
  // The entry stays, the most recent, for the statement to go back into
  // when it is shelved.
  std::rotate(it, std::next(it), FKept.end());
  FKeptTaken = true;
  auto& q = static_cast<TABSSQLCursorCommand&>(*FQuery);
  try {
    if (rebound) {
      BindLiterals(q, FMatched, q.CanExecuteAgain());
      // The kept statement's literals, of the same kinds, are the next
      // match's entries.
      std::swap(FLastLiterals, FMatched);
    }
    if (!q.ExecSQLAgain(FRequestLive, FReadOnly, rebound)) {
      // The tree is built anew from the parse, which takes the values the
      // tree that went held.
      if (q.BoundConsts.ParseBehind) BindLiterals(q, FLastLiterals, false);
      q.TransientResult = FTransientResults;
      q.StreamsResult = FStreamedResults;
      q.ExecSQL(ZEVQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
    }
  } catch (...) {
    FQuery.reset();
    FLex.reset();
    FLastBindable = false;
    FLastLiterals.clear();
    FKept.pop_back();
    FKeptTaken = false;
    throw;
  }
  FRowsAffected = q.RowsAffected;
  FLastKeepable = true;
  if (OnStatementDone) OnStatementDone(*FQuery);
  return true;
}

void TABSSQLProcessor::PrepareStatement(const UnicodeString& SQLText) {
  FSqlText = SQLText;
  FTextLine = FTextColumn = 1;
}

void TABSSQLProcessor::PrepareStatement(UnicodeString&& SQLText) { PrepareStatement(std::move(SQLText), 1, 1); }

void TABSSQLProcessor::PrepareStatement(UnicodeString&& SQLText, int32_t Line, int32_t Column) {
  FSqlText = std::move(SQLText);
  FTextLine = Line;
  FTextColumn = Column;
}

TABSSQLTable* TABSSQLProcessor::ResultDataset() const { return FQuery ? FQuery->GetResultDataset() : nullptr; }

TABSAO* TABSSQLProcessor::StreamedRoot() const {
  auto* q = dynamic_cast<TABSSQLCursorCommand*>(FQuery.get());
  return q ? q->StreamedRoot() : nullptr;
}

TABSCursor* TABSSQLProcessor::OpenQuery() {
  FRowsAffected = 0;
  ShelveLast();
  if (FKeepStatements) FLastText.assign(FSqlText);
  else FLastText.clear();
  if (RunKept()) {
    TABSCursor* c = FQuery->GetResultCursor();
    if (c) c->InternalFirst();
    return c;
  }
  // A command at a time, the lexer reads FSqlText, which stays as it is until the run ends.
  if (FCommandAtATime && !FKeepStatements)
    FLex = std::make_unique<TABSLexer>(FSqlText, &FSQLParams, TABSLexer::TOneCommandAtATime{});
  else FLex = std::make_unique<TABSLexer>(FSqlText, &FSQLParams, false, FTextLine, FTextColumn);
  int32_t no = 0;
  try {
    while (ParseNextCommand(*FLex)) {
      ++no;
      FLastKeepable = no == 1 && Keepable();
      TLentSpare lent;
      if (!ReadsOnly()) {
        DropKeptBefore(*FQuery);
        LendKeptSpare(*FQuery, lent);
      }
      if (FTransientResults)
        if (auto* q = dynamic_cast<TABSSQLCursorCommand*>(FQuery.get())) {
          q->TransientResult = true;
          q->StreamsResult = FStreamedResults;
        }
      if (FLastKeepable) static_cast<TABSSQLCursorCommand&>(*FQuery).SetKeepsTablesOpen(true);
      FQuery->ExecSQL(ZEVQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
      FRowsAffected += FQuery->RowsAffected;
      if (OnStatementDone) OnStatementDone(*FQuery);
    }
  } catch (Exception& e) {
    FLastKeepable = false;
    // Which command of a script failed: its parse errors carry a position,
    // but a failure while it runs would not say.
    if (FLex->MoreThanOneCommand())
      e.SetMessage(u"SQL statement " + AsciiToUnicode(std::to_string(no + (FQuery ? 0 : 1))) + u": " + e.Message());
    throw;
  }
  if (FLastKeepable) CollectLiterals();
  TABSCursor* c = FQuery ? FQuery->GetResultCursor() : nullptr;
  if (c) c->InternalFirst();
  return c;
}

void TABSSQLProcessor::ExecuteQuery() { OpenQuery(); }

bool TABSSQLProcessor::ParseNextCommand(TABSLexer& Lexer) {
  if (Lexer.NumCommands() == 0) throw EABSException(ABSErr::BlankSQLCommandParseNextCommand);
  bool more;
  try {
    more = Lexer.GetNextCommand();
  } catch (...) {
    FQuery.reset();  // the failure is the next command's
    throw;
  }
  if (!more) return false;
  FQuery.reset();
  TToken t;
  if (!Lexer.GetCurrentToken(t)) throw EABSException(ABSErr::BlankSQLCommandSQLProcessorParseNextCommand);
  auto second = [&](const TABSError& EndCode, TToken& s) {
    if (!Lexer.LookNextToken(s)) {
      TToken last = Lexer.Commands[size_t(Lexer.CurrentCommandNo)].Tokens.back();
      throw EABSException(EndCode, {last.LineNum, last.ColumnNum});
    }
  };
  auto objectExpected = [](const TABSError& Code, const TToken& s) {
    throw EABSException(Code, {s.Text, s.LineNum, s.ColumnNum});
  };
  const TABSSQLQueryInfo& q = ZEVQuery;
  if (t.TokenType == tktLeftParenthesis || IsReservedWord(t, rwSELECT)) {
    FQuery = MakeQueryCommand(Lexer, q);
    return true;
  }
  if (t.TokenType != tktReservedWord)
    throw EABSException(ABSErr::SQLTokenExpectedSQLProcessorParseNextCommand, {t.Text, t.LineNum, t.ColumnNum});
  TToken s;
  switch (t.ReservedWord) {
    case rwINSERT: FQuery = MakeSQLCommand<TABSSQLInsert>(Lexer, q); break;
    case rwUPDATE: FQuery = MakeSQLCommand<TABSSQLUpdate>(Lexer, q); break;
    case rwDELETE: FQuery = MakeSQLCommand<TABSSQLDelete>(Lexer, q); break;
    case rwCREATE:
      second(ABSErr::UnexpectedEndOfSQLParseNextCommand, s);
      Lexer.GetNextToken(s);
      if (IsReservedWord(s, rwTABLE)) FQuery = MakeSQLCommand<TABSDDLCreateTable>(Lexer, q);
      else if (IsReservedWord(s, rwUNIQUE) || IsReservedWord(s, rwINDEX))
        FQuery = MakeSQLCommand<TABSDDLCreateIndex>(Lexer, q);
      else objectExpected(ABSErr::ObjectTypeKeywordExpectedParseNextCommand, s);
      break;
    case rwDROP:
      second(ABSErr::UnexpectedEndOfSQLSQLProcessorParseNextCommand, s);
      Lexer.GetNextToken(s);
      if (IsReservedWord(s, rwTABLE)) FQuery = MakeSQLCommand<TABSDDLDropTable>(Lexer, q);
      else if (IsReservedWord(s, rwINDEX)) FQuery = MakeSQLCommand<TABSDDLDropIndex>(Lexer, q);
      else objectExpected(ABSErr::ObjectTypeKeywordExpectedSQLProcessorParseNextCommand, s);
      break;
    case rwALTER:
      second(ABSErr::UnexpectedEndOfSQLSQLProcessorParseNextCommand2, s);
      Lexer.GetNextToken(s);
      if (!IsReservedWord(s, rwTABLE))
        objectExpected(ABSErr::ObjectTypeKeywordExpectedSQLProcessorParseNextCommand2, s);
      FQuery = MakeSQLCommand<TABSDDLAlterTable>(Lexer, q);
      break;
    case rwRENAME:
      second(ABSErr::UnexpectedEndOfSQLSQLProcessorParseNextCommand3, s);
      FQuery = MakeSQLCommand<TABSDDLRenameTable>(Lexer, q);
      break;
    case rwTRUNCATE: FQuery = MakeSQLCommand<TABSDDLTruncateTable>(Lexer, q); break;
    case rwSTART: FQuery = MakeSQLCommand<TABSSQLStartTransaction>(Lexer, q); break;
    case rwCOMMIT: FQuery = MakeSQLCommand<TABSSQLCommit>(Lexer, q); break;
    case rwROLLBACK: FQuery = MakeSQLCommand<TABSSQLRollback>(Lexer, q); break;
    default: throw EABSException(ABSErr::SQLTokenExpectedParseNextCommand, {t.Text, t.LineNum, t.ColumnNum});
  }
  return true;
}

}  // namespace qd4
