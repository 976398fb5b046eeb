"""Notices on a small screen (1024x768) that name long folders whose names look like
markup: the notice stays inside the screen, every text in it reads letter for letter as
the folder is named (tags and entities shown, not drawn; an x between digits drawn as
an x), broken into lines where it is too wide, and a notice the user must read whole has
the Close button that closes it. A notice given at start hangs under the tray icon. A notice
standing as a capture opens is in none of its pictures: the copy shows what it covered."""
import json
import os
import re
import signal
import subprocess
import tempfile
import time

import pytest

from harness import chrome, lines, procs, recorder, screen
from harness.app import copied_picture, drag_crop, open_capture, wait_capture_closed, wait_focus_in
from harness.display import Display
from test_shell_instances import launch_over_mount

SCREEN = (1024, 768)
PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
# A folder whose name holds markup, deep enough that the notice cannot say it on one line.
MARKUP = os.path.join("a folder with a rather long name for the screenshots cache", "<b>BOLD</b> &amp; <i>it</i>",
                      "and one more level that is long as well")

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="a folder of another user and a mount need root")
# The refusal to record with no folder of the user's own, and its close button.
REFUSED = lines.rx(r"(Nothing can be recorded: .*\.)  \|  Close")


@pytest.fixture
def display(request):
    d = Display(width=SCREEN[0], height=SCREEN[1], **getattr(request, "param", {}))
    yield d
    d.close()


def squeezed(text):
    """The text without its blanks and line breaks: a long word is broken without a blank."""
    return re.sub(r"\s+", "", text)


def notice_pieces(app, mark):
    """The texts and buttons of the notice shown after `mark`: (format, frame, text). The
    program prints them between the notice's text and its placement."""
    app.wait_after(mark, lines.notice_placed())
    shown = [i for i in range(mark, len(app.lines)) if lines.notice().match(app.lines[i])][0]
    pieces = []
    for line in app.lines[shown + 1:]:
        m = lines.notice_label().match(line)
        if not m:
            assert lines.notice_placed().match(line), line
            return pieces
        pieces.append((m.group(1), tuple(int(v) for v in m.group(2).split(",")), json.loads(m.group(3))))
    raise AssertionError("no placement after the pieces")


def check_notice(app, x, display, mark, said, shot):
    """The notice placed after `mark` says `said` whole, as plain text, inside the screen,
    with a Close button that closes it. Returns the notice's frame."""
    told = app.wait_after(mark, lines.notice()).group(1)
    assert told == said + "  |  Close", told
    frame = tuple(int(v) for v in app.wait_after(mark, lines.notice_placed()).group(1).split(","))
    x0, y0, w, h = frame
    assert x0 >= 0 and y0 >= 0 and x0 + w <= SCREEN[0] and y0 + h <= SCREEN[1], frame
    [window] = x.wait_window("Quillnest - Notification")
    assert tuple(x.geometry(window)) == frame, (x.geometry(window), frame)

    pieces = notice_pieces(app, mark)
    print("notice at", frame, "pieces", pieces)
    texts = [p for p in pieces if p[0] != "button"]
    assert all(fmt == "plain" for fmt, _, _ in texts), pieces
    for _, (px, py, pw, ph), _ in pieces:
        assert x0 <= px and px + pw <= x0 + w and y0 <= py and py + ph <= y0 + h, (pieces, frame)
    # The widest text is the one said: broken into lines, nothing left out or added.
    main = max(texts, key=lambda p: len(p[2]))
    assert "\n" in main[2], main
    assert squeezed(main[2]) == squeezed(said), main
    [close] = [p for p in pieces if p[0] == "button"]
    assert close[2] == "Close"

    bubble = (x0 + w // 2, y0 + h // 2)
    assert screen.wait_until(display, lambda p: p.pixel(*bubble) != (0, 0, 0), timeout=10)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], shot))

    closing = app.mark()
    cx, cy, cw, ch = close[1]
    x.click(cx + cw // 2, cy + ch // 2)
    app.wait_after(closing, lines.notice_hidden())
    x.wait_window("Quillnest - Notification", present=False)
    return frame


@needs_root
def test_a_refused_recording_names_its_folders_as_they_are_inside_a_small_screen(launch, x, display):
    home = tempfile.mkdtemp(prefix="qn-home-")
    cache = os.path.join(home, MARKUP)
    app, mark, refusal = recorder.refused_recording(launch, x, PREFS, home, cache, CROP, REFUSED)
    said = refusal.group(1)
    assert cache in said and os.path.join(home, ".cache") in said, said
    check_notice(app, x, display, mark, said, "notice-refused-small-screen.png")
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    assert app.alive()


@needs_root
def test_a_movie_not_saved_says_why_and_where_it_is_kept_inside_a_small_screen(launch, x, display):
    home = tempfile.mkdtemp(prefix="qn-home-")
    cache = os.path.join(home, MARKUP)
    os.makedirs(cache)
    # A folder the movie cannot be written to: a file system mounted read-only.
    target = os.path.join(home, "read-only <u>movies</u>")
    os.makedirs(target)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", target], capture_output=True).returncode:
        pytest.skip("cannot mount a tmpfs here")
    try:
        app = launch(prefs=PREFS, env={"XDG_CACHE_HOME": cache}, home=home)
        open_capture(app, x)
        save = recorder.record_crop(app, x, (CROP[0], CROP[1]), (CROP[0] + CROP[2], CROP[1] + CROP[3]))
        recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:01", timeout=20)
        recorder.click(app, x, "record")
        recorder.wait_bar(app, lambda s: s["state"] == "paused")
        x.click(*chrome.centre(save))
        dialog = x.wait_window("^Save$")
        wait_focus_in(x, dialog, time.time() + 10)
        x.key("ctrl+a")
        movie = os.path.join(target, "movie.mov")
        x.type(movie)
        mark = app.mark()
        x.key("Return")
        error = app.wait_after(mark, lines.movie_save_failed(movie), timeout=60).group(1)
        kept = os.path.join(cache, "Quillnest", "Recordings")
        said = app.wait_after(mark, lines.notice(lines.rx(r"(Could not save the movie .*)  \|  Close"))).group(1)
        assert error in said and kept in said, said
        check_notice(app, x, display, mark, said, "notice-movie-not-saved-small-screen.png")
        # The movie is where the notice says.
        assert any(f.endswith(".mov") for f in os.listdir(kept)), os.listdir(kept)
        assert app.alive()
    finally:
        subprocess.run(["umount", "-l", target], capture_output=True)


def read_only_preferences(launch, monkeypatch, tmp_path):
    """Starts the program with its preferences folder read-only: it says so in a notice
    at once, as it starts."""
    return launch_over_mount(launch, monkeypatch, tmp_path, os.path.join(".config", "Quillnest"),
                             'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" "$1"', PREFS)[0]


def check_points_at_icon(app, x, display, shot):
    """The notice shown hangs just under the tray icon, its tip over the icon."""
    app.wait_for_line(lines.notice_placed())
    [window] = x.wait_window("Quillnest - Notification")
    nx, ny, nw, nh = x.geometry(window)
    ix, iy, iw, ih = x.geometry(app.tray_icon(x))
    # Just under the icon, across its middle (it keeps its distance from the screen's
    # edge, which the icon may not).
    assert 0 < ny - (iy + ih) <= 12 and nx <= ix + iw // 2 < nx + nw <= SCREEN[0], ((nx, ny, nw, nh),
                                                                                   (ix, iy, iw, ih))
    # Its tip, as drawn: on the bubble's top rows, only over the icon. The window's
    # corner beside the tip shows what lies under the notice. A window on the screen
    # is not yet painted: its row is all one colour until the program has drawn it.

    def tip(picture):
        under = picture.pixel(1, 0)
        return [nx + c for c in range(nw) if picture.pixel(c, 0) != under]

    drawn = screen.wait_until(display, tip, area=(nx, ny + 4, nw, 1))
    assert drawn and ix <= drawn[0] and drawn[-1] < ix + iw, (drawn, (ix, iw))
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], shot))


@needs_root
def test_a_notice_given_at_start_points_at_the_tray_icon(launch, x, display, monkeypatch, tmp_path):
    app = read_only_preferences(launch, monkeypatch, tmp_path)
    app.wait_for_line(lines.notice("Settings can't be saved: Read-only file system  |  Close"))
    check_points_at_icon(app, x, display, "notice-at-start-small-screen.png")


@needs_root
def test_a_notice_given_before_a_busy_tray_took_the_icon_in_waits_for_it(launch, x, display, monkeypatch,
                                                                          tmp_path):
    # The tray runs but answers nothing for a moment: the icon is asked for, not yet in.
    [tray] = [p for p in display.procs if p.args[0] == "trayer"]
    tray.send_signal(signal.SIGSTOP)
    try:
        app = read_only_preferences(launch, monkeypatch, tmp_path)
        app.wait_for_line(lines.preferences_not_saved(reason="Read-only file system"))
        assert not app.notices(), app.notices()
    finally:
        tray.send_signal(signal.SIGCONT)
    app.wait_for_line(lines.notice("Settings can't be saved: Read-only file system  |  Close"))
    check_points_at_icon(app, x, display, "notice-after-busy-tray-small-screen.png")


def first_after(app, mark, pattern):
    """The index of the first line after `mark` that matches `pattern`, None when none does."""
    return next((i for i in range(mark, len(app.lines)) if pattern.match(app.lines[i])), None)


def notice_windows(x, frames, timeout=10):
    """Waits until the program's notices on the screen stand at `frames`, and no more."""
    deadline = time.time() + timeout
    while True:
        shown = sorted(tuple(x.geometry(w)) for w in x.windows(name="Quillnest - Notification"))
        if shown == sorted(frames):
            return
        assert time.time() < deadline, (shown, frames)
        time.sleep(0.05)


@needs_root
def test_a_fault_notice_stands_beside_a_later_passing_one_until_its_close(launch, x, display, monkeypatch, tmp_path):
    # The fault is told at start; the copy's word comes later, and stands under it, not in
    # its place. Each is shown once, as it is given.
    app = read_only_preferences(launch, monkeypatch, tmp_path)
    said = "Settings can't be saved: Read-only file system  |  Close"
    copied = "Screenshot copied to Clipboard!"
    app.wait_for_line(lines.notice(said))
    kept = lines.frame(app.wait_for_line(lines.notice_placed()).group(1))
    check_points_at_icon(app, x, display, "notice-fault-alone-small-screen.png")
    mark = app.mark()
    open_capture(app, x)
    drag_crop(app, x, (CROP[0], CROP[1]), (CROP[0] + CROP[2], CROP[1] + CROP[3]))
    x.key("ctrl+c")
    app.wait_after(mark, lines.notice(copied))
    shown = first_after(app, mark, lines.notice(copied))
    wait_capture_closed(app, x)
    word = lines.frame(app.wait_after(shown, lines.notice_placed()).group(1))
    # Under the fault's, a gap between, inside the screen.
    kx, ky, kw, kh = kept
    wx, wy, ww, wh = word
    assert wy == ky + kh + 6 and wx >= 0 and wx + ww <= SCREEN[0] and wy + wh <= SCREEN[1], (kept, word)
    assert first_after(app, 0, lines.notice_hidden(said)) is None, "the fault's notice went"
    # Both on the screen, drawn: the bubbles' light fill at their middles.
    if first_after(app, shown, lines.notice_hidden(copied)) is None:
        def both_drawn(p):
            # The bubbles' light fill beside their texts' start.
            return all(sum(p.pixel(fx + 6, fy + fh // 2)) > 3 * 200 for fx, fy, fw, fh in (kept, word))

        assert screen.wait_until(display, both_drawn, timeout=10), "the two notices were not drawn"
        if os.environ.get("QN_E2E_SHOTS"):
            display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "notices-stacked-small-screen.png"))

    # The fault's Close closes it alone; the copy's word, if it still stands, closes up.
    [close] = [p for p in notice_pieces(app, 0) if p[0] == "button"]
    assert close[2] == "Close"
    closing = app.mark()
    cx, cy, cw, ch = close[1]
    x.click(cx + cw // 2, cy + ch // 2)
    app.wait_after(closing, lines.notice_hidden(said))
    at = first_after(app, closing, lines.notice_hidden(said))
    passed = first_after(app, shown, lines.notice_hidden(copied))
    if passed is None or passed > at:
        moved = app.wait_after(at, lines.notice_moved(text=copied))
        assert lines.frame(moved.group(1))[:2] == (wx, ky), (moved.group(0), kept)
    else:
        print("the copy's word passed before the Close was clicked")
    # The copy's word goes after its time, by itself.
    app.wait_after(shown, lines.notice_hidden(copied), timeout=15)
    x.wait_window("Quillnest - Notification", present=False)
    assert not [line for line in app.lines[closing:] if lines.notice().match(line)]
    assert app.alive()


def glyph_runs(picture, ink):
    """The text lines of a picture, each a list of its glyphs left to right: (first
    column, last column, top row, bottom row) of every run of columns holding ink."""
    rows = [y for y in range(picture.height) if any(ink(picture.pixel(c, y)) for c in range(picture.width))]
    bands, lines_ = [], []
    for y in rows:
        if bands and y == bands[-1][1] + 1:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    for top, bottom in bands:
        runs, start = [], None
        for c in range(picture.width + 1):
            inked = [y for y in range(top, bottom + 1) if c < picture.width and ink(picture.pixel(c, y))]
            if inked and start is None:
                start, tops, bottoms = c, [], []
            if inked:
                tops.append(min(inked))
                bottoms.append(max(inked))
            elif start is not None:
                runs.append((start, c - 1, min(tops), max(bottoms)))
                start = None
        lines_.append(runs)
    return lines_


@needs_root
def test_a_folder_named_with_an_x_between_digits_is_drawn_with_that_x(launch, x, display):
    # Names of one shape, so the notice's layout is alike at every run; this run's own, as
    # another run of the tests (another checkout, another user) may stand beside it.
    home = tempfile.mkdtemp(prefix="qn-notice-glyphs-", dir="/tmp")
    cache = os.path.join(home, "notice-1024x768")
    try:
        app, mark, refusal = recorder.refused_recording(launch, x, PREFS, home, cache, CROP, REFUSED)
        said = refusal.group(1)
        assert cache in said, said
        pieces = notice_pieces(app, mark)
        [(_, (lx, ly, lw, lh), text)] = [p for p in pieces if p[0] == "plain" and "1024x768" in p[2]]
        # The text is dark on a light bubble. The notice is said placed before it is
        # drawn: until then what lies under it can be dark enough to pass for ink.
        # Drawn, the bubble is light around its text.
        ink = lambda rgb: sum(rgb) < 3 * 150  # noqa: E731

        def drawn(p):
            t = p.crop(lx, ly, lw, lh)
            inked = sum(1 for r in range(t.height) for c in range(t.width) if ink(t.pixel(c, r)))
            return t if 0 < inked < t.width * t.height // 2 else None

        picture = screen.wait_until(display, drawn)
        assert picture, "the notice's text was not drawn"
        if os.environ.get("QN_E2E_SHOTS"):
            display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "notice-1024x768.png"))
        # "1024x768" as drawn: seven digits of one height around one glyph that starts
        # lower. An x stands on the digits' baseline; the multiplication sign that
        # Inter's contextual alternates put there instead floats above it.
        found = []
        for runs in glyph_runs(picture, ink):
            for i in range(len(runs) - 7):
                digits = runs[i:i + 4] + runs[i + 5:i + 8]
                middle = runs[i + 4]
                if len({(r[2], r[3]) for r in digits}) == 1 and middle[2] > digits[0][2]:
                    found.append((digits[0][3], middle))
        assert len(found) == 1, (found, text)
        baseline, middle = found[0]
        assert middle[3] == baseline, f"the x between 1024 and 768 is drawn {baseline - middle[3]} px above the line"
    finally:
        subprocess.run(["rm", "-rf", home])



def notice_look(display, frame, beneath, timeout=10):
    """The notice as the screen shows it at `frame`, once drawn over what lies beneath: two
    grabs in a row alike, unlike `beneath` (when known). None when it is not drawn within
    `timeout`."""
    last = []

    def drawn(picture):
        settled = (beneath is None or picture != beneath) and last and picture == last[-1]
        last.append(picture)
        return picture if settled else None

    return screen.wait_until(display, drawn, timeout=timeout, area=frame)


def beneath_the_root(display, x, frame, pattern):
    """The desktop's background, a pattern the X server draws itself."""
    x0, y0, w, h = frame
    return (lambda copy: copy == pattern.crop(x0, y0, w, h)), None


def beside_size(frame, pattern):
    """A window that holds the notice with a margin, no wider than the screen: a window
    manager keeps a window's width within it."""
    x0, y0, w, h = frame
    return min(w + 40, pattern.width), h + 80


def beside_left(frame, pattern):
    x0, y0, w, h = frame
    return max(0, min(x0 - 20, pattern.width - beside_size(frame, pattern)[0]))


def opened_beside(frame, pattern):
    """Where such a window opens wholly on the screen and clear of the notice: below it, or
    above it where the notice stands low. The notice's size follows its words, which name
    the program's path: a deep checkout's notice is taller and wider."""
    x0, y0, w, h = frame
    _, height = beside_size(frame, pattern)
    below = y0 + h + 40
    if below + height <= pattern.height:
        return beside_left(frame, pattern), below
    return beside_left(frame, pattern), max(0, y0 - height - 40)


def move_beneath(x, window, client, frame, pattern, deadline):
    """Moves a window of the window manager's so that its own area holds the notice's frame,
    its title bar above the screen's top where the notice hangs."""
    x0, y0, w, h = frame
    x._xdo("windowmove", window, beside_left(frame, pattern), y0 - 40)

    def holds():
        cx, cy, cw, ch = client()
        return cx <= x0 and cy <= y0 and x0 + w <= cx + cw and y0 + h <= cy + ch

    while not holds():
        assert time.time() < deadline, (client(), frame)
        time.sleep(0.05)


def beneath_a_window(display, x, frame, pattern):
    """A white window of another program, whose background the X server draws. Opened after
    the notice, it stands beneath it: the window manager stacks its windows among
    themselves, beneath one it does not manage."""
    x0, y0, w, h = frame
    window = screen.TestWindow(display, x, "beneath the notice", at=opened_beside(frame, pattern),
                               size=beside_size(frame, pattern))
    move_beneath(x, window.wid, window.client, frame, pattern, time.time() + 10)
    white = screen.Picture(w, h, b"\xff" * (w * h * 3))
    return (lambda copy: copy == white), window


# The colour window's colours, one after the other (tests/e2e/tools/colour_window.cpp).
COLOURS = [(0xD0, 0x30, 0x30), (0x30, 0xD0, 0x30), (0x30, 0x30, 0xD0), (0xD0, 0xD0, 0x30)]


def beneath_a_window_that_draws_itself(display, x, frame, pattern):
    """A window of another program that leaves its background to itself (a Qt program's):
    until it has drawn itself again the screen there still shows the notice."""
    path = os.environ.get("QN_COLOUR_WINDOW")
    if not path:
        pytest.skip("QN_COLOUR_WINDOW is not set (run the e2e tests through ctest)")
    x0, y0, w, h = frame
    ax, ay = opened_beside(frame, pattern)
    ww, wh = beside_size(frame, pattern)
    proc = subprocess.Popen([path, "-geometry", f"{ww}x{wh}+{ax}+{ay}"],
                            env=dict(display.env, QT_QPA_PLATFORM="xcb"), stdout=subprocess.PIPE)
    assert proc.stdout.readline().strip() == b"shown"
    [wid] = x.wait_window("^colours$")
    move_beneath(x, wid, lambda: x.geometry(wid), frame, pattern, time.time() + 10)

    def one_colour(copy):
        return copy.data[:3] * (copy.width * copy.height) == copy.data and tuple(copy.data[:3]) in COLOURS

    class Owned:
        def close(self):
            procs.stop(proc)

    return one_colour, Owned()


# With no tray the program says at start, in a notice that stays, how to reach its menu.
@pytest.mark.parametrize("display", [{"tray": False}], indirect=True)
@pytest.mark.parametrize("beneath", [beneath_the_root, beneath_a_window, beneath_a_window_that_draws_itself],
                         ids=["root", "window", "window_drawing_itself"])
def test_a_notice_standing_as_a_capture_opens_is_not_in_its_picture_and_comes_back(launch, x, display, beneath):
    screen.paint_pattern(display)
    pattern = screen.grab(display)
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.no_system_tray())
    frame = tuple(int(v) for v in app.wait_for_line(lines.notice_placed()).group(1).split(","))
    x0, y0, w, h = frame
    assert notice_look(display, frame, pattern.crop(*frame)), "the notice was not drawn"
    shows_beneath, window = beneath(display, x, frame, pattern)
    try:
        look = notice_look(display, frame, None)
        assert look and not shows_beneath(look), "the notice does not stand above what lies beneath it"

        # The first capture ends with Esc and the notice stands again, as it stood; the
        # second copies its crop over the notice's place (whose notice then takes its place).
        for ending in ("Escape", "ctrl+c"):
            mark = app.mark()
            open_capture(app, x)
            aside = app.wait_after(mark, lines.floating_windows_aside())
            assert aside.group(1) == "1", aside.group(0)
            print("the screen beneath the notice drawn again in", aside.group(2), "ms")
            drag_crop(app, x, (x0, y0), (x0 + w, y0 + h))
            if ending == "Escape":
                x.key("Escape")
                wait_capture_closed(app, x)
                # Its body, that is: its edges are shaped, and there what lies beneath shows.
                body = (x0 + 10, y0 + 10, w - 20, h - 20)
                assert screen.wait_until(display, lambda p: p == look.crop(10, 10, w - 20, h - 20), timeout=10,
                                         area=body), "the notice did not come back"
                continue
            picture = copied_picture(app, x, display)
            if not shows_beneath(picture) and os.environ.get("QN_E2E_SHOTS"):
                screen.write_png(picture, os.path.join(os.environ["QN_E2E_SHOTS"], "notice-beneath-copy.png"),
                                 display)
            assert (picture.width, picture.height) == (w, h)
            assert shows_beneath(picture), "the copy is not what the notice covered"
        assert app.alive()
    finally:
        if window:
            window.close()
