"""GNOME's own question before a program's first screenshot: on a fresh GNOME (no answer kept in
its permission store) the Screenshot portal's request shows the shell's "Allow Applications to
Take Screenshots?". The program takes its pictures through that portal here (the desktop offers
no screen sharing). Left unanswered, a capture asked meanwhile says at once that the desktop's
question waits, and is never dropped silently; the first capture ends within the program's own
bound and says the question went unanswered. Esc on the question (a user closing what looks
like a part of the capture) makes GNOME keep "Deny": the program then says so, with the command
that makes the desktop forget it, and that command does."""
import re
import pytest

from harness import lines
from harness.gnome import GnomeDesktop
from test_wayland_portal_questions import UNANSWERED, WAITS, asked_capture

PREFS = {"localWatermark": False, "needOnboarding": False}
QUESTION = "Allow Applications to Take Screenshots?"


@pytest.fixture
def gnome(request):
    """A fresh GNOME: its portal offers no screen sharing, and the user has never answered its
    screenshot question."""
    d = GnomeDesktop(screen_sharing=False, screenshots_allowed=False)
    yield d
    rep = getattr(request.node, "rep_call", None)
    if rep is not None and rep.failed:
        print("--- the GNOME desktop's log ---\n" + d.log_text())
    d.close()


def kept_answer(gnome):
    return gnome.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.PermissionStore",
                      "--object-path", "/org/freedesktop/impl/portal/PermissionStore", "--method",
                      "org.freedesktop.impl.portal.PermissionStore.Lookup", "screenshot", "screenshot"],
                     check=False).stdout.decode()


def test_the_screenshot_question_left_unanswered_then_declined_is_told_and_no_capture_is_dropped(launch, gnome):
    app = launch(prefs=PREFS)
    first = asked_capture(gnome, app)
    gnome.wait_shell_dialog(QUESTION)

    # The user presses the key again, not seeing the desktop's question (or not knowing it is
    # the program's): told at once, never ignored. (Within a second of the request a picture
    # may still come unasked: such a press is served by the capture on its way.)
    waits = lines.capture_waits_on_desktop(WAITS)
    while True:
        again = asked_capture(gnome, app)
        came = app.wait_after(again, f"(?:{waits.pattern})|(?:{lines.capture_on_its_way().pattern})", timeout=5)
        if waits.match(came.group(0)):
            break
    app.wait_after(again, lines.notice(WAITS), timeout=5)
    assert not [l for l in app.lines[first:] if lines.no_screen_picture().match(l)]

    # Left unanswered, the first capture ends within the program's own bound, and says why.
    app.wait_after(first, lines.no_screen_picture(UNANSWERED), timeout=45)
    app.wait_after(first, lines.notice(lines.rx(re.escape(UNANSWERED) + r"(?:  \|  Close)?")), timeout=5)
    assert not [l for l in app.lines[first:] if lines.overlay_opened().match(l)]
    # GNOME's question still stands (the portal's Close withdraws only its own request, not
    # the question it asked the shell for it); closed now, it answers nothing any longer.
    assert [d for d in gnome.shell_dialogs() if QUESTION in d], gnome.shell_dialogs()
    gnome.key("-k", "Escape")
    gnome.wait_shell_dialog(QUESTION, shown=False)
    assert "'no'" not in kept_answer(gnome), kept_answer(gnome)

    # The next capture asks again. Esc on the question, a user closing what looks like a part
    # of the capture: GNOME keeps "Deny", and the capture says so, with the command that
    # undoes it; no overlay.
    mark = asked_capture(gnome, app)
    gnome.wait_shell_dialog(QUESTION)
    gnome.key("-k", "Escape")
    gnome.wait_shell_dialog(QUESTION, shown=False)
    denied = lines.rx(".*keeps the answer \u201cDeny\u201d.*")
    told = app.wait_after(mark, lines.no_screen_picture(denied), timeout=30)
    notice = app.wait_after(mark, lines.notice(denied), timeout=5)
    assert not [l for l in app.lines[mark:] if lines.overlay_opened().match(l)]
    assert "'no'" in kept_answer(gnome), kept_answer(gnome)

    # A later capture is told the same at once: the desktop no longer asks.
    later = asked_capture(gnome, app)
    app.wait_after(later, lines.no_screen_picture(denied), timeout=30)
    assert not gnome.shell_dialogs()

    # The command, run as the user would run it, makes the desktop forget the answer: the next
    # capture asks again.
    words = told.group(0)
    command = words[words.index("busctl "):].strip()
    assert command in notice.group(0)
    ran = gnome.run(["sh", "-c", command], check=False)
    assert ran.returncode == 0, ran
    assert "'no'" not in kept_answer(gnome), kept_answer(gnome)
    asked_capture(gnome, app)
    gnome.wait_shell_dialog(QUESTION)
    assert app.alive()
