#!/usr/bin/python3
"""Plays made-up FM voices through a chip model (libgme's YM2612, by
render-log) and measures the pitch each sounds at from the render's
spectrum: with --sounding-pitch, every note the file writes is that pitch
within a semitone, at its octave; a voice with no clear pitch (a bell, whose
partials' common divisor is not heard) keeps the channel's own pitch.
Without the option the notes stay at the channel's frequency."""

import math
import pathlib
import subprocess
import sys
import tempfile
import wave

import mido
import numpy

RATE = 44100
# Block 3, F-number 1082: the channel's frequency is 220 Hz (A3).
BLOCK, F_NUMBER = 3, 1082


def operator(multiple, level, decay=0, sustain=0):
    """One operator: multiple, total level, and an envelope that holds at full,
    or falls at `decay` to `sustain` (3 dB a step) and holds there."""
    return {"multiple": multiple, "level": level, "decay": decay, "sustain": sustain}


def log_of(algorithm, operators, feedback=0):
    """A GYM log of FM channel 1 playing the voice for a second. `operators`
    are by number, 1 to 4, as the chip's diagrams number them."""
    slot_of = {1: 0, 2: 2, 3: 1, 4: 3}  # their register slots: +0, +4, +8, +12
    log = bytearray()
    def write(reg, value):
        log.extend([0x01, reg, value])
    for number, op in operators.items():
        base = 4 * slot_of[number]
        write(0x30 + base, op["multiple"])  # no detune
        write(0x40 + base, op["level"])
        write(0x50 + base, 0x1F)  # the fastest attack
        write(0x60 + base, op["decay"])
        write(0x70 + base, 0x00)
        write(0x80 + base, op["sustain"] << 4 | 0x0F)  # release fast
        write(0x90 + base, 0x00)
    write(0xB0, feedback << 3 | algorithm)
    write(0xB4, 0xC0)
    write(0xA4, BLOCK << 3 | F_NUMBER >> 8)
    write(0xA0, F_NUMBER & 0xFF)
    write(0x28, 0xF0)
    log.extend(bytes(60))
    write(0x28, 0x00)
    log.extend(bytes(10))
    return bytes(log)


SILENT = 127
# name: (algorithm, operators, feedback, octaves from the channel's frequency, or None for no clear pitch)
VOICES = {
    "a sine at multiple 1": (7, {1: operator(1, 0), 2: operator(1, SILENT), 3: operator(1, SILENT), 4: operator(1, SILENT)}, 0, 0),
    "a sine at multiple 0": (7, {1: operator(0, 0), 2: operator(1, SILENT), 3: operator(1, SILENT), 4: operator(1, SILENT)}, 0, -1),
    "a sine at multiple 4": (7, {1: operator(4, 0), 2: operator(1, SILENT), 3: operator(1, SILENT), 4: operator(1, SILENT)}, 0, 2),
    "multiples 1 and 1": (0, {1: operator(1, SILENT), 2: operator(1, SILENT), 3: operator(1, 24), 4: operator(1, 0)}, 0, 0),
    # Green Hill Zone's bass: operator 3 at multiple 0 modulating operator 4.
    "0 under 1": (0, {1: operator(1, SILENT), 2: operator(1, SILENT), 3: operator(0, 20), 4: operator(1, 0)}, 0, -1),
    # The same, but the modulator dies away at once: only the attack has its sidebands.
    "0 under 1, gone at once": (0, {1: operator(1, SILENT), 2: operator(1, SILENT), 3: operator(0, 5, 25, 15), 4: operator(1, 0)}, 0, 0),
    "all even": (4, {1: operator(2, 28), 2: operator(2, 0), 3: operator(4, 28), 4: operator(2, 0)}, 0, 1),
    "a carrier at 2 under a modulator at 1": (0, {1: operator(1, SILENT), 2: operator(1, SILENT), 3: operator(1, 20), 4: operator(2, 0)}, 0, 0),
    "a bell of 2 and 7": (0, {1: operator(1, SILENT), 2: operator(1, SILENT), 3: operator(7, 24), 4: operator(2, 0)}, 0, None),
}


def samples_of(path):
    with wave.open(str(path)) as w:
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
    return data.reshape(-1, 2).mean(axis=1)


def partials(samples):
    """The frequencies of the render's spectral peaks within 30 dB of the strongest, while the note is held."""
    part = samples[int(0.2 * RATE):int(0.9 * RATE)]
    size = 1 << 18
    magnitude = numpy.abs(numpy.fft.rfft(part * numpy.hanning(len(part)), size))
    frequencies = numpy.fft.rfftfreq(size, 1 / RATE)
    floor = magnitude.max() * 10 ** (-30 / 20)
    peaks = []
    for i in range(1, len(magnitude) - 1):
        if magnitude[i] > floor and magnitude[i] >= magnitude[i - 1] and magnitude[i] > magnitude[i + 1]:
            if frequencies[i] > 30 and frequencies[i] < 12000:
                peaks.append(frequencies[i])
    return peaks


def fundamental(peaks):
    """The highest frequency of which every peak is a whole multiple (within 2%), or None."""
    lowest = min(peaks)
    for divisor in range(1, 17):
        f0 = lowest / divisor
        if f0 < 25:
            break
        if all(abs(p / f0 - round(p / f0)) < 0.02 * round(p / f0) for p in peaks):
            return f0
    return None


def notes_of(path):
    return [m.note for m in mido.MidiFile(str(path)) if m.type == "note_on" and m.velocity > 0 and m.channel == 0]


def main():
    converter, render = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        for name, (algorithm, operators, feedback, octaves) in VOICES.items():
            log = folder / "voice.gym"
            log.write_bytes(log_of(algorithm, operators, feedback))
            subprocess.run([render, str(log), str(folder / "voice.wav"), "1.2"], check=True)
            peaks = partials(samples_of(folder / "voice.wav"))
            f0 = fundamental(peaks)
            written = {}
            for options in ([], ["--sounding-pitch"]):
                out = folder / "voice.mid"
                subprocess.run([converter, *options, "-f", "-o", str(out), str(log)], check=True, capture_output=True)
                written[bool(options)] = notes_of(out)
            plain, sounding = written[False], written[True]
            if len(plain) != 1 or len(sounding) != 1:
                failures.append(f"{name}: notes {plain} and {sounding}, not one each")
                continue
            # The channel's frequency, 220 Hz, is the plain file's note.
            if plain[0] != 57:
                failures.append(f"{name}: the plain file writes note {plain[0]}, not 57 (220 Hz)")
            if octaves is None:
                # The partials' common divisor is no partial: no clear pitch, the channel's kept.
                if f0 is not None and min(abs(p - f0) for p in peaks) < 0.02 * f0:
                    failures.append(f"{name}: the render has a clear fundamental at {f0:.1f} Hz")
                if sounding[0] != plain[0]:
                    failures.append(f"{name}: no clear pitch, yet moved to note {sounding[0]}")
                print(f"{name}: partials {[round(p) for p in peaks[:6]]}, note kept at {sounding[0]}")
                continue
            if f0 is None:
                failures.append(f"{name}: the render has no pitch (partials {[round(p) for p in peaks[:8]]})")
                continue
            heard = 69 + 12 * math.log2(f0 / 440)
            print(f"{name}: sounds at {f0:.1f} Hz (note {heard:.2f}), written {sounding[0]}")
            if abs(sounding[0] - heard) > 1:
                failures.append(f"{name}: sounds at note {heard:.2f}, written at {sounding[0]}")
            if round(heard) - plain[0] != 12 * octaves:
                failures.append(f"{name}: the chip sounds {round(heard) - plain[0]} semitones from the frequency, "
                                f"not {12 * octaves}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
