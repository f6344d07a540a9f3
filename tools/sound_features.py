"""How a note sounds, in five numbers, measured the same way as the
converter's voice model measures an FM voice (convert/analysis/voice_sound.cpp):
a note held 1 s then released, at 22050 Hz.

  brightness  log2 of the spectrum's centroid, in harmonics of the note
  harmonic    the share of the spectrum's power on the harmonics
  attack      log10 of 50 ms more than the seconds until the level first reaches
              90% of its peak (attacks shorter than that all sound sudden)
  decay       the level at 0.3 s against the peak, in dB
  sustain     the level at 0.9 s against the peak, in dB
  odd         the odd harmonics above the first against the even ones, in dB
  bloom       how much brighter the note is from 0.05 s on than in its first 50 ms, in octaves
"""

import math

import numpy as np

RATE = 22050
HELD = 1.0
RENDERED = 1.5
HARMONICS = 20
NOTES = (36, 48, 60, 72)


def frequency(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def features(samples, note):
    x = np.asarray(samples, dtype=float)
    frame = RATE // 100
    frames = len(x) // frame
    level = np.sqrt(np.mean(x[: frames * frame].reshape(frames, frame) ** 2, axis=1))
    held = level[: int(HELD * 100)]
    peak = float(np.max(held)) if len(held) else 0.0
    if peak <= 0:
        return [0.0, 0.0, math.log10(HELD + 0.05), -80.0, -80.0, 0.0, 0.0]
    attack = float(np.argmax(held >= 0.9 * peak)) / 100
    decay = 20 * math.log10(level[30] / peak + 1e-4)
    sustain = 20 * math.log10(level[90] / peak + 1e-4)
    f0 = frequency(note)

    def spectrum(start, end):
        """The power at each harmonic and half way between them, in a Hann window."""
        piece = x[start:end] * np.hanning(end - start)
        t = np.arange(end - start) / RATE

        def power(f):
            return abs(np.sum(piece * np.exp(-2j * math.pi * f * t))) ** 2

        on = [power(k * f0) for k in range(1, HARMONICS + 1) if k * f0 < RATE / 2]
        between = [power((k + 0.5) * f0) for k in range(1, HARMONICS + 1) if (k + 0.5) * f0 < RATE / 2]
        return on, between

    def centroid(on):
        total = sum(on)
        return math.log2(sum((k + 1) * p for k, p in enumerate(on)) / total) if total > 0 else 0.0

    on, between = spectrum(int(0.05 * RATE), int(0.30 * RATE))
    onset, _ = spectrum(int(0.005 * RATE), int(0.055 * RATE))
    total = sum(on)
    if total <= 0:
        return [0.0, 0.0, math.log10(attack + 0.05), decay, sustain, 0.0, 0.0]
    odd = sum(p for k, p in enumerate(on) if k >= 2 and k % 2 == 0)  # harmonics 3, 5, 7...
    even = sum(p for k, p in enumerate(on) if k % 2 == 1)  # harmonics 2, 4, 6...
    oddness = max(-30.0, min(30.0, 10 * math.log10((odd + 1e-9 * total) / (even + 1e-9 * total))))
    bloom = centroid(on) - centroid(onset)
    return [centroid(on), total / (total + sum(between)), math.log10(attack + 0.05), decay, sustain, oddness, bloom]
