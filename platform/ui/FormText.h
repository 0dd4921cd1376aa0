// The text form of a form stream, to and from a TFormObject tree.
//
//   object Form1: TForm1
//     Caption = 'Main'#13#10'window'
//     Font.Style = [fsBold]
//     Lines.Strings = (
//       'first'
//       'second')
//     Panels = <
//       item
//         Width = 50
//       end>
//     Picture.Data = {
//       0754426974...}
//     object Button1: TButton
//       OnClick = Button1Click
//     end
//   end
//
// "inherited" and "inline" stand for the component flags, "[n]" after the class
// name for the child position and after "item" for an item's order.  Numbers
// are decimal ("-5", "1.5", "1E3") or hexadecimal ("$1F"); a float may end in
// "s" (single), "c" (currency) or "d" (date).  Strings are quoted pieces and
// character codes ("#13", "#$0A") run together and joined by "+".  Written
// strings keep printable ASCII in quotes and give every other character as its
// code, so the text is ASCII and loses nothing; a string is wrapped at 64
// characters.  Binary data is hexadecimal, 64 digits a line.
#pragma once

#include "platform/ui/FormTree.h"

namespace qd4 {

// Raises EParserError with the line number for text that is not a form.
QD4_DECLARE_EXCEPTION(EParserError, EReadError)

TFormObject ParseTextForm(UnicodeStringView Text);
// Lines joined with CR LF, the last one ended too.
UnicodeString TextFormToString(const TFormObject& Form);

}  // namespace qd4
