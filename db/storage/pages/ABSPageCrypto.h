// Encryption of page data areas and the password check of a database.
//
// Only the data area of a page is encrypted; its 40-byte header stays
// readable and carries the algorithm used (Cipherype) and the CRC-32 of the
// plain data, which is how a read detects a wrong key or a damaged page.
// Each buffer is encrypted on its own with a fresh cipher (db/core/ABSCrypto.h).
#pragma once

#include <cstdint>

#include "db/core/ABSCrypto.h"
#include "db/storage/pages/ABSFileFormat.h"

namespace qd4 {

// Stamps Cipherype and the CRC of the plain data into the header, then
// encrypts the data area (PageSize - 40 bytes after the header) in place.
void EncryptPageData(uint8_t* PageBuffer, int32_t PageSize, int CryptoAlgorithm, const AnsiString& Password);
// Decrypts the data area with the algorithm named in the header.  True when
// the plain data matches the header's CRC.
bool DecryptPageData(uint8_t* PageBuffer, int32_t PageSize, const AnsiString& Password);

// Makes the control block of a new encrypted database: random bytes 0..254,
// their CRC, the block encrypted with Password.  Random is a source of
// uniform 32-bit values (tests pass a seeded one).
template <class TRandom>
void MakeControlBlock(TABSCryptoHeader& h, int CryptoAlgorithm, const AnsiString& Password, TRandom& Random);
void MakeControlBlock(TABSCryptoHeader& h, int CryptoAlgorithm, const AnsiString& Password);
// True when Password decrypts the stored control block to its CRC.
bool CheckControlBlock(const TABSCryptoHeader& h, const AnsiString& Password);

}  // namespace qd4

#include "db/core/ABSCRC32.h"

namespace qd4 {

template <class TRandom>
void MakeControlBlock(TABSCryptoHeader& h, int CryptoAlgorithm, const AnsiString& Password, TRandom& Random) {
  for (uint8_t& b : h.ControlBlock) b = uint8_t(Random() % 255);
  h.CryptoAlgorithm = uint8_t(CryptoAlgorithm);
  h.ControlBlockCRC = CalcCRC32(0, h.ControlBlock, ControlBlockSize);
  EncryptBuffer(CryptoAlgorithm, h.ControlBlock, ControlBlockSize, Password);
}

}  // namespace qd4
