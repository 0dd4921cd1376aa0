// The host's settings that are not rows of the client database: its secrets
// (the client database's password and the key of the enciphered lib texts),
// where its writable files go, and the test switch that accepts every login.
//
// A secret is read from its environment variable, else from the key file,
// else it is the built-in value with which the shipped client databases are
// written.  The key file is QD4_KEY_FILE, else "qd4.key" in the user's
// configuration folder (platform/os/UserDirs.h): lines "name=value", "#"
// comments, blank lines.  A key file that is named (QD4_KEY_FILE) or at the
// default place and cannot be used is refused with EOSError saying why,
// never replaced by the built-in values: missing when named, a symbolic
// link, not readable, not a plain file, another user's, open to others (it
// must be the user's own, mode 0600 or narrower: someone else could read or
// plant it), larger than 64 KiB, or a line that is not "name=value".  A
// secret's value that is not of its form raises EConvertError naming where
// it came from.  Secrets are never logged or shown.
#pragma once

#include <cstdint>

#include "host/RequestEnvelope.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// QD4_CDATA_PASSWORD, else the key file's "cdata-password".
UnicodeString CDataPassword();
// QD4_LIB_KEY (32 hexadecimal digits), else the key file's "lib-key".
TStreamKey LibTextKey();
// Reads every setting here that can be wrong, raising the first error: a run
// checks them before it starts.
void CheckHostSettings();

// The largest answer of the application server that the host takes, in
// bytes unpacked: QD4_ANSWER_LIMIT_MB (a whole number of MiB, 1 to 65535),
// else 256 MiB.  Raises EConvertError naming the setting for another value.
uint64_t AnswerLimit();

// QD4_ACCEPT_ANY_LOGIN=1: the login is not checked by the server (tests and
// the demo without a server only).
bool AcceptAnyLogin();

// Where the writable file Name goes: the program's folder when a file can be
// made there, else the user's state folder ("$XDG_STATE_HOME/qd4/", else
// "$HOME/.local/state/qd4/", made owner-only).
UnicodeString WritableFileName(const UnicodeString& Name);

}  // namespace qd4
