"""A saved picture's name says what the file holds: a name typed with another program's
type (shot.bmp, shot.webp, shot.tif) keeps it and gets the type written after it, dots
left at the end give way to it, and PNG's and JPEG's own names are written as such; a
name settled that way is asked about before a file of that name is replaced. What
stands at the name is read off the window's thread, so a disk that hangs holds the
question, never the window; and the file asked about is the one thing replaced: one
written there just after the answer stays, and the picture is offered again."""
import os
import pwd
import shutil
import tempfile
import time

from harness import lines
from harness.app import open_capture, wait_capture_closed, wait_focus_in
from harness.held import Traced
from harness.lateness import assert_never_held

PREFS = {"localWatermark": False, "needOnboarding": False}
PNG = b"\x89PNG\r\n\x1a\n"
JPEG = b"\xff\xd8\xff"

# What the user types into the save dialog (PNG chosen, as it opens), and the file
# that is written with the signature its content starts with.
CASES = [
    ("shot.bmp", "shot.bmp.png", PNG),
    ("shot.webp", "shot.webp.png", PNG),
    ("shot.tif", "shot.tif.png", PNG),
    ("shot.", "shot.png", PNG),
    ("dots...", "dots.png", PNG),
    ("plain", "plain.png", PNG),
    ("kept.png", "kept.png", PNG),
    ("upper.PNG", "upper.PNG", PNG),
    ("photo.jpg", "photo.jpg", JPEG),
    ("photo.JPEG", "photo.JPEG", JPEG),
    ("other.jpg.", "other.jpg", JPEG),
    ("2026.12.12 10.11", "2026.12.12 10.11.png", PNG),
]
# How long every look at the file is held while the disk hangs.
HOLD_S = 2
# A look at the disk on the window's thread would hold it HOLD_S; the thread also
# sleeps on the X server as long as that works (harness.lateness), which is not counted.
HELD_MS = 1000


def type_name(app, x, typed):
    """Opens the capture, crops, and types the name `typed` into the save dialog, not
    yet pressing Return."""
    open_capture(app, x)
    x.drag((100, 100), (300, 250))
    x.key("ctrl+s")
    dialog = x.wait_window("^Save$")
    wait_focus_in(x, dialog, time.time() + 10)
    x.key("ctrl+a")
    x.type(typed)
    return dialog


def save_as(app, x, typed):
    """Opens the capture, crops, and saves under the name `typed` through the dialog."""
    dialog = type_name(app, x, typed)
    x.key("Return")
    return dialog


def test_the_written_name_ends_in_the_type_its_content_has(launch, x):
    app = launch(prefs=PREFS)
    folder = os.path.join(app.home, "shots")
    os.makedirs(folder)
    for typed, written, signature in CASES:
        mark = app.mark()
        save_as(app, x, os.path.join(folder, typed))
        app.wait_after(mark, lines.saved(os.path.join(folder, written)))
        wait_capture_closed(app, x)
        with open(os.path.join(folder, written), "rb") as f:
            assert f.read(len(signature)) == signature, (typed, written)
    # Nothing else was written: no file under the name as typed, nothing half-made.
    assert sorted(os.listdir(folder)) == sorted({w for _, w, _ in CASES})


def test_replacing_the_file_a_name_settles_on_is_asked_first(launch, x, display):
    app = launch(prefs=PREFS)
    folder = os.path.join(app.home, "shots")
    os.makedirs(folder)
    kept = os.path.join(folder, "shot.bmp.png")
    with open(kept, "wb") as f:
        f.write(b"the user's own")
    dialog = save_as(app, x, os.path.join(folder, "shot.bmp"))
    # The dialog asks about the file that would be replaced; No leaves it and the dialog.
    wait_focus_in(x, lambda: [w for w in x.windows(name="^Save$") if w not in dialog], time.time() + 10)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "replace-settled-name.png"))
    x.key("alt+n")
    wait_focus_in(x, dialog, time.time() + 10)
    with open(kept, "rb") as f:
        assert f.read() == b"the user's own"
    # Yes, asked again, replaces it with the picture.
    mark = app.mark()
    x.key("Return")
    wait_focus_in(x, lambda: [w for w in x.windows(name="^Save$") if w not in dialog], time.time() + 10)
    x.key("alt+y")
    app.wait_after(mark, lines.saved(kept))
    wait_capture_closed(app, x)
    with open(kept, "rb") as f:
        assert f.read(len(PNG)) == PNG
    assert sorted(os.listdir(folder)) == ["shot.bmp.png"]


def asked(x, dialog, timeout=10):
    """Waits until the dialog's question whether to replace the file has the focus."""
    wait_focus_in(x, lambda: [w for w in x.windows(name="^Save$") if w not in dialog], time.time() + timeout)


def test_the_question_waits_for_a_disk_that_hangs_and_the_window_does_not(launch, x, display, x_server):
    app = launch(prefs=PREFS)
    folder = os.path.join(app.home, "shots")
    os.makedirs(folder)
    kept = os.path.join(folder, "shot.png")
    with open(kept, "wb") as f:
        f.write(b"the user's own")
    dialog = type_name(app, x, kept)
    # From here every look at the file, on any of the program's threads, waits as on
    # a disk that hangs.
    looks = ["-P", kept, "-e", "trace=%file,%%stat", "-e", f"inject=%file,%%stat:delay_enter={HOLD_S * 1_000_000}"]
    with Traced(app.pid, looks) as held:
        mark = app.mark()
        pressed = time.time()
        x.key("Return")
        asked(x, dialog, timeout=30)
        waited = time.time() - pressed
        if os.environ.get("QN_E2E_SHOTS"):
            display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "replace-on-a-hung-disk.png"))
        x.key("alt+y")
        app.wait_after(mark, lines.saved(kept), timeout=60)
        # strace names the thread of each call it held: the window's is the program's own
        # id ("---" and "+++" lines are signals and ends, not calls).
        window_looks = [line for line in held.calls()
                        if line.split(" ", 1)[0] == str(app.pid) and not line.split(" ", 2)[1] in ("---", "+++")]
    print(f"the question came {waited:.1f} s after the answer to the dialog")
    assert window_looks == [], window_looks
    assert waited >= HOLD_S
    assert_never_held(app, mark, x_server, HELD_MS)
    wait_capture_closed(app, x)
    with open(kept, "rb") as f:
        assert f.read(len(PNG)) == PNG


def test_a_file_written_just_after_the_answer_stays_and_the_picture_is_offered_again(launch, x):
    app = launch(prefs=PREFS)
    folder = os.path.join(app.home, "shots")
    os.makedirs(folder)
    kept = os.path.join(folder, "shot.png")
    with open(kept, "wb") as f:
        f.write(b"the user's own")
    mark = app.mark()
    dialog = save_as(app, x, kept)
    asked(x, dialog)
    x.key("alt+y")
    # Another program writes the name 10 ms after the Yes.
    time.sleep(0.01)
    with open(kept, "wb") as f:
        f.write(b"theirs, written just after")
    app.wait_after(mark, lines.save_failed(kept, "another file is there now"), timeout=30)
    with open(kept, "rb") as f:
        assert f.read() == b"theirs, written just after"
    assert sorted(os.listdir(folder)) == ["shot.png"]
    assert not any(lines.saved().match(l) for l in app.lines[mark:])


def test_a_name_typed_from_a_users_home_is_saved_there(launch, x):
    """"~name/…" is in user name's home, as a shell reads it (the program's own home is
    another folder here); a user the system does not know leaves a plain name, saved
    in a folder of that very name in the folder the dialog shows."""
    app = launch(prefs=PREFS)
    me = pwd.getpwuid(os.geteuid())
    assert os.path.realpath(me.pw_dir) != os.path.realpath(app.home)
    in_home = tempfile.mkdtemp(prefix="qn-e2e-tilde-", dir=me.pw_dir)
    nobody = next(n for n in (f"qn-nobody-{i}" for i in range(100)) if not known_user(n))
    # The dialog opens in the home, there being no pictures folder in it.
    assert not os.path.exists(os.path.join(app.home, "Pictures"))
    os.makedirs(os.path.join(app.home, "~" + nobody))
    try:
        cases = [
            (f"~{me.pw_name}/{os.path.basename(in_home)}/shot", os.path.join(in_home, "shot.png")),
            (f"~{nobody}/shot", os.path.join(app.home, "~" + nobody, "shot.png")),
        ]
        for typed, written in cases:
            mark = app.mark()
            save_as(app, x, typed)
            app.wait_after(mark, lines.saved(written))
            wait_capture_closed(app, x)
            with open(written, "rb") as f:
                assert f.read(len(PNG)) == PNG, typed
        assert os.listdir(in_home) == ["shot.png"]
    finally:
        shutil.rmtree(in_home, ignore_errors=True)


def known_user(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False
