/*
 * Codes data through a chain of reference-counted protections, whose links here are hashes and
 * block ciphers. A run goes through CodeStart, CodeChunk for each piece and CodeFinish, and each
 * link passes these calls on through FProtection. Encoding lets the linked protection work first
 * and decoding lets it work last, so layers come off in reverse order. A cipher needs Init or
 * InitKey before it codes; its feedback register then carries state from one buffer to the next
 * until Done returns it to the start vector. A locked registry at the end lists cipher classes by
 * name.
 */
#include "db/core/ABSCipher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "db/core/ABSCipherClasses.h"
#include "db/core/ABSHash.h"
#include "db/core/ABSStringFormats.h"
#include "platform/classes/Streams.h"

namespace qd4 {

void SecureFill(void* p, size_t n, uint8_t v) {
  if (p == nullptr || n == 0) return;
  std::memset(p, v, n);
  // The barrier makes the stores observable, so they are not dropped as dead.
  asm volatile("" : : "r"(p) : "memory");
}

namespace {

// Being [[noreturn]], it can stand alone as the body of methods that should return a value, such
// as Identity.
[[noreturn]] void NotImplemented(const char* n) { throw Exception(AsciiToUnicode(n)); }

}  // namespace

// ---- TProtection ----

TProtection::TProtection(TProtection* AProtection) {
  FProtection = AProtection;
  AddRef(FProtection);
}

TProtection::~TProtection() { Release(FProtection); }

// The count is kept in a local because the object may be gone when it is returned. A count already
// at 0 drops to -1, which also deletes, and is reported as 0.
int TProtection::Release() {
  int n = --FRefCount;
  if (n <= 0) delete this;
  return n < 0 ? 0 : n;
}

void TProtection::SetProtection(TProtection* AProtection) {
  if (AProtection == FProtection) return;
  // A loop in the chain would make the forwarding calls recurse without end and keep the reference
  // counts from reaching zero.
  for (TProtection* p = AProtection; p != nullptr; p = p->FProtection)
    if (p == this) throw EProtection(u"Circular Protection detected, Protection Object is invalid.");
  // The new link is referenced before the old one is released: in a chain A, B, C, pointing A at C
  // may delete B, which could hold the last other reference to C.
  TProtection* old = FProtection;
  FProtection = AProtection;
  AddRef(FProtection);
  Release(old);
}

uint16_t TProtection::Identity() { NotImplemented("Not implemented 13"); }

// The base versions only forward, so the chain ends at a link without FProtection; derived classes
// call them to reach the next link.
void TProtection::CodeStart(TPAction Action) {
  if (FProtection) FProtection->CodeStart(Action);
}

void TProtection::CodeFinish(TPAction Action) {
  if (FProtection) FProtection->CodeFinish(Action);
}

void TProtection::CodeChunk(void* Buffer, int32_t Size, TPAction Action) {
  if (FProtection) FProtection->CodeChunk(Buffer, Size, Action);
}

// A null Dest means coding in place, and a negative DataSize means the whole source from its
// beginning. A source that ends early stops the run without an error.
void TProtection::CodeStream(TStream* Source, TStream* Dest, int32_t DataSize, TPAction Action) {
  if (Source == nullptr) return;
  if (Dest == nullptr) Dest = Source;
  if (DataSize < 0) {
    DataSize = static_cast<int32_t>(Source->Size());
    Source->SetPosition(0);
  }
  CodeStart(Action);
  // The piece size affects the result: a link whose unit does not divide 4096 handles a short unit
  // at the end of a piece (a 20-byte digest leaves 16 bytes), so data coded with another size may
  // not decode.
  std::vector<uint8_t> buf(4096);
  try {
    int32_t done = 0;
    if (Action == paCalc) {
      while (done < DataSize) {
        int32_t n = static_cast<int32_t>(Source->Read(buf.data(), std::min<int32_t>(4096, DataSize - done)));
        if (n <= 0) break;
        CodeChunk(buf.data(), n, Action);
        done += n;
      }
    } else {
      // Source and Dest may be the same stream with a single position, so the reading and writing
      // places are tracked apart and restored before each use.
      int64_t rp = Source->Position(), wp = Dest->Position();
      while (done < DataSize) {
        Source->SetPosition(rp);
        int32_t n = static_cast<int32_t>(Source->Read(buf.data(), std::min<int32_t>(4096, DataSize - done)));
        rp = Source->Position();
        if (n <= 0) break;
        CodeChunk(buf.data(), n, Action);
        Dest->SetPosition(wp);
        Dest->WriteBuffer(buf.data(), n);
        wp = Dest->Position();
        done += n;
      }
    }
  } catch (...) {
    // Wiped before CodeFinish, which can itself throw and would otherwise leave coded or plain
    // bytes in freed memory.
    SecureFill(buf.data(), buf.size(), 0);
    CodeFinish(Action);
    throw;
  }
  SecureFill(buf.data(), buf.size(), 0);
  CodeFinish(Action);
}

namespace {

bool SameNameIgnoringCase(const UnicodeString& a, const UnicodeString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// An empty string counts as blank, since all_of is true for an empty range.
bool Blank(const UnicodeString& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c <= ' '; });
}

}  // namespace

void TProtection::CodeFile(const UnicodeString& Source, const UnicodeString& Dest, TPAction Action) {
  // Two different names with a usable Dest copy from one file to the other, and paCalc only reads.
  // Equal names or a blank Dest code the source in place, because creating the destination would
  // empty the same file before it is read.
  if (!SameNameIgnoringCase(Source, Dest) && (!Blank(Dest) || Action == paCalc)) {
    TFileStream src(Source, fmOpenRead | fmShareDenyNone);
    if (Action == paCalc) {
      CodeStream(&src, &src, -1, Action);
    } else {
      TFileStream dst(Dest, fmCreate);
      CodeStream(&src, &dst, -1, Action);
      dst.SetSize(dst.Position());
    }
  } else {
    TFileStream f(Source, fmOpenReadWrite);
    CodeStream(&f, &f, -1, Action);
  }
}

AnsiString TProtection::CodeString(const AnsiString& Source, TPAction Action, int Format) {
  if (Source.empty()) return {};
  // The text format is the outermost layer: it comes off before decoding and goes on after
  // encoding.
  AnsiString bytes = Action == paDecode ? DecodeFromFormat(Source, Format) : Source;
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  CodeStream(&m, &m, static_cast<int32_t>(bytes.size()), Action);
  AnsiString coded(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  // The working copies are wiped before they are freed; only the returned string keeps the result.
  SecureFill(bytes.data(), bytes.size(), 0);
  SecureFill(m.Memory(), static_cast<size_t>(m.Size()), 0);
  if (Action == paDecode) return coded;
  AnsiString r = EncodeToFormat(coded, Format);
  SecureFill(coded.data(), coded.size(), 0);
  return r;
}

int32_t TProtection::CodeBuffer(void* Buffer, int32_t BufferSize, TPAction Action) {
  CodeStart(Action);
  try {
    CodeChunk(Buffer, BufferSize, Action);
  } catch (...) {
    // CodeFinish also runs after a failed chunk, so a cipher's feedback is reset before the error
    // goes on.
    CodeFinish(Action);
    throw;
  }
  CodeFinish(Action);
  return BufferSize;
}

// ---- THash ----

THash::~THash() = default;  // the concrete classes wipe their digest and buffer

void THash::TestVector() { NotImplemented("Not implemented 14"); }
// A hash class without its own DigestKey throws here, and so does its DigestStr.
const uint8_t* THash::DigestKey() { NotImplemented("Not implemented 14"); }
void THash::SelfTest() { NotImplemented("Not implemented 14"); }

AnsiString THash::DigestStr(int Format) { return EncodeToFormat(DigestKey(), DigestKeySize(), Format); }

namespace {

// Owns one counted reference to a fresh protection.
template <class T>
struct TCounted {
  T* P;
  explicit TCounted(T* p) : P(p) { P->AddRef(); }
  // Runs on exceptions too; Release deletes the object if this was the last reference.
  ~TCounted() { P->Release(); }
  T* operator->() const { return P; }
};

}  // namespace

AnsiString THash::CalcBuffer(const THashClassRec& Class, const void* Buffer, int32_t BufferSize,
                             TProtection* Protection, int Format) {
  TCounted<THash> h(Class.Create(Protection));
  h->Init();
  h->Calc(Buffer, BufferSize);
  h->Done();
  return h->DigestStr(Format);
}

AnsiString THash::CalcString(const THashClassRec& Class, const AnsiString& Data, TProtection* Protection, int Format) {
  return CalcBuffer(Class, Data.data(), static_cast<int32_t>(Data.size()), Protection, Format);
}

AnsiString THash::CalcStream(const THashClassRec& Class, TStream* Stream, int32_t StreamSize, TProtection* Protection,
                             int Format) {
  TCounted<THash> h(Class.Create(Protection));
  h->Init();
  int64_t left = StreamSize;
  // A negative size hashes the whole stream from its beginning, any other size hashes from the
  // current position. If the stream ends early, the digest covers the bytes that were read.
  if (StreamSize < 0) {
    Stream->SetPosition(0);
    left = Stream->Size();
  }
  std::vector<uint8_t> buf(4096);
  while (left > 0) {
    int64_t n = Stream->Read(buf.data(), std::min<int64_t>(4096, left));
    if (n <= 0) break;
    h->Calc(buf.data(), static_cast<int32_t>(n));
    left -= n;
  }
  h->Done();
  return h->DigestStr(Format);
}

AnsiString THash::CalcFile(const THashClassRec& Class, const UnicodeString& FileName, TProtection* Protection,
                           int Format) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
  return CalcStream(Class, &f, -1, Protection, Format);
}

void THash::CodeStart(TPAction Action) {
  Init();
  if (Action == paWipe) NotImplemented("Not implemented 12");
  TProtection::CodeStart(Action);
}

void THash::CodeFinish(TPAction Action) {
  TProtection::CodeFinish(Action);
  // Only a calculation ends with a digest for the caller; after the other actions the hash starts
  // afresh.
  if (Action == paCalc) Done();
  else Init();
}

void THash::CodeChunk(void* Buffer, int32_t Size, TPAction Action) {
  // Encoding passes the data down the chain before this hash works on it; decoding does so at the
  // end, which reverses the order of the layers.
  if (Action != paDecode) TProtection::CodeChunk(Buffer, Size, Action);
  if (HasAction(Actions(), Action) && Buffer != nullptr) {
    int32_t s = DigestKeySize();
    auto* p = static_cast<uint8_t*>(Buffer);
    if (Action == paCalc) {
      Calc(Buffer, Size);
    } else if (Action == paScramble) {
      // Replaces each digest-sized piece by a digest, which cannot be undone. With a 32-byte
      // digest, 70 bytes are handled as 32, 32 and 6, the last taking the first 6 digest bytes.
      for (int32_t i = 0; i < Size; i += s) {
        int32_t n = std::min(s, Size - i);
        Calc(p + i, n);
        Done();
        std::memcpy(p + i, DigestKey(), static_cast<size_t>(n));
      }
    } else if (Action == paEncode || Action == paDecode) {
      for (int32_t i = 0; i < Size; i += s) {
        int32_t n = std::min(s, Size - i);
        // Each digest is made from the one before and not from the data, so both directions
        // produce the same key stream and the XOR undoes itself.
        Calc(DigestKey(), s);
        Done();
        const uint8_t* d = DigestKey();
        for (int32_t k = 0; k < n; ++k) p[i + k] ^= d[k];
      }
    }
  }
  if (Action == paDecode) TProtection::CodeChunk(Buffer, Size, Action);
}

// ---- TCipher ----

TCipher::TCipher(TProtection* AProtection) : TProtection(AProtection), FHashClass(&THash_RipeMD256_Class) {}

void TCipher::Setup() {
  QueryContext(FBufSize, FKeySize, FUserSize);
  Allocate();
  Protect();
}

void TCipher::Allocate() {
  // The extra byte keeps the request above zero even for a size of 0, so a null result here means
  // that memory ran out.
  FVector = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FBufSize) + 1, 1));
  FFeedback = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FBufSize) + 1, 1));
  FBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FBufSize) + 1, 1));
  FUser = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FUserSize) + 1, 1));
  if (!FVector || !FFeedback || !FBuffer || !FUser) {
    Release4();
    throw EOutOfMemory(u"Out of memory");
  }
}

void TCipher::Release4() {
  std::free(FVector);
  std::free(FFeedback);
  std::free(FBuffer);
  std::free(FUser);
  // Cleared pointers let the destructor run after a failed Allocate without freeing anything
  // twice.
  FVector = FFeedback = FBuffer = FUser = nullptr;
}

TCipher::~TCipher() {
  // FUser is set only if all four buffers were allocated; they are overwritten before being freed.
  if (FUser) Protect();
  Release4();
  Release(FHash);
}

int32_t TCipher::MaxKeySize(const TCipherClassRec& Class) {
  TCounted<TCipher> c(Class.Create(AnsiString(), nullptr));
  return c->KeySize();
}

void TCipher::SelfTest(const TCipherClassRec& Class) {
  {
    TCounted<TCipher> c(Class.Create(AnsiString(), nullptr));
    c->SetMode(cmCTS);
    const char* name = Class.ClassName;
    c->Init(name, static_cast<int32_t>(std::strlen(name)), nullptr);
  }
  NotImplemented("Not implemented 14");
}

// A null class selects THash_RipeMD256_Class. Another class drops the current hash object, and
// Hash() creates the new one on demand; a key that is already set is not changed.
void TCipher::SetHashClass(const THashClassRec* c) {
  if (c == nullptr) c = &THash_RipeMD256_Class;
  if (c == FHashClass) return;
  Release(FHash);
  FHash = nullptr;
  FHashClass = c;
}

THash* TCipher::Hash() {
  if (FHash == nullptr) {
    FHash = FHashClass->Create(nullptr);
    FHash->AddRef();
  }
  return FHash;
}

// Index is a bit number: 1 gives the mask 2. Bit 0 is set by InitKey, bit 1 by FinishInit, and
// Protect clears both.
void TCipher::ChangeFlag(int Index, bool Value) {
  if (Value) FFlags |= 1 << Index;
  else FFlags &= ~(1 << Index);
}

void TCipher::TestVector() { NotImplemented("Not implemented 14"); }

void TCipher::Protect() {
  ChangeFlag(0, false);
  ChangeFlag(1, false);
  size_t b = static_cast<size_t>(FBufSize), u = static_cast<size_t>(FUserSize);
  for (uint8_t v : {0xAA, 0x55}) {
    SecureFill(FVector, b, v);
    SecureFill(FFeedback, b, v);
    SecureFill(FBuffer, b, v);
    SecureFill(FUser, u, v);
  }
  // This last fill matters beyond wiping: FinishInit without a vector encrypts whatever FVector
  // holds, so another value here could change the default start vector and with it the coded data.
  SecureFill(FVector, b, 0xFF);
  SecureFill(FFeedback, b, 0xFF);
  SecureFill(FBuffer, b, 0x00);
  SecureFill(FUser, u, 0x00);
}

void TCipher::RequireInitialized() const {
  if (!Initialized())
    throw ECipherException(
        AsciiToUnicode(std::string(ClassName()) + " is not initialized call Init() or InitKey() before."), 3);
}

// Discards the previous key state, then clamps the size instead of refusing it: with FKeySize 32,
// a size of 40 becomes 32 and -1 becomes 0.
int32_t TCipher::KeySizeCheck(int32_t Size) {
  ChangeFlag(1, false);
  Protect();
  if (Size < 0) Size = 0;
  if (Size > FKeySize) Size = FKeySize;
  return Size;
}

// The key schedule must be in place, because without a vector the start vector is made by
// encrypting FVector. A given IVector must supply FBufSize bytes.
void TCipher::FinishInit(const void* IVector) {
  if (IVector != nullptr) {
    std::memmove(FVector, IVector, static_cast<size_t>(FBufSize));
  } else {
    EncodeBlock(FVector);
  }
  std::memcpy(FFeedback, FVector, static_cast<size_t>(FBufSize));
  ChangeFlag(1, true);
}

// The cipher key is the digest of Key, cut to the key size: a 32-byte digest with a 16-byte key
// size supplies its first 16 bytes.
void TCipher::InitKey(const AnsiString& Key, const void* IVector) {
  THash* h = Hash();
  h->Init();
  h->Calc(Key.data(), static_cast<int32_t>(Key.size()));
  h->Done();
  int32_t n = std::min(h->DigestKeySize(), FKeySize);
  // The key bytes must not stay in the hash object: they are encrypted in
  // place once the schedule is set.
  uint8_t* digest = const_cast<uint8_t*>(h->DigestKey());
  Init(digest, n, IVector);
  EncodeBuffer(digest, digest, h->DigestKeySize());
  // Encrypting the digest moved the feedback on; this takes it back so that the first real data
  // starts from the start vector.
  Done();
  ChangeFlag(0, true);
}

// Keeps the final feedback in FBuffer, which is where a MAC ends up, and rewinds to the start
// vector. A second call finds both equal and leaves FBuffer alone, so the saved value survives.
void TCipher::Done() {
  size_t b = static_cast<size_t>(FBufSize);
  if (std::memcmp(FFeedback, FVector, b) != 0) {
    std::memcpy(FBuffer, FFeedback, b);
    std::memcpy(FFeedback, FVector, b);
  }
}

namespace {

void Xor(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = a[i] ^ b[i];
}

}  // namespace

void TCipher::EncodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
  RequireInitialized();
  if (DataSize <= 0) return;
  const size_t B = static_cast<size_t>(FBufSize);
  const auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  uint8_t* F = FFeedback;
  uint8_t* T = FBuffer;
  // Splits the data into whole blocks and a rest: 40 bytes with 16-byte blocks give full = 32 and
  // a tail of 8.
  size_t n = static_cast<size_t>(DataSize), full = n / B * B, i = 0;
  // Encrypts the feedback and XORs the rest with it, so the output is as long as the input. A
  // partial block uses up a whole step, so data split off a block boundary codes differently from
  // the same data in one call.
  auto tail = [&](bool mac) {
    size_t t = n - full;
    if (t == 0) return;
    std::memcpy(T, F, B);
    EncodeBlock(T);
    if (!mac) Xor(d + full, s + full, T, t);
    Xor(F, T, F, B);
  };
  // Encrypts the register once for each byte and uses its first byte as the key; the register then
  // shifts by one and takes in the key byte for OFB or the coded byte otherwise. MAC mode updates
  // only the register.
  auto byteMode = [&](int kind) {  // 0 CFB, 1 OFB, 2 CFB-MAC
    for (size_t k = 0; k < n; ++k) {
      std::memcpy(T, F, B);
      EncodeBlock(T);
      uint8_t x = s[k], y = x ^ T[0];
      std::memmove(F, F + 1, B - 1);
      F[B - 1] = kind == 1 ? T[0] : y;
      if (kind != 2) d[k] = y;
    }
  };
  switch (FMode) {
    case cmCTS:
      // If this handles the whole blocks it must leave FFeedback as the loop below would, because
      // the tail continues from it; otherwise the loop does the work.
      if (full > 0 && EncodeChainCTS(s, d, full / B)) i = full;
      for (; i < full; i += B) {
        Xor(d + i, s + i, F, B);
        EncodeBlock(d + i);
        // The feedback gathers the XOR of every coded block so far, whereas cmCBC keeps only the
        // latest one.
        Xor(F, d + i, F, B);
      }
      tail(false);
      break;
    case cmCBC:
      for (; i < full; i += B) {
        Xor(d + i, s + i, F, B);
        EncodeBlock(d + i);
        std::memcpy(F, d + i, B);
      }
      tail(false);
      break;
    case cmCFB: byteMode(0); break;
    case cmOFB: byteMode(1); break;
    case cmECB:
      for (; i < full; i += B) {
        if (d != s) std::memcpy(d + i, s + i, B);
        EncodeBlock(d + i);
      }
      tail(false);
      break;
    case cmCTSMAC:
    case cmCBCMAC:
      for (; i < full; i += B) {
        // MAC modes leave Dest untouched: the result builds up in the feedback, with FBuffer as
        // scratch space.
        Xor(T, s + i, F, B);
        EncodeBlock(T);
        if (FMode == cmCTSMAC) Xor(F, T, F, B);
        else std::memcpy(F, T, B);
      }
      tail(true);
      break;
    case cmCFBMAC: byteMode(2); break;
  }
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
  RequireInitialized();
  if (DataSize <= 0) return;
  const size_t B = static_cast<size_t>(FBufSize);
  const auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  uint8_t* F = FFeedback;
  uint8_t* T = FBuffer;
  size_t n = static_cast<size_t>(DataSize), full = n / B * B, i = 0;
  // These modes work in place on Dest; CFB and OFB read Source byte by byte, and the MAC modes do
  // not write Dest.
  if ((FMode == cmCTS || FMode == cmCBC || FMode == cmECB) && d != s) std::memcpy(d, s, n);
  auto tail = [&]() {
    size_t t = n - full;
    if (t == 0) return;
    std::memcpy(T, F, B);
    // EncodeBlock is right here too: the encoder XORed the rest with the encrypted feedback, and
    // the same XOR removes it.
    EncodeBlock(T);
    Xor(d + full, d + full, T, t);
    Xor(F, T, F, B);
  };
  switch (FMode) {
    case cmCTS:
    case cmCBC:
      if (FMode == cmCTS && full > 0 && DecodeChainCTS(d, full / B)) i = full;
      for (; i < full; i += B) {
        std::memcpy(T, d + i, B);  // the ciphertext block, before it is replaced
        DecodeBlock(d + i);
        Xor(d + i, d + i, F, B);
        if (FMode == cmCTS) Xor(F, T, F, B);
        else std::memcpy(F, T, B);
      }
      tail();
      break;
    case cmECB:
      for (; i < full; i += B) DecodeBlock(d + i);
      tail();
      break;
    case cmCFB:
    case cmOFB:
      for (size_t k = 0; k < n; ++k) {
        std::memcpy(T, F, B);
        EncodeBlock(T);
        uint8_t x = s[k];
        std::memmove(F, F + 1, B - 1);
        // CFB feeds back the coded byte, which is the input here and the output when encoding, so
        // both registers stay in step. Saving it in x first lets Source and Dest be the same
        // buffer.
        F[B - 1] = FMode == cmCFB ? x : T[0];
        d[k] = x ^ T[0];
      }
      break;
    case cmCTSMAC:
    case cmCBCMAC:
    case cmCFBMAC:
      EncodeBuffer(Source, Dest, DataSize);  // a MAC is computed the same way in both directions
      break;
  }
}

void TCipher::CodeStart(TPAction Action) {
  RequireInitialized();
  if (Action == paWipe) NotImplemented("Not implemented 12");
  // Coding starts from the start vector on every run. With paCalc neither CodeStart nor CodeFinish
  // resets the feedback, so a calculation carries on over several runs until Done is called.
  if (Action != paCalc) Done();
  TProtection::CodeStart(Action);
}

void TCipher::CodeFinish(TPAction Action) {
  TProtection::CodeFinish(Action);
  if (Action == paCalc) return;
  if (Action == paWipe) NotImplemented("Not implemented 12");
  Done();
}

// For a cipher A linked to B, encoding applies B and then A, and decoding applies A and then B.
void TCipher::CodeChunk(void* Buffer, int32_t Size, TPAction Action) {
  if (Action == paDecode) {
    if (HasAction(Actions(), Action)) DecodeBuffer(Buffer, Buffer, Size);
    TProtection::CodeChunk(Buffer, Size, Action);
  } else {
    TProtection::CodeChunk(Buffer, Size, Action);
    if (HasAction(Actions(), Action)) EncodeBuffer(Buffer, Buffer, Size);
  }
}

// ---- registry ----

namespace {

std::mutex RegistryLock;
std::vector<std::pair<AnsiString, const TCipherClassRec*>>& Registry() {
  // Built on first use, so classes can be registered during static initialisation whatever the
  // order of the source files.
  static std::vector<std::pair<AnsiString, const TCipherClassRec*>> list = [] {
    std::vector<std::pair<AnsiString, const TCipherClassRec*>> l;
    l.emplace_back("Rijndael=", &TCipher_Rijndael_Class);
    return l;
  }();
  return list;
}

AnsiString Trim(const AnsiString& s) {
  // The casts below keep bytes of 0x80 and above from turning negative where char is signed and
  // being trimmed as blanks.
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

}  // namespace

bool RegisterProtectionClass(const TCipherClassRec* Class, const AnsiString& Name, const AnsiString& Description) {
  if (Class == nullptr) return false;
  AnsiString entry = Trim(Name);
  // Without a name one is cut from the class name: TCipher_Rijndael loses its T and then
  // everything through the first underscore, which leaves Rijndael.
  if (entry.empty()) {
    AnsiString cn = Class->ClassName;
    if (!cn.empty() && cn[0] == 'T') cn.erase(0, 1);
    auto u = cn.find('_');
    if (u != AnsiString::npos) cn.erase(0, u + 1);
    entry = cn;
  }
  entry += "=";
  entry += Description;
  std::lock_guard<std::mutex> g(RegistryLock);
  // A class that is already listed gets its text replaced in place, so registering it again adds
  // no second entry.
  for (auto& e : Registry())
    if (e.second == Class) {
      e.first = entry;
      return true;
    }
  Registry().emplace_back(entry, Class);
  return true;
}

// Returns a copy made under the lock, so the caller can walk it while other threads register
// classes.
std::vector<std::pair<AnsiString, const TCipherClassRec*>> ProtectionClasses() {
  std::lock_guard<std::mutex> g(RegistryLock);
  return Registry();
}

}  // namespace qd4
