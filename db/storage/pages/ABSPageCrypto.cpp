/*
 * Encrypts and decrypts page data in place behind a plain header, and checks a password against a
 * small encrypted control block. In both cases a CRC of the plain bytes, taken before encryption,
 * is compared after decryption.
 */
#include "db/storage/pages/ABSPageCrypto.h"

#include <cstring>
#include <random>

namespace qd4 {

void EncryptPageData(uint8_t* PageBuffer, int32_t PageSize, int CryptoAlgorithm, const AnsiString& Password) {
  TABSDiskPageHeader h(PageBuffer);
  uint8_t* data = PageBuffer + DiskPageHeaderSize;
  int32_t size = PageSize - DiskPageHeaderSize;
  h.SetCipherype(uint8_t(CryptoAlgorithm));
  h.SetCRC32(CalcCRC32(0, data, size));
  EncryptBuffer(CryptoAlgorithm, data, size, Password);
}

bool DecryptPageData(uint8_t* PageBuffer, int32_t PageSize, const AnsiString& Password) {
  TABSDiskPageHeader h(PageBuffer);
  uint8_t* data = PageBuffer + DiskPageHeaderSize;
  int32_t size = PageSize - DiskPageHeaderSize;
  DecryptBuffer(h.Cipherype(), data, size, Password);
  // The data area has been overwritten by now, so on false the caller no longer has the encrypted
  // bytes.
  return CalcCRC32(0, data, size) == h.CRC32();
}

void MakeControlBlock(TABSCryptoHeader& h, int CryptoAlgorithm, const AnsiString& Password) {
  std::random_device rd;
  std::mt19937 gen(rd());
  MakeControlBlock(h, CryptoAlgorithm, Password, gen);
}

bool CheckControlBlock(const TABSCryptoHeader& h, const AnsiString& Password) {
  uint8_t block[ControlBlockSize];
  // DecryptBuffer works in place, so a copy keeps the header's block intact for later checks.
  std::memcpy(block, h.ControlBlock, ControlBlockSize);
  if (!DecryptBuffer(h.CryptoAlgorithm, block, ControlBlockSize, Password)) return false;
  return CalcCRC32(0, block, ControlBlockSize) == h.ControlBlockCRC;
}

}  // namespace qd4
