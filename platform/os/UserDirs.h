// The per-user folders of the operating-system services, and the escaping
// that turns any name into one safe file name inside them.
//
// GetRuntimeDir: "$XDG_RUNTIME_DIR/qd4/", or, when that variable is not set,
// "<temp>/qd4-<uid>/".  The folder is created with mode 0700 and checked on
// every call: it must be a real folder (not a link) owned by the caller, and
// rights wider than 0700 are narrowed.  Another owner or a link raises EOSError
// (someone else could read or plant what we put there).
// GetConfigDir: "$XDG_CONFIG_HOME/qd4/", else "$HOME/.config/qd4/", created
// with mode 0700 on first use (same checks).  A variable that is empty or
// holds a relative path counts as not set.  Both answer UTF-8 paths with a
// final "/"; the environment is read on each call, so tests may point them
// elsewhere.
#pragma once

#include <string>

#include "platform/rtl/UString.h"

namespace qd4 {

std::string GetRuntimeDir();
std::string GetConfigDir();

// Creates `dir` (one level, mode 0700) when missing and checks it as above.
void EnsurePrivateDir(const std::string& dir);

// One path component for any text: ASCII letters, digits and " !#$&'()+,;=@[]^_`{}~-"
// stay; other ASCII bytes ("/", ".", "%", "\\", ":", controls, ...) become
// "%XX"; other characters are written as UTF-8, except an unpaired surrogate,
// which becomes "%uXXXX".  The result never contains "/" or a NUL, never
// begins with ".", and is never empty (the empty text is "%"), so no name can
// climb out of the folder or meet a file of our own.  UnescapeFileName
// reverses it exactly; it answers false for text that EscapeFileName cannot
// have made.
std::string EscapeFileName(UnicodeStringView name);
bool UnescapeFileName(std::string_view file, UnicodeString& name);

}  // namespace qd4
