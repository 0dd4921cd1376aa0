/*
 * Checks, writes and reads the pieces of a data packet: its header, texts and single field values.
 * The writer appends to a growing byte vector, while the reader walks borrowed bytes and has its
 * bounds checked in one place, TPacketReader::Bytes. WritePacketValue and ReadPacketValue mirror
 * each other case by case, so a change to one form needs the same change in the other.
 */
#include "platform/data/DataPacket.h"

#include <cmath>

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/FieldBuffers.h"
#include "platform/data/FieldClasses.h"
#include "platform/rtl/DateTime.h"

namespace qd4 {

using namespace dbconsts;

bool IsPacketFieldType(TFieldType Type) { return Type != ftVariant && DefaultFieldClass(Type) != nullptr; }

bool PacketFieldSizeValid(TFieldType Type, int64_t Size) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar: return Size >= 1 && Size <= dsMaxStringSize;
    case ftGuid: return Size == 38;
    case ftBytes: return Size >= 1 && Size <= 65535;
    // The native buffer puts a two-byte length before the bytes, so 65533 + 2 stays within 65535.
    case ftVarBytes: return Size >= 1 && Size <= 65533;
    case ftBCD: return Size >= 0 && Size <= 32;
    // Types of fixed width must state size 0: an ftInteger with size 4 is refused.
    default: return TField::IsBlobFieldType(Type) ? Size >= 0 && Size <= INT32_MAX : Size == 0;
  }
}

int PacketValueSize(TFieldType Type, int Size) { return NativeDataSize(Type, Size); }

bool PacketValueValid(TFieldType Type, const uint8_t* v) {
  switch (Type) {
    case ftDate: {
      int32_t d;
      // Copied out instead of cast, since the bytes need not be aligned for the type.
      std::memcpy(&d, v, 4);
      return d >= 1 && d <= 3652059;
    }
    case ftTime: {
      int32_t t;
      std::memcpy(&t, v, 4);
      return t >= 0 && t < MSecsPerDay;
    }
    case ftDateTime: {
      double ms;
      std::memcpy(&ms, v, 8);
      // The bound is exclusive and matches the date check above: the last millisecond of day
      // 3652059 still passes.
      return std::isfinite(ms) && ms >= 0 && ms < 3652060.0 * double(MSecsPerDay);
    }
    case ftTimeStamp: {
      TSQLTimeStamp t;
      std::memcpy(&t, v, sizeof t);
      return IsValidSQLTimeStamp(t);
    }
    case ftBCD: {
      TBcd b;
      std::memcpy(&b, v, sizeof b);
      Currency c;
      return TryBCDToCurr(b, c);  // the field holds a Currency
    }
    default: return true;
  }
}

void TPacketWriter::Str(UnicodeStringView s) {
  if (s.size() > 65535) DatabaseError(u"Text too long for a data packet");
  U16(uint16_t(s.size()));
  Bytes(s.data(), s.size() * 2);
}

const uint8_t* TPacketReader::Bytes(size_t N) {
  // Compared by subtraction, because FPos + N could wrap for a huge N. FPos never passes FSize, as
  // it moves only here, after this test.
  if (N > FSize - FPos) DatabaseError(SPacketTruncated);
  const uint8_t* p = FData + FPos;
  FPos += N;
  return p;
}

UnicodeString TPacketReader::Str() {
  const uint16_t n = U16();
  const uint8_t* p = Bytes(size_t(n) * 2);
  UnicodeString s(n, u'\0');
  std::memcpy(s.data(), p, size_t(n) * 2);
  return s;
}

void TPacketReader::Damaged(UnicodeStringView What) { DatabaseErrorFmt(SPacketDamaged, {What}); }

void WritePacketHeader(TPacketWriter& W) {
  W.Bytes(kPacketMagic, 4);
  W.U16(kPacketVersion);
  // Flags, then a size of zero to be patched at offset 8. Left unpatched, the packet is refused by
  // ReadPacketHeader, because 0 is below the header size.
  W.U16(0);
  W.U64(0);
}

uint64_t ReadPacketHeader(TPacketReader& R, size_t Available) {
  // The length is tested before the magic is read, so fewer than four bytes report "Not a data
  // packet" rather than a truncated one.
  if (Available < 4 || std::memcmp(R.Bytes(4), kPacketMagic, 4) != 0) DatabaseError(SPacketNotAPacket);
  const uint16_t version = R.U16();
  if (version != kPacketVersion) DatabaseErrorFmt(SPacketVersion, {int(version)});
  if (R.U16() != 0) TPacketReader::Damaged(u"unknown header flags");
  const uint64_t size = R.U64();
  if (size < kPacketHeaderSize) TPacketReader::Damaged(u"packet size");
  if (size > Available) DatabaseError(SPacketTruncated);
  return size;
}

void WritePacketValue(TPacketWriter& W, TFieldType Type, int Size, const uint8_t* Native) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: {
      // A text that fills its field may have no terminator, so the search stops at Size.
      const size_t n = strnlen(reinterpret_cast<const char*>(Native), size_t(Size));
      W.U32(uint32_t(n));
      W.Bytes(Native, n);
      break;
    }
    case ftWideString:
    case ftFixedWideChar: {
      size_t n = 0;
      while (n < size_t(Size) && (Native[2 * n] || Native[2 * n + 1])) ++n;
      W.U32(uint32_t(n));
      W.Bytes(Native, 2 * n);
      break;
    }
    case ftVarBytes: {
      uint16_t n;
      std::memcpy(&n, Native, 2);
      // Clamped, so a length beyond the field cannot make the copy run past the native buffer.
      n = uint16_t(std::min<int>(n, Size));
      W.U16(n);
      W.Bytes(Native + 2, n);
      break;
    }
    default: W.Bytes(Native, size_t(PacketValueSize(Type, Size)));
  }
}

void ReadPacketValue(TPacketReader& R, TFieldType Type, int Size, uint8_t* Native) {
  const int dataSize = PacketValueSize(Type, Size);
  // Shorter texts thus end in zeros, by which WritePacketValue finds their length again.
  std::memset(Native, 0, size_t(dataSize));
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: {
      const uint32_t n = R.U32();
      if (n > uint32_t(Size)) TPacketReader::Damaged(u"text longer than its field");
      const uint8_t* p = R.Bytes(n);
      // A zero inside would cut the text: three bytes with a zero in the middle would be written
      // back as one.
      if (std::memchr(p, 0, n)) TPacketReader::Damaged(u"zero byte in a text");
      std::memcpy(Native, p, n);
      break;
    }
    case ftWideString:
    case ftFixedWideChar: {
      const uint32_t n = R.U32();
      if (n > uint32_t(Size)) TPacketReader::Damaged(u"text longer than its field");
      const uint8_t* p = R.Bytes(size_t(n) * 2);
      for (uint32_t i = 0; i < n; ++i)
        if (!p[2 * i] && !p[2 * i + 1]) TPacketReader::Damaged(u"zero unit in a text");
      std::memcpy(Native, p, size_t(n) * 2);
      break;
    }
    case ftVarBytes: {
      const uint16_t n = R.U16();
      if (n > Size) TPacketReader::Damaged(u"bytes longer than their field");
      std::memcpy(Native, &n, 2);
      std::memcpy(Native + 2, R.Bytes(n), n);
      break;
    }
    default:
      std::memcpy(Native, R.Bytes(size_t(dataSize)), size_t(dataSize));
      if (!PacketValueValid(Type, Native)) TPacketReader::Damaged(u"value out of range for " + FieldTypeName(Type));
  }
}

}  // namespace qd4
