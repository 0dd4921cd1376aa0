// The envelope's documented vectors (docs/request-envelope.md) and its
// failures; the fuzz case feeds damaged bodies to the unpacker.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "db/core/ABSCipher.h"
#include "db/core/ABSCompression.h"
#include "host/RequestEnvelope.h"
#include "platform/rtl/Exceptions.h"

using namespace qd4;

namespace {

std::string Hex(const TBytes& b) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  for (uint8_t x : b) r += d[x >> 4], r += d[x & 15];
  return r;
}

TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

const TStreamKey& KnownKey() {
  static const TStreamKey k = StreamKeyFromHex("000102030405060708090a0b0c0d0e0f");
  return k;
}

template <class E>
void ExpectMessage(const std::function<void()>& f, const std::u16string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

}  // namespace

TEST(RequestEnvelope, StreamKeyVectors) {
  auto hex = [](const TStreamKey& k) { return Hex(TBytes(k.Bytes.begin(), k.Bytes.end())); };
  EXPECT_EQ(hex(StreamKeyFromPassPhrase("")), "cdf26213a150dc3ecb610f18f6b38b46");
  EXPECT_EQ(hex(StreamKeyFromPassPhrase("abc")), "c14a12199c66e4ba84636b0f69144c77");
  EXPECT_EQ(hex(StreamKeyFromHex("000102030405060708090A0B0C0D0E0F")), "000102030405060708090a0b0c0d0e0f");
  EXPECT_THROW(StreamKeyFromHex("00"), EConvertError);
  EXPECT_THROW(StreamKeyFromHex("000102030405060708090a0b0c0d0e0g"), EConvertError);
}

TEST(RequestEnvelope, HeaderFields) {
  AnsiString h = EncodeClientHeader("ABC", 1, -5, 201280);
  EXPECT_EQ(h, AnsiString("                ABC         1        -5    201280"));
  EXPECT_EQ(h.size(), envelope::HeaderSize);
  // A value longer than its field is written whole and moves the rest.
  AnsiString wide = EncodeClientHeader("ABC", -2147483647 - 1, 7, -1);
  EXPECT_EQ(wide, AnsiString("                ABC-2147483648         7        -1"));
  EXPECT_EQ(EncodeClientHeader("01234567890123456789x", 0, 0, 0).size(), envelope::HeaderSize + 2);

  TBytes body = EncodeRequest(wide, "cmd", "\x01\x02", 2);
  TDecodedRequest d = DecodeRequest(body.data(), body.size());
  EXPECT_EQ(d.Hid, AnsiString("ABC"));
  EXPECT_EQ(d.Cid, -2147483647 - 1);
  EXPECT_EQ(d.Sid, 7);
  EXPECT_EQ(d.Aid, -1);
  EXPECT_EQ(d.Command, AnsiString("cmd"));
  EXPECT_EQ(d.Stream, TBytes({1, 2}));
}

TEST(RequestEnvelope, RequestBody) {
  AnsiString h = EncodeClientHeader("H", 1, 2, 3);
  TBytes empty = EncodeRequest(h, "", nullptr, 0);
  ASSERT_EQ(empty.size(), envelope::HeaderSize + 2);
  EXPECT_EQ(empty[49], 0);
  EXPECT_EQ(empty[50], 0);
  AnsiString cmd(300, 'x');
  TBytes b = EncodeRequest(h, cmd, nullptr, 0);
  EXPECT_EQ(b[49], 300 & 0xFF);
  EXPECT_EQ(b[50], 300 >> 8);
  EXPECT_NO_THROW(EncodeRequest(h, AnsiString(65535, 'c'), nullptr, 0));
  EXPECT_THROW(EncodeRequest(h, AnsiString(65536, 'c'), nullptr, 0), EArgumentException);

  for (size_t cut : {size_t(0), size_t(50), b.size() - 1}) EXPECT_THROW(DecodeRequest(b.data(), cut), EConvertError);
  TBytes bad = b;
  bad[25] = 'x';
  EXPECT_THROW(DecodeRequest(bad.data(), bad.size()), EConvertError);
}

TEST(RequestEnvelope, PackedVectors) {
  // The empty stream: the 8 bytes of zlib's empty stream in the count block.
  TBytes empty = PackBytes(nullptr, 0, KnownKey());
  EXPECT_EQ(Hex(empty), "d9c3518633fd88231cd64f9954fb6786");
  // A 16-byte block alone through the cipher step: its block, then a count
  // block of zeros (count 0).
  TBytes block;
  for (int i = 0; i < 16; ++i) block.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(Hex(EncipherBlocks(block.data(), block.size(), KnownKey())),
            "0a940bb5416ef045f1c39458c653ea5ac6a13b37878f5b826f4f8162a1c8d879");
  // The same 16 bytes packed: 24 compressed bytes, one block and a count block of 8.
  TBytes packed = PackBytes(block.data(), block.size(), KnownKey());
  EXPECT_EQ(Hex(packed), "e74536f6f894c2aab31c036187bab7a1aadee7499346c1baa34297636d174a2e");
  // Exactly 16 compressed bytes ("abcdefgh") pack to 32.
  TBytes abc = Bytes("abcdefgh");
  EXPECT_EQ(ZlibCompress(abc.data(), abc.size()).size(), 16u);
  EXPECT_EQ(PackBytes(abc.data(), abc.size(), KnownKey()).size(), 32u);

  for (size_t n : {0, 1, 15, 16, 17, 1000, 70000}) {
    TBytes data(n);
    std::mt19937 rng(static_cast<unsigned>(n));
    for (auto& x : data) x = static_cast<uint8_t>(rng() % 7);
    TBytes p = PackBytes(data.data(), data.size(), KnownKey());
    EXPECT_EQ(p.size() % 16, 0u);
    EXPECT_EQ(UnpackBytes(p.data(), p.size(), KnownKey()), data) << n;
  }
}

TEST(RequestEnvelope, BadBodies) {
  TBytes good = PackBytes("payload", 7, KnownKey());
  auto unpack = [](const TBytes& b) { return UnpackBytes(b.data(), b.size(), KnownKey()); };
  ExpectMessage<ECipherException>([&] { unpack({}); }, u"Invalid file format");
  ExpectMessage<ECipherException>([&] { unpack(TBytes(good.begin(), good.end() - 1)); }, u"Invalid file format");
  // A count byte above 15.
  TBytes z = ZlibCompress("payload", 7);
  {
    TBytes plain(16, 0);
    plain[15] = 16;
    // A block with a count of 16, enciphered alone: the first block of the
    // cipher step of those 16 bytes.
    TBytes two = EncipherBlocks(plain.data(), 16, KnownKey());
    two.resize(16);
    ExpectMessage<ECipherException>([&] { unpack(two); }, u"Invalid file format");
  }
  // Not zlib, cut short, and data after the end.
  TBytes notZlib = EncipherBlocks("not zlib at all", 15, KnownKey());
  EXPECT_THROW(unpack(notZlib), EZlibError);
  TBytes cut = EncipherBlocks(z.data(), z.size() - 2, KnownKey());
  EXPECT_THROW(unpack(cut), EZlibError);
  TBytes trailing = z;
  trailing.push_back(0);
  TBytes t = EncipherBlocks(trailing.data(), trailing.size(), KnownKey());
  EXPECT_THROW(unpack(t), EZlibError);
  EXPECT_EQ(unpack(good), TBytes({'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
  // Each failure leaves the codec ready for the next stream: nothing of a
  // failed body is read again.
  EXPECT_EQ(unpack(good), TBytes({'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
  // The wrong key reads as a damaged body, never as data.
  EXPECT_ANY_THROW(UnpackBytes(good.data(), good.size(), StreamKeyFromPassPhrase("other")));
}

// Inflating stops at the reader's limit: a stream of exactly the limit
// passes, one byte more raises, and a bomb is refused at the limit.
TEST(RequestEnvelope, InflateStopsAtTheLimit) {
  for (size_t n : {0, 1, 255, 256, 257, 4096, 100000}) {
    TBytes data(n, 'a');
    TBytes z = ZlibCompress(data.data(), data.size());
    EXPECT_EQ(ZlibDecompress(z.data(), z.size(), n), data) << n;
    if (n > 0) {
      EXPECT_THROW(ZlibDecompress(z.data(), z.size(), n - 1), EAnswerTooLarge) << n;
    }
  }
  TBytes zeros(size_t(32) << 20, 0);
  TBytes bomb = PackBytes(zeros.data(), zeros.size(), KnownKey());
  ASSERT_LT(bomb.size(), size_t(64) << 10);
  ExpectMessage<EAnswerTooLarge>([&] { UnpackBytes(bomb.data(), bomb.size(), KnownKey(), 1 << 20); },
                                 u"The unpacked data is larger than 1048576 bytes");
  // The codec is ready for the next stream.
  TBytes good = PackBytes("payload", 7, KnownKey());
  EXPECT_EQ(UnpackBytes(good.data(), good.size(), KnownKey(), 7), TBytes({'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
}

TEST(RequestEnvelope, FuzzedBodiesNeverCrash) {
  std::mt19937 rng(2024);
  TBytes good = PackBytes("the answer of an algorithm, long enough to span blocks", 55, KnownKey());
  int decoded = 0;
  for (int i = 0; i < 3000; ++i) {
    TBytes b;
    if (i % 3 == 0) {
      b.resize(rng() % 100);
      for (auto& x : b) x = static_cast<uint8_t>(rng());
    } else {
      b = good;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k)
        b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      if (i % 3 == 2) b.resize(rng() % (b.size() + 8));
    }
    try {
      UnpackBytes(b.data(), b.size(), KnownKey());
      ++decoded;
    } catch (const Exception&) {
    }
  }
  EXPECT_LT(decoded, 3000);
}
