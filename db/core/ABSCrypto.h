// The encryption algorithms a database can choose, and the page cipher that
// applies them to one buffer.
//
// The page cipher is kept exactly as existing database files need it: a fresh
// cipher per buffer, the key a plain hash of the password (no salt), the
// vector fixed (BufSize bytes 0xFF) and the framework's chaining mode.  It
// hides data from a casual reader; it is not protection against an attacker
// with access to the file.
#pragma once

#include <cstdint>
#include <utility>

#include "db/core/ABSCipher.h"

namespace qd4 {

enum TABSCryptoAlgorithm : uint8_t {
  craRijndael_128,
  craRijndael_256,
  craDES_Single,
  craDES_Triple,
  craBlowfish,
  craTwofish_128,
  craTwofish_256,
  craSquare,
};
constexpr int CryptoAlgorithmCount = 8;
extern const char* const CryptoAlgorithmNames[CryptoAlgorithmCount];

// A database's or table's password setting; the text is wiped when freed.
struct TABSPassword {
  AnsiString Password;
  TABSCryptoAlgorithm CryptoAlgorithm = craRijndael_128;

  TABSPassword() = default;
  TABSPassword(AnsiString APassword, TABSCryptoAlgorithm AAlgorithm)
      : Password(std::move(APassword)), CryptoAlgorithm(AAlgorithm) {}
  TABSPassword(const TABSPassword&) = default;
  TABSPassword& operator=(const TABSPassword& o) {
    if (this != &o) {
      SecureFill(Password.data(), Password.size(), 0);
      Password = o.Password;
      CryptoAlgorithm = o.CryptoAlgorithm;
    }
    return *this;
  }
  ~TABSPassword() { SecureFill(Password.data(), Password.size(), 0); }
};

// Cipher class and key hash class of an algorithm; null for a value outside 0..7.
const TCipherClassRec* CryptoCipherClass(int CryptoAlgorithm);
const THashClassRec* CryptoHashClass(int CryptoAlgorithm);

// Encrypt/decrypt DataSize bytes in place with a fresh cipher keyed from
// Password.  False when a cipher fails (the buffer is then as far as it got)
// and for an algorithm outside 0..7, which is refused rather than leaving the
// data in the clear.
bool EncryptBuffer(int CryptoAlgorithm, void* Buffer, int32_t DataSize, const AnsiString& Password);
bool DecryptBuffer(int CryptoAlgorithm, void* Buffer, int32_t DataSize, const AnsiString& Password);

}  // namespace qd4
