#!/usr/bin/python3
"""Reads every MIDI file the tests produced with mido, an independent reader,
and checks the file layout byte by byte as well as the events it holds."""

import pathlib
import sys

import mido

SET_UP = (
    [("control_change", c, 10, 63) for c in range(9)]
    + [("program_change", c, 87) for c in range(9)]
    + [("control_change", c, 7, 112) for c in range(9)]
    + [e for c in range(9) for e in (("control_change", c, 101, 0), ("control_change", c, 6, 64))]
    + [("control_change", c, 10, 63) for c in range(10, 14)]
    + [("program_change", c, 80) for c in range(10, 13)]
    + [("control_change", c, 7, 127) for c in range(10, 14)]
)

# Events after the set-up of files whose content the reader checks in full:
# (kind, channel, data..., delta).
EXPECTED = {
    "options-defaults": [
        ("program_change", 0, 87, 0),
        ("control_change", 0, 10, 31, 0),
        ("pitchwheel", 0, 0, 0),
        ("note_on", 0, 60, 127, 0),
        ("pitchwheel", 0, 256, 10),
        ("note_off", 0, 60, 0, 5),
        ("pitchwheel", 0, 0, 0),
        ("control_change", 9, 10, 63, 0),
        ("note_off", 9, 42, 0, 0),
        ("note_on", 9, 42, 127, 0),
        ("note_off", 10, 0, 0, 2),
        ("note_on", 10, 69, 127, 0),
        ("control_change", 10, 7, 110, 0),
        ("note_off", 9, 42, 0, 3),
        ("note_off", 10, 69, 0, 0),
    ],
    "cut-log": [("pitchwheel", 0, 0, 1)],
    "empty-track": None,  # no set-up events: only the end of track
}


# The track names of a file split by channel.
TRACK_NAMES = (
    {c: f"FM {c + 1}" for c in range(6)}
    | {c: f"channel {c}" for c in (6, 7, 8, 14, 15)}
    | {9: "DAC drums", 10: "PSG 1", 11: "PSG 2", 12: "PSG 3", 13: "PSG noise"}
)


def fail(path, message):
    raise SystemExit(f"{path.name}: {message}")


def check_layout(path, data):
    """The chunk headers, and every event with its own status byte."""
    if data[:14] != b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x1e":
        fail(path, "header chunk is not format 0, one track, division 30")
    if data[14:18] != b"MTrk":
        fail(path, "no track chunk at offset 14")
    length = int.from_bytes(data[18:22], "big")
    if length != len(data) - 22:
        fail(path, f"track length {length} but {len(data) - 22} bytes follow")
    pos, end = 22, len(data)
    while pos < end:
        for size in range(1, 5):
            if data[pos + size - 1] < 0x80:
                break
        else:
            fail(path, f"delta time longer than four bytes at {pos}")
        pos += size
        status = data[pos]
        if status < 0x80:
            fail(path, f"running status at {pos}")
        if status == 0xFF:
            if data[pos : pos + 3] != b"\xff\x2f\x00" or pos + 3 != end:
                fail(path, f"meta event other than a final end of track at {pos}")
            pos += 3
            continue
        size = 2 if status & 0xF0 == 0xC0 else 3
        if any(b >= 0x80 for b in data[pos + 1 : pos + size]):
            fail(path, f"data byte above 127 at {pos}")
        pos += size


def read_delta(path, data, pos):
    """The position after a minimal delta time of at most four bytes."""
    if data[pos] == 0x80:
        fail(path, f"delta time with a leading zero group at {pos}")
    for size in range(1, 5):
        if data[pos + size - 1] < 0x80:
            return pos + size
    fail(path, f"delta time longer than four bytes at {pos}")


def check_split_layout(path, data):
    """Format 1 chunks; in each track every event with its own status byte,
    named first and closed by its one end of track."""
    if data[:10] != b"MThd\x00\x00\x00\x06\x00\x01" or data[12:14] != b"\x00\x1e":
        fail(path, "header chunk is not format 1, division 30")
    tracks = int.from_bytes(data[10:12], "big")
    pos = 14
    for index in range(tracks):
        if data[pos : pos + 4] != b"MTrk":
            fail(path, f"no chunk header for track {index} at {pos}")
        end = pos + 8 + int.from_bytes(data[pos + 4 : pos + 8], "big")
        pos += 8
        first = True
        while pos < end:
            pos = read_delta(path, data, pos)
            status = data[pos]
            if status < 0x80:
                fail(path, f"running status at {pos}")
            if status == 0xFF:
                kind, length = data[pos + 1], data[pos + 2]
                if first != (kind == 0x03) or (kind == 0x2F) != (pos + 3 + length == end):
                    fail(path, f"track {index}: a meta event out of place at {pos}")
                pos += 3 + length
            else:
                size = 2 if status & 0xF0 == 0xC0 else 3
                if any(b >= 0x80 for b in data[pos + 1 : pos + size]):
                    fail(path, f"data byte above 127 at {pos}")
                pos += size
            first = False
        if pos != end:
            fail(path, f"track {index} overruns its chunk")
    if pos != len(data):
        fail(path, "bytes after the last track")


def by_channel(track):
    """Channel events with their absolute times, per channel, and the end time."""
    events, now = {}, 0
    for message in track:
        now += message.time
        if not message.is_meta:
            events.setdefault(message.channel, []).append((now, message.bytes()))
    return events, now


def check_split_events(path, folder):
    midi = mido.MidiFile(str(path), clip=False)
    if midi.type != 1 or midi.ticks_per_beat != 30:
        fail(path, "mido does not read a format 1 file at 30 ticks")
    song = midi.tracks[0]
    if [m.type for m in song] != ["track_name", "end_of_track"] or not song.name:
        fail(path, "the first track is not just a named end of track")
    merged, channels, ends = {}, [], set()
    for track in midi.tracks[1:]:
        events, end = by_channel(track)
        ends.add(end)
        if len(events) != 1:
            fail(path, f"track {track.name!r} holds {len(events)} channels")
        (channel,) = events
        if track.name != TRACK_NAMES[channel]:
            fail(path, f"channel {channel} is named {track.name!r}")
        channels.append(channel)
        merged.update(events)
    ends.add(sum(m.time for m in song))
    if len(ends) != 1:
        fail(path, f"tracks end at different times: {sorted(ends)}")
    if channels != sorted(set(channels)):
        fail(path, f"tracks are not one per channel in order: {channels}")
    single = folder / (path.name[len("split-") :])
    if single.exists():
        events, end = by_channel(mido.MidiFile(str(single), clip=False).tracks[0])
        if events != merged or {end} != ends:
            fail(path, f"merged by channel it differs from {single.name}")
    return sum(len(t) for t in midi.tracks)


def check_nothing_left_sounding(path):
    """Every note switched on is switched off again before the file ends, in
    whichever track it lies: a player would hold it for ever."""
    midi = mido.MidiFile(str(path), clip=False)
    timed = []
    for track in midi.tracks:
        now = 0
        for order, message in enumerate(track):
            now += message.time
            if message.type in ("note_on", "note_off"):
                timed.append((now, order, message))
    sounding = set()
    # Sorted by time, and within a track by order; tracks are one per channel,
    # so two tracks never share a key.
    for _, _, message in sorted(timed, key=lambda t: (t[0], t[1])):
        key = (message.channel, message.note)
        if message.type == "note_on" and message.velocity > 0:
            sounding.add(key)
        else:
            sounding.discard(key)
    if sounding:
        fail(path, f"notes still sounding at the end (channel, note): {sorted(sounding)}")


def as_tuple(message):
    if message.type in ("note_on", "note_off"):
        return (message.type, message.channel, message.note, message.velocity, message.time)
    if message.type == "control_change":
        return (message.type, message.channel, message.control, message.value, message.time)
    if message.type == "program_change":
        return (message.type, message.channel, message.program, message.time)
    if message.type == "pitchwheel":
        return (message.type, message.channel, message.pitch, message.time)
    return (message.type, message.time)


def check_events(path):
    midi = mido.MidiFile(str(path), clip=False)
    if midi.type != 0 or midi.ticks_per_beat != 30 or len(midi.tracks) != 1:
        fail(path, "mido does not read one format 0 track at 30 ticks")
    events = [as_tuple(m) for m in midi.tracks[0]]
    if events[-1] != ("end_of_track", 0):
        fail(path, "the track does not end with end of track at delta 0")
    if any(m.is_meta and m.type != "end_of_track" for m in midi.tracks[0]):
        fail(path, "meta events besides the end of track")
    name = path.stem
    if name in EXPECTED and EXPECTED[name] is None:
        if len(events) != 1:
            fail(path, "expected only the end of track")
        return len(events)
    if [e[:-1] for e in events[: len(SET_UP)]] != SET_UP or any(e[-1] for e in events[: len(SET_UP)]):
        fail(path, "the track does not open with the 56 set-up events")
    body = events[len(SET_UP) : -1]
    if name in EXPECTED and body != EXPECTED[name]:
        fail(path, f"events differ:\n  got      {body}\n  expected {EXPECTED[name]}")
    if name == "cli-demo-song":
        notes = [e for e in body if e[0] == "note_on" and e[1] == 0]
        drums = [e for e in body if e[0] == "note_on" and e[1] == 9 and e[2] == 42]
        if len(notes) != 32 or len(drums) != 8:
            fail(path, f"demo song has {len(notes)} FM notes and {len(drums)} drum hits")
        if not any(e[0] == "pitchwheel" and e[2] == 128 for e in body):
            fail(path, "demo song's slides are missing")
    return len(events)


def check_tempo_file(path):
    """A file with a tempo map: 960 ticks a quarter, and in its first track a
    time signature and a tempo at tick 0 before anything else sounds; a
    short first bar (a lead-in or a pickup) is followed by 4/4."""
    midi = mido.MidiFile(str(path), clip=False)
    if midi.ticks_per_beat != 960:
        fail(path, f"a tempo map file at {midi.ticks_per_beat} ticks a quarter")
    first, now, opening = midi.tracks[0], 0, []
    for message in first:
        now += message.time
        if now > 0:
            break
        opening.append(message)
    signatures = [m for m in opening if m.type == "time_signature"]
    if not signatures:
        fail(path, "no time signature at tick 0 in the first track")
    elif (signatures[0].numerator, signatures[0].denominator) != (4, 4):
        later = [m for m in first if m.type == "time_signature"]
        if not any((m.numerator, m.denominator) == (4, 4) for m in later):
            fail(path, "a short first bar and no 4/4 after it")
    if not any(m.type == "set_tempo" for m in opening):
        fail(path, "no tempo at tick 0 in the first track")
    for track in midi.tracks[1:]:
        if any(m.type in ("set_tempo", "time_signature") for m in track):
            fail(path, "a tempo or time signature outside the first track")
    return sum(len(t) for t in midi.tracks)


def main():
    folder = pathlib.Path(sys.argv[1])
    files = sorted(folder.glob("*.mid"))
    required = {"options-defaults", "cut-log", "empty-track", "cli-demo-song", "split-channels-every_channel"}
    missing = required - {f.stem for f in files}
    if missing:
        raise SystemExit(f"files the tests should have produced are missing: {sorted(missing)}")
    for path in files:
        if path.name.startswith("tempo-"):
            count = check_tempo_file(path)
        elif path.name.startswith("split-"):
            check_split_layout(path, path.read_bytes())
            count = check_split_events(path, folder)
        else:
            check_layout(path, path.read_bytes())
            count = check_events(path)
        check_nothing_left_sounding(path)
        print(f"{path.name}: {count} events read back")
    print(f"{len(files)} passed, 0 failed")


if __name__ == "__main__":
    main()
