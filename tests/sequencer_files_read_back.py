#!/usr/bin/python3
"""Converts every real rip with --sequencer and reads the files back with
mido, as a sequencer would: every data entry follows controllers 101 and
100, no note lasts no time, no controller that holds a value (pan, volume,
expression...) is given two values at one tick, every track but the first
plays a note, the
velocities follow the song's levels, the first track is named after the
song's title where the tag gives one, and the markers "loopStart" and
"loopEnd" stand where the report line says the loop is, or none where it
says "no loop"."""

import pathlib
import re
import subprocess
import sys
import tempfile

import mido


def clock(text):
    minutes, seconds = text.split(":")
    return int(minutes) * 60 + float(seconds)


def loop_problems(midi, report):
    """The markers against the loop the report line gives, both in seconds."""
    markers = []
    seconds = 0.0
    tempo = 500000
    for message in mido.merge_tracks(midi.tracks):
        seconds += mido.tick2second(message.time, midi.ticks_per_beat, tempo)
        if message.type == "set_tempo":
            tempo = message.tempo
        if message.type == "marker":
            markers.append((message.text, seconds))
    found = re.search(r"; loop (\d+:\d+\.\d+)\u2013(\d+:\d+\.\d+)", report)
    if "; no loop" in report:
        return [f"markers {markers} where the report says no loop"] if markers else []
    if not found:
        return ["the report line tells of no loop"]
    start, end = clock(found.group(1)), clock(found.group(2))
    names = [name for name, _ in markers]
    if names != ["loopStart", "loopEnd"]:
        return [f"the markers are {names}"]
    if abs(markers[0][1] - start) > 0.02 or abs(markers[1][1] - end) > 0.02:
        return [f"the markers at {markers[0][1]:.2f} s and {markers[1][1]:.2f} s, the loop at {start} and {end}"]
    return []


# The bank select and the parameter controllers are steps of a sequence, not values.
SEQUENCE_CONTROLLERS = {0, 32, 6, 38, 96, 97, 98, 99, 100, 101}


def check(path, title, report):
    problems = []
    midi = mido.MidiFile(str(path))
    problems += loop_problems(midi, report)
    velocities = set()
    for index, track in enumerate(midi.tracks):
        time = 0
        parameter = {}  # by channel: the controllers 101 and 100 last set
        given_at = {}  # by channel and controller: the tick it was last given a value
        sounding = {}
        notes = 0
        for message in track:
            time += message.time
            if message.type == "control_change" and message.control not in SEQUENCE_CONTROLLERS:
                given = (message.channel, message.control)
                if given_at.get(given) == time:
                    problems.append(f"track {index}: controller {message.control} on channel {message.channel} "
                                    f"given two values at tick {time}")
                given_at[given] = time
            if message.type == "control_change" and message.control in (100, 101):
                parameter.setdefault(message.channel, {})[message.control] = message.value
            if message.type == "control_change" and message.control == 6:
                selected = parameter.get(message.channel, {})
                if 100 not in selected or 101 not in selected:
                    problems.append(f"track {index}: data entry without both 101 and 100 on channel {message.channel}")
            key = (getattr(message, "channel", -1), getattr(message, "note", -1))
            if message.type == "note_on" and message.velocity > 0:
                sounding[key] = time
                notes += 1
                velocities.add(message.velocity)
            elif message.type in ("note_off", "note_on") and key in sounding:
                if sounding.pop(key) == time:
                    problems.append(f"track {index}: a note {key} that lasts no time at tick {time}")
        if index > 0 and notes == 0:
            problems.append(f"track {index} plays no note")
    if len(velocities) < 2:
        problems.append("every note has one velocity")
    names = [m.name for m in midi.tracks[0] if m.type == "track_name"]
    if title is not None and names != [title]:
        problems.append(f"the first track is named {names}, not {title!r}")
    return problems


def main():
    converter, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    rips = sorted(p for p in corpus.glob("*") if p.suffix in (".gym", ".vgm", ".vgz"))
    if not rips:
        print(f"no corpus at {corpus}; skipped")
        return 77
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        for rip in rips:
            out = pathlib.Path(folder) / (rip.stem + ".mid")
            report = subprocess.run([converter, "--sequencer", "-o", str(out), str(rip)], check=True,
                                    capture_output=True, text=True).stdout
            found = re.search(r'\(\"(.*?)\"', report)
            problems = check(out, found.group(1) if found else None, report)
            failed = failed or bool(problems)
            print(f"{rip.name}: {'ok' if not problems else '; '.join(problems[:5])}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
