#!/usr/bin/python3
"""A made-up song of two FM voices (a held organ and a struck bell), a PSG
tune, noise drums and two DAC samples, converted for sequencers with its own
sound bank. FluidSynth loads the bank without a warning; each part of the
file rendered with the bank has the chip model's spectrum (libgme, by
render-log) while its notes sound, third-octave band by band; and without
the bank the same file plays General MIDI programs, each part heard."""

import math
import pathlib
import random
import struct
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tools"))
import chip_mix_rendered  # noqa: E402
import mix_shares  # noqa: E402

GM_SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
FRAMES = 480  # eight seconds
DAC_WRITES_PER_FRAME = chip_mix_rendered.DAC_WRITES_PER_FRAME
FRAME_SAMPLES = 735  # a frame of the VGM's 44,100 samples a second
# libgme's voices: FM 1 and 2, the DAC, the PSG.
CHIP_VOICES = {"organ": "0", "bell": "1", "drums": "6", "PSG": "7"}


def snare():
    rate = DAC_WRITES_PER_FRAME * 60
    noise = random.Random(7)
    return [max(0, min(255, round(128 + 100 * math.exp(-i / rate / 0.05) * noise.uniform(-1, 1))))
            for i in range(int(0.15 * rate))]


def song():
    """The VGM log: each frame's writes, then the DAC's bytes spread evenly over the frame."""
    log = bytearray()

    def fm(reg, value, port=0):
        log.extend([0x52 + port, reg, value])

    def psg(value):
        log.extend([0x50, value])

    def voice(channel, algorithm, operators, decay, release):
        """A voice on FM `channel` (0 to 2): (multiple, total level) by register slot."""
        for slot, (multiple, level) in zip((0, 4, 8, 12), operators):
            for reg, value in ((0x30, multiple), (0x40, level), (0x50, 0x1F), (0x60, decay), (0x70, 0), (0x80, release), (0x90, 0)):
                fm(reg + channel + slot, value)
        fm(0xB0 + channel, algorithm)
        fm(0xB4 + channel, 0xC0)

    fm(0x22, 0)
    fm(0x27, 0)
    # FM 1, an organ: four carriers at multiples 1, 2, 4 and 8, held.
    voice(0, 0x07, ((1, 20), (2, 28), (4, 36), (8, 44)), 0, 0x08)
    # FM 2, a bell: operator 1 at multiple 7 on a carrier at 1, dying away.
    voice(1, 0x04, ((7, 28), (1, 127), (1, 4), (1, 127)), 0x10, 0xF6)
    fm(0x2B, 0x80)
    fm(0xB6, 0xC0, port=1)
    organ_notes = [(0x22, 0x69), (0x22, 0xB4), (0x23, 0x0D)]  # block 4: about A4, C5, E5
    bell_notes = [(0x2A, 0x69), (0x2B, 0x0D)]  # block 5
    psg_periods = [254, 214, 170]
    drums = [chip_mix_rendered.kick(), snare()]
    playing = []
    for frame in range(FRAMES):
        if frame % 60 == 0:
            high, low = organ_notes[(frame // 60) % len(organ_notes)]
            fm(0xA4, high)
            fm(0xA0, low)
            fm(0x28, 0xF0)
        if frame % 60 == 50:
            fm(0x28, 0x00)
        if frame % 40 == 20:
            high, low = bell_notes[(frame // 40) % len(bell_notes)]
            fm(0xA5, high)
            fm(0xA1, low)
            fm(0x28, 0xF1)
        if frame % 40 == 38:
            fm(0x28, 0x01)
        if frame % 30 == 0:
            period = psg_periods[(frame // 30) % len(psg_periods)]
            psg(0x80 | (period & 0x0F))
            psg(period >> 4)
            psg(0x94)
        if frame % 30 == 24:
            psg(0x9F)
        # Noise drums: white noise at the high rate, a closed hat fading over four frames.
        if frame % 20 == 10:
            psg(0xE4)
        if frame % 20 in (10, 11, 12, 13):
            psg(0xF0 | (2 * (frame % 20 - 10)))
        if frame % 20 == 14:
            psg(0xFF)
        if frame % 30 == 0:
            playing = drums[(frame // 30) % 2] + [0x80] * 40
        waited = 0
        for write in range(DAC_WRITES_PER_FRAME):
            if playing:
                fm(0x2A, playing.pop(0))
            due = (write + 1) * FRAME_SAMPLES // DAC_WRITES_PER_FRAME
            log.extend([0x61, (due - waited) & 0xFF, (due - waited) >> 8])
            waited = due
    log.append(0x66)
    header = bytearray(0x40)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x04, 0x40 + len(log) - 4)
    struct.pack_into("<I", header, 0x08, 0x150)
    struct.pack_into("<I", header, 0x0C, 3579545)
    struct.pack_into("<I", header, 0x18, FRAMES * FRAME_SAMPLES)
    struct.pack_into("<I", header, 0x24, 60)
    struct.pack_into("<I", header, 0x2C, 7670453)
    struct.pack_into("<I", header, 0x34, 0x40 - 0x34)
    return bytes(header + log)


def mono(path):
    with wave.open(str(path)) as f:
        data = np.frombuffer(f.readframes(f.getnframes()), dtype=np.int16).astype(np.float64)
        data = data.reshape(-1, f.getnchannels()).mean(axis=1)
    return data / 32768.0


def bands(data, level_floor=1e-3):
    """The third-octave bands from 100 Hz to 6.4 kHz of the frames where the
    part sounds, in dB against the loudest band."""
    frame = 2048
    count = len(data) // frame
    frames = data[: count * frame].reshape(count, frame)
    loud = np.sqrt((frames ** 2).mean(axis=1)) > level_floor * np.sqrt((frames ** 2).mean(axis=1)).max()
    power = (np.abs(np.fft.rfft(frames[loud] * np.hanning(frame), axis=1)) ** 2).mean(axis=0)
    freqs = np.fft.rfftfreq(frame, 1 / RATE)
    # Bands a third of an octave apart that overlap, each weighing a bin by
    # how near its centre it lies: a partial on a band's edge counts in both.
    octaves = np.log2(np.maximum(freqs, 1) / 100)
    centres = np.arange(0, 19) / 3
    out = np.array([(power * np.maximum(0, 1 - np.abs(octaves - c) * 3)).sum() for c in centres])
    db = 10 * np.log10(out + 1e-30)
    return db - db.max()


def apart(chip, other):
    """Mean and largest dB apart over the bands within 30 dB of the chip's loudest."""
    a, b = bands(chip), bands(other)
    used = a > -30
    diff = np.abs(a[used] - b[used])
    return float(diff.mean()), float(diff.max())


def run(command):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{command} failed:\n{done.stdout}{done.stderr}")
    return done.stdout + done.stderr


def main():
    converter, render_log = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        log, mid, bank = work / "song.vgm", work / "song.mid", work / "song.sf2"
        log.write_bytes(song())
        debug = len(sys.argv) > 3
        run([converter, "--sequencer", "--soundfont", bank, log, "-o", mid])
        said = run(["fluidsynth", "-ni", "-r", RATE, "-F", work / "all.wav", bank, mid])
        if "warning" in said.lower() or "error" in said.lower():
            failures.append("FluidSynth warned loading the bank:\n" + said)
        song_file = mido.MidiFile(str(mid))
        names = [t.name for t in song_file.tracks]
        parts = {"organ": ["FM 1"], "bell": ["FM 2"], "drums": ["DAC"], "PSG": ["PSG"]}
        for part, tracks in parts.items():
            if not any(n.startswith(t) for n in names for t in tracks):
                failures.append(f"{part}: no track in {names}")
                continue
            chip = work / f"chip-{part}.wav"
            run([render_log, log, chip, "8", CHIP_VOICES[part]])
            mix_shares.stem(song_file, lambda track, tracks=tracks: any(track.name.startswith(t) for t in tracks)).save(
                str(work / f"{part}.mid"))
            heard = {}
            for kind, soundfont in (("bank", bank), ("GM", GM_SOUNDFONT)):
                out = work / f"{part}-{kind}.wav"
                run(["fluidsynth", "-ni", "-r", RATE, "-F", out, soundfont, work / f"{part}.mid"])
                data = mono(out)
                if np.sqrt((data ** 2).mean()) < 1e-4:
                    failures.append(f"{part}: silent with {kind}")
                    continue
                heard[kind] = apart(mono(chip)[: len(data)], data)
                if debug:
                    print(part, kind, np.round(bands(mono(chip)[: len(data)])), np.round(bands(data)))
            if "bank" not in heard or "GM" not in heard:
                continue
            (mean, worst), (gm_mean, gm_worst) = heard["bank"], heard["GM"]
            print(f"{part}: with the bank {mean:.1f} dB apart on average, {worst:.1f} at most; "
                  f"with General MIDI {gm_mean:.1f} and {gm_worst:.1f}")
            if mean > 2 or worst > 7:
                failures.append(f"{part}: the bank's render is {mean:.1f} dB from the chip's on average, {worst:.1f} at most")
        # Without the bank: General MIDI programs, bank selects only where two voices share one.
        for track in song_file.tracks:
            for message in track:
                if message.type == "program_change" and not 0 <= message.program <= 127:
                    failures.append(f"{track.name}: program {message.program}")
    if failures:
        raise SystemExit("\n".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
