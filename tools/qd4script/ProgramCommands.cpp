// qd4script commands on whole programs: compile, run, eval.
#include <iostream>
#include <memory>

#include "platform/classes/Streams.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/VarArray.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"
#include "script/fs_imembers.h"
#include "script/fs_isysrtti.h"
#include "tools/qd4script/ScriptTool.h"

namespace qd4::qd4script {

namespace {

// The text of a value: the engine's text form, and for an array its elements
// in that form between brackets, apart by the list separator of the format
// settings ("[1; 2,5; x]" in Russian, "[1, 2.5, x]" in English), the first
// dimension outermost ("[[1, 2], [3, 4]]") and arrays held in arrays nested
// likewise.  Written with a list of its own: a script may nest arrays as
// deep as it likes.
UnicodeString ValueText(const Variant& v) {
  if (!v.IsArray()) return VarToStr(v);
  const UnicodeString separator = UnicodeString(1, FormatSettings().ListSeparator) + u" ";
  struct TFrame {
    const TVarArray* A;
    std::vector<int32_t> Idx;  // the index in each dimension
    int Level = 0;             // the dimension being listed
  };
  UnicodeString out;
  std::vector<TFrame> work;
  auto open = [&](const Variant& a) {
    const TVarArray* arr = a.Array();
    TFrame f{arr, std::vector<int32_t>(static_cast<size_t>(arr->DimCount()))};
    f.Idx[0] = arr->LowBound(1);
    out += u'[';
    work.push_back(std::move(f));
  };
  open(v);
  while (!work.empty()) {
    TFrame& f = work.back();
    const int d = f.Level;
    if (f.Idx[d] > f.A->HighBound(d + 1)) {
      out += u']';
      if (d == 0) {
        work.pop_back();
      } else {
        f.Level = d - 1;
        ++f.Idx[d - 1];
      }
      continue;
    }
    if (f.Idx[d] > f.A->LowBound(d + 1)) out += separator;
    if (d + 1 < f.A->DimCount()) {
      out += u'[';
      f.Level = d + 1;
      f.Idx[d + 1] = f.A->LowBound(d + 2);
      continue;
    }
    const Variant& e = f.A->Get(f.Idx);
    ++f.Idx[d];
    if (e.IsArray()) open(e);  // f is not used after this
    else out += VarToStr(e);
  }
  return out;
}

// A main program under the global script, compiled from the file's source or
// loaded from its stored form.
std::unique_ptr<TfsScript> NewProgram(const TOptions& o) {
  fsInitBuilder();
  SetfsShowMessageProc([](const UnicodeString& msg) { WriteOut(msg); });
  auto s = std::make_unique<TfsScript>(nullptr);
  s->SetParent(fsGlobalUnit());
  s->SetMainProg(true);
  s->SetSyntaxType(o.Lang);
  if (!o.Argument.empty() && o.Argument != "-")
    s->IncludePathList().Insert(0, ExtractFilePath(Utf8ToUnicode(o.Argument)));
  return s;
}

bool CompileFile(TfsScript& s, const TOptions& o) {
  std::string bytes = ReadInputBytes(o.Argument);
  bool ok;
  if (IsStoredForm(bytes)) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    ok = s.SetILCode(stream);
  } else {
    s.Lines().SetText(SourceFromBytes(bytes));
    ok = s.Compile();
  }
  if (!ok) WriteErr(ErrorLine(s.ErrorMsg(), s.ErrorPos(), s.ErrorUnit()));
  return ok;
}

int Compile(const TOptions& o) {
  auto s = NewProgram(o);
  if (!CompileFile(*s, o)) return 1;
  WriteOut(u"OK");
  return 0;
}

// The headless backend with the options' answers, actions and transcript,
// when any is given (else the backend is chosen as always, on first use).
void SetUpBackend(const TOptions& o) {
  if (o.Answers.empty() && o.Transcript.empty()) return;
  std::unique_ptr<THeadlessBackend> b = THeadlessBackend::FromEnvironment();
  if (!o.Transcript.empty()) b->SetTranscriptFile(o.Transcript);
  for (const UnicodeString& f : o.Answers) b->LoadAnswers(f);
  SetUIBackend(std::move(b));
}

// Every form still on the screen, with what it owns, in the text form.
void DumpForms() {
  for (int i = 0; i < Screen().FormCount(); ++i) {
    TMemoryStream m;
    WriteComponentToStream(m, Screen().Forms(i), true);
    const char* p = reinterpret_cast<const char*>(m.Memory());
    for (int64_t k = 0; k < m.Size(); ++k)
      if (p[k] != '\r') std::cout << p[k];
  }
}

int Run(const TOptions& o) {
  SetUpBackend(o);
  auto s = NewProgram(o);
  std::unique_ptr<TComponent> db;
  if (!o.Db.empty()) {
    db = OpenDataSetFile(o.Db);
    s->AddVariable(u"DataSet", u"TDataSet", fsObjectToValue(db.get()));
  }
  if (!CompileFile(*s, o)) return 1;
  try {
    s->Execute();
  } catch (const Exception& e) {
    WriteErr(ErrorLine(e.ClassName() + u": " + e.Message(), s->ErrorPos(), UnicodeString()));
    return 2;
  }
  for (const UnicodeString& name : o.Print) {
    TfsCustomVariable* v = s->Find(name);
    if (!v) throw Exception(u"Unknown variable '" + name + u"'");
    WriteOut(name + u"=" + ValueText(v->GetValue()));
  }
  if (o.DumpForm) DumpForms();
  // Forms a script made and left are the tool's to free, as the application
  // frees its forms when it ends.
  while (Screen().FormCount() > 0) Screen().Forms(Screen().FormCount() - 1)->Free();
  return 0;
}

int Eval(const TOptions& o) {
  auto s = NewProgram(o);
  Variant v = s->Evaluate(Utf8ToUnicode(o.Argument));
  if (s->EvaluteRiseError()) {
    WriteErr(VarToStr(v));
    return 1;
  }
  WriteOut(VarToStr(v));
  return 0;
}

}  // namespace

const std::vector<TToolCommand>& ProgramCommands() {
  static const std::vector<TToolCommand> t = {{"compile", Compile}, {"run", Run}, {"eval", Eval}};
  return t;
}

}  // namespace qd4::qd4script
