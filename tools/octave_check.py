#!/usr/bin/python3
"""Whether each FM part of the corpus's MIDI files for sequencers is written at
the octave the chip sounds it: every unbent note of at least 0.15 s in the
first 40 s (up to 60 a channel), its channel rendered alone by libgme, its
fundamental found as tests/sounding_pitch_rendered.py finds it (the highest
frequency of which every spectral peak within 25 dB is a whole multiple),
against the note written. The chip's LFO is left out of that render: its
vibrato moves the pitch evenly about the note, but the sidebands it makes
around each partial hide the fundamental from the measure. A part is at the chip's octave when its median note
is, and half its notes or more are within a semitone. A drum or bell voice,
whose partials share no divisor that is heard, shows as far off.

    tools/octave_check.py VELMORA-CONVERT RENDER-LOG [LOG...]

With CHANNEL=N set, also prints each measured note's distance in semitones on FM N.
"""

import collections
import glob
import gzip
import math
import os
import pathlib
import subprocess
import sys
import tempfile

import mido
import numpy

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from sounding_pitch_rendered import fundamental, samples_of  # noqa: E402

RATE = 44100
SECONDS = 40
SHORTEST = 0.15  # seconds of a note measured
NOTES_A_CHANNEL = 60
FM_CHANNELS = 6
CORPUS = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "corpus"


def peaks_of(segment):
    """The spectral peaks within 25 dB of the strongest, from 30 Hz to 8 kHz."""
    size = 1 << 16
    magnitude = numpy.abs(numpy.fft.rfft(segment * numpy.hanning(len(segment)), size))
    frequencies = numpy.fft.rfftfreq(size, 1 / RATE)
    floor = magnitude.max() * 10 ** (-25 / 20)
    return [frequencies[i] for i in range(1, len(magnitude) - 1)
            if magnitude[i] > floor and magnitude[i] >= magnitude[i - 1] and magnitude[i] > magnitude[i + 1]
            and 30 < frequencies[i] < 8000]


def vgm_operands(command, data, at):
    """How many bytes follow a VGM command byte at `at`."""
    if command == 0x67:
        return 6 + int.from_bytes(data[at + 3:at + 7], "little")
    if 0x30 <= command <= 0x3F or command in (0x4F, 0x50, 0x94):
        return 1
    if 0x40 <= command <= 0x5F or command == 0x61 or 0xA0 <= command <= 0xBF:
        return 2
    if 0xC0 <= command <= 0xDF:
        return 3
    if command in (0x90, 0x91, 0x95) or 0xE0 <= command:
        return 4
    return {0x92: 5, 0x93: 10, 0x68: 11}.get(command, 0)


def without_vibrato(log):
    """The log's bytes with every write that turns on the YM2612's LFO (register 0x22) turning it off."""
    data = bytearray(log.read_bytes())
    if data[:2] == b"\x1f\x8b":
        data = bytearray(gzip.decompress(bytes(data)))
    if data[:4] == b"Vgm ":
        version = int.from_bytes(data[8:12], "little")
        relative = int.from_bytes(data[0x34:0x38], "little")
        at = 0x34 + relative if version >= 0x150 and relative else 0x40
        while at < len(data) and data[at] != 0x66:
            if data[at] == 0x52 and at + 2 < len(data) and data[at + 1] == 0x22:
                data[at + 2] &= ~0x08
            at += 1 + vgm_operands(data[at], data, at)
        return bytes(data)
    at = 428 if data[:4] == b"GYMX" else 0
    while at < len(data):
        if data[at] == 1 and at + 2 < len(data) and data[at + 1] == 0x22:
            data[at + 2] &= ~0x08
        at += {0: 1, 1: 3, 2: 3, 3: 2}.get(data[at], 1)
    return bytes(data)


def unbent_notes(midi_path):
    """Each FM channel's notes of SHORTEST or more, unbent, as (start, end, note) in seconds."""
    notes = collections.defaultdict(list)
    sounding, bent = {}, collections.defaultdict(bool)
    now = 0.0
    for message in mido.MidiFile(midi_path):
        now += message.time
        if now > SECONDS:
            break
        if getattr(message, "channel", FM_CHANNELS) >= FM_CHANNELS:
            continue
        if message.type == "pitchwheel":
            bent[message.channel] = message.pitch != 0
            for key, (start, _) in list(sounding.items()):
                if key[0] == message.channel and message.pitch != 0:
                    sounding[key] = (start, True)
        elif message.type == "note_on" and message.velocity > 0:
            sounding[(message.channel, message.note)] = (now, bent[message.channel])
        elif message.type in ("note_on", "note_off") and (message.channel, message.note) in sounding:
            start, was_bent = sounding.pop((message.channel, message.note))
            if not was_bent and now - start >= SHORTEST:
                notes[message.channel].append((start, now, message.note))
    return notes


def semitones_off(samples, notes):
    """How far the chip's fundamental is from each note written, in semitones."""
    off = []
    for start, end, note in notes[:NOTES_A_CHANNEL]:
        segment = samples[int((start + 0.03) * RATE):int(min(end, start + 0.5) * RATE)]
        if len(segment) < 2048 or numpy.abs(segment).max() < 50:
            continue
        peaks = peaks_of(segment)
        f0 = fundamental(peaks) if peaks else None
        if f0 is not None:
            off.append(12 * math.log2(f0 / (440 * 2 ** ((note - 69) / 12))))
    return off


def main():
    converter, render_log = sys.argv[1], sys.argv[2]
    logs = sys.argv[3:] or sorted(glob.glob(str(CORPUS / "*.vg*")) + glob.glob(str(CORPUS / "*.gym")))
    shown = int(os.environ.get("CHANNEL", "0")) - 1
    parts = at_octave = 0
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        for log in logs:
            subprocess.run([converter, "--sequencer", "--force", log, "-o", work / "song.mid"], capture_output=True, check=True)
            notes = unbent_notes(work / "song.mid")
            steady = work / ("steady" + pathlib.Path(log).suffix.replace(".vgz", ".vgm"))
            steady.write_bytes(without_vibrato(pathlib.Path(log)))
            cells = []
            for channel in range(FM_CHANNELS):
                if len(notes[channel]) < 3:
                    continue
                subprocess.run([render_log, steady, work / "chip.wav", str(SECONDS), str(channel)], capture_output=True, check=True)
                off = semitones_off(samples_of(work / "chip.wav"), notes[channel])
                if len(off) < 3:
                    continue
                if channel == shown:
                    print(channel + 1, [round(s, 1) for s in off])
                octave = sorted(round(s / 12) for s in off)[len(off) // 2]
                share = sum(1 for s in off if abs(s) <= 1) / len(off)
                right = octave == 0 and share >= 0.5
                parts += 1
                at_octave += right
                cells.append(f"FM{channel + 1}:{'ok' if right else 'OFF'} octave {octave:+d}, {100 * share:.0f}% within a semitone")
            print(pathlib.Path(log).stem, " | ".join(cells), flush=True)
    print(f"parts at the chip's octave: {at_octave} of {parts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
