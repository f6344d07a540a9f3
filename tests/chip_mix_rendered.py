#!/usr/bin/python3
"""Made-up songs played by a chip model (libgme, by render-log) and their
files for sequencers by FluidSynth: with --chip-mix each part's share of the
whole is within 3 dB of the chip's, part by part; without it the parts are
not. One song has an FM lead, a PSG tune and DAC drums: without the mix the
PSG sits well above the FM, as the General MIDI programs play it; a second
plays the tune swelling a frame after each strike. The other
plays its hats on the PSG's white noise run at tone 2's period 0, as some
drivers tune them, which shifts the noise faster than can be heard: the
chip plays them some 11 dB below noise at its own rates. And a real song
(Shining Force II's Elven Town, when the corpus is given) holds its bass
on FM 2 for seconds at a time on a program that dies away (Acoustic Bass):
the mix must not leave it more than 6 dB quieter than the chip plays it,
as it would by taking each note as loud as the program's first second; and
Super Fantasy Zone plays parts at the top and the bottom of the keyboard,
where the programs play louder or softer than in its middle, and Road Rash
its bass below the lowest C but one.
A third song holds the chip's envelopes up against the mix, channel by
channel: a carrier that rises slowly, struck short, on one speaker only; a
plain sine on both; a carrier that decays fast; and one whose SSG-EG shape
decays once, then holds it loud."""

import math
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tools"))
import mix_shares  # noqa: E402

FRAMES = 480  # eight seconds
DAC_WRITES_PER_FRAME = 133  # about 8 kHz


def kick():
    """A sine falling from 150 to 50 Hz, dying away over 0.2 s, as 8-bit samples."""
    rate = DAC_WRITES_PER_FRAME * 60
    samples, phase = [], 0.0
    for i in range(int(0.2 * rate)):
        t = i / rate
        phase += 2 * math.pi * (50 + 100 * math.exp(-t / 0.04)) / rate
        samples.append(max(0, min(255, round(128 + 120 * math.exp(-t / 0.07) * math.sin(phase)))))
    return samples


def song(hats=False, swell=False):
    """The GYM log: per frame, its writes, then the frame's end; with
    `hats`, noise hats in place of the PSG's tune; with `swell`, each PSG
    note struck quiet (attenuation 10) and raised to attenuation 2 a frame
    later, as some drivers start their notes: louder than the note's
    velocity, which only its strike sets."""
    log = bytearray()

    def fm(reg, value, port=0):
        log.extend([0x01 + port, reg, value])

    def psg(value):
        log.extend([0x03, value])

    # FM channel 1: a sine, operator 1 alone at total level 6, held while the key is on.
    fm(0x22, 0)
    fm(0x27, 0)
    for slot, level in zip((0, 4, 8, 12), (6, 127, 127, 127)):
        for reg, value in ((0x30, 0x01), (0x40, level), (0x50, 0x1F), (0x60, 0), (0x70, 0), (0x80, 0x0F), (0x90, 0)):
            fm(reg + slot, value)
    fm(0xB0, 0x07)
    fm(0xB4, 0xC0)
    # The DAC on channel 6, heard on both sides.
    fm(0x2B, 0x80)
    fm(0xB6, 0xC0, port=1)
    fm_notes = [(0x22, 0x69), (0x22, 0xB4), (0x23, 0x0D)]  # block 4: about A4, C5, E5
    psg_periods = [254, 214, 170]  # about 440, 523, 659 Hz
    drum = kick()
    playing = []
    for frame in range(FRAMES):
        if frame % 15 == 0:
            high, low = fm_notes[(frame // 15) % len(fm_notes)]
            fm(0xA4, high)
            fm(0xA0, low)
            fm(0x28, 0xF0)
        if frame % 15 == 10:
            fm(0x28, 0x00)
        if hats:
            if frame == 0:
                psg(0xC0)  # tone 2 at period 0, silent: the noise's clock
                psg(0x00)
                psg(0xDF)
                psg(0xE7)  # white noise at tone 2's period
            # A hit every 10 frames, its level falling a step a frame, then off.
            step = frame % 10
            if step < 5:
                psg(0xF2 + 2 * step)
            elif step == 5:
                psg(0xFF)
        elif frame % 20 == 0:
            period = psg_periods[(frame // 20) % len(psg_periods)]
            psg(0x80 | (period & 0x0F))
            psg(period >> 4)
            psg(0x9A if swell else 0x92)  # tone 1 at attenuation 2, or 10 for a frame
        elif swell and frame % 20 == 1:
            psg(0x92)
        if not hats and frame % 20 == 12:
            psg(0x9F)
        if frame % 30 == 0:
            # A hit, then the level held at the centre, which ends the play.
            playing = drum + [0x80] * 40
        for _ in range(min(DAC_WRITES_PER_FRAME, len(playing))):
            fm(0x2A, playing.pop(0))
        log.append(0x00)
    return bytes(log)


def envelopes_song():
    """FM 1 to 4, each struck 16 times: a slow attack (rate 11) held 8
    frames on the left speaker alone; a sine held 8 frames on both; a fast
    decay (rate 15) held 30 frames; the same decay held 30 frames under
    SSG-EG shape 11."""
    log = bytearray()

    def fm(reg, value):
        log.extend([0x01, reg, value])

    fm(0x22, 0)
    fm(0x27, 0)
    fm(0x2B, 0)
    # By channel: attack, first decay, SSG-EG, speakers, frames held.
    channels = [(11, 0, 0, 0x80, 8), (31, 0, 0, 0xC0, 8), (31, 15, 0, 0xC0, 30), (31, 15, 0x0B, 0xC0, 30)]
    for channel, (attack, decay, ssg, speakers, _) in enumerate(channels):
        port, c = divmod(channel, 3)

        def write(reg, value, port=port):
            log.extend([0x01 + port, reg, value])

        for slot, level in zip((0, 4, 8, 12), (127, 127, 127, 8)):
            for reg, value in ((0x30, 0x01), (0x40, level), (0x50, attack), (0x60, decay), (0x70, 0), (0x80, 0xFF),
                               (0x90, ssg if slot == 12 else 0)):
                write(reg + slot + c, value)
        write(0xB0 + c, 0x07)
        write(0xB4 + c, speakers)
        write(0xA4 + c, 0x22)
        write(0xA0 + c, 0x69)
    for beat in range(16):
        for frame in range(40):
            for channel, (_, _, _, _, held) in enumerate(channels):
                code = channel if channel < 3 else channel + 1
                if frame == 0:
                    fm(0x28, 0xF0 | code)
                if frame == held:
                    fm(0x28, code)
            log.append(0x00)
    return bytes(log)


def check_parts(name, parts, chip, mixed, failures, unmixed=None):
    """Each of `parts` within 3 dB of the chip's share of the whole."""
    for part in parts:
        if chip[part] is None or mixed[part] is None:
            failures.append(f"{name}, {part}: not heard (chip {chip[part]}, file {mixed[part]})")
            continue
        without = f", without the mix {unmixed[part]:.1f} dB" if unmixed is not None else ""
        print(f"{name}, {part}: chip {chip[part]:.1f} dB, file {mixed[part]:.1f} dB{without}")
        if abs(mixed[part] - chip[part]) > 3:
            failures.append(f"{name}, {part}: {mixed[part]:.1f} dB of the whole, the chip's {chip[part]:.1f} dB")


def main():
    converter, render_log = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "envelopes.gym"
        path.write_bytes(envelopes_song())
        chip, mixed = mix_shares.measure(converter, render_log, path, 0, ["--sequencer"], channels=True)
    check_parts("envelopes", ("FM 1", "FM 2", "FM 3", "FM 4"), chip, mixed, failures)
    for name, log in (("lead, tune and kicks", song()), ("noise hats", song(hats=True)),
                      ("a tune that swells after its strikes", song(swell=True))):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "mix.gym"
            path.write_bytes(log)
            chip, mixed = mix_shares.measure(converter, render_log, path, 8, ["--sequencer"])
            _, unmixed = mix_shares.measure(converter, render_log, path, 8, ["--sequencer", "--no-chip-mix"])
        check_parts(name, mix_shares.CHIP_PARTS, chip, mixed, failures, unmixed)
        # The mix is what brings the parts in: the programs alone do not.
        if max(abs(unmixed[part] - chip[part]) for part in mix_shares.CHIP_PARTS) <= 3:
            failures.append(f"{name}: without --chip-mix the parts are already within 3 dB: the song shows nothing")
    corpus = pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 else None
    # Basses the mix must not leave more than 6 dB quieter than the chip
    # plays them: Elven Town's held on a program that dies away, Road Rash's
    # played below the lowest C but one, where its program is softer.
    for file_name, title, part in (("shining_force2_elven_town.vgm", "Elven Town", "FM 2"),
                                   ("road_rash_pacific_coast.vgm", "Road Rash", "FM 3")):
        rip = corpus / file_name if corpus else None
        if rip is None or not rip.exists():
            continue
        chip, mixed = mix_shares.measure(converter, render_log, rip, 0, ["--sequencer"], channels=True)
        bass, played = mixed[part], chip[part]
        if bass is None or bass < played - 6:
            failures.append(f"{title}, {part}: {bass} dB of the whole, the chip's {played:.1f} dB")
        else:
            print(f"{title}, {part}: chip {played:.1f} dB, file {bass:.1f} dB")
    # Super Fantasy Zone plays two FM parts near the top of the keyboard
    # (notes 95 to 100) and its bass below C2, where a program plays much
    # louder or softer than in the middle: taken as loud as there, the FM
    # parts came out of balance, and its PSG 3.4 dB under the chip's share.
    rip = corpus / "super_fantasy_zone_picnic.vgz" if corpus else None
    if rip is not None and rip.exists():
        chip, mixed = mix_shares.measure(converter, render_log, rip, 0, ["--sequencer"])
        check_parts("Super Fantasy Zone", ("PSG",), chip, mixed, failures)
    if failures:
        raise SystemExit("\n".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
