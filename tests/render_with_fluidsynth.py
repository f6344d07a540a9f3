#!/usr/bin/python3
"""Renders converted real rips with FluidSynth, as a user checking a file by
ear would: the render must finish, and last as long as the song plus the
synthesizer's release, no longer."""

import json
import pathlib
import subprocess
import sys
import tempfile
import wave

import mido

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
# One of each input format.
RIPS = ["jt12_capcom.gym", "thunder_force3_opening_the_wind_blew_all_day_long.vgz", "sonic2_emerald_hill_zone.vgm"]
RELEASE_SECONDS = 6.0  # the longest a voice of the sound font takes to fade


def song_seconds(entry):
    return entry["seconds"] if "seconds" in entry else entry["frames"] / 60


def main():
    converter, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    if not corpus.is_dir():
        print(f"no corpus at {corpus}; skipped")
        return 77
    manifest = {entry["name"]: entry for entry in json.loads((corpus / "manifest.json").read_text())}
    with tempfile.TemporaryDirectory() as folder:
        for name in RIPS:
            midi_path = pathlib.Path(folder) / (name + ".mid")
            wav_path = pathlib.Path(folder) / (name + ".wav")
            subprocess.run([converter, "-o", str(midi_path), str(corpus / name)], check=True, stdout=subprocess.DEVNULL)
            song = mido.MidiFile(str(midi_path)).length
            expected = song_seconds(manifest[name])
            # Silent frames at the very end leave no event to mark them.
            if not expected - 1.0 <= song <= expected + 0.05:
                raise SystemExit(f"{name}: the MIDI file lasts {song:.2f} s, the log {expected:.2f} s")
            try:
                subprocess.run(["fluidsynth", "-ni", "-q", "-F", str(wav_path), "-r", "22050", SOUNDFONT, str(midi_path)],
                               check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                raise SystemExit(f"{name}: FluidSynth did not finish rendering within 120 s")
            with wave.open(str(wav_path)) as rendered:
                seconds = rendered.getnframes() / rendered.getframerate()
            if not song <= seconds <= expected + RELEASE_SECONDS:
                raise SystemExit(f"{name}: rendered {seconds:.2f} s of audio for a song of {expected:.2f} s")
            print(f"{name}: log {expected:.2f} s, MIDI file {song:.2f} s, rendered {seconds:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
