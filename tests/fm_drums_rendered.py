#!/usr/bin/python3
"""A made-up song whose FM 1 strikes a hiss (four operators in a chain at
high multiples, fed back at full, dying at once) on one pitch, and whose FM 2
plucks a sine bass on one pitch; and the same song with the hiss on FM 3 in
the chip's special mode instead, where it is held, not dying: its carrier
runs at an operator frequency of 0 of its own, and its detune below 0 wraps
round to nearly half the chip's rate. Rendered by the chip model (libgme, by
render-log), each hiss is bright noise. Converted with --fm-drums and
rendered by FluidSynth, the part that plays it (the "FM drums" track) is
nearer the chip's in brightness (spectral centroid) and in noisiness
(spectral flatness) than the same part without the option (FM 1 on the
program its voice chose); the plucked bass stays notes on FM 2."""

import math
import pathlib
import subprocess
import sys
import tempfile
import wave

import mido
import numpy

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tools"))
import mix_shares  # noqa: E402

RATE = 44100
HITS = 16
FRAMES_A_HIT = 16


def song(special):
    """The GYM log: the two voices set up, then HITS strikes of each; with
    `special`, the hiss is channel 3's, in its special mode."""
    log = bytearray()

    def write(reg, value):
        log.extend([0x01, reg, value])

    def voice(channel, algorithm_feedback, operators):
        """`operators` by register slot: multiple, level, attack, decay, second decay, sustain level, release."""
        for slot, (multiple, level, attack, decay, second, sustain, release) in zip((0, 4, 8, 12), operators):
            for reg, value in ((0x30, multiple), (0x40, level), (0x50, attack), (0x60, decay), (0x70, second),
                               (0x80, sustain << 4 | release), (0x90, 0)):
                write(reg + slot + channel, value)
        write(0xB0 + channel, algorithm_feedback)
        write(0xB4 + channel, 0xC0)

    write(0x22, 0)
    write(0x27, 0x40 if special else 0)
    write(0x2B, 0)
    hiss = 2 if special else 0
    if special:
        # Operator 1 (at 0xA9) at 580 Hz, fed back, modulating operator 2 (at
        # 0xAA), a carrier at frequency 0 with detune -3; operators 3 and 4 silent.
        voice(2, 4 | 4 << 3, [(15, 11, 31, 0, 0, 0, 7), (15, 127, 31, 0, 0, 0, 7), (0x70 | 12, 0, 31, 0, 0, 0, 7),
                              (1, 127, 31, 0, 0, 0, 7)])
        for high, low, value in ((0xAD, 0xA9, 4 << 11 | 95), (0xAC, 0xA8, 4 << 11 | 95), (0xAE, 0xAA, 4 << 11)):
            write(high, value >> 8)
            write(low, value & 0xFF)
    else:
        voice(0, 7 << 3, [(15, 0, 31, 24, 24, 15, 15), (13, 0, 31, 24, 24, 15, 15), (11, 0, 31, 24, 24, 15, 15),
                          (1, 0, 31, 22, 22, 15, 15)])
    voice(1, 7, [(1, 127, 31, 0, 0, 0, 15), (1, 127, 31, 0, 0, 0, 15), (1, 127, 31, 0, 0, 0, 15),
                 (1, 0, 31, 9, 9, 15, 15)])
    write(0xA4 + hiss, 5 << 3 | 644 >> 8)  # C5 on the hiss's channel
    write(0xA0 + hiss, 644 & 0xFF)
    write(0xA5, 2 << 3 | 1083 >> 8)  # A2 on FM 2
    write(0xA1, 1083 & 0xFF)
    for _ in range(HITS):
        write(0x28, 0xF0 | hiss)
        write(0x28, 0xF1)
        log.extend(bytes(4))
        write(0x28, hiss)
        log.extend(bytes(4))
        write(0x28, 0x01)
        log.extend(bytes(FRAMES_A_HIT - 8))
    log.extend(bytes(60))
    return bytes(log)


def samples_of(path):
    with wave.open(str(path)) as w:
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
        if w.getnchannels() == 2:
            data = data.reshape(-1, 2).mean(axis=1)
    return data


def brightness_and_noise(samples):
    """The spectral centroid (Hz) and flatness (0 for a tone, 1 for white
    noise) of the first 100 ms of each hit, 50 Hz to 16 kHz, summed over the
    hits. No window: a hit starts from silence, and a window would weigh
    its start, where a drum is brightest, least."""
    length = int(0.1 * RATE)
    size = 1 << 13
    frequencies = numpy.fft.rfftfreq(size, 1 / RATE)
    band = (frequencies > 50) & (frequencies < 16000)
    power = numpy.zeros(band.sum())
    for hit in range(HITS):
        start = int(hit * FRAMES_A_HIT / 60 * RATE)
        part = samples[start:start + length]
        if len(part) < length:
            break
        power += numpy.abs(numpy.fft.rfft(part, size))[band] ** 2
    if power.sum() <= 0:
        return None, None
    centroid = float((power * frequencies[band]).sum() / power.sum())
    flatness = float(numpy.exp(numpy.mean(numpy.log(power + 1e-12))) / numpy.mean(power))
    return centroid, flatness


def rendered_part(midi_path, keep, folder, name):
    """FluidSynth's render of the tracks `keep` takes, their notes alone."""
    path = folder / f"{name}-part.mid"
    wav = folder / f"{name}-part.wav"
    mix_shares.stem(mido.MidiFile(str(midi_path)), keep).save(str(path))
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-F", str(wav), "-r", str(RATE),
                    mix_shares.SOUNDFONT, str(path)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return samples_of(wav)


def named(track, name):
    return track.name == name or track.name.startswith(name + ":")


def check(converter, render, special, folder, failures):
    """The hiss and the bass of one song, against the chip's render."""
    hiss = 3 if special else 1
    case = f"FM {hiss}" + (" in the special mode" if special else "")
    log = folder / "song.gym"
    log.write_bytes(song(special))
    subprocess.run([render, str(log), str(folder / "chip.wav"), "6", str(hiss - 1)], check=True, stdout=subprocess.DEVNULL)
    chip = brightness_and_noise(samples_of(folder / "chip.wav"))
    measured = {}
    for label, options in (("with", ["--fm-drums"]), ("without", [])):
        midi = folder / f"{label}.mid"
        subprocess.run([converter, "--force", "--split-channels", "--gm-programs", *options, str(log), "-o", str(midi)],
                       check=True, capture_output=True)
        track = "FM drums" if label == "with" else f"FM {hiss}"
        measured[label] = brightness_and_noise(rendered_part(midi, lambda t, n=track: named(t, n), folder, label))
        bass = [m.note for m in mido.MidiFile(str(midi)) if m.type == "note_on" and m.velocity and m.channel == 1]
        if bass != [45] * HITS:
            failures.append(f"{case}, {label}: the plucked bass is not its {HITS} notes at A2 on FM 2: {bass}")
    print(f"{case}: chip: centroid {chip[0]:.0f} Hz, flatness {chip[1]:.3f}")
    for label, (centroid, flatness) in measured.items():
        if centroid is None:
            failures.append(f"{case}: nothing heard {label} --fm-drums")
            return
        print(f"{case}: {label} --fm-drums: centroid {centroid:.0f} Hz, flatness {flatness:.3f}")
    off = {label: abs(math.log2(c / chip[0])) for label, (c, _) in measured.items()}
    if not off["with"] < off["without"]:
        failures.append(f"{case}: the drum's brightness is {off['with']:.2f} octaves off the chip's with the option, "
                        f"{off['without']:.2f} without")
    noise = {label: abs(math.log10(f / chip[1])) for label, (_, f) in measured.items()}
    if not noise["with"] < noise["without"]:
        failures.append(f"{case}: the drum is no nearer the chip's noise with the option than without")


def main():
    converter, render = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for special in (False, True):
            check(converter, render, special, pathlib.Path(folder), failures)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
