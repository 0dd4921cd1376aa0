// The open path of a database file as a fuzz entry point: any byte string is
// written to a file, opened, and its pages are read, allocated and freed.
// Engine errors are expected answers; anything else (a crash, a hang, a
// foreign exception) is a fault.  Shared by the libFuzzer program and the
// bounded replay in the tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "db/core/ABSException.h"
#include "db/storage/file/ABSDiskFilePageManager.h"

namespace qd4 {

inline void FuzzDiskOpen(const uint8_t* Data, size_t Size, const std::string& Path) {
  {
    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f) return;
    if (Size) std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  TABSDiskPageManager pm;
  pm.SetLockRetry(1, 0);
  try {
    bool readOnly = false, repair = false, multiUser = false;
    pm.OpenDatabase(Utf8ToUnicode(Path), {"fuzz", craRijndael_128}, readOnly, repair, false, multiUser);
    int32_t total = pm.GetPageCount();
    for (int32_t n = 0; n < total && n < 16; ++n) {
      if (pm.IsSystemPage(n)) continue;
      try {
        pm.PutPage(pm.GetPage(0, n, AnyPageType));
      } catch (const EABSException&) {
      }
    }
    if (total < 4096) {
      TABSPage* p = pm.AddPage(0, ptTableRecord);
      int32_t n = p->PageNo();
      pm.PutPage(p);
      pm.ApplyChanges(0);
      pm.RemovePage(0, n);
      pm.ApplyChanges(0);
    }
  } catch (const EABSException&) {
    pm.CancelChanges(0);
  }
  ::unlink(Path.c_str());
}

}  // namespace qd4
