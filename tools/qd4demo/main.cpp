// A short tour of the platform layer: what `make run` shows until the host exists.
#include <iostream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

using namespace qd4;

int main() {
  UnicodeString s = U8("Информационная база");
  std::cout << "text: " << UnicodeToUtf8(s) << " (" << s.size() << " UTF-16 units)\n";
  try {
    throw EConvertError(U8("'abc' - недопустимое целое значение"));
  } catch (const Exception& e) {
    std::cout << UnicodeToUtf8(e.ClassName()) << ": " << e.what() << "\n";
  }
  return 0;
}
