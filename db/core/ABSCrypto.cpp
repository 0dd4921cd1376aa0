/*
 * Encrypts or decrypts one buffer in place with a cipher picked by algorithm number. EncryptBuffer
 * and DecryptBuffer differ only in the flag they pass to Code, which keys a new cipher object,
 * runs it over the data and releases it. No cipher state is kept between calls, and a failure
 * inside the cipher comes back as false, not as an exception.
 */
#include "db/core/ABSCrypto.h"

#include "db/core/ABSCipherClasses.h"
#include "db/core/ABSHash.h"

namespace qd4 {

const char* const CryptoAlgorithmNames[CryptoAlgorithmCount] = {
    "Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple", "Blowfish", "Twofish_128", "Twofish_256", "Square"};

namespace {

struct TCryptoRow {
  const TCipherClassRec* Cipher;
  const THashClassRec* Hash;
};

const TCryptoRow& Row(int a) {
  // The enum value is the index, so rows must keep the order of TABSCryptoAlgorithm. Values 5 and
  // 6 both give Twofish and differ only in the key hash.
  static const TCryptoRow rows[CryptoAlgorithmCount] = {
      {&TCipher_Rijndael_Class, &THash_RipeMD128_Class}, {&TCipher_Rijndael_Class, &THash_RipeMD256_Class},
      {&TCipher_1DES_Class, &THash_RipeMD128_Class},     {&TCipher_3TDES_Class, &THash_RipeMD128_Class},
      {&TCipher_Blowfish_Class, &THash_RipeMD256_Class}, {&TCipher_Twofish_Class, &THash_RipeMD128_Class},
      {&TCipher_Twofish_Class, &THash_RipeMD256_Class},  {&TCipher_Square_Class, &THash_RipeMD128_Class}};
  return rows[a];
}

bool Code(int a, void* buf, int32_t size, const AnsiString& pw, bool encrypt) {
  if (a < 0 || a >= CryptoAlgorithmCount) return false;
  try {
    // Created without the password: the key it would set up first is wiped
    // by the InitKey below, which alone decides the result.
    TCipher* c = Row(a).Cipher->Create(AnsiString(), nullptr);
    c->AddRef();
    try {
      // The hash class must be set before InitKey, which makes the key from the password with it.
      c->SetHashClass(Row(a).Hash);
      c->InitKey(pw, c->Vector());
      if (encrypt) c->EncodeBuffer(buf, buf, size);
      else c->DecodeBuffer(buf, buf, size);
    } catch (...) {
      c->Release();
      throw;
    }
    c->Release();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

const TCipherClassRec* CryptoCipherClass(int a) { return a >= 0 && a < CryptoAlgorithmCount ? Row(a).Cipher : nullptr; }
const THashClassRec* CryptoHashClass(int a) { return a >= 0 && a < CryptoAlgorithmCount ? Row(a).Hash : nullptr; }

bool EncryptBuffer(int CryptoAlgorithm, void* Buffer, int32_t DataSize, const AnsiString& Password) {
  return Code(CryptoAlgorithm, Buffer, DataSize, Password, true);
}

bool DecryptBuffer(int CryptoAlgorithm, void* Buffer, int32_t DataSize, const AnsiString& Password) {
  return Code(CryptoAlgorithm, Buffer, DataSize, Password, false);
}

}  // namespace qd4
