// zevdb commands over the engine codecs: checksums, compression, string formats.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "db/core/ABSCRC32.h"
#include "db/core/ABSCompression.h"
#include "db/core/ABSStringFormats.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {
namespace {

// Accepts a decimal number only when the whole word is used up and it lies in lo..hi, both ends
// included. With 0..9, "9" passes while "10", "9a" and "" end in UsageError.
int ParseInt(const std::string& s, const char* what, int lo, int hi) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != 0 || v < lo || v > hi)
    UsageError(std::string("invalid ") + what + " \"" + s + "\" (expected " + std::to_string(lo) + ".." +
               std::to_string(hi) + ")");
  return static_cast<int>(v);
}

TABSCompressionAlgorithm ParseAlgorithm(const std::string& s) {
  // A word that starts with a digit is taken as the enum's number, 0 to 3; any other word goes
  // through the name lookup.
  if (!s.empty() && s[0] >= '0' && s[0] <= '9')
    return static_cast<TABSCompressionAlgorithm>(ParseInt(s, "algorithm", 0, 3));
  TABSCompressionAlgorithm a = StrToCompressionAlgorithm(Utf8ToUnicode(s));
  // acaNone is also what an unknown name has to be told apart from, so that result is accepted
  // only when the word itself was none or NONE.
  if (a == acaNone && s != "none" && s != "NONE")
    UsageError("unknown compression algorithm \"" + s + "\" (none, zlib, bzip, ppm)");
  return a;
}

// Writes a codec's output buffer and frees it.
void WriteAndFree(void* p, int32_t n) {
  // The buffer is owned from here on, so it is freed even when WriteOutput throws. It goes back
  // through std::free and must therefore come from the malloc family.
  std::unique_ptr<void, decltype(&std::free)> hold(p, &std::free);
  WriteOutput(std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)));
}

int Crc32(const std::vector<std::string>& a) {
  uint32_t c = 0;
  // The running value c is passed back in with each chunk, so the input is never held whole in
  // memory.
  ReadInputInChunks(a, 0, [&](const char* p, size_t n) { c = CalcCRC32(c, p, static_cast<int64_t>(n)); });
  // The bytes are laid out highest first so that the hex reads as the number does: 0x0000ABCD
  // gives 0000abcd.
  unsigned char be[4] = {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                         static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
  WriteOutput(ToHex(be, 4) + "\n");
  return 0;
}

int Compress(const std::vector<std::string>& a) {
  if (a.size() < 2) UsageError("usage: zevdb compress ALG MODE [FILE]");
  TABSCompressionAlgorithm alg = ParseAlgorithm(a[0]);
  int mode = ParseInt(a[1], "mode", 0, 9);
  TInput d = ReadInput(a, 2);
  // With no compression the input is copied through before the size limit applies, though the mode
  // has already been checked.
  if (alg == acaNone) {
    WriteOutput(d.view());
    return 0;
  }
  if (d.size() > 0x7FFFFFFF) UsageError("input larger than 2 GiB");
  void* out = nullptr;
  int32_t n = 0;
  bool ok = CompressBuffer(alg, static_cast<uint8_t>(mode), d.data(), static_cast<int32_t>(d.size()), out, n);
  if (!ok) {
    std::free(out);
    // A failed call on empty input counts as success with empty output; on any other input it is
    // an error. The buffer is freed first in both cases.
    if (!d.empty()) throw Exception(u"Compress buffer failed");
    return 0;
  }
  WriteAndFree(out, n);
  return 0;
}

int Decompress(const std::vector<std::string>& a) {
  if (a.size() < 2) UsageError("usage: zevdb decompress ALG MODE [--size=N] [FILE]");
  TABSCompressionAlgorithm alg = ParseAlgorithm(a[0]);
  // The mode is checked for its range and then dropped, since DecompressBuffer does not take one.
  ParseInt(a[1], "mode", 0, 9);
  std::vector<std::string> rest(a.begin() + 2, a.end());
  int32_t size = 0;
  if (!rest.empty() && rest[0].rfind("--size=", 0) == 0) {
    // The lower bound is 1, which keeps 0 free to mean that no size was given. For "--size=100"
    // substr(7) leaves "100".
    size = ParseInt(rest[0].substr(7), "size", 1, 0x7FFFFFFF);
    rest.erase(rest.begin());
  }
  // Tested before the input is read, so a missing size is reported without waiting for data.
  if (alg == acaPPM && size == 0) UsageError("ppm streams do not hold their length: pass --size=N");
  TInput d = ReadInput(rest, 0);
  if (alg == acaNone || d.empty()) {
    WriteOutput(d.view());
    return 0;
  }
  void* out = nullptr;
  // n goes in as the size from the command line, 0 when none was given, and comes back as the
  // length that WriteAndFree writes.
  int32_t n = size;
  bool ok = DecompressBuffer(alg, d.data(), static_cast<int32_t>(d.size()), n, out);
  if (!ok) {
    std::free(out);
    throw Exception(u"Decompress buffer failed");
  }
  WriteAndFree(out, n);
  return 0;
}

int Base64(const std::vector<std::string>& a) {
  bool decode = !a.empty() && (a[0] == "-d" || a[0] == "--decode");
  const TInput in = ReadInput(a, decode ? 1 : 0);
  // d only points into in, so in has to stay alive until the output is written; trimming d moves
  // the view and leaves the data alone.
  std::string_view d = in.view();
  if (decode) {
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.remove_suffix(1);
    AnsiString r = DecodeFromFormat(d.data(), static_cast<int>(d.size()), TStringFormat_MIME64.Format());
    WriteOutput({r.data(), r.size()});
  } else {
    AnsiString r = EncodeToFormat(d.data(), static_cast<int>(d.size()), TStringFormat_MIME64.Format());
    WriteOutput({r.data(), r.size()});
    // The line end added here is the one that decoding strips again from the end of its input.
    WriteOutput("\n");
  }
  return 0;
}

}  // namespace

const std::vector<TZevdbCommand>& CodecCommands() {
  static const std::vector<TZevdbCommand> table = {
      {"crc32", "[FILE]", "engine CRC-32 (start 0, no inversion) as hex", Crc32},
      {"compress", "ALG MODE [FILE]", "compress with none|zlib|bzip|ppm at mode 0..9", Compress},
      {"decompress", "ALG MODE [--size=N] [FILE]", "decompress; ppm needs the plain size", Decompress},
      {"base64", "[-d] [FILE]", "MIME base64 encode, or decode with -d", Base64},
  };
  return table;
}

}  // namespace qd4::zevdb
