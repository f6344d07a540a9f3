#!/usr/bin/python3
"""Renders bent FM notes with FluidSynth, and with TiMidity where it is
installed, and measures the pitch heard: a note bent within the bend range,
and one slid beyond it (struck again), must sound at the log's pitch within
10 cents, as a musician tuning by ear hears."""

import math
import pathlib
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
# Block 4 F-number of middle C (note 60), as the YM2612 takes it.
C4 = 644


def log_of(f_numbers, frames=120):
    """A GYM log holding one FM note, retuned to each F-number in turn."""
    log = bytearray()
    for i, number in enumerate(f_numbers):
        log += bytes([0x01, 0xA4, 0x20 | (number >> 8), 0x01, 0xA0, number & 0xFF])
        if i == 0:
            log += bytes([0x01, 0x28, 0xF0])
        log += bytes(frames)
    log += bytes([0x01, 0x28, 0x00]) + bytes(30)
    return bytes(log)


def spectrum(samples, start, end):
    """The magnitude spectrum of samples[start:end] (in seconds), and its frequencies."""
    part = samples[int(start * RATE):int(end * RATE)]
    part = part * numpy.hanning(len(part))
    size = 1 << 20
    return numpy.abs(numpy.fft.rfft(part, size)), numpy.fft.rfftfreq(size, 1 / RATE)


def fundamental(magnitude, frequencies):
    """The pitch of a harmonic sound: the frequency whose harmonics together
    are the strongest (a harmonic product spectrum), between bins."""
    step = frequencies[1] - frequencies[0]
    low, high = int(60 / step), int(1100 / step)
    score = numpy.zeros(high - low)
    for harmonic in range(1, 6):
        score += numpy.log(magnitude[low * harmonic:high * harmonic:harmonic][:high - low] + 1e-9)
    i = int(numpy.argmax(score))
    a, b, c = score[max(i - 1, 0)], score[i], score[min(i + 1, len(score) - 1)]
    offset = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0
    return (low + i + offset) * step


def pitches(samples):
    """The first held pitch and the second, in Hz."""
    return fundamental(*spectrum(samples, 0.4, 1.8)), fundamental(*spectrum(samples, 2.4, 3.8))


def log_pitch(number):
    """The pitch in Hz of a block 4 F-number, at the Genesis's YM2612 clock."""
    return number * 2 ** 3 * 7670453 / 144 / 2 ** 20


def cents(high, low):
    return 1200 * math.log2(high / low)


def renderers():
    """The synths here, each as the command that renders a MIDI file to a WAV file."""
    found = []
    if shutil.which("fluidsynth") is not None and pathlib.Path(SOUNDFONT).exists():
        found.append(("FluidSynth", lambda midi, wav: ["fluidsynth", "-ni", "-q", "-F", wav, "-r", str(RATE), SOUNDFONT,
                                                         midi]))
    if shutil.which("timidity") is not None:
        found.append(("TiMidity", lambda midi, wav: ["timidity", "-Ow", "-s", str(RATE), "-o", wav, midi]))
    return found


def main():
    converter = sys.argv[1]
    synths = renderers()
    if not synths:
        print("no FluidSynth with FluidR3_GM, nor TiMidity, here; skipped")
        return 77
    cases = [("bent within the range (+7)", 7), ("slid beyond the range (+14)", 14), ("bent down (-5)", -5)]
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        for synth, render in synths:
            for name, semitones in cases:
                target = round(C4 * 2 ** (semitones / 12))
                gym = pathlib.Path(folder) / "note.gym"
                midi = pathlib.Path(folder) / "note.mid"
                wav = pathlib.Path(folder) / "note.wav"
                gym.write_bytes(log_of([C4, target]))
                subprocess.run([converter, "-f", "--bend-range", "12", "-o", str(midi), str(gym)], check=True,
                               stdout=subprocess.DEVNULL)
                subprocess.run(render(str(midi), str(wav)), check=True, timeout=60, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                with wave.open(str(wav)) as rendered:
                    channels = rendered.getnchannels()
                    data = numpy.frombuffer(rendered.readframes(rendered.getnframes()), dtype=numpy.int16)
                samples = data.reshape(-1, channels).mean(axis=1)
                first, second = pitches(samples)
                # Each held pitch is the log's, within 10 cents, as an octave of
                # it where the patch doubles the note below.
                for heard, number in ((first, C4), (second, target)):
                    off = cents(heard, log_pitch(number))
                    off -= 1200 * round(off / 1200)
                    ok = abs(off) <= 10
                    failed = failed or not ok
                    print(f"{synth}, {name}: the log plays {log_pitch(number):.1f} Hz, the synth {heard:.1f} Hz "
                          f"({off:+.1f} cents): {'ok' if ok else 'OUT OF TUNE'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
