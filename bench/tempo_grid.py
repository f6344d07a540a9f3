#!/usr/bin/python3
"""How well the notes sit on the grid, as a sequencer shows it: for each log,
the share of note onsets (FM and PSG, not the drums) within half a frame of a
32nd-note line (a millisecond allowed for the file's ticks) under the tempo
map and time signatures `velmora-convert --tempo auto` writes, each bar's
lines counted from its own bar line (and half a tick for the rounding of
the onset's own tick), beside the best constant tempo: every
step from 60 to 200 BPM (so finely that the lines drift by at most a tenth of
a frame across the song) and every phase, the same tolerance. Where the
report says "triplets" the file's lines are its triplet 16ths.

    bench/tempo_grid.py CONVERTER LOG...            # the table
    bench/tempo_grid.py --check CONVERTER LOG...    # fails where a file is below the constant,
                                                    # or writes a tempo outside 30 to 300 BPM,
                                                    # or its quarter outside 60 to 200,
                                                    # or a bar shorter than a 16th
    bench/tempo_grid.py CONVERTER --generated       # logs made here, with known steps
"""

import math
import os
import re
import subprocess
import sys
import tempfile

import mido
import numpy as np

FRAME = 1 / 60
REACH = 0.5 + 0.06  # half a frame and a millisecond, in frames
CHANNELS_LEFT_OUT = {9}
SHORTEST_LINE, LONGEST_LINE = 18 / 8, 60 / 8  # frames per 32nd at 200 and 60 BPM
DRIFT = 0.1
BINS = 16


def read(path):
    """The tempo changes, time signatures and note-ons (tick, channel) of a MIDI file."""
    midi = mido.MidiFile(path, clip=False)
    tempos, metres, notes = [], [], []
    for track in midi.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                tempos.append((tick, message.tempo))
            elif message.type == "time_signature":
                metres.append((tick, message.numerator, message.denominator))
            elif message.type == "note_on" and message.velocity > 0 and message.channel not in CHANNELS_LEFT_OUT:
                notes.append((tick, message.channel))
    tempos.sort()
    metres.sort()
    if not tempos or tempos[0][0] != 0:
        tempos.insert(0, (0, 500000))
    if not metres or metres[0][0] != 0:
        metres.insert(0, (0, 4, 4))
    return midi.ticks_per_beat, tempos, metres, sorted(notes)


def seconds_at(ticks, division, tempos):
    starts, at = [], 0.0
    for i, (tick, tempo) in enumerate(tempos):
        if i:
            at += (tick - tempos[i - 1][0]) * tempos[i - 1][1] / division / 1e6
        starts.append(at)
    ticks = np.asarray(ticks, dtype=float)
    change_ticks = np.array([t for t, _ in tempos], dtype=float)
    index = np.searchsorted(change_ticks, ticks, side="right") - 1
    values = np.array([v for _, v in tempos], dtype=float)
    return np.array(starts)[index] + (ticks - change_ticks[index]) * values[index] / division / 1e6


def counted_onsets(division, tempos, notes):
    """The onsets as the converter counts them: per channel, a note-on less
    than two frames after the last is a slide, and onsets at one time are
    one. Their ticks and their seconds."""
    ticks = np.array([t for t, _ in notes], dtype=float)
    seconds = seconds_at(ticks, division, tempos) if len(ticks) else ticks
    # Every note starts on a frame; a tick's rounding moves it by well under a millisecond.
    last, kept = {}, {}
    for (tick, channel), at in zip(notes, seconds):
        frame = round(at / FRAME)
        if channel not in last or frame >= last[channel] + 2:
            kept.setdefault(frame, (tick, at))
        last[channel] = frame
    chosen = sorted(kept.values())
    return np.array([t for t, _ in chosen], dtype=float), np.array([a for _, a in chosen])


def share_under_map(path, triplets):
    """The share of onsets within half a frame of a line of the file's own grid."""
    division, tempos, metres, notes = read(path)
    ticks, seconds = counted_onsets(division, tempos, notes)
    if len(ticks) == 0:
        return float("nan")
    spacing = division / (6 if triplets else 8)
    metre_ticks = np.array([m[0] for m in metres], dtype=float)
    index = np.searchsorted(metre_ticks, ticks, side="right") - 1
    bar = np.array([division * 4 * n / d for _, n, d in metres])[index]
    start = metre_ticks[index] + np.floor((ticks - metre_ticks[index]) / bar) * bar
    following = np.append(metre_ticks, np.inf)[index + 1]
    end = np.minimum(start + bar, following)
    line = np.minimum(start + np.round((ticks - start) / spacing) * spacing, end)
    off = np.minimum(np.abs(seconds_at(line, division, tempos) - seconds),
                     np.abs(seconds_at(end, division, tempos) - seconds))
    # The onset's own tick is rounded by up to half a tick.
    half_tick = (seconds_at(ticks + 1, division, tempos) - seconds_at(ticks, division, tempos)) / 2
    return float(np.mean(off <= REACH * FRAME + half_tick + 1e-9))


def exact_count(frames, step):
    places = np.sort(np.mod(frames, step))
    doubled = np.concatenate([places, places + step])
    reach = np.searchsorted(doubled, places + 2 * REACH + 1e-9, side="right")
    return int(np.max(reach - np.arange(len(places))))


def best_constant(frames):
    """The best share over every 32nd step of 60 to 200 BPM and every phase."""
    frames = np.asarray(frames, dtype=float)
    if len(frames) == 0:
        return 0.0, 0.0
    span = max(frames.max() - frames.min(), 1.0)
    steps = np.exp(np.arange(math.log(SHORTEST_LINE), math.log(LONGEST_LINE), DRIFT / span))
    width = int(math.ceil(LONGEST_LINE * BINS))
    reach = int(math.ceil(2 * REACH * BINS)) + 1
    bounds = np.empty(len(steps), dtype=np.int64)
    batch = max(1, 2_000_000 // len(frames))
    for at in range(0, len(steps), batch):
        s = steps[at:at + batch, None]
        places = frames[None, :] - np.floor(frames[None, :] / s) * s
        counts = np.ceil(s[:, 0] * BINS).astype(np.int64)
        bins = np.minimum((places * BINS).astype(np.int64), counts[:, None] - 1)
        rows = np.arange(len(s))[:, None] * (width + reach)
        hist = np.bincount((rows + bins).ravel(), minlength=len(s) * (width + reach)).reshape(len(s), width + reach)
        # The bins past a step's end wrap to its start.
        for j in range(reach):
            hist[np.arange(len(s)), counts + j] = hist[np.arange(len(s)), j]
        summed = np.cumsum(np.pad(hist, ((0, 0), (1, 0))), axis=1)
        windows = summed[:, reach:] - summed[:, :-reach]
        valid = np.arange(windows.shape[1])[None, :] < counts[:, None]
        bounds[at:at + batch] = np.max(np.where(valid, windows, 0), axis=1)
    best, best_step = 0, 0.0
    for i in np.argsort(-bounds, kind="stable"):
        if bounds[i] <= best:
            break
        count = exact_count(frames, steps[i])
        if count > best:
            best, best_step = count, float(steps[i])
    return best / len(frames), best_step


def convert(converter, log, options, out):
    """Converts, and gives what the report line says of the tempo."""
    done = subprocess.run([converter, "-f", *options, "-o", out, log], check=True, capture_output=True, text=True)
    return done.stdout.partition("; tempo ")[2].partition(";")[0].strip()


def tempo_problems(path):
    """Tempos outside 30 to 300 BPM, and a song's quarter outside 60 to 200."""
    _, tempos, metres, _ = read(path)
    problems = [f"a tempo of {60e6 / t:.1f} BPM at tick {tick}" for tick, t in tempos if not 30 <= 60e6 / t <= 300]
    # The song's own tempo: the one in force at its first 4/4 bar.
    whole = [tick for tick, n, d in metres if (n, d) == (4, 4)]
    if whole:
        song = [t for tick, t in tempos if tick <= whole[0]][-1]
        if not 60 - 0.05 <= 60e6 / song <= 200 + 0.05:
            problems.append(f"the song's quarter at {60e6 / song:.1f} BPM")
    # Bars as a musician writes them: whole 16ths, no note value finer.
    division = mido.MidiFile(path, clip=False).ticks_per_beat
    for i, (tick, n, d) in enumerate(metres):
        if d > 16:
            problems.append(f"a time signature of {n}/{d} at tick {tick}")
        following = metres[i + 1][0] if i + 1 < len(metres) else None
        if following is not None and following > tick:
            bar = division * 4 * n / d
            if (following - tick) % bar and (following - tick) % bar < division / 4:
                problems.append(f"a bar of {(following - tick) % bar:.0f} ticks at tick {tick + (following - tick) // bar * bar:.0f}")
    return problems


def shortest_bar(path):
    """The shortest bar the time signatures lay out, in ticks, and the finest denominator."""
    _, _, metres, _ = read(path)
    division = mido.MidiFile(path, clip=False).ticks_per_beat
    shortest, finest = math.inf, 0
    for i, (tick, n, d) in enumerate(metres):
        finest = max(finest, d)
        bar = division * 4 * n / d
        following = metres[i + 1][0] if i + 1 < len(metres) else None
        if following is not None and following - tick < bar:
            bar = following - tick
        shortest = min(shortest, bar)
    return shortest, finest


def generated_logs(folder):
    """GYM logs of three FM channels on known 16th steps, one changing its step halfway."""
    logs = []

    def note_log(name, steps):
        data = bytearray()
        frame = 0
        events = []
        rng = np.random.default_rng(len(logs) + 1)
        for start, step, bars in steps:
            for k in range(bars * 16):
                for channel in range(3):
                    if rng.random() < (0.9 if k % 4 == 0 else 0.45):
                        events.append((round(start + k * step), channel))
        events.sort()
        for at, channel in events:
            while frame < at:
                data.append(0)
                frame += 1
            data += bytes([1, 0xA4 + channel, 0x22, 1, 0xA0 + channel, 0x69, 1, 0x28, channel, 1, 0x28, 0xF0 | channel])
        data.append(0)
        path = os.path.join(folder, name + ".gym")
        with open(path, "wb") as f:
            f.write(bytes([1, 0x22, 0]) + data)
        logs.append(path)

    for step in (5, 6.4, 6.85, 7.5, 9, 11.25):
        note_log(f"step-{step}", [(3, step, 24)])
    note_log("step-6-then-8", [(0, 6, 16), (16 * 16 * 6, 8, 16)])
    return logs


def main():
    arguments = sys.argv[1:]
    checking = arguments[:1] == ["--check"]
    if checking:
        arguments = arguments[1:]
    converter = arguments[0]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        logs = generated_logs(folder) if arguments[1:] == ["--generated"] else arguments[1:]
        print(f"{'log':<52} {'tempo map':>9} {'constant':>8} {'(step)':>7} {'bar':>5} {'1/n':>4}  auto found")
        for log in logs:
            plain = os.path.join(folder, "plain.mid")
            auto = os.path.join(folder, "auto.mid")
            convert(converter, log, [], plain)
            found = convert(converter, log, ["--tempo", "auto"], auto)
            division, tempos, _, notes = read(plain)
            _, seconds = counted_onsets(division, tempos, notes)
            constant, step = best_constant(np.round(seconds / FRAME))
            name = os.path.basename(log)
            if not found:
                print(f"{name:<52} {'-':>9} {constant:8.1%} {step:7.3f}  no step stands out")
                continue
            mapped = share_under_map(auto, "triplets" in found)
            shortest, finest = shortest_bar(auto)
            print(f"{name:<52} {mapped:9.1%} {constant:8.1%} {step:7.3f} {shortest:5.0f} {finest:4d}  {found}")
            if mapped + 1e-9 < constant:
                failures.append(f"{name}: {mapped:.2%} of the onsets on the lines, the best constant tempo {constant:.2%}")
            failures += [f"{name}: {problem}" for problem in tempo_problems(auto)]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if checking and failures else 0


if __name__ == "__main__":
    sys.exit(main())
