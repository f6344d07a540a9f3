#!/usr/bin/python3
"""How close FluidSynth's render of a song's MIDI file for sequencers is to the
chip's own render (libgme), with the General MIDI programs chosen for its FM
voices and with the programs the conversion writes without them: chroma (mean
cosine of 46 ms frames) and the third-octave spectral distance, as
tools/bank_closeness.py measures them. Also lists every FM track that plays a
percussive or sound-effect program (112 to 127).

    tools/program_closeness.py VELMORA-CONVERT RENDER-LOG LOG... [--seconds S] [--options "..."]
"""

import argparse
import pathlib
import statistics
import sys
import tempfile

import mido

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bank_closeness import GM_SOUNDFONT, RATE, closeness, mono, run  # noqa: E402

FM_CHANNELS = range(6)


def percussive_programs(mid):
    found = set()
    for track in mido.MidiFile(mid).tracks:
        for message in track:
            if message.type == "program_change" and message.channel in FM_CHANNELS and message.program >= 112:
                found.add((message.channel, message.program))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("converter")
    parser.add_argument("render_log")
    parser.add_argument("logs", nargs="+")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--options", default="--sequencer")
    args = parser.parse_args()
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        for log in args.logs:
            name = pathlib.Path(log).stem
            run([args.render_log, log, work / "chip.wav", str(args.seconds)])
            chip = mono(work / "chip.wav", args.seconds)
            row = [name]
            for kind, options in (("programs", args.options.split()), ("without", [*args.options.split(), "--no-gm-programs"])):
                mid, out = work / f"{kind}.mid", work / f"{kind}.wav"
                run([args.converter, *options, "--force", log, "-o", mid])
                run(["fluidsynth", "-ni", "-g", "0.5", "-r", str(RATE), "-F", out, GM_SOUNDFONT, mid])
                row.extend(closeness(chip, mono(out, args.seconds)))
                if kind == "programs":
                    row.append(percussive_programs(mid))
            rows.append(row)
            _, pd, pc, perc, wd, wc = row
            print(f"{name:52s} programs {pd:5.2f} dB chroma {pc:.3f}   without {wd:5.2f} dB chroma {wc:.3f}"
                  + (f"   percussive {perc}" if perc else ""), flush=True)
    med = lambda i: statistics.median(r[i] for r in rows)  # noqa: E731
    print(f"{'median':52s} programs {med(1):5.2f} dB chroma {med(2):.3f}   without {med(4):5.2f} dB chroma {med(5):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
