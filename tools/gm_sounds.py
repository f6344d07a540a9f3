#!/usr/bin/python3
"""Measures how each General MIDI program of the FluidR3_GM sound font
sounds at four notes, and writes the table the converter chooses programs
from: convert/analysis/gm_sounds.inc.

    tools/gm_sounds.py [SOUNDFONT]    # needs fluidsynth and python3-mido
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import sound_features  # noqa: E402

SOUNDFONT = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/sounds/sf2/FluidR3_GM.sf2"
OUT = pathlib.Path(__file__).resolve().parent.parent / "convert" / "analysis" / "gm_sounds.inc"


def render(program, note, folder):
    midi = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000))
    track.append(mido.Message("program_change", program=program, channel=0, time=0))
    track.append(mido.Message("note_on", note=note, velocity=100, channel=0, time=0))
    track.append(mido.Message("note_off", note=note, velocity=0, channel=0, time=int(sound_features.HELD * 960)))
    track.append(mido.MetaMessage("end_of_track", time=int((sound_features.RENDERED - sound_features.HELD) * 960)))
    path = os.path.join(folder, "note.mid")
    wav = os.path.join(folder, "note.wav")
    midi.save(path)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-F", wav,
                    "-r", str(sound_features.RATE), SOUNDFONT, path], check=True, stdout=subprocess.DEVNULL)
    with wave.open(wav) as f:
        data = np.frombuffer(f.readframes(f.getnframes()), dtype=np.int16).astype(float)
        if f.getnchannels() == 2:
            data = data.reshape(-1, 2).mean(axis=1)
    length = int(sound_features.RENDERED * sound_features.RATE)
    return np.pad(data[:length], (0, max(0, length - len(data))))


def main():
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for program in range(128):
            rows.append([sound_features.features(render(program, note, folder), note) for note in sound_features.NOTES])
    lines = ["// How each General MIDI program of FluidR3_GM sounds at the notes 36, 48, 60 and 72:",
             "// brightness, harmonic share, attack, decay, sustain, odd harmonics, bloom.",
             "// Written by tools/gm_sounds.py.", "{"]
    for program, row in enumerate(rows):
        cells = ", ".join("{" + ", ".join(f"{v:.4f}" for v in f) + "}" for f in row)
        lines.append(f"    {{{cells}}},  // {program}")
    lines.append("}")
    OUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()
