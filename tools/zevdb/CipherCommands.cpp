// zevdb commands over the cipher toolkit: digests and the page cipher.
#include <cstdlib>

#include "db/core/ABSCrypto.h"
#include "db/core/ABSHash.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {
namespace {

// Looks the name up by exact, case-sensitive match and returns a pointer to a class record that
// the caller does not own, or nullptr for an unknown name. A new digest needs its row here and its
// name in the two messages of Hash.
const THashClassRec* FindHash(const std::string& name) {
  struct TEntry {
    const char* Name;
    const THashClassRec* Class;
  };
  static const TEntry table[] = {
      {"md4", &THash_MD4_Class}, {"ripemd128", &THash_RipeMD128_Class}, {"ripemd256", &THash_RipeMD256_Class}};
  for (const auto& e : table)
    if (name == e.Name) return e.Class;
  return nullptr;
}

int Hash(const std::vector<std::string>& a) {
  if (a.empty()) UsageError("usage: zevdb hash md4|ripemd128|ripemd256 [FILE]");
  const THashClassRec* cls = FindHash(a[0]);
  if (cls == nullptr) UsageError("unknown hash \"" + a[0] + "\" (md4, ripemd128, ripemd256)");
  TInput d = ReadInput(a, 1);
  // Calc takes a 32-bit signed length, so the size is bounded before the cast below.
  if (d.size() > 0x7FFFFFFF) UsageError("input larger than 2 GiB");
  THash* h = cls->Create(nullptr);
  // The reference taken here is given back by Release, and the digest has to be turned into hex
  // before that, because DigestKey points into the hash object.
  h->AddRef();
  h->Init();
  h->Calc(d.data(), static_cast<int32_t>(d.size()));
  h->Done();
  std::string r = ToHex(h->DigestKey(), static_cast<size_t>(h->DigestKeySize()));
  h->Release();
  WriteOutput(r + "\n");
  return 0;
}

int Code(const std::vector<std::string>& args, bool encrypt) {
  // TakePassword works on a copy, since args is const; the positional words are read from that
  // copy afterwards.
  std::vector<std::string> a = args;
  AnsiString pw = TakePassword(a);
  if (a.empty())
    UsageError(std::string("usage: zevdb ") + (encrypt ? "encipher" : "decipher") +
               " ALGNO [FILE] [--password-file F]");
  char* end = nullptr;
  long alg = std::strtol(a[0].c_str(), &end, 10);
  // An empty word has to be tested by itself, because strtol gives 0 for it and leaves *end at the
  // terminator, just as for a real "0". For "3x" the parse stops at the x, so *end is not 0 and
  // the word is refused.
  if (a[0].empty() || *end != 0 || alg < 0 || alg >= CryptoAlgorithmCount) {
    std::string names;
    for (int i = 0; i < CryptoAlgorithmCount; ++i)
      names += (i ? ", " : "") + std::to_string(i) + " " + CryptoAlgorithmNames[i];
    UsageError("invalid crypto algorithm \"" + a[0] + "\" (" + names + ")");
  }
  TInput d = ReadInput(a, 1);
  if (d.size() > 0x7FFFFFFF) UsageError("input larger than 2 GiB");
  bool ok = encrypt ? EncryptBuffer(static_cast<int>(alg), d.data(), static_cast<int32_t>(d.size()), pw)
                    : DecryptBuffer(static_cast<int>(alg), d.data(), static_cast<int32_t>(d.size()), pw);
  // The password is wiped before the result is looked at, so that the failure path, which throws,
  // wipes it too.
  SecureFill(pw.data(), pw.size(), 0);
  if (!ok) throw Exception(encrypt ? u"Encrypt buffer failed" : u"Decrypt buffer failed");
  // The cipher works in place: d holds the result after the call and is written with its length
  // unchanged.
  WriteOutput(d.view());
  return 0;
}

}  // namespace

const std::vector<TZevdbCommand>& CipherCommands() {
  static const std::vector<TZevdbCommand> table = {
      {"hash", "md4|ripemd128|ripemd256 [FILE]", "digest as lowercase hex", Hash},
      {"encipher", "ALGNO [FILE] [--password-file F]",
       "page cipher (one buffer, fixed vector), 0..7; password: ZEVDB_PASSWORD or --password-file F",
       [](const std::vector<std::string>& a) { return Code(a, true); }},
      {"decipher", "ALGNO [FILE] [--password-file F]", "inverse of encipher",
       [](const std::vector<std::string>& a) { return Code(a, false); }},
  };
  return table;
}

}  // namespace qd4::zevdb
