// The form-stream readers as a fuzz entry point: any bytes are read as a form
// in whichever of the three forms they claim to be, the tree is written and
// read back in both forms, then read into components and written again.  The
// system's own exceptions are expected answers; anything else escaping, a
// crash or a round trip that changes the tree is a fault.  Shared by the
// libFuzzer program and the bounded replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UILibrary.h"

namespace qd4 {

// True when the bytes were a form; raises std::logic_error for a round trip
// that does not give the same tree back.
inline bool FuzzFormStream(const uint8_t* Data, size_t Size) {
  InitUILibrary();
  TMemoryStream in;
  if (Size) in.WriteBuffer(Data, int64_t(Size));
  in.SetPosition(0);
  TFormObject tree;
  try {
    tree = ReadFormTree(in);
  } catch (const Exception&) {
    return false;
  }
  // Both codecs give the tree back.
  TFormObject fromText = ParseTextForm(TextFormToString(tree));
  TMemoryStream bin;
  WriteBinaryForm(bin, fromText);
  bin.SetPosition(0);
  if (!(ReadBinaryForm(bin) == fromText)) throw std::logic_error("binary round trip changed the form");
  if (!(ParseTextForm(TextFormToString(fromText)) == fromText))
    throw std::logic_error("text round trip changed the form");

  // Into components, once stopping at the first error and once skipping them.
  for (bool skip : {false, true}) {
    auto* root = new TForm(nullptr);
    TObjectHandle h = ObjectToHandle(root);
    TReader r;
    if (skip) r.OnError = [](TReader&, const UnicodeString&, bool& handled) { handled = true; };
    try {
      r.ReadRootComponent(tree, root);
      TWriter w;
      TextFormToString(w.WriteRootComponent(root));
    } catch (const Exception&) {
    }
    if (IsLiveHandle(h)) root->Free();
  }
  Application().ProcessMessages();
  return true;
}

}  // namespace qd4
