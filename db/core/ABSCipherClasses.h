// The block ciphers of the cipher toolkit, each its published algorithm:
//
// | Class            | Algorithm                       | BufSize | KeySize | Context |
// |------------------|---------------------------------|---------|---------|---------|
// | TCipher_Rijndael | AES (FIPS 197), 128/192/256 key | 16      | 32      | 480     |
// | TCipher_Blowfish | Blowfish, halves big-endian     | 8       | 56      | 4168    |
// | TCipher_1DES     | DES (FIPS 46-3)                 | 8       | 8       | 256     |
// | TCipher_3DES     | DES-EDE, keys K1 K2 K3          | 8       | 24      | 768     |
// | TCipher_3TDES    | three-block triple DES          | 24      | 24      | 768     |
// | TCipher_Twofish  | Twofish, 128/192/256 key        | 16      | 32      | 4256    |
// | TCipher_Square   | Square                          | 16      | 16      | 288     |
//
// Keys shorter than a class's length are zero-padded (Blowfish uses the key
// bytes cyclically); Rijndael and Twofish pick the key length from the bytes
// given (up to 16, 17-24, more).  The key schedule lives in the cipher's
// context block, which Protect wipes.
#pragma once

#include "db/core/ABSCipher.h"

namespace qd4 {

extern const TCipherClassRec TCipher_Rijndael_Class;
extern const TCipherClassRec TCipher_Blowfish_Class;
extern const TCipherClassRec TCipher_1DES_Class;
extern const TCipherClassRec TCipher_3DES_Class;
extern const TCipherClassRec TCipher_3TDES_Class;
extern const TCipherClassRec TCipher_Twofish_Class;
extern const TCipherClassRec TCipher_Square_Class;

#define QD4_CIPHER_COMMON(Name)                                                               \
  explicit Name(const AnsiString& Password = {}, TProtection* AProtection = nullptr);         \
  const char* ClassName() const override { return #Name; }                                    \
  void QueryContext(int32_t& ABufSize, int32_t& AKeySize, int32_t& AUserSize) const override; \
  void TestVector() override;                                                                 \
  void Init(const void* Key, int32_t Size, const void* IVector) override;                     \
  void EncodeBlock(void* Data) override;                                                      \
  void DecodeBlock(void* Data) override;

class TCipher_Rijndael : public TCipher {
 public:
  QD4_CIPHER_COMMON(TCipher_Rijndael)
  int32_t Rounds() const { return FRounds; }

 protected:
  bool EncodeChainCTS(const uint8_t* s, uint8_t* d, size_t blocks) override;
  bool DecodeChainCTS(uint8_t* d, size_t blocks) override;

 private:
  int32_t FRounds = 10;
};

// Rijndael uses the processor's AES instructions when present; false forces
// the table path (tests and benchmarks compare the two).  Returns the old value.
bool SetRijndaelHardware(bool Enabled);

class TCipher_Blowfish : public TCipher {
 public:
  QD4_CIPHER_COMMON(TCipher_Blowfish)
};

class TCipher_1DES : public TCipher {
 public:
  QD4_CIPHER_COMMON(TCipher_1DES)

 protected:
  struct TTag {};
  explicit TCipher_1DES(TTag, TProtection* AProtection) : TCipher(AProtection) {}
};

class TCipher_3DES : public TCipher_1DES {
 public:
  QD4_CIPHER_COMMON(TCipher_3DES)

 protected:
  explicit TCipher_3DES(TTag t, TProtection* AProtection) : TCipher_1DES(t, AProtection) {}
};

class TCipher_3TDES : public TCipher_3DES {
 public:
  QD4_CIPHER_COMMON(TCipher_3TDES)
};

class TCipher_Twofish : public TCipher {
 public:
  QD4_CIPHER_COMMON(TCipher_Twofish)
};

class TCipher_Square : public TCipher {
 public:
  QD4_CIPHER_COMMON(TCipher_Square)
};

#undef QD4_CIPHER_COMMON

}  // namespace qd4
