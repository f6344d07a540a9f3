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


def counted_onsets(path):
    """The onsets both measures count, as the converter counts them: per
    channel, a note-on less than two frames after the last is a slide, and
    onsets at one time are one. Their ticks and their seconds."""
    division, changes, events = onsets_of(path)
    ticks = np.array([t for t, _ in events], dtype=float)
    seconds = seconds_at(ticks, division, changes) if len(ticks) else ticks
    last, kept = {}, {}
    for (tick, channel), at in zip(events, seconds):
        if channel not in last or at >= last[channel] + 2 * FRAME - 1e-6:
            kept.setdefault(round(at * 1e4), (tick, at))
        last[channel] = at
    chosen = sorted(kept.values())
    return division, changes, np.array([t for t, _ in chosen], dtype=float), np.array([a for _, a in chosen])


def share_under_map(path):
    division, changes, ticks, seconds = counted_onsets(path)
    if len(ticks) == 0:
        return float("nan")
    sixteenth = division / 4
    lines = np.round(ticks / sixteenth) * sixteenth
    off = np.abs(seconds - seconds_at(lines, division, changes))
    return float(np.mean(off < FRAME - 1e-9))


def filtered_frames(path):
    """The onset frames of a file at the timing of frames (30 ticks, 120 BPM: a tick a frame)."""
    _, _, _, seconds = counted_onsets(path)
    return np.round(seconds / FRAME)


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
    """Converts, and gives what the report line says of the tempo."""
    done = subprocess.run([converter, "-f", *options, "-o", out, log], check=True, capture_output=True, text=True)
    return done.stdout.partition("; tempo ")[2].strip() or "kept frames"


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
        # Chance: the share that onsets at random times would put within a frame of the lines.
        print(f"{'log':<56} {'tempo map':>9} {'best constant':>13} {'(step)':>8} {'(chance)':>8}  auto found")
        for log in logs:
            plain = os.path.join(folder, "plain.mid")
            auto = os.path.join(folder, "auto.mid")
            convert(converter, log, [], plain)
            found = convert(converter, log, ["--tempo", "auto"], auto)
            constant, step = best_constant(filtered_frames(plain))
            mapped = share_under_map(auto)
            chance = min(2 / step, 1) if step else float("nan")
            print(f"{os.path.basename(log):<56} {mapped:9.1%} {constant:13.1%} {step:8.3f} {chance:8.0%}  {found}")


if __name__ == "__main__":
    main()
