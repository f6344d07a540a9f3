/*
 * Turns the choices a caller has made into a request to convert one song, driven by a constant
 * table with a row per option. A row joins an option's name and help to the functions that set it,
 * read it back, apply what it implies and word a warning, and to the maker of its pass. The rows'
 * functions fill a Choices, Resolve settles it into final settings and a track layout, RequestFor
 * joins that with input and output, and PassesFor builds the passes from the request. Resolve must
 * come before RequestFor and IneffectiveOptions, since both read its result. Nothing is kept
 * between calls.
 */
#include "convert/option_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "convert/passes/chip_mix.h"
#include "convert/passes/export_instruments.h"
#include "convert/passes/export_samples.h"
#include "convert/passes/fm_drums.h"
#include "convert/passes/gm_programs.h"
#include "convert/passes/loop_markers.h"
#include "convert/passes/loops.h"
#include "convert/passes/psg_bends.h"
#include "convert/passes/psg_drums.h"
#include "convert/passes/sample_drums.h"
#include "convert/passes/settled_controllers.h"
#include "convert/passes/settled_notes.h"
#include "convert/passes/song_names.h"
#include "convert/passes/sound_bank.h"
#include "convert/passes/sounding_pitch.h"
#include "convert/passes/tempo.h"
#include "convert/output_naming.h"
#include "convert/request.h"

namespace velmora::convert {
namespace {

// The value in quotes, then why it is not taken. Appended in steps: GCC 12
// warns wrongly of an overlap in the one expression.
std::string Refusal(std::string_view text, std::string_view why) {
  // `why` starts with a verb, because the quoted value is the subject of the sentence: "500" given
  // as a tempo reads "'500' is neither 'auto' nor a tempo from 20 to 400 BPM".
  std::string message = "'";
  message += text;
  message += "' ";
  message += why;
  return message;
}

// A sound bank named as a file, not a folder to write it into.
bool IsSoundBankFile(std::string_view path) {
  // Kept in lower case, since the comparison below lowers the path's characters and not these.
  constexpr std::string_view kExtension = ".sf2";
  // A bare ".sf2" has no name before the extension and does not count as a file. The test also
  // keeps the subtraction below from wrapping round on a shorter path, as sizes are unsigned.
  if (path.size() <= kExtension.size()) return false;
  const std::string_view end = path.substr(path.size() - kExtension.size());
  // "Song.SF2" matches as "song.sf2" does. The cast matters for bytes above 127 in a path: where
  // char is signed they are negative, and std::tolower is undefined for such values.
  return std::equal(end.begin(), end.end(), kExtension.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A whole number from `low` to `high`, or nothing.
bool WholeNumber(std::string_view text, int low, int high, int& value) {
  // string_view has no terminating zero to stop at, so the end is passed along and compared with
  // afterwards.
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so `stop == end` is what refuses
  // "12x"; an empty text, a leading space or a plus sign fails at once. A number outside the
  // limits has already been written to `value` when this returns false ("100" against a high of 99
  // leaves 100 there), so callers use `value` after true alone.
  return failure == std::errc{} && stop == end && value >= low && value <= high;
}

// Like the other functions that take a value, returns an empty string when the text is taken and
// the reason when it is not. The choices are written after the checks, so a refused text leaves
// the earlier choice as it was.
std::string TakeTempo(Choices& choices, std::string_view text) {
  if (text == "auto") {
    // The 0 is a filler: TempoOf answers for Auto before it looks at the number.
    choices.Options.Tempo = {TempoSource::Auto, 0};
    return {};
  }
  double bpm = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, bpm);
  // Written as a negated "within the limits" because from_chars also reads "nan". Each comparison
  // with NaN is false, so the negation refuses it, where `bpm < 20 || bpm > 400` would let it
  // through.
  if (failure != std::errc{} || stop != end || !(bpm >= 20 && bpm <= 400)) {
    return Refusal(text, "is neither 'auto' nor a tempo from 20 to 400 BPM");
  }
  choices.Options.Tempo = {TempoSource::Fixed, bpm};
  return {};
}

// The lower limit of 1 keeps 0 free to mean that no count was given, which is how CountOf reads
// the field.
std::string TakeLoops(Choices& choices, std::string_view text) {
  int loops = 0;
  if (!WholeNumber(text, 1, 99, loops)) return Refusal(text, "is not a whole number of passes from 1 to 99");
  choices.Options.Loops = loops;
  return {};
}

// As with the loops, 0 must stay impossible to enter: ForSequencer takes a range of 0 as none
// given and puts 12 in its place.
std::string TakeBendRange(Choices& choices, std::string_view text) {
  int range = 0;
  if (!WholeNumber(text, 1, 24, range)) return Refusal(text, "is not a whole number of semitones from 1 to 24");
  choices.Options.BendRange = range;
  return {};
}

// A folder files are exported to, kept in `kField` of the choices.
template <std::string Choices::*kField>
std::string TakeFolder(Choices& choices, std::string_view text) {
  // The folder is checked first and moved into its field last, so a refusal leaves the field
  // alone. A folder that does not exist yet passes the check.
  std::string folder(text);
  if (std::string refusal = FolderRefusal(folder); !refusal.empty()) return refusal;
  choices.*kField = std::move(folder);
  return {};
}
// Naming the field as a template argument gives each field its own function taking just the
// choices, so the table can hold it without a capture.
template <std::string Choices::*kField>
std::string FolderOf(const Choices& choices) {
  return choices.*kField;
}

// A count kept in `kField` of the settings, where 0 is none given.
template <int Options::*kField>
std::string CountOf(const Choices& choices) {
  // The reverse of the functions that take a count: 12 reads back as "12", and 0 as an empty text,
  // not as "0", which those functions would refuse.
  const int count = choices.Options.*kField;
  return count == 0 ? std::string() : std::to_string(count);
}

// Gives back a text that TakeTempo accepts, or nothing when neither "auto" nor a number has been
// chosen.
std::string TempoOf(const Choices& choices) {
  const TempoChoice& tempo = choices.Options.Tempo;
  if (tempo.Source == TempoSource::Auto) return "auto";
  if (tempo.Source != TempoSource::Fixed) return {};
  // As short as it reads back to the same tempo.
  char text[32];
  // Without a precision, to_chars writes the fewest digits that read back to the same double: 87.5
  // gives "87.5" and 120 gives "120". The longest such text of a double is 24 characters, so 32
  // are enough. No terminating zero is written, which is why the string is built from the two
  // ends.
  const auto [end, failure] = std::to_chars(text, text + sizeof text, tempo.Bpm);
  return failure == std::errc{} ? std::string(text, end) : std::string();
}

// Everything a sequencer file has; a tempo or a bend range given is kept.
void ForSequencer(Choices& choices) {
  // Resolve calls this again in each round while the sequencer option is on. It must therefore
  // give the same result when repeated: the plain assignments do, and the two conditional ones at
  // the end no longer apply once they have run.
  Options& settings = choices.Options;
  // SplitChannels is not set here. The row for tracks-with-notes turns it on from this field, and
  // as that row stands before the sequencer's, this happens in Resolve's next round.
  choices.TracksWithNotes = true;
  settings.Drums = DrumSource::Samples;
  settings.Psg = PsgNotes::Audible;
  settings.SettledNotes = true;
  settings.SettledControllers = true;
  settings.AttackNotes = true;
  settings.FmAudibleNotes = true;
  settings.SoundingPitch = true;
  settings.SongNames = true;
  settings.Dynamics = true;
  settings.PsgDrums = true;
  settings.FmDrums = true;
  settings.PsgBends = true;
  settings.LoopMarkers = true;
  settings.GmPrograms = true;
  settings.ChipMix = true;
  // 0 stands for no range given, so a range of 2 chosen by the user stays 2. The next round finds
  // 12 here and leaves it.
  if (settings.BendRange == 0) settings.BendRange = 12;
  // TakeTempo writes Auto or Fixed, so a source still at Frames means no tempo was given. "--tempo
  // 120" stays at Fixed with 120.
  if (settings.Tempo.Source == TempoSource::Frames) settings.Tempo = {TempoSource::Auto, 0};
}

// A flag or toggle kept in a bool of the settings, of the choices or of the basic six.
template <bool Options::*kField>
constexpr void TurnSetting(Choices& choices, bool on) {
  // Called with false by Resolve for a name that was turned off, so it has to write both values
  // and not just switch the setting on.
  choices.Options.*kField = on;
}
template <bool Options::*kField>
constexpr bool SettingOn(const Choices& choices) {
  return choices.Options.*kField;
}
template <bool Choices::*kField>
constexpr void TurnField(Choices& choices, bool on) {
  choices.*kField = on;
}
template <bool Choices::*kField>
constexpr bool FieldOn(const Choices& choices) {
  return choices.*kField;
}
template <bool BasicOptions::*kOption>
constexpr void TurnBasic(Choices& choices, bool on) {
  // The basic six are kept apart from the other settings. What they give reaches the final
  // settings through OptionsOf, once the implications are settled.
  choices.Basic.*kOption = on;
}
template <bool BasicOptions::*kOption>
constexpr bool BasicOn(const Choices& choices) {
  return choices.Basic.*kOption;
}

// The order of the rows carries meaning: Resolve applies the implications in this order, and
// PassesFor lists the passes in it. Moving a row moves its pass, for example sample-drums ahead of
// export-samples, or gm-programs ahead of export-instruments and soundfont. Names are without the
// leading dashes and are compared as whole texts with the names turned off or given. Members a row
// leaves out keep their defaults, and the loops below skip a null function.
constexpr std::array kTable{
    OptionEntry{.Name = "split-channels",
                .Help = "write a format 1 file with one named track per MIDI channel, for sequencers that cannot "
                        "split a format 0 file",
                .Turn = TurnField<&Choices::SplitChannels>,
                .IsOn = FieldOn<&Choices::SplitChannels>},
    OptionEntry{.Name = "tracks-with-notes",
                .Help = "split by channel, with a track only for each channel that plays a note (the set-up events "
                        "of the others are left out); turns on --split-channels",
                .Turn = TurnField<&Choices::TracksWithNotes>,
                .IsOn = FieldOn<&Choices::TracksWithNotes>,
                .Imply = [](Choices& choices) { choices.SplitChannels = choices.SplitChannels || choices.TracksWithNotes; },
                .Ineffective = [](const Choices& choices) -> std::string {
                  // The implication above turns SplitChannels on whenever TracksWithNotes is on,
                  // so after Resolve the two can differ this way just when split-channels was
                  // turned off by name.
                  if (!choices.TracksWithNotes || choices.SplitChannels) return {};
                  return "--tracks-with-notes does nothing with --no-split-channels";
                }},
    OptionEntry{.Name = "sample-drums",
                .Help = "drum hits from the DAC samples themselves: each sample start a hit, each sample its own "
                        "drum key (replaces the hits --dac-support gives)",
                .Turn = [](Choices& choices, bool on) {
                  // The source of the drums is one of several values and not a bool, so the shared
                  // setters do not fit. Turning the option off has to name the source to go back
                  // to.
                  choices.Options.Drums = on ? DrumSource::Samples : DrumSource::StereoWrites;
                },
                .IsOn = [](const Choices& choices) { return choices.Options.Drums == DrumSource::Samples; },
                .Pass = SampleDrumsPass},
    OptionEntry{.Name = "export-samples",
                .Form = OptionForm::Value,
                .Help = "also write each drum sample found as a WAV file into DIR; turns on --sample-drums",
                .ValueName = "DIR",
                .Take = TakeFolder<&Choices::ExportSamples>,
                .ValueOf = FolderOf<&Choices::ExportSamples>,
                .Folder = true,
                .Imply = [](Choices& choices) {
                  // The folder's text doubles as the flag: an empty one means the option was not
                  // given and implies nothing.
                  if (!choices.ExportSamples.empty()) choices.Options.Drums = DrumSource::Samples;
                },
                .Ineffective = [](const Choices& choices) -> std::string {
                  // The samples stay unused here when sample-drums was turned off by name, since
                  // that is applied after the implication and wins over it.
                  if (choices.ExportSamples.empty() || choices.Options.Drums == DrumSource::Samples) return {};
                  return "--export-samples does nothing with --no-sample-drums";
                },
                .Pass = ExportSamplesPass},
    OptionEntry{.Name = "tempo",
                .Form = OptionForm::Value,
                .Help = "write a tempo map that puts the notes on the grid: 'auto' finds it in the notes, a number "
                        "from 20 to 400 sets it in BPM; the file then has 960 ticks a quarter",
                .ValueName = "auto|BPM",
                .Take = TakeTempo,
                .ValueOf = TempoOf,
                .Samples = {"auto", "120", "87.5"},
                .Pass = TempoPass},
    OptionEntry{.Name = "settled-notes",
                .Help = "notes as each channel stands once a frame's writes are done: none that starts and ends "
                        "within a frame (a PSG period written in two bytes), so a key struck, ended and struck again "
                        "in one is one note",
                .Turn = TurnSetting<&Options::SettledNotes>,
                .IsOn = SettingOn<&Options::SettledNotes>,
                .Pass = SettledNotesPass},
    OptionEntry{.Name = "settled-controllers",
                .Help = "controllers as each channel stands once a frame's writes are done: a pan, volume or "
                        "expression given several values at one time keeps only its last",
                .Turn = TurnSetting<&Options::SettledControllers>,
                .IsOn = SettingOn<&Options::SettledControllers>,
                .Pass = SettledControllersPass},
    OptionEntry{.Name = "attack-notes",
                .Help = "an FM note starts only where the chip starts an attack, when a key goes on from off: a key on "
                        "written again under a sounding note (some drivers write it every frame) continues the note",
                .Turn = TurnSetting<&Options::AttackNotes>,
                .IsOn = SettingOn<&Options::AttackNotes>},
    OptionEntry{.Name = "fm-audible-notes",
                .Help = "no FM note where a key on sounds nothing, every carrier at total level 127 or the frequency "
                        "0; a key held so is struck once it can be heard",
                .Turn = TurnSetting<&Options::FmAudibleNotes>,
                .IsOn = SettingOn<&Options::FmAudibleNotes>},
    OptionEntry{.Name = "sounding-pitch",
                .Help = "each FM note at the pitch its voice sounds at: an octave or two from the channel's frequency "
                        "where the voice's carriers and modulators put the fundamental there (a carrier at multiple 0 "
                        "sounds an octave below); a voice with no clear pitch keeps the frequency's",
                .Turn = TurnSetting<&Options::SoundingPitch>,
                .IsOn = SettingOn<&Options::SoundingPitch>,
                .Pass = SoundingPitchPass},
    OptionEntry{.Name = "song-names",
                .Help = "the song's names from its tag in the first track: the title (in Japanese where the tag has "
                        "no English one), the game, the system, the composer, the year, the ripper and notes; turns "
                        "on --split-channels",
                .Turn = TurnSetting<&Options::SongNames>,
                .IsOn = SettingOn<&Options::SongNames>,
                .Imply = [](Choices& choices) { choices.SplitChannels = choices.SplitChannels || choices.Options.SongNames; },
                .Ineffective = [](const Choices& choices) -> std::string {
                  // Reached when split-channels was turned off by name, as the implication would
                  // otherwise have turned it on.
                  if (!choices.Options.SongNames || choices.SplitChannels) return {};
                  return "--song-names does nothing with --no-split-channels: a file of one track has no first track "
                         "of names";
                },
                .Pass = SongNamesPass},
    OptionEntry{.Name = "bend-range",
                .Form = OptionForm::Value,
                .Help = "pitch bends scaled to a range of N semitones (1 to 24), set up in full on every FM channel "
                        "so that every synth plays them in tune; a slide beyond it strikes the note again",
                .ValueName = "N",
                .Take = TakeBendRange,
                .ValueOf = CountOf<&Options::BendRange>,
                .Samples = {"1", "12", "24"}},
    OptionEntry{.Name = "dynamics",
                .Help = "each note's velocity from its loudness at key on (the FM carriers' levels, the PSG "
                        "attenuation), level changes under a note as expression (controller 11), channel volumes at "
                        "100 for the mix",
                .Turn = TurnSetting<&Options::Dynamics>,
                .IsOn = SettingOn<&Options::Dynamics>},
    OptionEntry{.Name = "psg-drums",
                .Help = "the PSG noise as drum hits in a track \"PSG drums\": hats, snares, toms, kicks and crashes "
                        "by its rate, kind and length; periodic noise at tone 2's period, a pitched buzz, stays a "
                        "note; turns on --split-channels",
                .Turn = TurnSetting<&Options::PsgDrums>,
                .IsOn = SettingOn<&Options::PsgDrums>,
                .Imply = [](Choices& choices) { choices.SplitChannels = choices.SplitChannels || choices.Options.PsgDrums; },
                .Pass = PsgDrumsPass},
    OptionEntry{.Name = "fm-drums",
                .Help = "the FM voices that strike like drums (they die away as a drum does, or sound at channel 3's "
                        "own operator frequencies, play few pitches and do not sound the note written) as drum hits in a track \"FM drums\": each pitch of such a voice "
                        "at the kick, snare, hat, tom or cymbal key its sound gives, clear of the DAC drums' keys; turns "
                        "on --split-channels",
                .Turn = TurnSetting<&Options::FmDrums>,
                .IsOn = SettingOn<&Options::FmDrums>,
                .Imply = [](Choices& choices) { choices.SplitChannels = choices.SplitChannels || choices.Options.FmDrums; },
                .Ineffective = [](const Choices& choices) -> std::string {
                  // Unlike the checks above, this one is about two options that are both on.
                  // "--sequencer --soundfont song.sf2" also turns fm-drums on, yet gives no
                  // warning, because IneffectiveOptions asks just the rows whose names were given.
                  if (!choices.Options.FmDrums || choices.SoundBank.empty()) return {};
                  return "--fm-drums does nothing with --soundfont: the song's own bank plays the drum voices on "
                         "their channels";
                },
                .Pass = FmDrumsPass},
    OptionEntry{.Name = "psg-audible-notes",
                .Help = "PSG notes sound only while their channel can be heard, and a note after a silence is struck "
                        "again",
                .Turn = [](Choices& choices, bool on) {
                  // Off means the notes as written, so turning the option off by name undoes what
                  // the sequencer option sets in the same round.
                  choices.Options.Psg = on ? PsgNotes::Audible : PsgNotes::AsWritten;
                },
                .IsOn = [](const Choices& choices) { return choices.Options.Psg == PsgNotes::Audible; }},
    OptionEntry{.Name = "psg-bends",
                .Help = "a PSG pitch that moves every frame (a slide, a vibrato, a trill) as one note bent to each "
                        "pitch, within the bend range (12 semitones unless --bend-range says), not a note a frame",
                .Turn = TurnSetting<&Options::PsgBends>,
                .IsOn = SettingOn<&Options::PsgBends>,
                .Pass = PsgBendsPass},
    OptionEntry{.Name = "loop-markers",
                .Help = "mark the song's loop with markers \"loopStart\" and \"loopEnd\" in the first track: the loop "
                        "a VGM's header gives, else the one found in the log, where the music repeats to its end",
                .Turn = TurnSetting<&Options::LoopMarkers>,
                .IsOn = SettingOn<&Options::LoopMarkers>,
                .Pass = LoopMarkersPass},
    OptionEntry{.Name = "loops",
                .Form = OptionForm::Value,
                .Help = "write the song with its loop played N times (1 to 99), then end: from a rip of two passes and "
                        "a fade, 1 gives the intro and one clean pass; a song with no loop found is written whole",
                .ValueName = "N",
                .Take = TakeLoops,
                .ValueOf = CountOf<&Options::Loops>,
                .Samples = {"1", "2", "3"},
                .Pass = LoopsPass},
    OptionEntry{.Name = "gm-programs",
                .Help = "give each distinct FM voice the General MIDI program a musician would name for it (by "
                        "voices built for each program, the part it plays and how it sounds), sent before "
                        "a channel's first note and where its voice changes (no other program changes on the FM "
                        "channels); split tracks are named after their instrument",
                .Turn = TurnSetting<&Options::GmPrograms>,
                .IsOn = SettingOn<&Options::GmPrograms>,
                .Pass = GmProgramsPass},
    OptionEntry{.Name = "export-instruments",
                .Form = OptionForm::Value,
                .Help = "also write each distinct FM voice as a TFI instrument file into DIR, named "
                        "'<song> - FM <channel> - <program> - <NN>.tfi' after the channel that plays it most and its "
                        "program; turns on --gm-programs",
                .ValueName = "DIR",
                .Take = TakeFolder<&Choices::ExportInstruments>,
                .ValueOf = FolderOf<&Choices::ExportInstruments>,
                .Folder = true,
                .Imply = [](Choices& choices) {
                  // Turns the programs on because the files are named after them. An empty folder
                  // means the option was not given and must change nothing.
                  if (!choices.ExportInstruments.empty()) choices.Options.GmPrograms = true;
                },
                .Ineffective = [](const Choices& choices) -> std::string {
                  if (choices.ExportInstruments.empty() || choices.Options.GmPrograms) return {};
                  return "--export-instruments does nothing with --no-gm-programs";
                },
                .Pass = ExportInstrumentsPass},
    OptionEntry{.Name = "soundfont",
                .Form = OptionForm::Value,
                .Help = "also write the song's own sound bank to FILE if it ends in '.sf2', else into the folder FILE as '<MIDI file's name>.sf2': a SoundFont 2 whose presets play the MIDI "
                        "file's programs with the song's FM voices, PSG tones and noise and DAC drums, each played by "
                        "a model of the chips; voices that chose one program are told apart by a bank select, which "
                        "a General MIDI synth without the bank ignores; turns on --gm-programs",
                .ValueName = "FILE",
                .Take = [](Choices& choices, std::string_view text) -> std::string {
                  std::string given(text);
                  // Refused here because an empty SoundBank stands for no bank asked for
                  // everywhere else, so the option would be dropped without a word.
                  if (given.empty()) return "the sound bank needs a file or a folder";
                  // A path such as "banks/Song.SF2" is taken as the file itself and skips the
                  // folder check, which would refuse it if the file already existed. A path such
                  // as "banks" names a folder, and is refused if something other than a folder is
                  // there.
                  if (!IsSoundBankFile(given)) {
                    if (std::string refusal = FolderRefusal(given); !refusal.empty()) return refusal;
                  }
                  choices.SoundBank = std::move(given);
                  return {};
                },
                .ValueOf = [](const Choices& choices) { return choices.SoundBank; },
                .Folder = true,
                .Imply = [](Choices& choices) {
                  // The bank's presets answer to the file's programs, so the programs are turned
                  // on with it.
                  if (!choices.SoundBank.empty()) choices.Options.GmPrograms = true;
                },
                .Ineffective = [](const Choices& choices) -> std::string {
                  if (choices.SoundBank.empty() || choices.Options.GmPrograms) return {};
                  return "--soundfont does nothing with --no-gm-programs";
                },
                .Pass = SoundBankPass},
    OptionEntry{.Name = "chip-mix",
                .Help = "each channel's volume (controller 7) set once at the start so that the FM, PSG and drum "
                        "parts sound as loud against each other in a General MIDI synth as on the chips: the chips' "
                        "level for the notes each plays against how loud its program or drum key plays at those notes",
                .Turn = TurnSetting<&Options::ChipMix>,
                .IsOn = SettingOn<&Options::ChipMix>,
                .Pass = ChipMixPass},
    OptionEntry{.Name = "sequencer",
                .Help = "everything for editing the song in a sequencer: --split-channels, --tracks-with-notes, "
                        "--settled-notes, --settled-controllers, --attack-notes, --fm-audible-notes, --sounding-pitch, "
                        "--song-names, "
                        "--bend-range 12, --dynamics, "
                        "--psg-drums, --fm-drums, --sample-drums, "
                        "--tempo auto, --psg-audible-notes, --psg-bends, --loop-markers, --gm-programs and --chip-mix (a --tempo or "
                        "--bend-range given with it is kept)",
                .Turn = TurnField<&Choices::Sequencer>,
                .IsOn = FieldOn<&Choices::Sequencer>,
                .Imply = [](Choices& choices) {
                  // Does nothing while the option is off, so it does not clear settings chosen one
                  // by one.
                  if (choices.Sequencer) ForSequencer(choices);
                }},
    OptionEntry{.Name = "stereo-sound",
                .Form = OptionForm::Toggle,
                .Help = "stereo writes become pan messages",
                .Turn = TurnBasic<&BasicOptions::StereoSound>,
                .IsOn = BasicOn<&BasicOptions::StereoSound>},
    OptionEntry{.Name = "patch-changes",
                .Form = OptionForm::Toggle,
                .Help = "algorithm writes become program changes",
                .Turn = TurnBasic<&BasicOptions::PatchChanges>,
                .IsOn = BasicOn<&BasicOptions::PatchChanges>},
    OptionEntry{.Name = "volume-levels",
                .Form = OptionForm::Toggle,
                .Help = "total levels become channel volumes",
                .Turn = TurnBasic<&BasicOptions::VolumeLevels>,
                .IsOn = BasicOn<&BasicOptions::VolumeLevels>},
    OptionEntry{.Name = "pitch-bend",
                .Form = OptionForm::Toggle,
                .Help = "frequency changes of sounding notes are followed",
                .Turn = TurnBasic<&BasicOptions::PitchBend>,
                .IsOn = BasicOn<&BasicOptions::PitchBend>},
    OptionEntry{.Name = "old-pitch-bend",
                .Form = OptionForm::Toggle,
                .Help = "follow them by re-striking notes instead of bending; needs --pitch-bend",
                .Turn = TurnBasic<&BasicOptions::OldPitchBend>,
                .IsOn = BasicOn<&BasicOptions::OldPitchBend>,
                .Ineffective = [](const Choices& choices) -> std::string {
                  // This option has no implication that turns pitch-bend on, so the two can
                  // disagree without either being turned off as a consequence of the other; the
                  // user is told instead.
                  if (choices.Basic.OldPitchBend && !choices.Basic.PitchBend) {
                    return "--old-pitch-bend does nothing with --no-pitch-bend";
                  }
                  return {};
                }},
    OptionEntry{.Name = "dac-support",
                .Form = OptionForm::Toggle,
                .Help = "the DAC channel plays drum hits; needs --stereo-sound",
                .Turn = TurnBasic<&BasicOptions::DACSupport>,
                .IsOn = BasicOn<&BasicOptions::DACSupport>,
                .Ineffective = [](const Choices& choices) -> std::string {
                  // Gives one reason at a time, the missing stereo sound first. The sample drums
                  // may also have come from --sequencer or --export-samples and not from the
                  // option the message names, since the check reads the settled choices.
                  if (!choices.Basic.DACSupport) return {};
                  if (!choices.Basic.StereoSound) return "--dac-support does nothing with --no-stereo-sound";
                  if (choices.Options.Drums == DrumSource::Samples) {
                    return "--dac-support does nothing with --sample-drums, whose hits replace its own";
                  }
                  return {};
                }},
};

// The settings, with what the basic six give in place.
Options OptionsOf(const Choices& choices) {
  // Starts from the settings the table's rows wrote and copies four fields over them. Taking the
  // whole of `basic` instead would throw away what the rows chose, such as the tempo or the bend
  // range.
  Options options = choices.Options;
  const Options basic = Options::FromBasic(choices.Basic);
  options.Stereo = basic.Stereo;
  options.PatchChanges = basic.PatchChanges;
  options.VolumeLevels = basic.VolumeLevels;
  options.Pitch = basic.Pitch;
  return options;
}

}  // namespace

// The table has static storage, so the span stays valid for as long as the program runs.
std::span<const OptionEntry> ConversionOptions() { return kTable; }

namespace {

// The bank's file: as given, or in the folder given, named after the MIDI file.
std::string SoundBankPath(const std::string& given, const Destination& out, const std::string& song) {
  // Has to be the same test the option's own check used, so that a path accepted as a file is not
  // treated as a folder here.
  if (IsSoundBankFile(given)) return given;
  const auto* file = std::get_if<OutputFile>(&out);
  // Output that is not a file has no name to borrow, so the song's name is used. stem() drops the
  // last extension alone: "out/Title.mid" gives "Title", and "a.b.mid" gives "a.b".
  const std::string stem = file != nullptr ? std::filesystem::path(file->Path).stem().string() : song;
  // The extension is appended, not replaced, because replacing it would turn the stem "a.b" into
  // "a.sf2". With the folder "banks" and the stem "Title" the path is "banks/Title.sf2".
  return (std::filesystem::path(given) / (stem + ".sf2")).string();
}

// The common part of both RequestFor functions. The name comes apart from the input because bytes
// in memory have no path to take it from.
Request RequestOf(const Resolved& resolved, Input input, const std::string& name, Destination output,
                  const FileWriting& writing) {
  // `input` and `output` are moved from here, so the code below must read them through the
  // request.
  Request request{.In = std::move(input),
                  .Out = std::move(output),
                  .Options = resolved.Options,
                  .FileLayout = resolved.FileLayout,
                  .Threads = writing.Threads,
                  .Sounds = writing.Sounds,
                  .Player = writing.Player};
  const std::string song = SongNameOf(name);
  // An export is asked for by a folder that is not empty, whatever became of the option it depends
  // on. With sample-drums turned off by name the folder is still passed on, and IneffectiveOptions
  // tells the user.
  if (!resolved.Given.ExportSamples.empty()) {
    request.ExportSamples = FolderExport{resolved.Given.ExportSamples, song, writing.Policy, writing.Watch};
  }
  if (!resolved.Given.ExportInstruments.empty()) {
    request.ExportInstruments = FolderExport{resolved.Given.ExportInstruments, song, writing.Policy, writing.Watch};
  }
  if (!resolved.Given.SoundBank.empty()) {
    // Reads the destination from the request, as `output` was emptied by the move above. The bank
    // is one file, so its full path is settled here, while the folder exports carry the song's
    // name along to name their files.
    request.SoundBank = FileExport{SoundBankPath(resolved.Given.SoundBank, request.Out, song), writing.Policy,
                                   writing.Watch};
  }
  return request;
}

}  // namespace

// The path serves twice, as the input to open and as the name the song is called by.
Request RequestFor(const Resolved& resolved, const std::string& input, Destination output, const FileWriting& writing) {
  return RequestOf(resolved, InputFile{input}, input, std::move(output), writing);
}

// `name` does the work of the path in the other overload: the exported files take the song's name
// from it.
Request RequestFor(const Resolved& resolved, std::span<const std::uint8_t> bytes, const std::string& name,
                   Destination output, const FileWriting& writing) {
  return RequestOf(resolved, InputBytes{bytes, name}, name, std::move(output), writing);
}

// Hands each row's maker the whole request and leaves it to the maker whether a pass is needed.
// The passes come back in the table's order, not in the order the options were given.
std::vector<PassPointer> PassesFor(const Request& request) {
  std::vector<PassPointer> passes;
  for (const OptionEntry& entry : kTable) {
    if (entry.Pass == nullptr) continue;
    // A null pointer means this request needs no such pass, and nothing is added, so the list
    // holds no null entries.
    if (PassPointer pass = entry.Pass(request)) passes.push_back(std::move(pass));
  }
  return passes;
}

// A path where nothing exists yet is accepted, so that a folder can be named before it is made; an
// existing file is refused. The overloads with an error code keep a failed lookup from throwing
// out of the option's check.
std::string FolderRefusal(const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error)) {
    return Refusal(path, "is not a folder");
  }
  return {};
}

// Works on its own copy and repeats until a round changes nothing, since one implication can set
// off a row that has already been passed. With --sequencer alone, the first round turns
// TracksWithNotes on near the table's end, the second lets the earlier tracks-with-notes row turn
// SplitChannels on, and the third finds no change and stops.
Resolved Resolve(Choices choices) {
  // Each implication only turns options on, and those turned off by name
  // stay off, so this ends within a round per option.
  for (std::size_t round = 0; round <= kTable.size(); ++round) {
    // Taken before both loops, so that the comparison sees what the round did as a whole.
    const Choices before = choices;
    for (const OptionEntry& entry : kTable) {
      if (entry.Imply != nullptr) entry.Imply(choices);
    }
    // Must follow the implications, so that a name turned off wins over an option that implies it.
    // With --sequencer and --no-psg-bends, each round turns PsgBends on and off again, and the
    // comparison below sees no change from it.
    for (const OptionEntry& entry : kTable) {
      // The options that take a value have no such function: they are undone by having no value,
      // not by being switched off.
      if (entry.Turn == nullptr) continue;
      if (std::find(choices.TurnedOff.begin(), choices.TurnedOff.end(), entry.Name) != choices.TurnedOff.end()) {
        entry.Turn(choices, false);
      }
    }
    if (choices == before) break;
  }
  // The settings are worked out after the last round, so they hold what was implied as well as
  // what was given.
  Resolved resolved{choices, OptionsOf(choices)};
  // SplitChannels is asked first: when it was turned off by name, the file has a single track even
  // if TracksWithNotes is still on.
  resolved.FileLayout = !choices.SplitChannels    ? midi::Layout::SingleTrack
                        : choices.TracksWithNotes ? midi::Layout::TrackPerPlayingChannel
                                                  : midi::Layout::TrackPerChannel;
  return resolved;
}

// `given` holds the names the user typed, without dashes. An option that was merely implied gives
// no warning, as the user did not ask for it. Warnings come in the table's order, and a name given
// twice still gives one.
std::vector<std::string> IneffectiveOptions(const Resolved& resolved, std::span<const std::string_view> given) {
  std::vector<std::string> warnings;
  for (const OptionEntry& entry : kTable) {
    if (entry.Ineffective == nullptr || std::find(given.begin(), given.end(), entry.Name) == given.end()) continue;
    // Asks about the settled choices, not those first given, because an implication may have
    // supplied what the option needs. An empty answer means the option has its effect.
    if (std::string warning = entry.Ineffective(resolved.Given); !warning.empty()) warnings.push_back(std::move(warning));
  }
  return warnings;
}

}  // namespace velmora::convert
