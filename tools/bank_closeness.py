#!/usr/bin/python3
"""How close FluidSynth's render of a song's MIDI file for sequencers is to
the chip's own render (libgme), played with the song's own sound bank and
with General MIDI: the third-octave spectral envelope in frames of 46 ms
(mean dB apart, each render's level matched) and chroma (mean cosine).

    tools/bank_closeness.py VELMORA-CONVERT RENDER-LOG LOG... [--seconds S] [--options "..."]

Prints a line a log and the medians; `--check` fails unless the bank's
render has the closer chroma on every log and a spectral distance no more
than half a dB above the General MIDI render's, a median spectral distance of
at most 4.06 dB (half the 8.12 dB of General MIDI's render when the bank was
first measured; the programs chosen since come closer themselves) and a
median chroma of at least 0.88.
"""

import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile
import wave

import numpy as np

GM_SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
FRAME = 2048  # 46 ms
LOW_BAND, HIGH_BAND = 50.0, 16000.0
FLOOR_DB = 60.0
SPECTRAL_MARGIN_DB = 0.5
MOST_MEDIAN_DB = 4.06  # below each render's loudest band, a band counts as this quiet


def mono(path, seconds):
    with wave.open(str(path)) as f:
        rate, channels = f.getframerate(), f.getnchannels()
        frames = min(f.getnframes(), int(seconds * rate))
        data = np.frombuffer(f.readframes(frames), dtype=np.int16).astype(np.float64)
    if rate != RATE:
        raise SystemExit(f"{path}: {rate} Hz, not {RATE}")
    return data.reshape(-1, channels).mean(axis=1) / 32768.0


def spectra(data):
    count = len(data) // FRAME
    frames = data[: count * FRAME].reshape(count, FRAME) * np.hanning(FRAME)
    return np.abs(np.fft.rfft(frames, axis=1)) ** 2


def band_edges():
    edges, f = [], LOW_BAND
    while f < HIGH_BAND:
        edges.append(f)
        f *= 2 ** (1 / 3)
    edges.append(f)
    return edges


def third_octaves(power):
    freqs = np.fft.rfftfreq(FRAME, 1 / RATE)
    edges = band_edges()
    bands = np.stack(
        [power[:, (freqs >= lo) & (freqs < hi)].sum(axis=1) for lo, hi in zip(edges[:-1], edges[1:])], axis=1)
    db = 10 * np.log10(bands + 1e-20)
    return np.maximum(db, db.max() - FLOOR_DB)


def chroma(power):
    freqs = np.fft.rfftfreq(FRAME, 1 / RATE)
    use = (freqs >= 55) & (freqs <= 5000)
    classes = np.round(12 * np.log2(freqs[use] / 440.0)).astype(int) % 12
    out = np.zeros((power.shape[0], 12))
    for c in range(12):
        out[:, c] = power[:, use][:, classes == c].sum(axis=1)
    return out


def closeness(chip, other):
    count = min(len(chip), len(other))
    a, b = spectra(chip[:count]), spectra(other[:count])
    loud = a.sum(axis=1) > a.sum(axis=1).max() * 1e-4
    ta, tb = third_octaves(a), third_octaves(b)
    # Each render's level matched: a synth's gain is the listener's.
    shift = np.median((ta - tb)[loud])
    distance = float(np.mean(np.abs(ta - tb - shift)[loud]))
    ca, cb = chroma(a), chroma(b)
    heard = loud & (cb.sum(axis=1) > 0)
    cos = (ca * cb).sum(axis=1)[heard] / (np.linalg.norm(ca, axis=1)[heard] * np.linalg.norm(cb, axis=1)[heard] + 1e-30)
    return distance, float(np.mean(cos)) if len(cos) else 0.0


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, command))} failed:\n{done.stderr}")
    return done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("converter")
    parser.add_argument("render_log")
    parser.add_argument("logs", nargs="+")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--options", default="--sequencer")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    rows = []
    warned = []
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        for log in args.logs:
            name = pathlib.Path(log).stem
            mid, bank = work / f"{name}.mid", work / f"{name}.sf2"
            run([args.converter, *args.options.split(), "--force", "--soundfont", bank, log, "-o", mid])
            run([args.render_log, log, work / "chip.wav", str(args.seconds)])
            renders = {}
            for kind, soundfont in (("bank", bank), ("gm", GM_SOUNDFONT)):
                out = work / f"{kind}.wav"
                done = run(["fluidsynth", "-ni", "-g", "0.5", "-r", str(RATE), "-F", out, soundfont, mid])
                if kind == "bank" and "warning" in (done.stdout + done.stderr).lower():
                    warned.append(name)
                renders[kind] = mono(out, args.seconds)
            chip = mono(work / "chip.wav", args.seconds)
            (bd, bc), (gd, gc) = closeness(chip, renders["bank"]), closeness(chip, renders["gm"])
            rows.append((name, bd, bc, gd, gc))
            print(f"{name:52s} bank {bd:5.2f} dB chroma {bc:.3f}   GM {gd:5.2f} dB chroma {gc:.3f}", flush=True)
    median = [statistics.median(r[i] for r in rows) for i in range(1, 5)]
    print(f"{'median':52s} bank {median[0]:5.2f} dB chroma {median[1]:.3f}   GM {median[2]:5.2f} dB chroma {median[3]:.3f}")
    if warned:
        print("FluidSynth warned on the banks of: " + ", ".join(warned))
    if args.check:
        worse = [r[0] for r in rows if not (r[1] < r[3] + SPECTRAL_MARGIN_DB and r[2] > r[4])]
        failures = []
        if worse:
            failures.append("not closer with the bank: " + ", ".join(worse))
        if median[0] > MOST_MEDIAN_DB:
            failures.append(f"median distance {median[0]:.2f} dB is over {MOST_MEDIAN_DB:.2f}")
        if median[1] < 0.88:
            failures.append(f"median chroma {median[1]:.3f} is under 0.88")
        if warned:
            failures.append("FluidSynth warned")
        if failures:
            print("\n".join(failures))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
