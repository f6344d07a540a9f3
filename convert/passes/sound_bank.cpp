#include "convert/passes/sound_bank.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "convert/bank/song_bank.h"
#include "convert/passes/song.h"
#include "convert/passes/sounding_pitch.h"

namespace velmora::convert {
namespace {

constexpr int kPsgToneProgram = 80;
constexpr std::array<int, 2> kNoisePrograms{125, 126};

// The drum keys the noise is given, and the noise each sounds most like.
constexpr std::array<NoiseDrum, 6> kNoiseDrums{{
    {36, 1, false}, {38, 1, true}, {42, 0, true}, {45, 2, true}, {46, 0, true}, {49, 0, true}}};

class SoundBank final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack || phase == Phase::AtStaging; }
  // Before the programs are given: they send the banks it chooses.
  int Rank() const override { return 29; }
  Needs Wants() const override { return {.WholeTrack = true, .Voices = true}; }

  std::optional<Error> Run(Phase phase, Song& song, FilePlan& plan) override {
    if (phase == Phase::OnTrack) {
      ChooseBanks(song.Voices);
      return std::nullopt;
    }
    const FileExport& to = *song.Asked.SoundBank;
    if (!song.Asked.Player) {
      return Error{ErrorKind::Unwritable, "'" + to.Path + "' cannot be made: nothing here plays the chips' sounds"};
    }
    const SongSounds sounds = SoundsOf(song);
    const std::optional<soundfont::Bank> bank = MakeSongBank(sounds, song.Asked.Player);
    if (!bank) return Error{ErrorKind::Unwritable, "'" + to.Path + "' cannot be made: the chip model played nothing"};
    song.Made.Bank = BankSummary{bank->Presets.size(), bank->Samples.size(), {}};
    const std::filesystem::path path(to.Path);
    const FolderExport folder{path.has_parent_path() ? path.parent_path().string() : std::string("."), {}, to.Policy,
                              to.Watch};
    StagedFiles& staged = plan.Staged.emplace_back();
    staged.Written = &song.Made.Bank->Files;
    return StageFiles(folder, {path.filename().string()}, {soundfont::EncodeSoundFont(*bank)}, song.Asked.Out,
                      staged);
  }

 private:
  // Each voice its program's bank 0, or the first bank above it that no
  // voice before it and no PSG sound has taken.
  static void ChooseBanks(GmVoices& voices) {
    std::set<std::pair<int, int>> taken{{0, kPsgToneProgram}, {0, kNoisePrograms[0]}, {0, kNoisePrograms[1]}};
    voices.Banks.assign(voices.Programs.size(), 0);
    for (std::size_t v = 0; v < voices.Programs.size(); ++v) {
      int bank = 0;
      while (taken.count({bank, voices.Programs[v]}) != 0) ++bank;
      taken.insert({bank, voices.Programs[v]});
      voices.Banks[v] = bank;
    }
  }

  static SongSounds SoundsOf(const Song& song) {
    const Options& options = song.Asked.Options;
    const GmVoices& voices = song.Voices;
    SongSounds sounds;
    sounds.Name = song.Made.Tags.Title.empty() ? song.InputName : song.Made.Tags.Title;
    std::vector<std::pair<int, int>> range(voices.Found.Voices.size(), {127, 0});
    for (const VoiceUse& use : voices.Found.Uses) {
      if (use.Voice >= range.size()) continue;
      range[use.Voice] = {std::min(range[use.Voice].first, use.Note), std::max(range[use.Voice].second, use.Note)};
    }
    for (std::size_t v = 0; v < voices.Found.Voices.size(); ++v) {
      BankVoice voice;
      voice.Voice = voices.Found.Voices[v];
      voice.Shift = options.SoundingPitch ? 12 * SoundingOctaves(voice.Voice) : 0;
      const auto [low, high] = range[v].first <= range[v].second ? range[v] : std::pair<int, int>{60, 60};
      voice.LowNote = std::clamp(low + voice.Shift, 0, 127);
      voice.HighNote = std::clamp(high + voice.Shift, 0, 127);
      voice.Program = static_cast<std::uint8_t>(voices.Programs[v]);
      voice.Bank = static_cast<std::uint16_t>(v < voices.Banks.size() ? voices.Banks[v] : 0);
      voice.Name = "FM " + std::to_string(voices.Channels[v] + 1) + " " + std::string(ProgramName(voices.Programs[v]));
      sounds.Voices.push_back(std::move(voice));
    }
    sounds.PsgProgram = kPsgToneProgram;
    sounds.NoisePrograms = kNoisePrograms;
    if (options.PsgDrums) sounds.NoiseDrums.assign(kNoiseDrums.begin(), kNoiseDrums.end());
    if (!song.Kit.Samples.empty()) sounds.Kit = &song.Kit;
    sounds.OwnLevels = options.ChipMix;
    sounds.Threads = song.Asked.Threads;
    return sounds;
  }
};

}  // namespace

PassPointer SoundBankPass(const Request& request) {
  if (!request.SoundBank || !request.Options.GmPrograms) return nullptr;
  return std::make_unique<SoundBank>();
}

}  // namespace velmora::convert
