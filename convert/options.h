// The conversion options: their defaults and
// the rules that tie them together, in one type.
#pragma once

namespace velmora::convert {

// How the pitch of a sounding FM note follows the frequency writes.
enum class PitchFollow {
  Off,       // the note keeps the pitch it was struck at
  Bend,      // pitch-bend messages relative to the struck note
  Restrike,  // the note is struck again at each new pitch
};

// What the stereo writes become.
enum class StereoSound {
  Off,          // nothing
  Pan,          // pan messages
  PanAndDrums,  // pan messages, and drum hits on the DAC channel
};

// When the PSG's notes sound.
enum class PsgNotes {
  AsWritten,  // from the tone latches alone, whatever the channel's volume
  Audible,    // only while the channel can be heard, struck again after each silence
};

// Where the drum hits on the DAC channel come from.
enum class DrumSource {
  StereoWrites,  // a hit at each stereo write to FM channel 6 while the DAC plays
  Samples,       // the samples the DAC plays: each start a hit, each sample its own key
};

// The timing of the file.
enum class TempoSource {
  Frames,  // 30 ticks a quarter at the default 120 BPM: two ticks a frame, no tempo map
  Auto,    // a tempo map found in the notes, at 960 ticks a quarter
  Fixed,   // one tempo given, at 960 ticks a quarter
};

struct TempoChoice {
  TempoSource Source = TempoSource::Frames;
  double Bpm = 0;  // with Fixed, 20 to 400
  bool operator==(const TempoChoice&) const = default;
};

// The six basic options as a user sets them, in the window or on the command
// line. Some combinations say the same thing (old pitch bend does nothing
// without pitch bend); Options resolves them.
struct BasicOptions {
  bool StereoSound = false;
  bool PatchChanges = false;
  bool VolumeLevels = false;
  bool PitchBend = false;
  bool OldPitchBend = false;
  bool DACSupport = false;

  // The basic options of the defaults.
  static BasicOptions Defaults();

  bool operator==(const BasicOptions&) const = default;
};

struct Options {
  StereoSound Stereo = StereoSound::PanAndDrums;
  bool PatchChanges = true;
  bool VolumeLevels = false;
  PitchFollow Pitch = PitchFollow::Bend;
  // Not one of the basic six.
  PsgNotes Psg = PsgNotes::AsWritten;
  // Nor this.
  DrumSource Drums = DrumSource::StereoWrites;
  TempoChoice Tempo{};
  // Notes as the channels stand once each frame's writes are done: none that
  // starts and ends in one frame, none ended and struck again in one.
  bool SettledNotes = false;
  // A PSG pitch that moves every frame (a slide, a vibrato) as one note
  // bent, not a note a frame.
  bool PsgBends = false;
  // Of the values a controller is given at one time, only the last.
  bool SettledControllers = false;
  // Each channel's volume set once so that its part keeps the chips' mix in a General MIDI synth.
  bool ChipMix = false;
  // An FM note starts only where the chip starts an attack: a key on
  // written again under a sounding note continues it.
  bool AttackNotes = false;
  // No FM note where a key on sounds nothing (every carrier at total level
  // 127, or the frequency 0); the held key's note is struck once it can be heard.
  bool FmAudibleNotes = false;
  // Each FM note at the pitch its voice sounds at, octaves from the
  // channel's frequency where the voice's partials say so.
  bool SoundingPitch = false;
  // The song's names from its tag as texts in the first track of a split
  // file: the game, the system, the composer, the year, the ripper, notes.
  bool SongNames = false;
  // The pitch-bend range in semitones, set up in full on every FM channel;
  // a slide beyond it strikes the note again. 0: the plain file's 64.
  int BendRange = 0;
  // Each note's velocity from its loudness at key on (the carriers' total
  // levels, the PSG's attenuation), and level changes under it as
  // expression; channel volumes left at 100 for the mix.
  bool Dynamics = false;
  // The PSG noise as drum hits in a track of their own, by its rate, its
  // kind and its length; noise at tone 2's period stays a note.
  bool PsgDrums = false;
  // The FM voices that strike like drums (they die away as a drum does,
  // play few pitches and do not sound the note written) as drum hits in a
  // track of their own, each pitch at the key its sound gives.
  bool FmDrums = false;
  // Markers "loopStart" and "loopEnd" at the song's loop in the first track:
  // the loop a VGM's header gives, else the one found in the log.
  bool LoopMarkers = false;
  // The song with its loop played this many times, then ended; 0 for the
  // log as it is.
  int Loops = 0;

  // Each distinct FM voice the General MIDI program a musician would name
  // for it, sent before a channel's first note and where its voice changes; no
  // other program change on the FM channels.
  bool GmPrograms = false;
  // Old pitch bend counts only with pitch bend, and DAC drums only with stereo sound.
  static Options FromBasic(const BasicOptions& basic);
  // The basic options that give these.
  BasicOptions ToBasic() const;

  bool operator==(const Options&) const = default;
};

}  // namespace velmora::convert
