/*
 * Moves forms between a stream and a TFormObject tree; a conversion reads or parses the tree on
 * one side and writes or prints it on the other. The format tests peek and put the position back,
 * so the reading that follows starts at the same byte. A resource header is written in two steps,
 * as its size is known only after the form: WriteResourceHeader leaves a zero, the form follows,
 * and FixupResourceHeader fills the size in.
 */
#include "platform/ui/FormStreams.h"

#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

[[noreturn]] void BadStream() { throw EReadError(u"Invalid stream format"); }

// Ignores case by setting bit 0x20 in the text, so w has to be in lower-case letters. The word
// must also end there: "object Form1" matches, "objects" doesn't.
bool StartsWithWord(const char* p, size_t n, const char* w) {
  size_t k = std::strlen(w);
  if (n < k) return false;
  for (size_t i = 0; i < k; ++i)
    if ((p[i] | 0x20) != w[i]) return false;
  return n == k || !((p[k] | 0x20) >= 'a' && (p[k] | 0x20) <= 'z');
}

// Takes everything from the position to the end of the stream, so nothing else can follow a text
// form there.
UnicodeString ReadAllText(TStream& s) {
  int64_t n = s.Size() - s.Position();
  if (n <= 0) return {};
  std::string b(size_t(n), '\0');
  s.ReadBuffer(b.data(), n);
  if (b.size() >= 3 && uint8_t(b[0]) == 0xEF && uint8_t(b[1]) == 0xBB && uint8_t(b[2]) == 0xBF)
    return Utf8ToUnicode(std::string_view(b).substr(3));
  return AnsiToUnicode(AnsiFromBytes(b));
}

void WriteAscii(TStream& s, const UnicodeString& t) {
  std::string b = UnicodeToUtf8(t);  // ASCII: the writer gives codes for everything else
  if (!b.empty()) s.WriteBuffer(b.data(), int64_t(b.size()));
}

}  // namespace

bool HasResourceHeader(TStream& Stream) {
  int64_t pos = Stream.Position();
  uint8_t h[3] = {};
  int64_t n = Stream.Read(h, 3);
  Stream.SetPosition(pos);
  return n == 3 && h[0] == dfm::kResourceMark && h[1] == (dfm::kResourceType & 0xFF) &&
         h[2] == (dfm::kResourceType >> 8);
}

TStreamOriginalFormat TestStreamFormat(TStream& Stream) {
  int64_t pos = Stream.Position();
  // The keyword has to lie within these 64 bytes, counting a byte-order mark and leading blanks;
  // otherwise the answer is sofUnknown.
  char buf[64] = {};
  int64_t n = Stream.Read(buf, sizeof buf);
  Stream.SetPosition(pos);
  if (n <= 0) return sofUnknown;
  if (n >= 3 && uint8_t(buf[0]) == dfm::kResourceMark && buf[1] == char(dfm::kResourceType) && buf[2] == 0)
    return sofBinary;
  if (n >= 4 && std::memcmp(buf, dfm::kSignature, 4) == 0) return sofBinary;
  size_t i = 0;
  bool bom = false;
  if (n >= 3 && uint8_t(buf[0]) == 0xEF && uint8_t(buf[1]) == 0xBB && uint8_t(buf[2]) == 0xBF) i = 3, bom = true;
  while (i < size_t(n) && uint8_t(buf[i]) <= ' ') ++i;
  const char* p = buf + i;
  size_t rest = size_t(n) - i;
  if (StartsWithWord(p, rest, "object") || StartsWithWord(p, rest, "inherited") || StartsWithWord(p, rest, "inline"))
    return bom ? sofUTF8Text : sofText;
  return sofUnknown;
}

void WriteResourceHeader(TStream& Stream, const UnicodeString& ResName, int64_t& FixupInfo) {
  std::string name;
  for (size_t i = 0; i < ResName.size() && int(name.size()) < dfm::kMaxResourceName; ++i) {
    char16_t c = ResName[i];
    if (c >= 0x80 || c == 0) continue;  // resource names of forms are ASCII
    name.push_back(char(c >= u'a' && c <= u'z' ? c - 32 : c));
  }
  std::vector<uint8_t> h;
  h.push_back(dfm::kResourceMark);
  h.push_back(uint8_t(dfm::kResourceType));
  h.push_back(uint8_t(dfm::kResourceType >> 8));
  h.insert(h.end(), name.begin(), name.end());
  h.push_back(0);
  h.push_back(uint8_t(dfm::kResourceFlags));
  h.push_back(uint8_t(dfm::kResourceFlags >> 8));
  for (int k = 0; k < 4; ++k) h.push_back(0);
  Stream.WriteBuffer(h.data(), int64_t(h.size()));
  // The form starts here, just past the size field. For "TForm1" written at position 0 the header
  // takes 3 + 6 + 1 + 2 + 4 = 16 bytes, so FixupInfo is 16.
  FixupInfo = Stream.Position();
}

// Call it with the position at the end of the form, since the size is measured from there. With
// FixupInfo 16 and the end at 116 it writes 100 at offset 12, then goes back to 116 so that later
// writes append.
void FixupResourceHeader(TStream& Stream, int64_t FixupInfo) {
  int64_t end = Stream.Position();
  uint32_t size = uint32_t(end - FixupInfo);
  Stream.SetPosition(FixupInfo - 4);
  Stream.WriteBuffer(&size, 4);
  Stream.SetPosition(end);
}

UnicodeString ReadResourceHeader(TStream& Stream) {
  uint8_t b[3];
  if (Stream.Read(b, 3) != 3 || b[0] != dfm::kResourceMark || b[1] != uint8_t(dfm::kResourceType) || b[2] != 0)
    BadStream();
  UnicodeString name;
  for (;;) {
    uint8_t c;
    if (Stream.Read(&c, 1) != 1) BadStream();
    if (!c) break;
    if (name.size() > 255) BadStream();
    name += char16_t(c);
  }
  // Two bytes of flags, then four of size; only the size is used.
  uint8_t tail[6];
  if (Stream.Read(tail, 6) != 6) BadStream();
  uint32_t size;
  std::memcpy(&size, tail + 2, 4);
  if (int64_t(size) > Stream.Size() - Stream.Position()) BadStream();
  return name;
}

TFormObject ReadFormTree(TStream& Stream) {
  switch (TestStreamFormat(Stream)) {
    case sofBinary:
      // sofBinary stands for both binary forms, so the header is looked for again and skipped to
      // reach the signature.
      if (HasResourceHeader(Stream)) ReadResourceHeader(Stream);
      return ReadBinaryForm(Stream);
    case sofText:
    case sofUTF8Text: return ParseTextForm(ReadAllText(Stream));
    default: throw EReadError(u"Unsupported resource format");
  }
}

void ObjectBinaryToText(TStream& Input, TStream& Output) {
  WriteAscii(Output, TextFormToString(ReadBinaryForm(Input)));
}

void ObjectTextToBinary(TStream& Input, TStream& Output) { WriteBinaryForm(Output, ParseTextForm(ReadAllText(Input))); }

void ObjectResourceToText(TStream& Input, TStream& Output) {
  ReadResourceHeader(Input);
  ObjectBinaryToText(Input, Output);
}

void ObjectTextToResource(TStream& Input, TStream& Output) {
  // The text is parsed before anything is written, so a syntax error leaves Output untouched; the
  // parsed root also supplies the class name for the header.
  TFormObject o = ParseTextForm(ReadAllText(Input));
  int64_t fix;
  WriteResourceHeader(Output, o.ClassName, fix);
  WriteBinaryForm(Output, o);
  FixupResourceHeader(Output, fix);
}

TComponent* ReadComponentFromStream(TStream& Stream, TComponent* Root, TReader* Reader, TComponent* Owner) {
  TFormObject o = ReadFormTree(Stream);
  TReader own;
  return (Reader ? *Reader : own).ReadRootComponent(o, Root, Owner);
}

void WriteComponentToStream(TStream& Stream, TComponent* Root, bool AsText, TWriter* Writer) {
  TWriter own;
  TFormObject o = (Writer ? *Writer : own).WriteRootComponent(Root);
  if (AsText) {
    WriteAscii(Stream, TextFormToString(o));
    return;
  }
  int64_t fix;
  WriteResourceHeader(Stream, Root->ClassName(), fix);
  WriteBinaryForm(Stream, o);
  FixupResourceHeader(Stream, fix);
}

}  // namespace qd4
