#!/usr/bin/python3
"""Starts the real program on its own Xvfb display, checks the window against
its pictures, converts the demo song through the real dialogs with the
keyboard, and compares the MIDI file with what velmora-convert writes. Then
starts it with a file to convert, and at twice the size for a dense screen."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

VELMORA, CONVERT, MAKE_DEMO, PICTURES = sys.argv[1:5]

# Visible controls at start, bottom of the stack first: (picture, left, top).
START_LAYOUT = [
    ("controlbar", 0, 0), ("close", 280, 6), ("minimize", 264, 6), ("formmain", 0, 20),
    ("lamp-off", 10, 34), ("lamp-on", 10, 34), ("lamp-off", 10, 58), ("lamp-off", 152, 58),
    ("lamp-off", 152, 34), ("lamp-on", 152, 34), ("convert", 160, 112), ("lamp-on", 10, 58),
    ("about", 208, 6), ("lamp-off", 10, 82), ("lamp-off", 152, 82), ("lamp-on", 152, 82),
]


def run(*args, env, check=True):
    return subprocess.run(args, env=env, check=check, capture_output=True, text=True, timeout=30).stdout


# Under the sanitizers on a busy machine the window can take long to come up.
def wait_for(condition, what, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise SystemExit(f"timed out waiting for {what}")


def windows_named(name, env):
    out = run("xdotool", "search", "--onlyvisible", "--name", name, env=env, check=False)
    return out.split()


def expected_window():
    image = Image.new("RGB", (299, 147), (64, 64, 64))
    for picture, left, top in START_LAYOUT:
        image.paste(Image.open(pathlib.Path(PICTURES) / f"{picture}.jpg").convert("RGB"), (left, top))
    return image


def compare_screenshot(env, folder, left, top, scale=1):
    """The window on screen against its pictures, each pixel drawn as a
    scale x scale block: sharp, with no smoothing between pixels."""
    width, height = 299 * scale, 147 * scale
    shot = folder / "screen.png"
    run("import", "-window", "root", str(shot), env=env)
    window = Image.open(shot).convert("RGB").crop((left, top, left + width, top + height))
    expected = expected_window().resize((width, height), Image.NEAREST)
    difference = ImageChops.difference(window, expected).convert("L")
    histogram = difference.histogram()
    off = sum(histogram[9:])
    if off > 0.001 * width * height:
        window.save(folder / "window.png")
        raise SystemExit(f"{off} pixels of the window differ from its pictures (see {folder}/window.png)")
    print(f"window at scale {scale} matches its pictures ({off} pixels off by more than 8)")


def main_window(env, size):
    window = wait_for(lambda: [w for w in windows_named("^velmora$", env)
                               if size in run("xdotool", "getwindowgeometry", w, env=env)],
                      f"the main window at {size}")[0]
    geometry = run("xdotool", "getwindowgeometry", window, env=env)
    return (int(v) for v in geometry.split("Position: ")[1].split(" ")[0].split(","))


def save_through_dialog(env, path):
    """Types the path into the save dialog, without its extension: a new file takes no question."""
    save_title = "^select or create a .mid output file $"
    wait_for(lambda: windows_named(save_title, env), "the save dialog")
    time.sleep(0.3)
    run("xdotool", "key", "ctrl+a", env=env)
    run("xdotool", "type", "--delay", "10", str(path), env=env)
    run("xdotool", "key", "Return", env=env)
    wait_for(lambda: not windows_named(save_title, env), "the dialog to close")


def start_with_a_file(env, folder, song, expected):
    """velmora FILE skips the open dialog and asks where the MIDI file goes."""
    written = folder / "FromArgument.mid"
    program = subprocess.Popen([VELMORA, str(song)], env=env, cwd=folder, stderr=subprocess.DEVNULL)
    try:
        main_window(env, "299x147")
        save_through_dialog(env, folder / "FromArgument")
        wait_for(lambda: written.exists() and written.stat().st_size > 0, "the MIDI file")
        if windows_named("^select a .gym file to convert$", env):
            raise SystemExit("the open dialog was shown for a file given to the program")
        time.sleep(0.3)
        if written.read_bytes() != expected.read_bytes():
            raise SystemExit("the file given to the program was converted into other bytes")
        print("a file given to the program was converted after the save dialog alone")
    finally:
        program.kill()
        program.wait()


def draw_at_twice_the_size(env, folder):
    program = subprocess.Popen([VELMORA], env=dict(env, QT_SCALE_FACTOR="2"), cwd=folder, stderr=subprocess.DEVNULL)
    try:
        left, top = main_window(env, "598x294")
        time.sleep(0.5)
        compare_screenshot(env, folder, left, top, scale=2)
    finally:
        program.kill()
        program.wait()


def main():
    folder = pathlib.Path(tempfile.mkdtemp(prefix="velmora-window-"))
    song, expected, written = folder / "Demo.gym", folder / "expected.mid", folder / "Written.mid"
    subprocess.run([MAKE_DEMO, str(song)], check=True)
    subprocess.run([CONVERT, "-o", str(expected), str(song)], check=True, capture_output=True)

    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    display = os.read(read, 16).decode().strip()
    env = dict(os.environ, DISPLAY=f":{display}", HOME=str(folder), XDG_RUNTIME_DIR=str(folder))
    env.pop("QT_QPA_PLATFORM", None)
    program = subprocess.Popen([VELMORA], env=env, cwd=folder, stderr=subprocess.DEVNULL)
    try:
        left, top = main_window(env, "299x147")
        time.sleep(0.5)
        compare_screenshot(env, folder, left, top)

        run("xdotool", "mousemove", str(left + 220), str(top + 124), "click", "1", env=env)
        wait_for(lambda: windows_named("^select a .gym file to convert$", env), "the open dialog")
        time.sleep(0.3)
        run("xdotool", "type", "--delay", "10", str(song), env=env)
        run("xdotool", "key", "Return", env=env)
        # Typed without its extension: the dialog adds .mid, then asks before creating it.
        save_through_dialog(env, folder / "Written")
        wait_for(lambda: written.exists() and written.stat().st_size > 0, "the MIDI file")
        time.sleep(0.5)
        if written.read_bytes() != expected.read_bytes():
            raise SystemExit("the window wrote other bytes than velmora-convert")
        print(f"the window wrote {written.stat().st_size} bytes, the same as velmora-convert")
        compare_screenshot(env, folder, left, top)
        if program.poll() is not None:
            raise SystemExit("the program ended during the conversion")
        program.kill()
        program.wait()
        start_with_a_file(env, folder, song, expected)
        draw_at_twice_the_size(env, folder)
    finally:
        program.kill()
        xvfb.kill()
        program.wait()
        xvfb.wait()
    shutil.rmtree(folder)  # kept when the test fails, for its screenshots
    print("3 passed, 0 failed")


if __name__ == "__main__":
    main()
