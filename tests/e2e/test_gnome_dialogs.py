"""The capture's dialogs on GNOME. The close question ("Are you sure?") stands over the capture,
not in a corner of the screen; a `quillnest --capture` run while it waits opens a capture once
the question has closed the open one. The save dialog is GNOME's own, its portal's file chooser
(a window of xdg-desktop-portal-gnome over the capture), answered as a user does with the keys:
the file lands at the path typed, a picture of the area drawn, as PNG or JPEG as its name says;
a capture asked while it waits opens once the save has closed the capture. Esc in GNOME's
chooser is the user's leaving it, as its Cancel is: the capture is back with its area and
nothing else opens; the program's own save dialog is for a chooser that cannot serve (its
backend gone). That dialog, and the question whether to replace a file, stand over the capture
as parts of it (GNOME puts a Qt program's own windows in a corner) and take the keys: a name
typed and Return save there; Esc in the question keeps the file that stands there."""
import os
import signal
import time

import pytest

from harness import lines, screen
from harness.wayland import HEIGHT, WIDTH, capture_command
from test_gnome_clipboard import drag_crop, open_capture, reported, wait_clipboard

PREFS = {"localWatermark": False, "needOnboarding": False}
SAVE_TITLE = "Save"


def shot(gnome, name):
    path = gnome.screenshot(os.path.join(gnome.tmp, name))
    if os.environ.get("QN_E2E_SHOTS"):
        gnome.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "gnome-dialogs-" + name))
    return screen.decode(open(path, "rb").read())


# The question's face: the toolkit's window colour, seen nowhere else on this screen (the
# probe's white, the dimmed capture, the shell's black bar).
FACE = (239, 239, 239)


# Above it, GNOME's banners (the program's first notice), whose face is the same.
BANNERS = 120


def face_frame(picture):
    """The frame of the pixels of the question's face in the desktop's picture, or None."""
    xs, ys = [], []
    for y in range(BANNERS, picture.height, 2):
        for x in range(0, picture.width, 2):
            if all(abs(a - b) <= 2 for a, b in zip(picture.pixel(x, y), FACE)):
                xs.append(x)
                ys.append(y)
    if len(xs) < 500:
        return None
    return {"x": min(xs), "y": min(ys), "width": max(xs) - min(xs) + 1, "height": max(ys) - min(ys) + 1}


def wait_question_shown(gnome, timeout=20):
    """Where the close question stands in the desktop's own picture of the screen."""
    deadline = time.time() + timeout
    while True:
        frame = face_frame(shot(gnome, "question.png"))
        if frame or time.time() > deadline:
            assert frame, "no question on the screen"
            return frame
        time.sleep(0.2)


def assert_over_capture(rect, area, what):
    """`rect` (the shell's frame of a window) stands over the capture: inside the screen, its
    middle near the middle of the screen or of the area drawn, far from the top-left corner."""
    x, y, w, h = rect["x"], rect["y"], rect["width"], rect["height"]
    assert 0 <= x and 0 <= y and x + w <= WIDTH and y + h <= HEIGHT, f"{what} leaves the screen: {rect}"
    middle = (x + w / 2, y + h / 2)
    ax, ay, aw, ah = area
    targets = [(WIDTH / 2, HEIGHT / 2), (ax + aw / 2, ay + ah / 2)]
    assert any(abs(middle[0] - tx) <= 120 and abs(middle[1] - ty) <= HEIGHT / 4 for tx, ty in targets), \
        f"{what} stands at {rect}, not over the capture"


def type_text(gnome, text):
    for ch in text:
        gnome.tap(ch)


def capture_with_crop(gnome, launch, area):
    """The program with a capture open over the probe and `area` drawn: the program, the probe."""
    probe = gnome.start_probe()
    app = launch(prefs=PREFS)
    gnome.click(960, 700)
    open_capture(gnome, app, probe)
    drag_crop(gnome, app, probe, area[:2], (area[0] + area[2], area[1] + area[3]))
    return app, probe


def assert_part_of_the_overlay(gnome, app):
    """What the program shows now is no window of its own, which GNOME would put in a corner:
    the overlay, the program's one window, still has the keys."""
    windows = [w for w in gnome.windows() if w["pid"] == app.pid]
    assert [w["name"] for w in windows if w["name"] == SAVE_TITLE] == [], windows
    assert any(w["focused"] for w in windows), gnome.windows()


def draw_on(gnome, area):
    """A rectangle drawn inside the area: the close then asks first."""
    gnome.tap("r")
    ax, ay, aw, ah = area
    start, end = (ax + aw // 4, ay + ah // 4), (ax + aw // 2, ay + ah // 2)
    gnome.pointer(*start)
    gnome.press()
    for i in range(1, 9):
        gnome.pointer(start[0] + (end[0] - start[0]) * i // 8, start[1] + (end[1] - start[1]) * i // 8)
    gnome.release()


# The screen's picture from the Screenshot portal, which asks nothing here.
@pytest.mark.gnome_no_screen_sharing
def test_close_question_over_the_capture_and_a_capture_asked_meanwhile_opens_after_it(launch, gnome):
    area = (500, 300, 600, 400)
    app, _ = capture_with_crop(gnome, launch, area)
    mark = app.mark()
    draw_on(gnome, area)
    gnome.key("-k", "Escape")
    app.wait_after(mark, lines.close_question_buttons())
    question = wait_question_shown(gnome)
    assert_over_capture(question, area, "the close question")

    # The user runs the capture command, the question still open: it waits for the question.
    asked = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(asked, lines.capture_command())
    app.wait_after(asked, lines.capture_after_question())
    assert not [l for l in app.lines[asked:] if lines.overlay_opened().match(l)]
    # OK closes this capture, and the one asked opens.
    answered = app.mark()
    gnome.key("-k", "Return")
    app.wait_after(answered, lines.overlay_closed())
    app.wait_after(answered, lines.overlay_opened(1), timeout=40)
    app.wait_after(answered, lines.overlay_painted())
    assert app.alive()


@pytest.mark.gnome_no_screen_sharing
def test_the_save_dialog_is_the_desktops_and_the_file_lands_where_typed(launch, gnome):
    probe = gnome.start_probe()
    app = launch(prefs=PREFS)
    gnome.click(960, 700)
    folder = gnome._own_path(os.path.join(gnome.tmp, "chosen"))
    for name, area, kind in (("one.png", (400, 260, 500, 300), b"\x89PNG"),
                             ("two.jpg", (300, 200, 420, 360), b"\xff\xd8\xff")):
        open_capture(gnome, app, probe)
        drag_crop(gnome, app, probe, area[:2], (area[0] + area[2], area[1] + area[3]))
        mark = app.mark()
        gnome.key("-M", "ctrl", "s", "-m", "ctrl")
        app.wait_after(mark, lines.save_dialog("the desktop's"))
        dialog = gnome.wait_question(SAVE_TITLE)
        shot(gnome, "save-" + name + ".png")
        assert_over_capture(dialog["rect"], area, "the save dialog")
        # The name field has the keys, the proposed name chosen whole: a path typed replaces it.
        last = name == "two.jpg"
        if last:
            # The capture command run while the chooser waits: its capture opens once the
            # save has closed this one.
            asked = app.mark()
            assert capture_command(gnome, app).returncode == 0
            app.wait_after(asked, lines.capture_after_save_dialog())
        gnome.key("-M", "ctrl", "a", "-m", "ctrl")
        target = os.path.join(folder, name)
        type_text(gnome, target)
        gnome.key("-k", "Return")
        app.wait_after(mark, lines.saved(lines.ending(name)), timeout=30)
        app.wait_after(mark, lines.overlay_closed())
        if last:
            app.wait_after(mark, lines.overlay_opened(1), timeout=40)
            app.wait_after(mark, lines.overlay_painted())
        data = open(target, "rb").read()
        assert data.startswith(kind), f"{name}: {data[:8]!r}"
        picture = screen.decode(data)
        assert (picture.width, picture.height) == area[2:], f"{name}: {picture}"
        assert os.listdir(folder).count(name) == 1
    assert sorted(os.listdir(folder)) == ["one.png", "two.jpg"]
    assert app.alive()


@pytest.mark.gnome_no_screen_sharing
@pytest.mark.parametrize("ending", ["esc", "backend_gone", "replace"])
def test_esc_in_the_desktops_chooser_leaves_it_and_only_a_gone_one_gives_the_programs(launch, gnome, ending):
    area = (400, 260, 500, 300)
    app, _ = capture_with_crop(gnome, launch, area)
    folder = gnome._own_path(os.path.join(gnome.tmp, "chosen-" + ending))
    mark = app.mark()
    gnome.key("-M", "ctrl", "s", "-m", "ctrl")
    app.wait_after(mark, lines.save_dialog("the desktop's"))
    chooser = gnome.wait_question(SAVE_TITLE)
    if ending == "backend_gone":
        # The chooser's process ends as a crash ends it: the program's own dialog serves,
        # over the capture, its name field with the keys.
        os.kill(chooser["pid"], signal.SIGKILL)
        app.wait_after(mark, lines.save_dialog(lines.rx(r"the desktop's failed \(.*stopped before it answered\)")))
        app.wait_after(mark, lines.save_dialog("the program's"))
        assert_over_capture(wait_question_shown(gnome), area, "the program's save dialog")
        assert_part_of_the_overlay(gnome, app)
        target = os.path.join(folder, "own.png")
        assert os.path.isdir(folder), folder
        gnome.key("-M", "ctrl", "a", "-m", "ctrl")
        type_text(gnome, target)
        gnome.key("-k", "Return")
        app.wait_after(mark, lines.saved(lines.ending("own.png")), timeout=30)
        picture = screen.decode(open(target, "rb").read())
        assert (picture.width, picture.height) == area[2:], picture
        assert app.alive()
        return
    if ending == "replace":
        # A name without its type, which GNOME's chooser does not ask about: the program
        # completes it to a file that is there and asks itself, over the capture.
        old = os.path.join(folder, "old.png")
        with open(old, "wb") as f:
            f.write(b"the user's own")
        os.chown(old, gnome.uid, gnome.gid)
        gnome.key("-M", "ctrl", "a", "-m", "ctrl")
        type_text(gnome, os.path.join(folder, "old"))
        gnome.key("-k", "Return")
        gnome.wait_question_gone(SAVE_TITLE)
        question = wait_question_shown(gnome)
        assert_over_capture(question, area, "the replace question")
        assert question["width"] < 600 and question["height"] < 300, question
        assert_part_of_the_overlay(gnome, app)
        # Esc is No: the old file stays, and the capture is back, Esc closing it.
        gnome.key("-k", "Escape")
        gnome._wait("the question gone", lambda: face_frame(shot(gnome, "replaced.png")) is None, timeout=20)
        closed = app.mark()
        gnome.key("-k", "Escape")
        app.wait_after(closed, lines.overlay_closed())
        assert open(old, "rb").read() == b"the user's own"
        assert not [l for l in app.lines[mark:] if lines.saved(lines.ending("old.png")).search(l)]
        assert app.alive()
        return
    gnome.key("-k", "Escape")
    app.wait_after(mark, lines.save_dialog_left())
    gnome.wait_question_gone(SAVE_TITLE)
    assert not [l for l in app.lines[mark:] if lines.save_dialog("the program's").search(l)]
    assert not [w for w in gnome.windows() if w["pid"] == app.pid and w["name"] == SAVE_TITLE]
    # The capture is back with the keys and its area: Ctrl+C copies that area.
    copied = app.mark()
    gnome.key("-M", "ctrl", "c", "-m", "ctrl")
    assert reported(app, copied, lines.copied_png()), "the copy was refused"
    app.wait_after(copied, lines.overlay_closed())

    def this_picture(data):
        return data.startswith(b"\x89PNG") and (screen.decode(data).width, screen.decode(data).height) == area[2:]

    data = wait_clipboard(gnome, "image/png", this_picture)
    assert data is not None and this_picture(data), gnome.clipboard_types()
    # Nothing of the program's asked GNOME for the keyboard in vain ("… is ready").
    assert not [t for t in gnome.attention() if t and "Quillnest" in t], gnome.attention()
    assert app.alive()
