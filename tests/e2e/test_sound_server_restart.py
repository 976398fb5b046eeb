"""A sound server that ends while a capture's sound plays on it (killed, as a crash or
a restart of the sound service ends it) and then comes back: the program goes on, tells
each sound it cannot play, and plays sounds on the server again once it is back."""
import signal

from harness import lines
from harness.app import copied_picture, drag_crop, open_capture
from harness.recorder import pulse_env
from harness.stall import EventLog

PREFS = {"localWatermark": False, "needOnboarding": False}
CLICK = "Click_updated.wav"


def copy(app, x, display):
    """Copies a capture, as a user does; returns the program's mark from just before."""
    open_capture(app, x)
    drag_crop(app, x)
    mark = app.mark()
    assert copied_picture(app, x, display).width > 0
    return mark


def test_sounds_play_again_after_the_server_was_killed_while_one_played(launch, x, display, sound_server):
    server = sound_server()
    app = launch(prefs=PREFS, env=pulse_env(server))

    mark = copy(app, x, display)
    app.wait_after(mark, lines.sound_played(CLICK), timeout=10)
    # The click lasts a tenth of a second and is drained after: it still plays here.
    server.end(signal.SIGKILL)

    mark = copy(app, x, display)
    app.wait_after(mark, lines.sound_dropped(CLICK, "there is no sound server"), timeout=10)

    server.start()
    events = EventLog(server)
    try:
        mark = copy(app, x, display)
        app.wait_after(mark, lines.sound_played(CLICK), timeout=10)
        events.wait_for("'new' on sink-input")
    finally:
        events.close()
    assert app.alive()
