// Cipher toolkit: reference-counted protections that code buffers, streams,
// files and strings and can be chained to a second protection; block ciphers
// with key setup from a password hash, an initial vector, a feedback register
// and eight modes; incremental hashes.  The concrete classes are in
// ABSCipherClasses.h and ABSHash.h.
//
// The engine's own path: create a cipher with a password, select the key hash
// class, InitKey again from the password with the cipher's own vector, and
// EncodeBuffer/DecodeBuffer one buffer in place (ABSCrypto.h).
//
// Key material (schedule, vector, feedback, scratch) is wiped by Protect,
// which every key setup and the destructor run.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TStream;
class THash;

QD4_DECLARE_EXCEPTION(EProtection, Exception)

class ECipherException : public Exception {
 public:
  ECipherException(UnicodeString msg, int32_t code) : Exception(std::move(msg)), ErrorCode(code) {}
  UnicodeString ClassName() const override { return u"ECipherException"; }
  int32_t ErrorCode;
};

enum TPAction : uint8_t { paEncode, paDecode, paScramble, paCalc, paWipe };
using TPActions = uint8_t;  // bit n = TPAction n
constexpr TPActions AllPActions = 0x1F;
constexpr bool HasAction(TPActions s, TPAction a) { return (s >> a) & 1; }

// Overwrites n bytes with v in a way the compiler cannot drop.
void SecureFill(void* p, size_t n, uint8_t v);

// Reference counted: the count starts at 0 and Release destroys the object
// when it returns to 0.  Objects are made with new and never deleted directly
// once counted.
class TProtection {
 public:
  explicit TProtection(TProtection* AProtection = nullptr);
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  virtual const char* ClassName() const { return "TProtection"; }

  int AddRef() { return ++FRefCount; }
  int Release();
  // Null-safe forms; 0 for no object.
  static int AddRef(TProtection* p) { return p ? p->AddRef() : 0; }
  static int Release(TProtection* p) { return p ? p->Release() : 0; }

  TProtection* Protection() const { return FProtection; }
  // Raises EProtection when AProtection's chain leads back to this object.
  void SetProtection(TProtection* AProtection);
  TPActions Actions() const { return FActions; }
  void SetActions(TPActions a) { FActions = a; }

  // Raises "Not implemented 13".
  static uint16_t Identity();

  virtual void CodeStart(TPAction Action);
  virtual void CodeFinish(TPAction Action);
  // Codes Size bytes in place; the base forwards to the linked protection.
  virtual void CodeChunk(void* Buffer, int32_t Size, TPAction Action);
  // Codes DataSize bytes from Source's position into Dest (Dest may be Source:
  // coding in place); DataSize < 0 means all of Source from position 0.
  virtual void CodeStream(TStream* Source, TStream* Dest, int32_t DataSize, TPAction Action);
  // Same name (ignoring case) or an empty Dest
  // (except for paCalc) codes Source in place.
  virtual void CodeFile(const UnicodeString& Source, const UnicodeString& Dest, TPAction Action);
  // paDecode reads Source in string format Format and returns raw bytes; other
  // actions take raw bytes and return text in Format.
  virtual AnsiString CodeString(const AnsiString& Source, TPAction Action, int Format);
  // CodeStart, CodeChunk over the buffer, CodeFinish (also after a failure).
  virtual int32_t CodeBuffer(void* Buffer, int32_t BufferSize, TPAction Action);

 private:
  int FRefCount = 0;
  TProtection* FProtection = nullptr;
  TPActions FActions = AllPActions;
};

// A hash class: its name, factory and digest length.
struct THashClassRec {
  const char* ClassName;
  THash* (*Create)(TProtection* AProtection);
  int DigestKeySize;
};

class THash : public TProtection {
 public:
  explicit THash(TProtection* AProtection = nullptr) : TProtection(AProtection) {}
  ~THash() override;  // concrete classes wipe their digest

  const char* ClassName() const override { return "THash"; }
  virtual const THashClassRec& Class() const = 0;

  virtual void TestVector();  // raises the class's "not implemented" text
  virtual void Init() {}
  virtual void Calc(const void*, int32_t) {}
  virtual void Done() {}
  virtual const uint8_t* DigestKey();  // base raises "Not implemented 14"
  int DigestKeySize() const { return Class().DigestKeySize; }

  AnsiString DigestStr(int Format);

  static AnsiString CalcBuffer(const THashClassRec& Class, const void* Buffer, int32_t BufferSize,
                               TProtection* Protection, int Format);
  static AnsiString CalcString(const THashClassRec& Class, const AnsiString& Data, TProtection* Protection, int Format);
  // At most StreamSize bytes from the position; negative: all from position 0.
  static AnsiString CalcStream(const THashClassRec& Class, TStream* Stream, int32_t StreamSize, TProtection* Protection,
                               int Format);
  static AnsiString CalcFile(const THashClassRec& Class, const UnicodeString& FileName, TProtection* Protection,
                             int Format);
  static void SelfTest();  // raises "Not implemented 14"

  void CodeStart(TPAction Action) override;
  void CodeFinish(TPAction Action) override;
  void CodeChunk(void* Buffer, int32_t Size, TPAction Action) override;
};

enum TCipherMode : uint8_t { cmCTS, cmCBC, cmCFB, cmOFB, cmECB, cmCTSMAC, cmCBCMAC, cmCFBMAC };

class TCipher;
struct TCipherClassRec {
  const char* ClassName;
  TCipher* (*Create)(const AnsiString& Password, TProtection* AProtection);
};

class TCipher : public TProtection {
 public:
  // Concrete classes call Setup() from their constructor (the sizes come from
  // QueryContext, which is virtual), then InitKey when Password is not empty.
  explicit TCipher(TProtection* AProtection = nullptr);
  ~TCipher() override;

  const char* ClassName() const override { return "TCipher"; }

  TCipherMode Mode() const { return FMode; }
  void SetMode(TCipherMode m) { FMode = m; }
  THash* Hash();  // created on first use from HashClass
  const THashClassRec* HashClass() const { return FHashClass; }
  // Null stores RIPEMD-256; a different class drops the current hash object.
  void SetHashClass(const THashClassRec* c);
  int32_t KeySize() const { return FKeySize; }
  int32_t BufSize() const { return FBufSize; }
  int32_t UserSize() const { return FUserSize; }
  uint8_t* Vector() const { return FVector; }
  uint8_t* Feedback() const { return FFeedback; }
  uint8_t* User() const { return FUser; }
  bool HasHashKey() const { return FFlags & 1; }
  bool Initialized() const { return FFlags & 2; }
  void SetInitialized(bool v) { ChangeFlag(1, v); }

  // The class's largest key in bytes.
  static int32_t MaxKeySize(const TCipherClassRec& Class);
  // Keys an instance with its own class name, then raises "Not implemented 14"
  // (known answers are not part of the toolkit).
  static void SelfTest(const TCipherClassRec& Class);

  // Key from a password: hash it with Hash, use min(digest, KeySize) bytes as
  // the key, then encrypt the digest in place so it no longer stands there.
  void InitKey(const AnsiString& Key, const void* IVector);
  // Both require Initialized; Source and Dest may be the same buffer.
  void EncodeBuffer(const void* Source, void* Dest, int32_t DataSize);
  void DecodeBuffer(const void* Source, void* Dest, int32_t DataSize);

  virtual void ChangeFlag(int Index, bool Value);
  virtual void FinishInit(const void* IVector);
  virtual void QueryContext(int32_t& ABufSize, int32_t& AKeySize, int32_t& AUserSize) const {
    ABufSize = AKeySize = AUserSize = 0;
  }
  virtual void TestVector();
  virtual void EncodeBlock(void*) {}
  virtual void DecodeBlock(void*) {}
  // Key schedule from Size bytes; concrete classes start with KeySizeCheck and
  // end with FinishInit.
  virtual void Init(const void*, int32_t, const void*) {}
  // Resets the chaining state to the vector.
  virtual void Done();
  // Wipes key schedule, vector, feedback and scratch; clears both flags.
  virtual void Protect();

  void CodeStart(TPAction Action) override;
  void CodeFinish(TPAction Action) override;
  void CodeChunk(void* Buffer, int32_t Size, TPAction Action) override;

 protected:
  // Bulk paths for the chaining mode (cmCTS) over whole blocks, for ciphers
  // with a faster route than one EncodeBlock per block; they update the
  // feedback as the generic loop does.  False: not offered.
  virtual bool EncodeChainCTS(const uint8_t*, uint8_t*, size_t) { return false; }
  virtual bool DecodeChainCTS(uint8_t*, size_t) { return false; }
  void Setup();
  // ECipherException code 3 unless key and vector are set.
  void RequireInitialized() const;
  // Clears Initialized, wipes the object, clamps Size to 0..KeySize.
  int32_t KeySizeCheck(int32_t Size);

 private:
  void Allocate();
  void Release4();

  TCipherMode FMode = cmCTS;
  THash* FHash = nullptr;
  const THashClassRec* FHashClass;
  int32_t FKeySize = 0, FBufSize = 0, FUserSize = 0;
  uint8_t* FBuffer = nullptr;
  uint8_t* FVector = nullptr;
  uint8_t* FFeedback = nullptr;
  uint8_t* FUser = nullptr;
  int32_t FFlags = 0;
};

// Registry of cipher classes by name.  The entry is "Name=Description"; an
// empty Name takes the class name without "T" and up to the first "_".
// Re-registering a class replaces its entry.  Returns false for no class.
bool RegisterProtectionClass(const TCipherClassRec* Class, const AnsiString& Name, const AnsiString& Description);
// Entries in registration order: text and class.
std::vector<std::pair<AnsiString, const TCipherClassRec*>> ProtectionClasses();

}  // namespace qd4
