// The libarchive calls of the archive components (ZipTV.h), bound to the
// shared library when first made (platform/os/LazyLibrary.h): libarchive
// brings its compressors and an XML parser, a cost at every start of a
// program that may never open an archive.  Each definition forwards to the
// library's own.
#include <archive.h>
#include <archive_entry.h>

#include "platform/os/LazyLibrary.h"

namespace {

// Gives the one library object that the forwarders below share. As a function-local static it is
// made on the first call, so a program that makes no archive call does not construct it, and C++
// has the construction happen once even if two threads arrive together.
qd4::TLazyLibrary& Archive() {
  // The number in the name is the library's binary interface version, so it has to go with the
  // headers this unit is compiled against.
  static qd4::TLazyLibrary lib("libarchive.so.13");
  return lib;
}

}  // namespace

// Defines a function that looks up its own namesake. For archive_entry_size, decltype(Name) is the
// function type from the header and #Name is the text "archive_entry_size", so the pointer's type
// and the name looked up cannot drift apart. The static f is filled on the first call of that one
// function; later calls go straight through the pointer. The return also serves the void
// functions, since C++ lets a void function return a void call.
#define QD4_ARCHIVE_CALL(Ret, Name, Params, Args)            \
  Ret Name Params {                                          \
    static auto* f = Archive().Entry<decltype(Name)>(#Name); \
    return f Args;                                           \
  }

extern "C" {

// C linkage gives these definitions the plain names that callers compiled against the headers
// refer to. Params and Args stand in parentheses of their own, which keeps their commas from
// splitting the macro's arguments, and Args must repeat the parameter names in the declared order.
// The headers' declarations are in sight, so a wrong return type fails to compile. A libarchive
// function without a row is not forwarded; code that starts to use one needs a row here.
QD4_ARCHIVE_CALL(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(void, archive_entry_free, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(const char*, archive_entry_hardlink, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(const char*, archive_entry_hardlink_utf8, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(int, archive_entry_is_encrypted, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(time_t, archive_entry_mtime, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(int, archive_entry_mtime_is_set, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(long, archive_entry_mtime_nsec, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(struct archive_entry*, archive_entry_new, (void), ())
QD4_ARCHIVE_CALL(const char*, archive_entry_pathname, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(const char*, archive_entry_pathname_utf8, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(__LA_MODE_T, archive_entry_perm, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(void, archive_entry_set_filetype, (struct archive_entry * e, unsigned int t), (e, t))
QD4_ARCHIVE_CALL(void, archive_entry_set_mtime, (struct archive_entry * e, time_t s, long ns), (e, s, ns))
QD4_ARCHIVE_CALL(void, archive_entry_set_perm, (struct archive_entry * e, __LA_MODE_T p), (e, p))
QD4_ARCHIVE_CALL(void, archive_entry_set_size, (struct archive_entry * e, la_int64_t n), (e, n))
QD4_ARCHIVE_CALL(la_int64_t, archive_entry_size, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(int, archive_entry_size_is_set, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(const char*, archive_entry_symlink, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(const char*, archive_entry_symlink_utf8, (struct archive_entry * e), (e))
QD4_ARCHIVE_CALL(int, archive_entry_update_pathname_utf8, (struct archive_entry * e, const char* s), (e, s))
QD4_ARCHIVE_CALL(const char*, archive_error_string, (struct archive * a), (a))
QD4_ARCHIVE_CALL(la_ssize_t, archive_read_data, (struct archive * a, void* b, size_t n), (a, b, n))
QD4_ARCHIVE_CALL(int, archive_read_free, (struct archive * a), (a))
QD4_ARCHIVE_CALL(struct archive*, archive_read_new, (void), ())
QD4_ARCHIVE_CALL(int, archive_read_next_header, (struct archive * a, struct archive_entry** e), (a, e))
QD4_ARCHIVE_CALL(int, archive_read_open_filename, (struct archive * a, const char* name, size_t block),
                 (a, name, block))
QD4_ARCHIVE_CALL(int, archive_read_open_memory, (struct archive * a, const void* b, size_t n), (a, b, n))
QD4_ARCHIVE_CALL(int, archive_read_set_passphrase_callback,
                 (struct archive * a, void* data, archive_passphrase_callback* cb), (a, data, cb))
QD4_ARCHIVE_CALL(int, archive_read_support_format_7zip, (struct archive * a), (a))
QD4_ARCHIVE_CALL(int, archive_read_support_format_rar, (struct archive * a), (a))
QD4_ARCHIVE_CALL(int, archive_read_support_format_rar5, (struct archive * a), (a))
QD4_ARCHIVE_CALL(int, archive_read_support_format_zip, (struct archive * a), (a))
QD4_ARCHIVE_CALL(int, archive_write_close, (struct archive * a), (a))
QD4_ARCHIVE_CALL(la_ssize_t, archive_write_data, (struct archive * a, const void* b, size_t n), (a, b, n))
QD4_ARCHIVE_CALL(int, archive_write_free, (struct archive * a), (a))
QD4_ARCHIVE_CALL(int, archive_write_header, (struct archive * a, struct archive_entry* e), (a, e))
QD4_ARCHIVE_CALL(struct archive*, archive_write_new, (void), ())
QD4_ARCHIVE_CALL(int, archive_write_open_filename, (struct archive * a, const char* name), (a, name))
QD4_ARCHIVE_CALL(int, archive_write_set_format_zip, (struct archive * a), (a))
QD4_ARCHIVE_CALL(int, archive_write_set_option, (struct archive * a, const char* m, const char* o, const char* v),
                 (a, m, o, v))

}  // extern "C"
