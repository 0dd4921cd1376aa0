// TGraphic, the base of pictures that load and save a file format, and the
// table of graphic classes by file extension.
//
// Every graphic of the model is a raster in the end: it can hand out its
// pixels (GetRaster), so bitmaps, JPEG images and pictures assign to one
// another.  Loading damaged data raises EInvalidGraphic and leaves the graphic
// as it was.
#pragma once

#include <vector>

#include "platform/classes/Event.h"
#include "platform/classes/Persistent.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streams.h"
#include "platform/ui/Canvas.h"

namespace qd4 {

QD4_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
QD4_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)

class TGraphic : public TPersistent {
  QD4_DECLARE_CLASS(TGraphic, TPersistent)

 public:
  TGraphic() = default;

  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t v) = 0;
  virtual void SetHeight(int32_t v) = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool v);
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }

  // Draws the graphic stretched into Rect on the canvas.
  virtual void Draw(TCanvas& Canvas, const TRect& Rect) = 0;
  // The pixels (empty for an empty graphic).
  virtual void GetRaster(TRaster& Out) const = 0;

  // The graphic's own file format, from the stream's position.
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  void LoadFromFile(const UnicodeString& FileName);
  void SaveToFile(const UnicodeString& FileName);

  // The form stream's form of the data: a 32-bit byte count, then the file
  // format's bytes.  Raises EInvalidGraphic for a count past the stream's end.
  virtual void ReadData(TStream& Stream);
  virtual void WriteData(TStream& Stream);

  TNotifyEvent OnChange;

 protected:
  void Changed() {
    FModified = true;
    OnChange(this);
  }

 private:
  bool FTransparent = false;
  bool FModified = false;
};

// Graphic classes by file extension (without the dot, either case), as the
// picture chooses them.  RegisterFileFormat replaces an extension's class.
void RegisterFileFormat(const UnicodeString& Extension, const UnicodeString& Description, TClass GraphicClass);
TClass GraphicClassForExtension(UnicodeStringView Extension);
// The graphic class whose format starts these bytes; nullptr when none.
TClass GraphicClassForSignature(const uint8_t* Data, size_t Size);
// "Bitmaps (*.bmp)|*.bmp|..." of every registered format.
UnicodeString GraphicFilter();

}  // namespace qd4
