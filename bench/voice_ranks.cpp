// How close the General MIDI programs chosen for the FM voices of some logs
// sound, by the converter's own measure: for every voice, the rank of the
// program chosen among all 128 (0 the closest), beside program 87's, the one
// every FM note plays without --gm-programs.
//   voice-ranks LOG...
#include <algorithm>
#include <cstdio>
#include <vector>

#include "convert/analysis/voice_sound.h"
#include "convert/formats/load_input.h"
#include "convert/passes/gm_programs.h"

namespace {

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values, so 3 and 9 give 9; no values give 0.
int Median(std::vector<int> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  namespace convert = velmora::convert;
  if (argc < 2) {
    std::fprintf(stderr, "usage: voice-ranks LOG...\n");
    return 2;
  }
  std::vector<int> chosenRanks, fixedRanks;
  std::printf("%-56s %6s %14s %14s\n", "log", "voices", "chosen (median)", "program 87");
  for (int i = 1; i < argc; ++i) {
    const convert::LoadedLog loaded = convert::LoadInput(argv[i]);
    if (loaded.Failure) {
      std::fprintf(stderr, "voice-ranks: %s\n", loaded.Failure->Message.c_str());
      // One unreadable log ends the whole run without the totals, though the rows of the logs
      // before it are already printed.
      return 1;
    }
    const convert::GmVoices voices =
        convert::ChooseGmPrograms(convert::FindVoices({loaded.Commands.data(), loaded.Commands.size()}));
    std::vector<int> chosen, fixed;
    for (std::size_t v = 0; v < voices.Found.Voices.size(); ++v) {
      std::vector<int> notes;
      for (const convert::VoiceUse& use : voices.Found.Uses) {
        if (use.Voice == v) notes.push_back(use.Note);
      }
      // A voice is judged at the median of the notes it plays, or at note 60 when no use of it was
      // found.
      const int note = notes.empty() ? 60 : Median(notes);
      // Both programs are ranked for the same voice at the same note, so the two ranks can be
      // compared directly.
      chosen.push_back(convert::RankOf(voices.Found.Voices[v], note, voices.Programs[v]));
      fixed.push_back(convert::RankOf(voices.Found.Voices[v], note, 87));
    }
    std::string name(argv[i]);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-56s %6zu %14d %14d\n", name.c_str(), chosen.size(), Median(chosen), Median(fixed));
    // The ranks are pooled voice by voice, so a log with many voices weighs more in the totals
    // than one with few.
    chosenRanks.insert(chosenRanks.end(), chosen.begin(), chosen.end());
    fixedRanks.insert(fixedRanks.end(), fixed.begin(), fixed.end());
  }
  // The share of ranks below n, in percent: ranks 0, 5, 15 and 16 with n = 16 give 75, as rank 0
  // is the closest.
  auto within = [](const std::vector<int>& ranks, int n) {
    return ranks.empty() ? 0.0 : 100.0 * static_cast<double>(std::count_if(ranks.begin(), ranks.end(), [n](int r) { return r < n; })) /
                                     static_cast<double>(ranks.size());
  };
  std::printf("all %zu voices: median rank %d chosen, %d for program 87; among the 16 closest: %.0f%% chosen, %.0f%% for 87\n",
              chosenRanks.size(), Median(chosenRanks), Median(fixedRanks), within(chosenRanks, 16), within(fixedRanks, 16));
  return 0;
}
