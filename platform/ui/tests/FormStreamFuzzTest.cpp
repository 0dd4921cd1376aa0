/*
 * Feeds the form reader with one form as text, as binary and as a resource, then with many
 * randomly damaged copies of each. FuzzFormStream tells whether an input was read; a
 * std::logic_error from it counts as a failure of the test.
 */
#include <cstdlib>
#include <cstring>
#include <random>

#include "UITestEnv.h"
#include "platform/ui/fuzz/FormStreamFuzz.h"

namespace qd4 {
namespace {

class FormStreamFuzz : public UITest {};

const char* const kSeedText = R"(object F: TForm
  Caption = 'x'#1046
  Font.Style = [fsBold]
  object P: TPanel
    Align = alClient
    object L: TListBox
      Items.Strings = (
        'a'
        'b')
      ItemIndex = 1
    end
  end
  object S: TStatusBar
    Panels = <
      item
        Width = 10
      end>
  end
  object I: TImage
    Picture.Data = {07544269746D6170}
  end
  object T: TTreeView
    Items.Data = {0100000000}
  end
end
)";

// Seeds in every form, then random byte changes of them: every input must be
// refused with the system's errors or read, never crash or change in a round trip.
TEST_F(FormStreamFuzz, MutatedFormsAreReadOrRefused) {
  // The other two seeds are made from the text with the code under test, so they always match the
  // current binary layout.
  std::vector<std::string> seeds{kSeedText};
  {
    TFormObject o = ParseTextForm(Utf8ToUnicode(kSeedText));
    TMemoryStream bin;
    WriteBinaryForm(bin, o);
    seeds.emplace_back(reinterpret_cast<const char*>(bin.Memory()), size_t(bin.Size()));
    TMemoryStream text, res;
    text.WriteBuffer(kSeedText, int64_t(std::strlen(kSeedText)));
    text.SetPosition(0);
    ObjectTextToResource(text, res);
    seeds.emplace_back(reinterpret_cast<const char*>(res.Memory()), size_t(res.Size()));
  }
  // The fixed seed gives the same edits on every run, so a failure can be repeated.
  std::mt19937 rng(22);
  const char* env = std::getenv("QD4_FUZZ_ROUNDS");  // more rounds for a longer local run
  int rounds = env ? std::atoi(env) : 1000;
  int read = 0;
  for (const std::string& seed : seeds) {
    EXPECT_TRUE(FuzzFormStream(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()));
    for (int round = 0; round < rounds; ++round) {
      std::string m = seed;
      int edits = 1 + int(rng() % 4);
      // Erasing or cutting can leave nothing, and the modulo below needs a size above zero.
      for (int e = 0; e < edits && !m.empty(); ++e) {
        size_t at = rng() % m.size();
        switch (rng() % 4) {
          case 0: m[at] = char(rng()); break;
          // An erase that runs past the end just stops there.
          case 1: m.erase(at, 1 + rng() % 8); break;
          case 2: m.insert(at, 1, char(rng())); break;
          default: m.resize(at); break;
        }
      }
      try {
        read += FuzzFormStream(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      } catch (const std::logic_error& e) {
        ADD_FAILURE() << e.what() << " for input of " << m.size() << " bytes";
      }
    }
  }
  // If nothing damaged were ever accepted, the reading side would go untested.
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace qd4
