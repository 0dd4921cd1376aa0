#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "db/storage/fuzz/DiskOpenFuzz.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::ReadAll;
using disktest::TTempDir;

// A small database with a few committed pages, plain or encrypted.
std::vector<uint8_t> SeedFile(const TTempDir& dir, const TABSPassword& pw) {
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(dir.UPath("seed.db"), pw, 512, 2);
    for (int i = 0; i < 3; ++i) {
      TABSPage* p = pm.AddPage(0, uint16_t(ptTableRecord + i % 3));
      std::memset(p->PageData(), 'a' + i, 20);
      pm.PutPage(p);
    }
    pm.ApplyChanges(0);
  }
  return ReadAll(dir.Path("seed.db"));
}

// Mutations of the seeds, with the header area hit most: flipped bits,
// overwritten bytes, truncation and extension.
TEST(DiskOpenFuzz, MutatedFilesGiveEngineErrorsOnly) {
  TTempDir dir;
  std::vector<std::vector<uint8_t>> seeds = {SeedFile(dir, {}), SeedFile(dir, {"fuzz", craBlowfish})};
  std::mt19937 gen(20261215);
  const int rounds = std::getenv("QD4_FUZZ_ROUNDS") ? std::atoi(std::getenv("QD4_FUZZ_ROUNDS")) : 300;
  for (int r = 0; r < rounds; ++r) {
    std::vector<uint8_t> d = seeds[size_t(r) % seeds.size()];
    int edits = 1 + int(gen() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = (gen() % 2) ? gen() % 384 : gen() % d.size();
      switch (gen() % 5) {
        case 0: d[at] ^= uint8_t(1u << (gen() % 8)); break;
        case 1: d[at] = uint8_t(gen()); break;
        case 2: d[at] = (gen() % 2) ? 0xFF : 0x00; break;
        case 3: d.resize(at + 1); break;
        default: d.resize(d.size() + gen() % 700, uint8_t(gen())); break;
      }
    }
    ASSERT_NO_THROW(FuzzDiskOpen(d.data(), d.size(), dir.Path("f.db"))) << "round " << r;
  }
  // Writes the seeds as the fuzzer's corpus when asked.
  if (const char* out = std::getenv("QD4_WRITE_DISK_CORPUS"))
    for (size_t i = 0; i < seeds.size(); ++i)
      disktest::WriteAll(std::string(out) + "/seed" + std::to_string(i) + ".db", seeds[i]);
}

}  // namespace
}  // namespace qd4
