#!/usr/bin/python3
"""Measures how loud each General MIDI program of the FluidR3_GM sound font
plays a note at full velocity, how much each key of its standard drum kit
gives, and how loud the chips play at full level in libgme's render, and
writes the table the chip mix is set from: convert/analysis/gm_levels.inc.
With --noise, measures instead how loud libgme plays the PSG's white noise
when it runs at tone 2's period, against the noise at its own rates (a short
period shifts it faster than can be heard), and writes
convert/analysis/psg_noise_levels.inc.

    tools/gm_levels.py RENDER-LOG [SOUNDFONT]    # needs fluidsynth and python3-mido
    tools/gm_levels.py --noise RENDER-LOG
"""

import math
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from mix_shares import heard  # noqa: E402

NOISE = sys.argv[1:2] == ["--noise"]
ARGUMENTS = sys.argv[2:] if NOISE else sys.argv[1:]
RENDER_LOG = ARGUMENTS[0]
SOUNDFONT = ARGUMENTS[1] if len(ARGUMENTS) > 1 else "/usr/share/sounds/sf2/FluidR3_GM.sf2"
ANALYSIS = pathlib.Path(__file__).resolve().parent.parent / "convert" / "analysis"
OUT = ANALYSIS / "gm_levels.inc"
NOISE_OUT = ANALYSIS / "psg_noise_levels.inc"
# Tone 2's periods measured; a longer period is heard as the longest of these.
NOISE_PERIODS = range(17)
RATE = 44100
# Every C from the bottom of the keyboard to the lead's highest octave: a
# sampled program is often much quieter (or silent) at the ends of the
# keyboard than in its middle.
NOTES = (0, 12, 24, 36, 48, 60, 72, 84, 96)
HELD = 1.0
# The lengths of note the mean power is taken over: a struck sound is
# louder over a short note than over a long one.
LENGTHS = (0.125, 0.25, 0.5, 1.0)


def samples(wav):
    """Each speaker's samples: a power is the sum of the speakers', as the mix's shares are measured."""
    with wave.open(str(wav)) as f:
        data = np.frombuffer(f.readframes(f.getnframes()), dtype=np.int16).astype(float) / 32768
        return data.reshape(-1, f.getnchannels()).T


def db(power):
    return 10 * math.log10(power) if power > 1e-12 else -120.0


def render_midi(messages, folder, seconds):
    midi = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000))
    for message in messages:
        track.append(message)
    track.append(mido.MetaMessage("end_of_track", time=int(seconds * 960)))
    path = os.path.join(folder, "note.mid")
    wav = os.path.join(folder, "note.wav")
    midi.save(path)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-F", wav, "-r", str(RATE), SOUNDFONT, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return samples(wav)


def program_levels(program, note, folder):
    """The mean power of the note held for a second, at velocity 127, over each of LENGTHS from its start."""
    data = render_midi([mido.Message("program_change", program=program, channel=0, time=0),
                        mido.Message("note_on", note=note, velocity=127, channel=0, time=0),
                        mido.Message("note_off", note=note, velocity=0, channel=0, time=int(HELD * 960))], folder, 0.5)
    return [db(sum(float(np.mean(speaker[: int(length * RATE)] ** 2)) for speaker in data)) for length in LENGTHS]


def drum_energy(key, folder):
    """The energy of one hit of the key at velocity 127, as the power of a second of it."""
    data = render_midi([mido.Message("note_on", note=key, velocity=127, channel=9, time=0),
                        mido.Message("note_off", note=key, velocity=0, channel=9, time=int(0.1 * 960))], folder, 2.0)
    return db(sum(float(np.sum(speaker ** 2)) for speaker in data) / RATE)


def vgm(commands):
    """A VGM 1.50 of the YM2612 and the SN76489 at the Mega Drive's clocks."""
    body = bytes(commands) + b"\x66"
    header = bytearray(0x40)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x04, 0x40 + len(body) - 4)
    struct.pack_into("<I", header, 0x08, 0x150)
    struct.pack_into("<I", header, 0x0C, 3579545)
    struct.pack_into("<I", header, 0x2C, 7670453)
    struct.pack_into("<I", header, 0x34, 0x40 - 0x34)
    return bytes(header) + body


def wait(seconds):
    out = []
    left = int(seconds * 44100)
    while left > 0:
        step = min(left, 65535)
        out += [0x61, step & 0xFF, step >> 8]
        left -= step
    return out


def chip_power(commands, folder):
    path = os.path.join(folder, "chip.vgm")
    wav = os.path.join(folder, "chip.wav")
    pathlib.Path(path).write_bytes(vgm(commands))
    subprocess.run([RENDER_LOG, path, wav, "2"], check=True, stdout=subprocess.DEVNULL)
    return db(sum(float(np.mean(heard(speaker[int(0.2 * RATE): int(1.2 * RATE)]) ** 2)) for speaker in samples(wav)))


def fm_sine():
    """Channel 1 at 440 Hz: algorithm 7, operator 1 at total level 0 held, the others silent."""
    fm = lambda reg, data: [0x52, reg, data]
    out = fm(0x22, 0) + fm(0x27, 0) + fm(0x2B, 0) + fm(0xB0, 0x07) + fm(0xB4, 0xC0)
    for slot, level in zip((0, 4, 8, 12), (0, 127, 127, 127)):
        out += fm(0x30 + slot, 0x01) + fm(0x40 + slot, level) + fm(0x50 + slot, 0x1F) + fm(0x60 + slot, 0)
        out += fm(0x70 + slot, 0) + fm(0x80 + slot, 0x0F) + fm(0x90 + slot, 0)
    out += fm(0xA4, 0x22) + fm(0xA0, 0x69) + fm(0x28, 0xF0)
    return out + wait(1.5)


def psg_square():
    """Tone 1 at about 440 Hz at attenuation 0."""
    period = round(3579545 / (32 * 440))
    return [0x50, 0x80 | (period & 0x0F), 0x50, period >> 4, 0x50, 0x90] + wait(1.5)


def dac_square():
    """The DAC at its full swing, a square of about 440 Hz."""
    out = [0x52, 0x2B, 0x80, 0x53, 0xB6, 0xC0]
    half = 50  # samples of 1/44100 s
    for i in range(int(1.5 * 44100 / half)):
        out += [0x52, 0x2A, 0xFF if i % 2 == 0 else 0x00, 0x61, half, 0]
    return out


def psg_noise(control, period=None):
    """The noise at attenuation 0, the tones silent; at tone 2's `period` where given."""
    silent = [0x9F, 0xBF, 0xDF, 0xFF]
    out = []
    for byte in silent:
        out += [0x50, byte]
    if period is not None:
        out += [0x50, 0xC0 | (period & 0x0F), 0x50, (period >> 4) & 0x3F]
    return out + [0x50, control, 0x50, 0xF0] + wait(1.5)


def noise_main():
    with tempfile.TemporaryDirectory() as folder:
        own = chip_power(psg_noise(0xE4), folder)  # white noise at its highest own rate
        levels = [chip_power(psg_noise(0xE7, period), folder) - own for period in NOISE_PERIODS]
    lines = ["// How loud libgme plays the PSG's white noise running at tone 2's period, for",
             "// periods 0 to 16, against the white noise at its own highest rate (dB): a short",
             "// period shifts the noise faster than can be heard. Longer periods play as 16.",
             "// Written by tools/gm_levels.py --noise.",
             "constexpr double kNoiseAtTonePeriod[] = {"]
    lines.append("    " + ", ".join(f"{v:.2f}" for v in levels) + ",")
    lines.append("};")
    NOISE_OUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {NOISE_OUT}: " + ", ".join(f"{p}: {v:.1f} dB" for p, v in zip(NOISE_PERIODS, levels)))


def main():
    if NOISE:
        return noise_main()
    with tempfile.TemporaryDirectory() as folder:
        programs = [[program_levels(p, n, folder) for n in NOTES] for p in range(128)]
        drums = [drum_energy(k, folder) for k in range(128)]
        fm, psg, dac = chip_power(fm_sine(), folder), chip_power(psg_square(), folder), chip_power(dac_square(), folder)
    lines = ["// How loud FluidR3_GM plays each program at velocity 127, at the notes of",
             "// kGmLevelNotes: the mean power of a held note (both speakers' summed) over its",
             "// first 0.125, 0.25, 0.5 and 1 s (dB of full scale, -120 for none); the energy of",
             "// one hit of each key of its standard kit (dB of a second at full scale, -120 for",
             "// none); and libgme's render of the chips at full level, in the same units: an",
             "// FM channel's sine, a PSG tone's square, the DAC's full swing.",
             "// Written by tools/gm_levels.py.",
             "constexpr int kGmLevelNotes[] = {" + ", ".join(str(n) for n in NOTES) + "};",
             f"constexpr double kGmProgramLevels[128][{len(NOTES)}][{len(LENGTHS)}] = {{"]
    for program, row in enumerate(programs):
        cells = ", ".join("{" + ", ".join(f"{v:.2f}" for v in levels) + "}" for levels in row)
        lines.append(f"    {{{cells}}},  // {program}")
    lines.append("};")
    lines.append("constexpr double kGmDrumEnergies[128] = {")
    for start in range(0, 128, 8):
        lines.append("    " + ", ".join(f"{v:.2f}" for v in drums[start:start + 8]) + ",")
    lines.append("};")
    lines.append(f"constexpr double kChipFmLevel = {fm:.2f}, kChipPsgLevel = {psg:.2f}, kChipDacLevel = {dac:.2f};")
    OUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {OUT}: FM {fm:.2f} dB, PSG {psg:.2f} dB, DAC {dac:.2f} dB")


if __name__ == "__main__":
    main()
