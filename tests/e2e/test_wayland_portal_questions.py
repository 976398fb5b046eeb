"""What the user sees on a Wayland desktop (sway) when the capture's picture waits on the
desktop's Screenshot portal and its question to the user ("Allow … to take screenshots?"): a
request the desktop never answers (GNOME drops a question left open and says nothing) ends
within the program's time and says so, and a capture asked meanwhile says at once that the
desktop's question waits; a "Deny" the desktop keeps is told with a command that makes the
desktop ask again, and that command does. The onboarding says that this desktop asks."""

import re
import pytest

from harness import lines
from harness.wayland import capture_command

PREFS = {"localWatermark": False, "needOnboarding": False}
WAITS = "The desktop is asking whether Quillnest may take a picture of the screen: answer its question, " \
        "and the capture opens."
UNANSWERED = "Quillnest can't see the screen: the desktop's question whether Quillnest may take pictures of the " \
             "screen went unanswered for 30 seconds. Take the capture again to be asked again."


def asked_capture(wayland, app):
    mark = app.mark()
    result = capture_command(wayland, app)
    assert result.returncode == 0, result
    app.wait_after(mark, lines.capture_command())
    return mark


@pytest.mark.wayland_portal("unanswered")
def test_a_question_left_unanswered_ends_and_a_capture_asked_meanwhile_says_it_waits(launch, wayland):
    app = launch(prefs=PREFS)
    first = asked_capture(wayland, app)
    wayland.wait_screenshot_asked(1)

    # The user presses the key again, not seeing the desktop's question: told at once,
    # never ignored. (Within a second of the request a picture may still come unasked:
    # such a press is served by the capture on its way.)
    waits = lines.capture_waits_on_desktop(WAITS)
    while True:
        again = asked_capture(wayland, app)
        came = app.wait_after(again, f"(?:{waits.pattern})|(?:{lines.capture_on_its_way().pattern})", timeout=5)
        if waits.match(came.group(0)):
            break
        assert not [l for l in app.lines[first:] if lines.no_screen_picture().match(l)]
    app.wait_after(again, lines.notice(WAITS), timeout=5)
    assert wayland.wait_screenshot_asked(1) and len(wayland._screenshot_asked) == 1, "asked twice at once"

    # Left unanswered, the first capture ends within the program's own time, and says why.
    app.wait_after(first, lines.no_screen_picture(UNANSWERED), timeout=45)
    app.wait_after(first, lines.notice(lines.rx(re.escape(UNANSWERED) + r"(?:  \|  Close)?")), timeout=5)
    assert not [l for l in app.lines[first:] if lines.overlay_opened().match(l)]

    # The next capture asks the desktop again: nothing is left holding it.
    asked_capture(wayland, app)
    wayland.wait_screenshot_asked(2)
    assert app.alive()


@pytest.mark.wayland_portal("denies")
def test_a_denial_the_desktop_keeps_is_told_with_the_command_that_undoes_it(launch, wayland):
    app = launch(prefs=PREFS)
    assert '"no"' in wayland.permission_store("screenshot", "screenshot")
    mark = asked_capture(wayland, app)
    told = app.wait_after(mark, lines.no_screen_picture(lines.rx(".*keeps the answer \u201cDeny\u201d.*")), timeout=40)
    notice = app.wait_after(mark, lines.notice(lines.rx(".*keeps the answer \u201cDeny\u201d.*")), timeout=5)
    assert "refused" not in told.group(0)
    assert not [l for l in app.lines[mark:] if lines.overlay_opened().match(l)]

    # The notice's command, run as the user would run it, makes the desktop forget the
    # answer (and so ask again).
    words = told.group(0)
    command = words[words.index("busctl "):].strip()
    assert command.endswith("DeletePermission sss screenshot screenshot ''"), command
    assert command in notice.group(0)
    ran = wayland.run(["sh", "-c", command], check=False)
    assert ran.returncode == 0, ran
    kept = wayland.permission_store("screenshot", "screenshot")
    assert '"no"' not in kept, kept
    assert app.alive()


def test_the_onboarding_says_the_desktop_asks_before_the_screen_is_seen(launch, wayland):
    app = launch(prefs={"localWatermark": False, "needOnboarding": True})
    app.wait_for_line(lines.onboarding_step(0, "Next"), timeout=30)
    app.wait_for_line(lines.onboarding_permission_words(
        "The first time Quillnest captures or records, your desktop asks whether Quillnest may take a picture of "
        "the screen or share it. Allow it there: Quillnest sees the screen only through your desktop."))
    assert not [l for l in app.lines if "needs no" in l]
