// Form streams as a whole: telling the three forms apart, converting between
// them, and reading or writing a component in any of them.
//
// The three forms: text, binary ("TPF0"), and binary behind a resource header
// that names the root's class (FormStreamFormat.h).  Text is read as UTF-8
// after a byte-order mark and in the ANSI code page otherwise; it is written as
// ASCII (FormText.h), so both readings agree.
#pragma once

#include "platform/ui/Filer.h"
#include "platform/ui/FormText.h"

namespace qd4 {

enum TStreamOriginalFormat { sofUnknown, sofBinary, sofText, sofUTF8Text };

// Looks at the stream's position without moving it: a resource header or the
// signature is sofBinary, a UTF-8 byte-order mark sofUTF8Text, "object",
// "inherited" or "inline" after blanks sofText.
TStreamOriginalFormat TestStreamFormat(TStream& Stream);
// True when the stream's position holds a resource header.
bool HasResourceHeader(TStream& Stream);

// The header with the name upper-cased (at most 63 characters) and the size
// left 0; FixupResourceHeader writes the size of what follows it.
void WriteResourceHeader(TStream& Stream, const UnicodeString& ResName, int64_t& FixupInfo);
void FixupResourceHeader(TStream& Stream, int64_t FixupInfo);
// Skips a header at the position; EReadError "Invalid stream format" when the
// header is damaged.  Answers the resource name.
UnicodeString ReadResourceHeader(TStream& Stream);

// The tree of a stream in any of the three forms; EReadError "Unsupported
// resource format" for anything else.
TFormObject ReadFormTree(TStream& Stream);

void ObjectBinaryToText(TStream& Input, TStream& Output);
void ObjectTextToBinary(TStream& Input, TStream& Output);
void ObjectResourceToText(TStream& Input, TStream& Output);
void ObjectTextToResource(TStream& Input, TStream& Output);

// Reads a component in any of the three forms into Root (a new one of the
// stream's class, owned by Owner, when Root is nullptr).  Reader, when given,
// carries the caller's handlers and keeps the bindings read.
TComponent* ReadComponentFromStream(TStream& Stream, TComponent* Root, TReader* Reader = nullptr,
                                    TComponent* Owner = nullptr);
// Writes Root with what it owns: as text, or as binary behind a resource header
// naming Root's class.
void WriteComponentToStream(TStream& Stream, TComponent* Root, bool AsText = true, TWriter* Writer = nullptr);

}  // namespace qd4
