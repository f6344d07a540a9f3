"""Reads a WAV file with Python's own reader and checks it holds the given
8-bit mono samples at the given rate. Exits 0 when it does."""
import sys
import wave

path, rate, expected_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(expected_path, "rb") as f:
    expected = f.read()
with wave.open(path, "rb") as w:
    problems = []
    if w.getnchannels() != 1:
        problems.append(f"{w.getnchannels()} channels")
    if w.getsampwidth() != 1:
        problems.append(f"{8 * w.getsampwidth()}-bit samples")
    if w.getframerate() != rate:
        problems.append(f"rate {w.getframerate()}, not {rate}")
    frames = w.readframes(w.getnframes())
    if frames != expected:
        problems.append(f"{len(frames)} samples unlike the {len(expected)} expected")
if problems:
    print(path + ": " + "; ".join(problems))
    sys.exit(1)
