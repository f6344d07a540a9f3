#!/usr/bin/python3
"""How loud the FM, PSG and drum parts are against the whole, in the chip's
render (libgme, each part alone) and in FluidSynth's render of the MIDI file
for sequencers (each part's tracks alone), in dB of the part's power (both
speakers', summed; --mono folds them into one first) against the sum of the
parts'. The whole song is measured, as its channels' volumes
are set for the whole song, unless --seconds says how much of its start. A
part the chip's render does not play at all (libgme plays no DAC stream of
a VGM's data blocks) is left out of both sums, so that it moves no share.

    tools/mix_shares.py VELMORA-CONVERT RENDER-LOG LOG... [--seconds S] [--options "..."] [--channels] [--mono]

With --channels each FM channel is a part of its own.
"""

import argparse
import math
import pathlib
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
# Whether the speakers are folded into one before their power is taken (--mono).
MONO = False
RATE = 44100
# libgme's voices: the six FM channels, the DAC, the PSG (tones and noise together).
CHIP_PARTS = {"FM": "0,1,2,3,4,5", "drums": "6", "PSG": "7"}
# The same with each FM channel a part of its own.
CHANNEL_PARTS = {f"FM {c + 1}": str(c) for c in range(6)} | {"drums": "6", "PSG": "7"}


def heard(data):
    """The samples without what is no sound: the level each tenth of a second
    holds (a DC offset, which libgme's PSG gives) taken out."""
    block = RATE // 10
    whole = len(data) // block * block
    if whole == 0:
        return data - np.mean(data) if len(data) else data
    blocks = data[:whole].reshape(-1, block)
    return (blocks - blocks.mean(axis=1, keepdims=True)).ravel()


def power(path, seconds=None):
    """The power both speakers give, the sum of each one's: a part on one
    speaker gives half what it gives on both, as a listener hears it."""
    with wave.open(str(path)) as f:
        frames = f.getnframes() if seconds is None else min(f.getnframes(), int(seconds * RATE))
        data = np.frombuffer(f.readframes(frames), dtype=np.int16).astype(float)
        speakers = data.reshape(-1, f.getnchannels()).T
    if MONO:
        speakers = [speakers.mean(axis=0)]
    total = 0.0
    for speaker in speakers:
        speaker = heard(speaker)
        total += float(np.mean(speaker ** 2)) if len(speaker) else 0.0
    return total


def part_of(track):
    """The part a track of the file for sequencers plays: by its name."""
    part = part_of_channel(track)
    return "FM" if part is not None and part.startswith("FM ") else part


def part_of_channel(track):
    """The same with each FM channel a part of its own: "FM 2: Acoustic Bass" plays "FM 2"."""
    name = track.name
    if name.startswith("FM "):
        return name.split(":")[0]
    if name.startswith("PSG"):  # its tones, its noise and its noise as drums
        return "PSG"
    if "drum" in name.lower() or "DAC" in name:
        return "drums"
    return None


def shares(powers, among=None):
    """Each part's share of the sum of the parts in `among` (all, if none)."""
    total = sum(p for part, p in powers.items() if among is None or part in among)
    return {part: (10 * math.log10(p / total) if p > 0 and total > 0 and (among is None or part in among) else None)
            for part, p in powers.items()}


# The longest song measured whole, in seconds.
LONGEST = 600


def chip_shares(render_log, log, seconds, folder, parts=CHIP_PARTS):
    powers = {}
    for part, voices in parts.items():
        wav = pathlib.Path(folder) / f"chip-{part}.wav"
        subprocess.run([render_log, str(log), str(wav), str(seconds), voices], check=True, stdout=subprocess.DEVNULL)
        powers[part] = power(wav)
    return powers


def stem(song, plays):
    """The file with the notes of only the tracks `plays` keeps: the others'
    notes go, their times kept, so that a note of another track on a shared
    key and channel ends none of these."""
    out = mido.MidiFile(type=song.type, ticks_per_beat=song.ticks_per_beat)
    for track in song.tracks:
        keep = plays(track)
        copy = mido.MidiTrack()
        pending = 0
        for message in track:
            if message.type in ("note_on", "note_off") and not keep:
                pending += message.time
                continue
            copy.append(message.copy(time=message.time + pending))
            pending = 0
        out.tracks.append(copy)
    return out


def midi_shares(midi_path, seconds, folder, parts=CHIP_PARTS, part_of=part_of):
    song = mido.MidiFile(str(midi_path))
    powers = {}
    for part in parts:
        path = pathlib.Path(folder) / f"midi-{part}.mid"
        wav = pathlib.Path(folder) / f"midi-{part}.wav"
        stem(song, lambda track, part=part: part_of(track) == part).save(str(path))
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-F", str(wav), "-r", str(RATE), SOUNDFONT, str(path)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The song's first seconds, as the chip's render has them.
        powers[part] = power(wav, seconds)
    return powers


def measure(converter, render_log, log, seconds, options, channels=False):
    """The chip's shares and the file's; with `channels`, each FM channel's."""
    parts, of = (CHANNEL_PARTS, part_of_channel) if channels else (CHIP_PARTS, part_of)
    with tempfile.TemporaryDirectory() as folder:
        midi_path = pathlib.Path(folder) / "song.mid"
        subprocess.run([converter, *options, "-f", "-o", str(midi_path), str(log)], check=True, stdout=subprocess.DEVNULL)
        if not seconds:
            seconds = min(LONGEST, max(1.0, mido.MidiFile(str(midi_path)).length))
        chip = chip_shares(render_log, log, seconds, folder, parts)
        played = {part for part, p in chip.items() if p > 0}
        return shares(chip), shares(midi_shares(midi_path, seconds, folder, parts, of), played)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("converter")
    parser.add_argument("render_log")
    parser.add_argument("logs", nargs="+")
    parser.add_argument("--seconds", type=float, default=0, help="the start of the song measured (default: all of it)")
    parser.add_argument("--options", default="--sequencer")
    parser.add_argument("--channels", action="store_true", help="each FM channel a part of its own")
    parser.add_argument("--mono", action="store_true", help="fold the speakers into one before taking the power")
    args = parser.parse_args()
    global MONO
    MONO = args.mono
    worst = 0.0
    for log in args.logs:
        chip, midi = measure(args.converter, args.render_log, log, args.seconds, args.options.split(), args.channels)
        cells = []
        for part in CHANNEL_PARTS if args.channels else CHIP_PARTS:
            if chip[part] is None or chip[part] < -30:
                cells.append(f"{part} -")
                continue
            got = midi[part] if midi[part] is not None else -99.0
            worst = max(worst, abs(got - chip[part]))
            cells.append(f"{part} chip {chip[part]:6.1f} midi {got:6.1f}")
        print(f"{pathlib.Path(log).name:55s} " + " | ".join(cells))
    print(f"worst difference {worst:.1f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
