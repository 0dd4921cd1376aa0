/*
 * Translates values between the model and Qt: colours, fonts and pixels, key presses, shift states
 * and mouse buttons, and dates. The functions keep no state and do not depend on an order of
 * calls. Key translation goes from the most certain source to the least: keypad digits, then keys
 * whose codes follow by arithmetic, then a table of named keys, and last the key's place on the
 * keyboard.
 */
#include "platform/ui/qt/QtConvert.h"

#include <QKeyEvent>

namespace qd4 {

// ColorToRGB's result holds red in the lowest byte and blue in the third, the reverse of Qt's
// usual order. 0x0080FF thus gives red 255, green 128, blue 0.
QColor ToQt(TColor Color) {
  uint32_t v = static_cast<uint32_t>(ColorToRGB(Color));
  return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QFont ToQt(const TFont& Font) {
  QFont f(ToQt(Font.Name()));
  // Qt refuses a pixel size of zero or less, so the height is raised to at least 1.
  f.setPixelSize(std::max(1, Font.PixelHeight()));
  f.setBold(Font.Style() & fsBold);
  f.setItalic(Font.Style() & fsItalic);
  f.setUnderline(Font.Style() & fsUnderline);
  f.setStrikeOut(Font.Style() & fsStrikeOut);
  return f;
}

// Copies row by row, since each side finds its own row starts. Format_RGB32 makes Qt ignore the
// alpha byte.
QImage ToQt(const TRaster& Raster) {
  QImage img(Raster.Width(), Raster.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < Raster.Height(); ++y)
    std::copy_n(Raster.Row(y), Raster.Width(), reinterpret_cast<uint32_t*>(img.scanLine(y)));
  return img;
}

TRaster FromQt(const QImage& Image) {
  // The source may have any depth or a palette; converting first makes each pixel one 32-bit
  // value, as the copy below expects. Alpha is kept.
  QImage img = Image.convertToFormat(QImage::Format_ARGB32);
  TRaster r(img.width(), img.height());
  for (int32_t y = 0; y < r.Height(); ++y)
    std::copy_n(reinterpret_cast<const uint32_t*>(img.constScanLine(y)), r.Width(), r.Row(y));
  return r;
}

namespace {

// Evdev scan codes (X key code - 8) of the letter keys, in the order A..Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Code 38 less 8 is 30, the table's first entry, so the result is 'A'. The digit row runs from 2
// to 10 for '1' to '9', with '0' after it at 11. Codes below 8 are turned away before the unsigned
// subtraction can wrap.
uint16_t FromScanCode(uint32_t x) {
  if (x < 8) return 0;
  uint32_t s = x - 8;
  for (int i = 0; i < 26; ++i)
    if (kLetterScan[i] == s) return uint16_t('A' + i);
  if (s >= 2 && s <= 10) return uint16_t('1' + (s - 2));
  if (s == 11) return '0';
  return 0;
}

}  // namespace

uint16_t VirtualKeyOf(const QKeyEvent& e) {
  int k = e.key();
  bool keypad = e.modifiers() & Qt::KeypadModifier;
  // Must come before the general digit test, which would otherwise return the main row's code for
  // a keypad digit.
  if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t(VK_NUMPAD0 + (k - Qt::Key_0));
  // Qt's values for A to Z and 0 to 9 are their ASCII codes, which are also the virtual-key codes.
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return uint16_t(k);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return uint16_t(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Help: return VK_HELP;
    // Off the keypad, a symbol gets the code of the key that carries it on a US keyboard, so '*'
    // counts as '8', and '+' shares 0xBB with '='.
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : uint16_t('8');
    case Qt::Key_Plus: return keypad ? VK_ADD : uint16_t(0xBB);
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : uint16_t(0xBD);
    case Qt::Key_Period: return keypad ? VK_DECIMAL : uint16_t(0xBE);
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : uint16_t(0xBF);
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    default: break;
  }
  // Reached by letters of other alphabets and by symbols not listed above. '!' typed on key code
  // 10 becomes '1' here.
  return FromScanCode(e.nativeScanCode());
}

TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (b & Qt::LeftButton) s |= ssLeft;
  if (b & Qt::RightButton) s |= ssRight;
  if (b & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// out is written only when the result is true, so callers must test the result before using it.
bool MouseButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

}  // namespace qd4

#include <QDateTime>
#include <cmath>

namespace qd4 {

// The whole part counts days and the fraction becomes milliseconds: 1.5 is 31.12.1899 12:00. A
// fraction that rounds up to a full 86400000 carries into the next day through addMSecs.
QDateTime ToQtDateTime(TDateTime v) {
  double days = std::floor(v);
  qint64 ms = qint64(std::llround((v - days) * 86400000.0));
  return QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

// Uses the date and the clock time separately, so 31.12.1899 18:00 gives 1 + 0.75.
TDateTime FromQtDateTime(const QDateTime& v) {
  double days = double(QDate(1899, 12, 30).daysTo(v.date()));
  return days + double(v.time().msecsSinceStartOfDay()) / 86400000.0;
}

}  // namespace qd4
