// Fuzz entry points of the script front end: the XML reader, the stored-form
// loader and the translator of each language, shared by the libFuzzer
// programs (make fuzz), the replay of their corpora and the bounded
// regression test that runs the first two over mutated seeds in every build.
//
// A reader may reject its input only with the system's own exceptions
// ("Invalid file format", a conversion error); anything else escaping, or a
// crash, is a defect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/classes/Streams.h"
#include "platform/rtl/Exceptions.h"
#include "script/fs_idesignator.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"
#include "script/fs_xml.h"

namespace qd4 {

// Reads every attribute a consumer of the tree may ask for.
inline void fsFuzzTouch(TfsXMLItem& root) {
  static const char16_t* const kProps[] = {u"text", u"pos", u"pos1", u"unit", u"type", u"node", u"add", u"err"};
  std::vector<TfsXMLItem*> work{&root};
  while (!work.empty()) {
    TfsXMLItem* e = work.back();
    work.pop_back();
    for (const char16_t* p : kProps) {
      try {
        (void)e->Prop(p);
        (void)e->PropExists(p);
      } catch (const EConvertError&) {
        // a malformed "&#...;" reference: reported, not a crash
      }
    }
    for (int i = 0; i < e->Count(); ++i) work.push_back(e->Items(i));
  }
}

// Loads the bytes into doc; false when the reader rejected them.
inline bool fsFuzzLoad(const uint8_t* data, size_t size, TfsXMLDocument& doc) {
  TMemoryStream in;
  if (size) in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  try {
    doc.LoadFromStream(in);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The XML reader and writer: load, read attributes, save, load the saved form.
inline int fsFuzzXMLReader(const uint8_t* data, size_t size) {
  TfsXMLDocument doc;
  if (!fsFuzzLoad(data, size, doc)) return 0;
  fsFuzzTouch(*doc.Root());
  for (bool indent : {false, true}) {
    TMemoryStream out;
    doc.AutoIndent = indent;
    doc.SaveToStream(out);
    out.SetPosition(0);
    TfsXMLDocument back;
    try {
      back.LoadFromStream(out);
    } catch (const Exception&) {
      // a tree the reader built but cannot read back (e.g. an empty name)
    }
  }
  return 0;
}

namespace fsfuzz {
// The builder installed for one input, and taken away after it, so that the
// engine is left as it was for other tests in the same process.  The global
// unit completes its library entries once, at the first lookup; that is done
// here before the first input, so that no input seems to keep memory.
struct TBuilder {
  TBuilder() {
    static const bool completed = fsGlobalUnit()->FindLocal(u"Length") != nullptr;
    (void)completed;
    fsInitBuilder();
  }
  ~TBuilder() {
    SetfsProgramBuilder(nullptr);
    SetfsLateBindingResolver(nullptr);
  }
};
}  // namespace fsfuzz

// A script text (UTF-8) in one language as the translator and the builder
// take it; nothing runs.  What compiles is written in its intermediate form,
// which must build again into a second program.
inline int fsFuzzSource(const char16_t* Language, const uint8_t* data, size_t size) {
  fsfuzz::TBuilder builder;
  TfsScript program;
  program.SetParent(fsGlobalUnit());
  program.SetSyntaxType(Language);
  program.Lines().SetText(Utf8ToUnicode(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (!program.Compile()) return 0;
  TMemoryStream il;
  if (!program.GetILCode(il)) std::abort();
  // A text of no characters at all translates to no document.
  if (il.Size() == 0) return 0;
  il.SetPosition(0);
  // The builder takes a "#language" directive from the program's text.
  TfsScript again;
  again.SetParent(fsGlobalUnit());
  again.SetSyntaxType(Language);
  again.SetLines(program.Lines());
  if (!again.SetILCode(il)) {
    std::fprintf(stderr, "the intermediate form does not build: %s at %s\n", UnicodeToUtf8(again.ErrorMsg()).c_str(),
                 UnicodeToUtf8(again.ErrorPos()).c_str());
    std::abort();
  }
  return 0;
}

// A stored intermediate form as the program's load operation reads it: a
// possible byte-order mark is skipped as text, then the tree is walked.
inline int fsFuzzILLoader(const uint8_t* data, size_t size) {
  TfsXMLDocument il;
  if (!fsFuzzLoad(data, size, il)) return 0;
  TfsXMLItem* root = il.Root();
  fsFuzzTouch(*root);
  // Consumers copy subtrees (the builder copies `types`) and look sections up.
  TfsXMLItem copy;
  copy.Assign(root);
  (void)copy.FindItem(u"types");
  // The builder over the same bytes: a form it cannot build is refused in the
  // program's error message, never with a crash or an escaping exception.
  fsfuzz::TBuilder builder;
  TfsScript program;
  program.SetParent(fsGlobalUnit());
  program.SetMainProg(true);
  TMemoryStream in;
  if (size) in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  (void)program.SetILCode(in);
  return 0;
}

}  // namespace qd4
