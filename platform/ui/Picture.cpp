/*
 * Keeps, replaces and streams the one graphic a picture owns. Each replacement ends in Take, which
 * swaps the pointer, hooks the change event and frees the old graphic. The loaders build and fill
 * the new graphic first, so a load that throws leaves the current one in place. LoadFromStream
 * picks the class from leading bytes, while ReadData expects the class name that WriteData put in
 * front.
 */
#include "platform/ui/Picture.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Paths.h"
#include "platform/ui/Filer.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TPicture, TPersistent) {
  r.AddProperty(Published(u"Height", &TPicture::Height, nullptr));
  r.AddProperty(Published(u"Width", &TPicture::Width, nullptr));
}

TPicture::~TPicture() { delete FGraphic; }

// Takes ownership of g, which may be null. The old graphic is deleted only after g is in place,
// and Changed runs last, so an OnChange handler sees the new graphic.
void TPicture::Take(TGraphic* g) {
  TGraphic* old = FGraphic;
  FGraphic = g;
  if (g) g->OnChange = TNotifyEvent([this](TObject*) { Changed(); }, this);
  delete old;
  Changed();
}

void TPicture::SetGraphic(TGraphic* Value) {
  if (Value == FGraphic) return;
  if (!Value) {
    Take(nullptr);
    return;
  }
  auto* g = static_cast<TGraphic*>(Value->ClassType()->Create());
  try {
    g->Assign(Value);
  } catch (...) {
    // Nothing owns g before Take, so a failed copy has to free it here.
    delete g;
    throw;
  }
  Take(g);
}

// May delete a graphic of another class and fire OnChange, so pointers got earlier from Graphic()
// can dangle after this call.
TBitmap* TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(FGraphic)) return b;
  Take(new TBitmap);
  return static_cast<TBitmap*>(FGraphic);
}

void TPicture::LoadFromFile(const UnicodeString& FileName) {
  UnicodeString ext = ExtractFileExt(FileName);
  TClass c = GraphicClassForExtension(ext);
  if (!c) throw EInvalidGraphic(u"Unknown picture file extension (" + ext + u")");
  auto* g = static_cast<TGraphic*>(c->Create());
  try {
    g->LoadFromFile(FileName);
  } catch (...) {
    delete g;
    throw;
  }
  Take(g);
}

void TPicture::SaveToFile(const UnicodeString& FileName) {
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromStream(TStream& Stream) {
  int64_t pos = Stream.Position();
  uint8_t head[4] = {};
  int64_t n = Stream.Read(head, 4);
  // Goes back to the start so that the graphic's own loader reads the signature bytes again.
  Stream.SetPosition(pos);
  TClass c = GraphicClassForSignature(head, size_t(n));
  if (!c) throw EInvalidGraphic(u"Unsupported picture format");
  auto* g = static_cast<TGraphic*>(c->Create());
  try {
    g->LoadFromStream(Stream);
  } catch (...) {
    delete g;
    throw;
  }
  Take(g);
}

void TPicture::SaveToStream(TStream& Stream) {
  if (FGraphic) FGraphic->SaveToStream(Stream);
}

void TPicture::Assign(const TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
  } else if (auto* p = dynamic_cast<const TPicture*>(Source)) {
    SetGraphic(p->FGraphic);
  } else if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
    SetGraphic(const_cast<TGraphic*>(g));
  } else {
    inherited::Assign(Source);
  }
}

void TPicture::ReadData(TStream& Stream) {
  uint8_t len = 0;
  Stream.ReadBuffer(&len, 1);
  AnsiString name(len, '\0');
  if (len) Stream.ReadBuffer(name.data(), len);
  if (!len) {
    Take(nullptr);
    return;
  }
  TClass c = GetClass(AnsiToUnicode(name));
  // The name comes from the stream, so the class must descend from TGraphic before the cast below
  // is valid, and it needs a factory for Create.
  if (!c || !c->InheritsFrom(TGraphic::StaticClass()) || !c->HasFactory())
    throw EInvalidGraphic(u"Unknown picture class " + AnsiToUnicode(name));
  auto* g = static_cast<TGraphic*>(c->Create());
  try {
    g->ReadData(Stream);
  } catch (...) {
    delete g;
    throw;
  }
  Take(g);
}

// A TBitmap is written as the byte 7, the seven letters of its name, then its data. With no
// graphic the single byte 0 is written.
void TPicture::WriteData(TStream& Stream) {
  AnsiString name = FGraphic ? UnicodeToAnsi(FGraphic->ClassName()) : AnsiString();
  uint8_t len = uint8_t(std::min<size_t>(name.size(), 255));
  Stream.WriteBuffer(&len, 1);
  if (len) Stream.WriteBuffer(name.data(), len);
  if (FGraphic) FGraphic->WriteData(Stream);
}

void TPicture::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      u"Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); },
      FGraphic && !FGraphic->Empty());
}

}  // namespace qd4
