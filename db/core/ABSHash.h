// The hashes of the cipher toolkit: MD4 (RFC 1320), RIPEMD-128 and RIPEMD-256.
// The byte count is kept in 32 bits, so the length field of the padding is
// count * 8 modulo 2^32 (digests agree with the standards below 512 MiB).
// After Done the block buffer is zeroed; the state stays until Init.
#pragma once

#include "db/core/ABSCipher.h"

namespace qd4 {

extern const THashClassRec THash_MD4_Class;
extern const THashClassRec THash_RipeMD128_Class;
extern const THashClassRec THash_RipeMD256_Class;

class THash_MD4 : public THash {
 public:
  explicit THash_MD4(TProtection* AProtection = nullptr) : THash(AProtection) { Init(); }
  ~THash_MD4() override;
  const char* ClassName() const override { return "THash_MD4"; }
  const THashClassRec& Class() const override { return THash_MD4_Class; }
  void TestVector() override;
  void Init() override;
  void Calc(const void* Data, int32_t DataSize) override;
  void Done() override;
  const uint8_t* DigestKey() override { return reinterpret_cast<const uint8_t*>(FDigest); }
  // Folds one 64-byte block (FBuffer) into the state.
  virtual void ProcessBlock();

 protected:
  uint32_t FCount = 0;
  uint8_t FBuffer[64] = {};
  uint32_t FDigest[10] = {};
};

class THash_RipeMD128 : public THash_MD4 {
 public:
  explicit THash_RipeMD128(TProtection* AProtection = nullptr) : THash_MD4(AProtection) {}
  const char* ClassName() const override { return "THash_RipeMD128"; }
  const THashClassRec& Class() const override { return THash_RipeMD128_Class; }
  void TestVector() override;
  void ProcessBlock() override;
};

class THash_RipeMD256 : public THash_MD4 {
 public:
  explicit THash_RipeMD256(TProtection* AProtection = nullptr) : THash_MD4(AProtection) { Init(); }
  const char* ClassName() const override { return "THash_RipeMD256"; }
  const THashClassRec& Class() const override { return THash_RipeMD256_Class; }
  void TestVector() override;
  void Init() override;
  void ProcessBlock() override;
};

}  // namespace qd4
