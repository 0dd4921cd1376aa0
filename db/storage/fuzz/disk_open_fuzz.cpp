/*
 * Hands each libFuzzer input to FuzzDiskOpen, with the process id in the path so that parallel
 * processes use separate files.
 */
#include <unistd.h>

#include <string>

#include "db/storage/fuzz/DiskOpenFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string path = "/tmp/qd4_disk_open_fuzz_" + std::to_string(getpid()) + ".db";
  qd4::FuzzDiskOpen(Data, Size, path);
  unlink(path.c_str());
  return 0;
}
