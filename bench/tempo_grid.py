#!/usr/bin/python3
"""How well the notes sit on the grid: for each log, the share of note onsets
(FM and PSG, not the drums) within one frame of a 16th-note line, under the
tempo map `velmora-convert --tempo auto` writes, beside the best single
constant tempo an exhaustive search finds. A report, not a test.

    bench/tempo_grid.py CONVERTER LOG...
    bench/tempo_grid.py CONVERTER --generated    # logs made here, with known steps
"""

import os
import subprocess
import sys
import tempfile

import mido
import numpy as np

FRAME = 1 / 60
CHANNELS_LEFT_OUT = {9}


def onsets_of(path):
    """Note-start times in seconds, and per channel the ticks, of a MIDI file."""
    midi = mido.MidiFile(path, clip=False)
    tempo_changes = []  # (tick, microseconds per quarter)
    events = []
    for track in midi.tracks:
        tick = 0
        last_on = {}
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                tempo_changes.append((tick, message.tempo))
            elif message.type == "note_on" and message.velocity > 0 and message.channel not in CHANNELS_LEFT_OUT:
                # A re-strike within two frames is a slide, as the converter counts it.
                events.append((tick, message.channel))
    tempo_changes.sort()
    if not tempo_changes or tempo_changes[0][0] != 0:
        tempo_changes.insert(0, (0, 500000))
    return midi.ticks_per_beat, tempo_changes, sorted(events)


def seconds_at(ticks, division, changes):
    starts, at = [], 0.0
    for i, (tick, tempo) in enumerate(changes):
        if i:
            at += (tick - changes[i - 1][0]) * changes[i - 1][1] / division / 1e6
        starts.append(at)
    ticks = np.asarray(ticks, dtype=float)
    index = np.searchsorted([c[0] for c in changes], ticks, side="right") - 1
    change_ticks = np.array([c[0] for c in changes], dtype=float)[index]
    tempos = np.array([c[1] for c in changes], dtype=float)[index]
    return np.array(starts)[index] + (ticks - change_ticks) * tempos / division / 1e6


def share_under_map(path):
    division, changes, events = onsets_of(path)
    if not events:
        return float("nan")
    ticks = np.array([t for t, _ in events], dtype=float)
    sixteenth = division / 4
    lines = np.round(ticks / sixteenth) * sixteenth
    off = np.abs(seconds_at(ticks, division, changes) - seconds_at(lines, division, changes))
    return float(np.mean(off < FRAME - 1e-9))


def filtered_frames(path):
    """The onset frames of a file at the timing of frames (30 ticks, 120 BPM: a tick a frame)."""
    division, changes, events = onsets_of(path)
    last, frames = {}, []
    for tick, channel in events:
        if channel not in last or tick >= last[channel] + 2:
            frames.append(tick)
        last[channel] = tick
    return np.array(sorted(set(frames)), dtype=float)


def best_constant(frames):
    """The best share over every step from 3 to 15 frames and every phase."""
    best, best_step = 0.0, 0.0
    if len(frames) == 0:
        return best, best_step
    for step in np.arange(3.0, 15.0, 0.0025):
        residue = np.sort(np.mod(frames, step))
        doubled = np.concatenate([residue, residue + step])
        # Onsets less than a frame from a line at phase p: residues in (p - 1, p + 1).
        reach = np.searchsorted(doubled, doubled[: len(residue)] + 2.0 - 1e-6, side="left")
        count = np.max(reach - np.arange(len(residue)))
        if count / len(residue) > best:
            best, best_step = count / len(residue), step
    return float(best), float(best_step)


def convert(converter, log, options, out):
    subprocess.run([converter, "-f", *options, "-o", out, log], check=True, capture_output=True)


def generated_logs(folder):
    """GYM logs of three FM channels on known steps, with a tempo change in the last."""
    logs = []

    def note_log(name, steps):
        data = bytearray()
        frame = 0
        events = []
        for start, step, bars in steps:
            rng = np.random.default_rng(len(logs) + 1)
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
    converter = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        logs = generated_logs(folder) if sys.argv[2:] == ["--generated"] else sys.argv[2:]
        print(f"{'log':<56} {'tempo map':>9} {'best constant':>13} {'(step)':>8}")
        for log in logs:
            plain = os.path.join(folder, "plain.mid")
            auto = os.path.join(folder, "auto.mid")
            convert(converter, log, [], plain)
            convert(converter, log, ["--tempo", "auto"], auto)
            constant, step = best_constant(filtered_frames(plain))
            mapped = share_under_map(auto)
            print(f"{os.path.basename(log):<56} {mapped:9.1%} {constant:13.1%} {step:8.3f}")


if __name__ == "__main__":
    main()
