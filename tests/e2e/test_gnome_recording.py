"""GNOME with its screen sharing, as a user has it: the first capture after the start asks which
screen to share (GNOME's own "Screen Share" question, answered as the user does: the one monitor,
then Share), and the sharing is kept for the captures after it, which ask nothing; so is the
user's choice for the program's next start (the desktop's token in the preferences), whose first
capture asks nothing either. A copied picture holds what the screen showed under the area drawn.
A recording asks the question again for its own sharing; its movie holds the screen under the
area, row for row: no strip of the program's own (the dimmed picture, the size label), nor the
desktop moved down by the top bar's height: mutter puts black beneath a full-screen window that
is not opaque, so the see-through overlay is maximized there, below the top bar, and draws the
screen's area that much up in itself. The recording bar stands beside the area, and the close
question asked during a recording ("Are you sure?") over the capture, outside the area: GNOME
puts a window of a program's own in a corner, not where it is put. The screen is
another program's window (the probe) showing words on a colour, so that a moved or dimmed
picture is told from the right one."""
import os
import subprocess
import time


from harness import lines, recorder, screen
from harness.app import OVERLAY_TITLE
from harness.gnome import SHARE_QUESTION
from harness.wayland import HEIGHT, WIDTH, capture_command
from test_gnome_clipboard import reported, wait_clipboard
from test_gnome_dialogs import FACE, assert_over_capture
from test_kde_recording import assert_bar_shown, bright
from test_wayland_recording_place import assert_bar_beside, bar_frame
from test_wayland_recording import bar_control, centre, click, seconds

COLOUR = "#e0b040"
TEXT = "Quillnest 2718"
# Under the top bar (32 rows) the probe's title bar (to row 97; lighter while another window
# has the keyboard, as the overlay and GNOME's question do), then its colour, its words from
# about row 155 on. The area starts below the title bar: its first rows are the probe's
# colour, its words from about its 55th row down; a picture moved down by the top bar's 32
# rows would show the title bar at its top and the words 32 rows lower.
AREA = (40, 100, 640, 360)
PREFS = {"localWatermark": False, "needOnboarding": False}


def shot(gnome, name):
    path = gnome.screenshot(os.path.join(gnome.tmp, name))
    if os.environ.get("QN_E2E_SHOTS"):
        gnome.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "gnome-" + name))
    return screen.decode(open(path, "rb").read())


def alike(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) < 60


def assert_same_picture(got, want, area, what, step=4):
    """`got(x, y)` (area coordinates) shows what `want` (the screen's picture) has under the
    area: nearly every point alike (a moved, dimmed, labelled or black picture differs in
    rows or columns of them)."""
    x0, y0, w, h = area
    points = [(x, y) for y in range(0, h, step) for x in range(0, w, step)]
    unlike = [(x, y, got(x, y), want.pixel(x0 + x, y0 + y)) for x, y in points
              if not alike(got(x, y), want.pixel(x0 + x, y0 + y))]
    assert len(unlike) <= len(points) // 50, f"{what}: {len(unlike)} of {len(points)} points differ: {unlike[:8]}"
    # Each row band of the area as the screen has it: its first rows the probe's colour, then
    # the probe's words (a picture moved down or with a strip of ours at its top has them
    # elsewhere).
    for band in range(0, h, 16):
        rows = range(band, min(band + 16, h))
        dark_got = sum(1 for y in rows for x in range(0, w, 2) if max(got(x, y)) < 90)
        dark_want = sum(1 for y in rows for x in range(0, w, 2) if max(want.pixel(x0 + x, y0 + y)) < 90)
        assert abs(dark_got - dark_want) <= 30 + dark_want // 5, (what, band, dark_got, dark_want)


def capture_with_question(gnome, app, asks):
    """The capture command; `asks`: whether GNOME asks which screen to share first (answered as
    the user does). Returns the mark before the command, once the overlay shows the sharing's
    picture."""
    mark = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(mark, lines.capture_command())
    if asks:
        gnome.answer_share_question()
    app.wait_after(mark, lines.screen_picture_from_screen_cast(), timeout=60)
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    if not asks:
        assert not [w for w in gnome.windows() if w["name"] == SHARE_QUESTION]
    return mark


def copy_area(gnome, app, probe, before):
    """Draws AREA on the overlay, copies it, and checks the clipboard's picture against the
    screen's picture `before` the capture."""
    x, y, w, h = AREA
    mark = app.mark()
    gnome.drag_in_overlay(app, probe, (x, y), (x + w, y + h))
    app.wait_after(mark, lines.crop_area())
    mark = app.mark()
    gnome.key("-M", "ctrl", "c", "-m", "ctrl")
    assert reported(app, mark, lines.copied_png()), "the copy was refused"
    app.wait_after(mark, lines.overlay_closed())

    def this_picture(data):
        return data.startswith(b"\x89PNG") and (screen.decode(data).width, screen.decode(data).height) == (w, h)

    data = wait_clipboard(gnome, "image/png", this_picture)
    assert data is not None and this_picture(data), gnome.clipboard_types()
    picture = screen.decode(data)
    assert_same_picture(picture.pixel, before, AREA, "the copied picture")
    # The probe back in its colour for what comes next (the drag turned it black).
    gnome.show_in_probe(probe, TEXT, COLOUR)


def start(gnome, launch, prefs):
    """The probe showing its words on its colour, the program started, the probe given the
    keyboard back (whatever the program showed at its start), and the screen's picture."""
    probe = gnome.start_probe()
    gnome.show_in_probe(probe, TEXT, COLOUR)
    app = launch(prefs=prefs)
    gnome.click(960, 700)
    gnome.wait_probe_focus(probe, True)
    return probe, app, shot(gnome, "probe.png")


def first_capture_after_restart(gnome, app, timeout=60):
    """The capture command on a program started again: GNOME restores the sharing from the
    token the program kept, so the picture comes from it and no question shows meanwhile (one
    that did would wait for an answer nobody gives)."""
    mark = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(mark, lines.capture_command())
    deadline = time.time() + timeout
    while not any(lines.screen_picture_from_screen_cast().search(line) for line in app.lines[mark:]):
        asked = [w for w in gnome.windows() if w["name"] == SHARE_QUESTION]
        assert not asked, f"GNOME asked again which screen to share: {asked}"
        assert time.time() < deadline, "no picture from the kept sharing:\n" + "\n".join(app.lines[mark:])
        time.sleep(0.1)
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    assert not [w for w in gnome.windows() if w["name"] == SHARE_QUESTION]


def test_with_screen_sharing_each_capture_holds_the_screen_under_the_area_after_a_restart_too(launch, gnome):
    probe, app, before = start(gnome, launch, PREFS)
    # The first capture after the start asks which screen to share; the one after it is
    # served by the kept sharing, unasked.
    capture_with_question(gnome, app, asks=True)
    copy_area(gnome, app, probe, before)
    gnome.wait_probe_focus(probe, True)
    capture_with_question(gnome, app, asks=False)
    copy_area(gnome, app, probe, before)
    assert app.alive()
    # The desktop's token of the user's choice is kept with the preferences...
    token = app.pref("ScreenCastPictureRestoreToken")
    assert token, app.prefs()
    # ...and the next start's first capture, on the same desktop and home, asks nothing.
    app.stop()
    again = launch(home=app.home)
    gnome.click(960, 700)
    gnome.wait_probe_focus(probe, True)
    first_capture_after_restart(gnome, again)
    copy_area(gnome, again, probe, before)
    assert again.alive()


def wait_overlay_shown(gnome, app, timeout=30):
    """Until the shell has the overlay, mapped again see-through, shown with its first frame and
    above the other windows: the program knows where it stands before that, from the desktop's
    size for it, and a click meanwhile goes to the window beneath, which the shell then keeps
    above the overlay when it maps (as for any window mapped after the user went elsewhere)."""
    deadline = time.time() + timeout
    while True:
        listed = gnome.windows()
        ours = [i for i, w in enumerate(listed) if w.get("pid") == app.pid and w.get("name") == OVERLAY_TITLE]
        others = [i for i, w in enumerate(listed) if w.get("pid") != app.pid and w["rect"]["width"] > 1]
        if ours and listed[ours[0]]["rect"]["width"] > 0 and not listed[ours[0]]["hidden"]:
            # The shell lists its windows from the bottom up.
            assert all(i < ours[0] for i in others), f"the overlay was mapped beneath another window: {listed}"
            break
        assert time.time() < deadline, f"the overlay is not shown again: {listed}"
        time.sleep(0.05)
    # And the record button painted in it, where the bar says it is.
    rx, ry, rw, rh = bar_control(app, "record")
    while True:
        picture = shot(gnome, "record-button.png")
        if all(bright(picture.pixel(rx + dx, ry + rh // 2)) for dx in (6, rw - 6)):
            return
        assert time.time() < deadline, f"no record button at {(rx, ry, rw, rh)}"
        time.sleep(0.1)


def press_record(gnome, app):
    """The record button, pressed until the program takes it (a press as the overlay maps again
    see-through goes to the window beneath): GNOME then asks which screen to share."""
    wait_overlay_shown(gnome, app)
    deadline = time.time() + 60
    while True:
        mark = app.mark()
        click(gnome, centre(bar_control(app, "record")))
        try:
            gnome.wait_share_question(timeout=5)
            return mark
        except RuntimeError:
            assert time.time() < deadline, "the record button was not taken"


def assert_overlay_under_top_bar(gnome, app, placed):
    """Mutter puts black beneath a full-screen window that is not opaque: the see-through
    overlay is maximized instead, below the top bar, where the program says it stands, and
    the shell has it there."""
    x, y, w, h = (int(v) for v in placed.group(1).split(","))
    assert (x, w) == (0, WIDTH) and 0 < y < 100 and y + h == HEIGHT, placed.group(0)
    # The size comes with the desktop's configure, before the window shows its first frame.
    deadline = time.time() + 15
    while True:
        overlays = [o for o in gnome.windows() if o.get("pid") == app.pid and o.get("name") == OVERLAY_TITLE]
        assert len(overlays) == 1, gnome.windows()
        o = overlays[0]
        if not o["hidden"] or time.time() > deadline:
            break
        time.sleep(0.05)
    assert not o["hidden"] and not o["fullscreen"], o
    assert o["rect"] == {"x": x, "y": y, "width": w, "height": h}, (o, placed.group(0))


def test_with_screen_sharing_the_movie_holds_the_screen_under_the_area_and_nothing_of_ours(launch, gnome):
    # A user whose last tool was the video one.
    probe, app, before = start(gnome, launch, dict(PREFS, tool="video"))
    mark = capture_with_question(gnome, app, asks=True)
    x, y, w, h = AREA
    gnome.drag_in_overlay(app, probe, (x, y), (x + w, y + h))
    gnome.show_in_probe(probe, TEXT, COLOUR)
    app.wait_after(mark, lines.crop_area())
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    placed = app.wait_after(mark, lines.see_through_placed(), timeout=30)
    app.wait_after(mark, lines.recording_controls_shown())
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    assert_overlay_under_top_bar(gnome, app, placed)
    # The bar beside the area, in the shell's own picture where the program says it put it.
    bar = assert_bar_shown(gnome, app, "gnome-bar.png")
    assert_bar_beside(bar, AREA)

    # Record: GNOME asks again, for the recording's own sharing.
    mark = press_record(gnome, app)
    gnome.answer_share_question()
    movie = app.wait_after(mark, recorder.STARTED, timeout=60).group(1)
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and seconds(s) >= 3, timeout=40)
    # What the user sees in the area meanwhile: the probe itself, as before the capture.
    during = shot(gnome, "recording.png")
    try:
        assert_same_picture(lambda px, py: during.pixel(x + px, y + py), before, AREA, "the area while recording")
        assert bar_frame(app) == bar
        assert_bar_shown(gnome, app, "gnome-bar-recording.png")
    finally:
        # Esc while it records: the question stands outside the area, and is in no frame.
        close_keeping(gnome, app)

    assert recorder.decode_errors(movie) == ""
    video, _ = recorder.durations(movie)
    size = (w, h)
    stream = next(s for s in recorder.probe(movie)["streams"] if s["codec_type"] == "video")
    assert (stream["width"], stream["height"]) == size
    t = 0.5
    while t < video - 0.3:
        frame = recorder.frame_at(movie, t, size)
        assert_same_picture(lambda px, py: recorder.pixel(frame, size, px, py), before, AREA,
                            f"the movie's frame at {t:.1f} s")
        t += 0.7


def face_share(picture, rect):
    """How much of `rect` (x, y, w, h) shows the toolkit's window colour, the close question's face."""
    x, y, w, h = rect
    points = [(px, py) for py in range(y, y + h, 3) for px in range(x, x + w, 3)]
    return sum(1 for p in points if all(abs(a - b) <= 2 for a, b in zip(picture.pixel(*p), FACE))) / len(points)


def close_keeping(gnome, app, area=AREA):
    """Esc during the recording asks first; the question stands over the capture, outside the
    area, where the program put it in the shell's picture (GNOME would have put a window of its
    own in a corner); Return keeps the movie."""
    mark = app.mark()
    gnome.key("-k", "Escape")
    placed = app.wait_after(mark, lines.close_question_placed(paused=False))
    x, y, w, h = (int(v) for v in placed.group(1).split(","))
    assert_over_capture({"x": x, "y": y, "width": w, "height": h}, area, "the close question")
    deadline = time.time() + 20
    while True:
        picture = shot(gnome, "question-recording.png")
        if face_share(picture, (x, y, w, h)) > 0.5:
            break
        assert time.time() < deadline, f"no question where the program put it ({placed.group(0)})"
        time.sleep(0.2)
    assert face_share(picture, area) < 0.01, "the close question stands in the recorded area"
    gnome.key("-k", "Return")
    app.wait_after(mark, recorder.FINISHED, timeout=60)
    app.wait_after(mark, lines.overlay_closed())


def pause_and_keep(gnome, app):
    """Paused first (where the whole screen is recorded, the close question has no room outside
    the area), then Esc and Return keep the movie."""
    mark = app.mark()
    click(gnome, centre(bar_control(app, "record")))
    recorder.wait_bar(app, lambda s: s["state"] == "paused", timeout=30)
    gnome.key("-k", "Escape")
    app.wait_after(mark, lines.close_question_placed())
    # A window of its own there: Return once it has the keyboard.
    gnome.wait_focused("Quillnest")
    gnome.key("-k", "Return")
    app.wait_after(mark, recorder.FINISHED, timeout=60)
    app.wait_after(mark, lines.overlay_closed())


def brightness(rgb):
    return sum(rgb[:3])


def our_frames(app):
    """Where the program last put the action bar, the tool column and the recording bar
    (global x, y, w, h each): drawn by it over the dimmed picture, they are neither."""
    frames = []
    for pattern in (lines.chrome_placement(), lines.recording_controls_placed()):
        found = [m for m in (pattern.search(line) for line in list(app.lines)) if m]
        if found:
            frames += [tuple(int(v) for v in g.split(",")) for g in found[-1].groups() if g and "," in g]
    return frames


def test_after_the_video_key_the_hole_stands_over_the_area_in_every_picture(launch, gnome):
    """V over a drawn area maps the overlay again see-through, below the top bar: the shell's
    pictures from then on show the probe undimmed over the area and dimmed right below it (the
    hole once stood the top bar's height too low for a second or more: a strip under the area
    undimmed, the area's top rows dimmed)."""
    probe, app, before = start(gnome, launch, PREFS)
    capture_with_question(gnome, app, asks=True)
    x, y, w, h = AREA
    mark = app.mark()
    gnome.drag_in_overlay(app, probe, (x, y), (x + w, y + h))
    gnome.show_in_probe(probe, TEXT, COLOUR)
    app.wait_after(mark, lines.crop_area())
    mark = app.mark()
    gnome.key("v")
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    app.wait_after(mark, lines.see_through_placed(), timeout=30)
    # Away from the area and the bars: the dimmed picture once the overlay shows.
    far = [(px, py) for px in range(900, 1800, 60) for py in range(560, 1000, 60)
           if brightness(before.pixel(px, py)) > 240]
    assert len(far) > 20, "the probe does not reach where the dim is looked for"
    # Right below the area (clear of its handles), and the area's top rows, inside its edges.
    below = [(px, py) for px in range(x + 10, x + w - 10, 6) for py in range(y + h + 8, y + h + 30, 3)]
    top = [(px, py) for px in range(x + 10, x + w - 10, 6) for py in range(y + 3, y + 30, 3)]
    shown, deadline, n = 0, time.time() + 3, 0
    while time.time() < deadline or shown == 0:
        assert time.time() < deadline + 20, "the overlay never showed its dimmed picture again"
        n += 1
        picture = shot(gnome, f"video-key-{n}.png")
        frames = our_frames(app)

        def dimmed(p):
            return brightness(picture.pixel(*p)) < 0.6 * brightness(before.pixel(*p))

        def free(points):
            return [p for p in points if not any(fx - 4 <= p[0] < fx + fw + 4 and fy - 4 <= p[1] < fy + fh + 4
                                                 for fx, fy, fw, fh in frames)]

        if sum(1 for p in far if dimmed(p)) < len(far) * 0.9:
            continue  # mapped again, not painted yet: the desktop alone
        seen_below, seen_top = free(below), free(top)
        # The probe, black for the press and hidden by the frozen picture since, may show its
        # colour again only some time after it said so (a window nobody sees draws late): a
        # hole standing right shows its black meanwhile, a hole standing low the dim.
        if sum(1 for p in seen_top if max(picture.pixel(*p)) < 40) > len(seen_top) * 0.9:
            continue
        shown += 1
        assert len(seen_below) > 100 and len(seen_top) > 500, (frames, len(seen_below), len(seen_top))
        lit_below = [p for p in seen_below if not dimmed(p)]
        dim_top = [p for p in seen_top if not alike(picture.pixel(*p), before.pixel(*p))]
        assert len(lit_below) <= len(seen_below) // 50, f"shot {n}: undimmed under the area: {lit_below[:8]}"
        assert len(dim_top) <= len(seen_top) // 50, f"shot {n}: the area's top rows not the desktop: {dim_top[:8]}"
    assert app.alive()


# The area a user draws with the video tool over where the start's notices stand in a capture, at
# the screen's top; the words of those notices ("This desktop lets no program bind a hot key ...").
NOTICE_AREA = (500, 40, 900, 210)
NOTICE_WORDS = ("desktop", "program", "bind", "keyboard", "settings")


def words_in(png, tmp):
    """What tesseract reads anywhere in the picture `png`, in lower case."""
    big = os.path.join(tmp, os.path.basename(png) + "-big.png")
    subprocess.run(["convert", png, "-colorspace", "Gray", "-resize", "300%", "-normalize", big], check=True,
                   timeout=60)
    out = subprocess.run(["tesseract", big, "stdout", "--psm", "11"], capture_output=True, timeout=120,
                         env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return " ".join(out.stdout.decode(errors="replace").split()).lower()


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def test_the_starts_notices_given_in_a_capture_are_in_no_frame_of_its_movie(launch, gnome, tmp_path):
    # A user who answered GNOME's question in an earlier run, whose last tool was the video one.
    probe, app, _ = start(gnome, launch, dict(PREFS, tool="video"))
    capture_with_question(gnome, app, asks=True)
    # The desktop's token of the answer is kept as the picture comes.
    assert app.pref("ScreenCastPictureRestoreToken"), app.prefs()
    app.stop()

    # Started by a key bound to `quillnest --capture`: the capture opens at once, and the start's
    # notices come while it is open and stand in it, at the screen's top.
    again = launch(home=app.home, args=("--capture",))
    again.wait_for_line(lines.overlay_opened(1), timeout=60)
    again.wait_for_line(lines.overlay_painted())
    again.wait_for_line(lines.notice(lines.rx(".*keyboard settings.*")), timeout=60)
    again.wait_for_line(lines.notice_in_capture(), timeout=30)
    placed = lines.frame(again.wait_for_line(lines.notice_placed(), timeout=30).group(1))
    assert overlaps(placed, NOTICE_AREA), placed
    x, y, w, h = NOTICE_AREA
    mark = again.mark()
    gnome.drag_in_overlay(again, probe, (x + w, y + h), (x, y))
    again.wait_after(mark, lines.crop_area())
    # The area is the movie's from the moment it is drawn with the video tool: the notice leaves
    # it, and stands beside it where the user reads it.
    moved = lines.frame(again.wait_after(mark, lines.notice_moved(), timeout=30).group(1))
    assert not overlaps(moved, NOTICE_AREA), moved
    gnome.show_in_probe(probe, TEXT, COLOUR)
    again.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    again.wait_after(mark, lines.see_through_placed(), timeout=30)
    again.wait_after(mark, lines.recording_controls_shown())
    recorder.wait_bar(again, lambda s: s["state"] == "idle")
    # (Moved as the bar shows, before the overlay stands again below the top bar: it may stand
    # that much lower.)
    mx, my, mw, mh = moved[0], moved[1], moved[2], moved[3] + 48
    shown = str(tmp_path / "notice-moved.png")
    deadline = time.time() + 30
    while True:
        subprocess.run(["convert", gnome.screenshot(str(tmp_path / "before-recording.png")), "-crop",
                        f"{mw}x{mh}+{mx}+{my}", "+repage", shown], check=True, timeout=60)
        seen = words_in(shown, str(tmp_path))
        if [word for word in NOTICE_WORDS if word in seen]:
            break
        assert time.time() < deadline, f"the notice's words are not read where it stands: {seen!r}"

    mark = press_record(gnome, again)
    gnome.answer_share_question()
    movie = again.wait_after(mark, recorder.STARTED, timeout=60).group(1)
    recorder.wait_bar(again, lambda s: s["state"] == "recording" and seconds(s) >= 3, timeout=40)
    close_keeping(gnome, again, NOTICE_AREA)

    assert recorder.decode_errors(movie) == ""
    frames = os.path.join(str(tmp_path), "frames")
    os.makedirs(frames)
    subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-frames:v", "1", os.path.join(frames, "first.png")],
                   check=True, timeout=60)
    subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-vf", "fps=2", os.path.join(frames, "at-%03d.png")],
                   check=True, timeout=120)
    read = {name: words_in(os.path.join(frames, name), str(tmp_path)) for name in sorted(os.listdir(frames))}
    assert len(read) >= 6, read
    holding = {name: text for name, text in read.items() if [word for word in NOTICE_WORDS if word in text]}
    assert not holding, f"frames of the movie hold the notice's words: {holding}"
    assert again.alive()


def draw_whole_screen(gnome, app, probe, mark):
    """The whole screen drawn with the video tool, until the recording bar stands idle in the
    overlay mapped again see-through; returns where the options card stands."""
    # From the probe's corner: the top bar's is as black as the probe turns for the press.
    gnome.drag_in_overlay(app, probe, (WIDTH - 1, HEIGHT - 1), (0, 0))
    gnome.show_in_probe(probe, TEXT, COLOUR)
    app.wait_after(mark, lines.crop_area())
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    app.wait_after(mark, lines.see_through_placed(), timeout=30)
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    return recorder.wait_hole(app, lambda h, c: h is not None and c is not None, timeout=30)[1]


def test_a_whole_screen_recording_leaves_the_desktop_live_around_the_bar(launch, gnome):
    """The whole screen recorded: the options card, the action bar and the tool column go with
    the start, from the screen and from the movie; the recording bar alone stays, counting (an
    overlay left as it was before the start stood over the desktop, frozen, card and all)."""
    probe, app, before = start(gnome, launch, dict(PREFS, tool="video"))
    mark = capture_with_question(gnome, app, asks=True)
    card = draw_whole_screen(gnome, app, probe, mark)
    ours = [card] + our_frames(app)
    shot(gnome, "whole-idle.png")

    mark = press_record(gnome, app)
    gnome.answer_share_question()
    movie = app.wait_after(mark, recorder.STARTED, timeout=60).group(1)
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and seconds(s) >= 2, timeout=40)
    during = shot(gnome, "whole-recording.png")
    bar = bar_frame(app)
    try:
        assert_bar_shown(gnome, app, "gnome-whole-bar-recording.png")
    finally:
        pause_and_keep(gnome, app)

    def shows_desktop(pixel, what):
        for fx, fy, fw, fh in ours:
            points = [(px, py) for px in range(fx + 2, fx + fw - 2, 4) for py in range(fy + 2, fy + fh - 2, 4)
                      if not (bar[0] - 4 <= px < bar[0] + bar[2] + 4 and bar[1] - 4 <= py < bar[1] + bar[3] + 4)]
            unlike = [(p, pixel(*p), before.pixel(*p)) for p in points if not alike(pixel(*p), before.pixel(*p))]
            assert len(unlike) <= len(points) // 50, f"{what}: ours at {(fx, fy, fw, fh)}: {unlike[:8]}"

    shows_desktop(during.pixel, "the screen while recording")
    video, _ = recorder.durations(movie)
    size = (WIDTH, HEIGHT)
    t = 0.5
    while t < video - 0.3:
        frame = recorder.frame_at(movie, t, size)
        shows_desktop(lambda px, py: recorder.pixel(frame, size, px, py), f"the movie's frame at {t:.1f} s")
        t += 0.7
    assert app.alive()


# The fault a user's read-only preferences give as a recording keeps its sharing for the next one;
# its words, and where GNOME shows its banner under the top bar.
FAULT = "Settings can't be saved: .*  \\|  Close"
FAULT_WORDS = ("settings", "saved", "permission", "denied")
BANNER_AREA = (660, 36, 600, 140)
# Where a notice of ours would stand while the whole screen is recorded: with no tray icon to hang
# from, at the screen's top right.
TOP_RIGHT = (960, 0, 960, 320)


def words_at(png, area, tmp):
    """What tesseract reads in `area` (x, y, w, h) of the picture `png`, in lower case."""
    x, y, w, h = area
    part = os.path.join(tmp, os.path.basename(png) + "-part.png")
    subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", part], check=True, timeout=60)
    return words_in(part, tmp)


def test_a_notice_given_while_the_whole_screen_is_recorded_is_in_no_frame_and_said_after_it(launch, gnome,
                                                                                             tmp_path):
    """The preferences' folder cannot be written (the user took the right away): the sharing the
    recording keeps for the next one is not saved, and the fault's notice comes while the whole
    screen is recorded, with no room outside it. It stands nowhere on the screen, is in no frame of
    the movie, and GNOME says it once the capture has closed."""
    probe, app, _ = start(gnome, launch, dict(PREFS, tool="video"))
    mark = capture_with_question(gnome, app, asks=True)
    deadline = time.time() + 30
    while not app.pref("ScreenCastPictureRestoreToken"):
        assert time.time() < deadline, app.prefs()
        time.sleep(0.1)
    draw_whole_screen(gnome, app, probe, mark)
    # (The fault comes with the first write from now on: as the recording keeps its sharing.)
    fault = app.mark()
    os.chmod(app.prefs_path, 0o444)
    os.chmod(os.path.dirname(app.prefs_path), 0o555)

    mark = press_record(gnome, app)
    gnome.answer_share_question()
    movie = app.wait_after(mark, recorder.STARTED, timeout=60).group(1)
    app.wait_after(fault, lines.notice_kept_out_of_recording(lines.rx(FAULT)), timeout=30)
    assert not [line for line in app.lines[fault:] if lines.notice().search(line)], app.lines[fault:]
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and seconds(s) >= 3, timeout=40)
    # What the user sees meanwhile: the probe and the bar, no notice.
    during = gnome.screenshot(str(tmp_path / "whole-recording-fault.png"))
    if os.environ.get("QN_E2E_SHOTS"):
        gnome.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "gnome-whole-recording-fault.png"))
    seen = words_at(during, TOP_RIGHT, str(tmp_path))
    assert not [word for word in FAULT_WORDS if word in seen], seen
    mark = app.mark()
    pause_and_keep(gnome, app)

    # Said once the capture closed, as a banner of GNOME's own, where the user reads it.
    app.wait_after(mark, lines.notice(lines.rx(FAULT)), timeout=30)
    app.wait_after(mark, lines.notice_on_desktop(), timeout=30)
    deadline = time.time() + 30
    while True:
        seen = words_at(gnome.screenshot(str(tmp_path / "after.png")), BANNER_AREA, str(tmp_path))
        if "settings" in seen and "saved" in seen:
            break
        assert time.time() < deadline, f"no banner says the fault: {seen!r}"

    assert recorder.decode_errors(movie) == ""
    frames = os.path.join(str(tmp_path), "frames")
    os.makedirs(frames)
    subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-vf", "fps=2", os.path.join(frames, "at-%03d.png")],
                   check=True, timeout=120)
    read = {name: words_at(os.path.join(frames, name), TOP_RIGHT, str(tmp_path))
            for name in sorted(os.listdir(frames))}
    assert len(read) >= 6, read
    holding = {name: text for name, text in read.items() if [word for word in FAULT_WORDS if word in text]}
    assert not holding, f"frames of the movie hold the notice's words: {holding}"
    assert app.alive()
