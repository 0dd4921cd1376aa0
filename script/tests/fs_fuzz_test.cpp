// The fuzz entry points over deterministic mutations of the seed corpus, so
// that every build (and the sanitizer build) replays a bounded fuzz run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "script/fuzz/fs_fuzz_targets.h"

namespace qd4 {
namespace {

// Reads each corpus file whole and as binary. Without QD4_SOURCE_DIR the path is taken from the
// working directory, and directory_iterator throws if the folder is missing.
std::vector<std::string> Seeds() {
  const char* root = std::getenv("QD4_SOURCE_DIR");
  std::filesystem::path dir =
      root ? std::filesystem::path(root) / "script/fuzz/corpus/fs_xml_fuzz" : "../fuzz/corpus/fs_xml_fuzz";
  std::vector<std::string> r;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    r.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  return r;
}

template <class F>
void Mutate(const std::string& seed, F run) {
  static const char kBytes[] = {'<', '>', '"', '/', '&', '#', ';', '-', '!', ' ', '\0', '\xFF', '\xC3'};
  run(seed);
  // A seed over 200 bytes is sampled at about 100 places: 1000 bytes give a stride of 10. Each
  // place costs 15 runs: one cut, 13 byte replacements and one deletion.
  size_t stride = seed.size() > 200 ? seed.size() / 100 : 1;
  for (size_t i = 0; i < seed.size(); i += stride) {
    // At i = 0 this is the empty input.
    run(seed.substr(0, i));
    for (char b : kBytes) {
      std::string m = seed;
      m[i] = b;
      run(m);
    }
    std::string dropped = seed;
    dropped.erase(i, 1);
    run(dropped);
  }
  // The generator restarts from the same number for each seed, so one seed's edits do not depend
  // on the others.
  std::mt19937 rng(12345);
  for (int n = 0; n < 150; ++n) {
    std::string m = seed;
    int edits = 1 + static_cast<int>(rng() % 8);
    // An erase can leave nothing, and rng() % m.size() would then divide by zero.
    for (int k = 0; k < edits && !m.empty(); ++k) {
      size_t at = rng() % m.size();
      switch (rng() % 3) {
        case 0: m[at] = kBytes[rng() % sizeof kBytes]; break;
        case 1: m.insert(at, m.substr(rng() % m.size(), rng() % 16)); break;
        default: m.erase(at, rng() % 8); break;
      }
    }
    run(m);
  }
}

TEST(FsFuzz, SeedsArePresent) { EXPECT_GE(Seeds().size(), 3u); }

TEST(FsFuzz, XMLReaderSurvivesMutatedSeeds) {
  for (const auto& seed : Seeds())
    Mutate(seed, [](const std::string& s) { fsFuzzXMLReader(reinterpret_cast<const uint8_t*>(s.data()), s.size()); });
}

TEST(FsFuzz, ILLoaderSurvivesMutatedSeeds) {
  for (const auto& seed : Seeds())
    Mutate(seed, [](const std::string& s) { fsFuzzILLoader(reinterpret_cast<const uint8_t*>(s.data()), s.size()); });
}

}  // namespace
}  // namespace qd4
