// Between the model's values and Qt's: text, colours, fonts, rasters, keys,
// shift states and mouse buttons.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <Qt>

#include "platform/rtl/Types.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UITypes.h"

class QKeyEvent;

namespace qd4 {

inline QString ToQt(const UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}
inline UnicodeString FromQt(const QString& s) {
  return UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}
// A caption with the model's "&" accelerator, which Qt's buttons and menus also use.
inline QString CaptionToQt(const UnicodeString& s) { return ToQt(s); }

QColor ToQt(TColor Color);
// Name, pixel height and style; the colour goes to the palette.
QFont ToQt(const TFont& Font);
// A copy of the raster's pixels (0xAARRGGBB), drawn opaque.
QImage ToQt(const TRaster& Raster);
TRaster FromQt(const QImage& Image);

// The platform's virtual-key code of a key press, 0 for keys it has no code
// for.  Letters and digits of a non-Latin layout take the code of their place
// on the keyboard (the X server's scan code), as the platform's codes do.
uint16_t VirtualKeyOf(const QKeyEvent& Event);
TShiftState ShiftOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons = Qt::NoButton);
// Qt::NoButton (and false) for a button the model has no name for.
bool MouseButtonOf(Qt::MouseButton Button, TMouseButton& Out);

}  // namespace qd4

class QDateTime;
namespace qd4 {
// TDateTime (days since 30.12.1899, the time as the fraction) and back, local time.
QDateTime ToQtDateTime(TDateTime Value);
TDateTime FromQtDateTime(const QDateTime& Value);
}  // namespace qd4
