// Numbers and money amounts in words, for printed documents.  The program
// holds no words of its own: ReadLexem loads them from a lexeme text (an ini
// text, docs/lexemes.md) and the grammar is Russian: three forms of a counted
// noun chosen by the last digits, own forms of one and two in the thousands.
//
// One set of tables per process, replaced by each ReadLexem; main thread only.
// Before the first ReadLexem every word is empty.
#pragma once

#include "platform/classes/Strings.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// The tables of one lexeme text.
class TLexemTables {
 public:
  // Sections "Money" (Rub, Cop) and "Nums" (Numbers, Tens, Hundreds,
  // AfterTen, Thou, Mill, Bill, Thrill, Zero, One, Two).  A list is cut at
  // "," and only items followed by a comma count, each with a blank added.
  void Read(const TStrings& LexemList);

  // The whole part of Summa in words, first letter capital.  A negative
  // amount raises EConvertError.
  UnicodeString NumberToSampl(Currency Summa) const;
  // Words for the whole units, the currency word, the hundredths as two
  // digits (100 for a fraction of .999 and more), a blank, the hundredth word.
  UnicodeString MoneyToSampl(Currency Summa) const;

 private:
  UnicodeString Words(const UnicodeString& Digits) const;
  // 0, 1 or 2: the form used after 1, after 5, after 2 to 4.
  static int FormOfNumber(const UnicodeString& Digits);

  // [digit][column]: units, tens, hundreds, teens (11..19 by the units digit).
  UnicodeString FWords[10][4];
  // [group][form]; group 0 (units) has none.
  UnicodeString FGroups[5][3];
  UnicodeString FRub[3], FCop[3];
  UnicodeString FZero, FOne, FTwo;
};

// The process-wide tables of the script functions.
void ReadLexem(const TStrings& LexemList);
UnicodeString NumberToSampl(Currency Summa);
UnicodeString MoneyToSampl(Currency Summa);

}  // namespace qd4
