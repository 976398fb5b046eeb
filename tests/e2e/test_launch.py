"""Launch: the program starts in the tray and records that it has run, its windows carrying its
icon for the window manager; `quillnest --help` (or -h) says how to use it and an option it does
not take is refused, both with nothing started, no display needed and the running program told
nothing."""
import os
import shutil
import subprocess
import tempfile

import pytest

from harness import lines
from harness.app import binary
from harness.windows import ONBOARDING, SETTINGS

COMMANDS = ("--capture", "--settings", "--quit", "--help", "-h")


def test_first_launch_stores_first_run_false(launch):
    app = launch()
    app.wait_for_pref("isFirstRun", False)
    assert app.alive()


# The entry's icon (assets/icons/default@tray-logo.svg): its blue square, at a point of a 32x32
# copy clear of the white quill and the rounded corners.
ICON_BLUE = (0x1C, 0x6A, 0xFF)
BLUE_AT = (4, 16)


def check_our_icon(icons):
    """The window carries the program's own icon among those it gives: a 32x32 one whose blue
    is the entry icon's."""
    assert (32, 32) in icons, sorted(icons)
    argb = icons[(32, 32)][BLUE_AT[1] * 32 + BLUE_AT[0]]
    pixel = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)
    assert argb >> 24 == 255 and max(abs(a - b) for a, b in zip(pixel, ICON_BLUE)) <= 8, hex(argb)


def test_the_windows_carry_the_programs_icon(launch, x):
    app = launch(args=("--settings",))
    for title in (ONBOARDING, SETTINGS):
        [window] = x.wait_window(title)
        check_our_icon(x.icons(window))
    assert app.alive()


def run_alone(program, *args):
    """`program` with `args` and no display, in a home of its own; its result, and what it left
    in that home."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), QUILLNEST_DIAGNOSTICS="1")
        out = subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=30)
        left = sorted(os.path.relpath(os.path.join(d, n), home) for d, ds, fs in os.walk(home) for n in ds + fs)
        return out, left
    finally:
        shutil.rmtree(home, ignore_errors=True)


# The launcher users start, and the program beside it started as itself.
@pytest.mark.parametrize("program", ["quillnest", "quillnest-app"])
def test_help_says_how_to_use_it_and_an_unknown_option_is_refused_with_nothing_started(program):
    path = os.path.join(os.path.dirname(binary()), program)
    helped, left = run_alone(path, "--help")
    assert helped.returncode == 0 and helped.stderr == "", helped
    assert left == ["runtime"], left
    usage = helped.stdout
    print(usage)
    assert usage.startswith("Usage: quillnest "), usage
    for command in COMMANDS:
        assert command in usage, command
    for args in (("-h",), ("--capture", "--help")):
        again, left = run_alone(path, *args)
        assert (again.returncode, again.stdout, again.stderr) == (0, usage, ""), (args, again)
        assert left == ["runtime"], left

    # Refused, even beside an option it takes: nothing starts, and it says so on standard error.
    for args in (("--bogus",), ("--capture", "capture"), ("--help", "-x")):
        refused, left = run_alone(path, *args)
        assert refused.returncode == 2 and refused.stdout == "", (args, refused)
        said, _, rest = refused.stderr.partition("\n")
        assert said == "quillnest: unknown option: " + [a for a in args if a not in COMMANDS][0], refused.stderr
        assert rest == usage, refused.stderr
        assert left == ["runtime"], left


def test_help_tells_the_running_program_nothing(launch, x):
    app = launch(prefs={"needOnboarding": False})
    app.tray_icon(x)
    mark = app.mark()
    for args in (("--help",), ("--settings", "-h"), ("--quit", "--bogus")):
        out = subprocess.run([binary(), *args], env=app.env, capture_output=True, text=True, timeout=30)
        assert out.returncode == (2 if "--bogus" in args else 0), out
        assert "Usage: quillnest" in out.stdout + out.stderr, out
    # A plain launch after them is the only one the running program hears of.
    out = subprocess.run([binary()], env=app.env, capture_output=True, text=True, timeout=30)
    assert out.returncode == 0 and lines.already_running().fullmatch(out.stdout.strip()), out
    app.wait_after(mark, lines.launch_handed_over())
    told = [line for line in app.lines[mark:] if lines.launch_handed_over().match(line) or
            lines.settings_command().match(line) or lines.quit_command().match(line)]
    assert len(told) == 1, told
    assert app.alive() and not x.windows(name="Quillnest - Settings")
