/*
 * Copies a value between two dataset fields by choosing a route from the two field types.
 * AssignFieldValue tests the cases in order and returns at the first match, so the order of the
 * tests is part of the behaviour. Raw BLOB contents pass through ReadAll and WriteAll, which hold
 * the whole value in memory.
 */
#include "db/core/ABSFieldValue.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/data/Field.h"

namespace qd4 {

namespace {

std::string ReadAll(TField& f) {
  std::unique_ptr<TStream> s = f.CreateBlobStream(bmRead);
  std::string r(size_t(s->Size()), '\0');
  // The read must start at the first byte wherever the new stream stands.
  s->SetPosition(0);
  if (!r.empty()) s->ReadBuffer(r.data(), int64_t(r.size()));
  return r;
}

void WriteAll(TField& f, const void* data, size_t size) {
  std::unique_ptr<TStream> s = f.CreateBlobStream(bmWrite);
  if (size) s->WriteBuffer(data, int64_t(size));
}

// Legacy graphics begin with 16-bit 1, 16-bit 256 and the 32-bit length of
// what follows.
bool HasGraphicHeader(const std::string& d) {
  // Eight bytes are needed before the header can be read. A 108-byte value qualifies when its
  // length field says 100; the exact match keeps ordinary data that merely starts with 1 and 256
  // from losing bytes.
  if (d.size() <= 7) return false;
  uint16_t a, b;
  uint32_t n;
  std::memcpy(&a, d.data(), 2);
  std::memcpy(&b, d.data() + 2, 2);
  std::memcpy(&n, d.data() + 4, 4);
  return a == 1 && b == 256 && n == d.size() - 8;
}

bool Differ(const Variant& a, const Variant& b) {
  try {
    return a != b;
  } catch (const Exception&) {
    return true;  // values without an order (byte arrays): assign
  }
}

}  // namespace

void AssignFieldValue(TField& Source, TField& Dest) {
  TFieldType st = Source.DataType(), dt = Dest.DataType();
  // Comes before the null test, so a null byte array also travels as a variant and does not reach
  // Clear. Dest is written only when the values differ or cannot be compared.
  if (st == ftVarBytes) {
    Variant v = Source.AsVariant();
    if (Differ(Dest.AsVariant(), v)) Dest.SetAsVariant(v);
    return;
  }
  if (Source.IsNull()) {
    Dest.Clear();
    return;
  }
  if (st == ftLargeint) {
    if (dt == ftLargeint) Dest.SetAsLargeInt(Source.AsLargeInt());
    else Dest.Assign(Source);
    return;
  }
  // Handles wide memo sources for any destination type, so the ftWideMemo test further down only
  // meets BLOB sources of other types.
  if (st == ftWideMemo) {
    Dest.SetAsVariant(Variant(Source.AsWideString()));
    return;
  }
  if (Source.IsBlob() && Dest.IsBlob()) {
    if (dt == ftWideMemo) {
      Dest.SetAsWideString(Source.AsWideString());
      return;
    }
    std::string d = ReadAll(Source);
    size_t skip = HasGraphicHeader(d) ? 8 : 0;
    WriteAll(Dest, d.data() + skip, d.size() - skip);
    return;
  }
  if (st == ftWideString && Dest.IsBlob()) {
    UnicodeString w = Source.AsWideString();
    WriteAll(Dest, w.data(), w.size() * 2);
    return;
  }
  if (dt == ftWideString && Source.IsBlob()) {
    std::string d = ReadAll(Source);
    // Two bytes make one UTF-16 unit and an odd last byte is dropped: 7 bytes give 3 units, and 6
    // bytes are copied. Sizing the copy from w keeps it inside both buffers.
    UnicodeString w(d.size() / 2, u'\0');
    std::memcpy(w.data(), d.data(), w.size() * 2);
    Dest.SetAsWideString(w);
    return;
  }
  if (dt == ftLargeint) Dest.SetAsLargeInt(Source.AsInteger());
  else Dest.Assign(Source);
}

}  // namespace qd4
