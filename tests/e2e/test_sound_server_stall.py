"""A sound server that stops answering (a hung PulseAudio or PipeWire, here SIGSTOP):
the program's window never waits on it. The hot key paints the overlay, a copy lands
on the clipboard (its sound dropped), the microphone switch says it is starting and
then, the server silent, that it is off and why; a recording pauses and resumes, and
the program ends on SIGTERM with its movie finished, also after a 45 s stall. Once the
server answers again everything works again: sounds play on it, the microphone list
follows it and the microphone switches on.

The window's thread is watched by the program itself: with diagnostics on, it prints
"window blocked N ms" whenever a short timer came back late (WindowLateness)."""
import os
import signal
import time

import pytest

from harness import camera, chrome, lines, recorder, screen
from harness.app import HOT_KEY, copied_picture, drag_crop, open_capture, wait_capture_closed, wait_focus_in
from harness.lateness import assert_never_held
from harness.pulse import description
from harness.stall import EventLog, clients_of, resume, sink_inputs, stall

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
SINE = description(440)
OTHER = 1000
# A wait on the server lasted 2 s (a device list), 3 s (opening a microphone) or for
# good (a sound). The thread also sleeps on its own round trips to the X server, as
# long as that server works or waits for a processor: on a loaded machine that adds
# up, and it is no wait on the sound server, so it is not counted (XServerTime).
HELD = 1000
# Nothing on the window's thread waits for a sound thread: stopping a microphone that
# is opening is a request, so only a short sleep beyond the X server's work is allowed.
HELD_BY_A_MICROPHONE = 250
ARTIFACTS = os.environ.get("QN_E2E_ARTIFACTS", "/tmp/quillnest-e2e")



@pytest.fixture
def server(sound_server):
    """The test's sound server, PulseAudio and then PipeWire, with a second microphone."""
    return sound_server(others=(OTHER,))


def launch_with(launch, server):
    return launch(prefs=PREFS, env=recorder.pulse_env(server))


def hot_key_to_painted(app, x):
    """Presses the hot key, waits for the overlay to be painted, closes it; returns
    seconds from the key to the paint."""
    mark = app.mark()
    pressed = time.time()
    x.key(HOT_KEY)
    app.wait_after(mark, lines.overlay_painted(), timeout=30)
    painted = app.time_of(mark, lines.overlay_painted())
    wait_focus_in(x, lambda: x.windows(name="Quillnest capture"), time.time() + 10)
    x.key("Escape")
    wait_capture_closed(app, x)
    return painted - pressed


def test_the_hot_key_paints_at_once_while_the_server_stalls(launch, x, server, x_server):
    app = launch_with(launch, server)
    # The first capture after a start makes its windows: measured apart.
    hot_key_to_painted(app, x)
    before = [hot_key_to_painted(app, x) for _ in range(3)]
    mark = app.mark()
    stalled = time.time()
    stall(server)
    # Captures for longer than any round the program might make on its own (device
    # lists were read every 10 s), so that a wait on the server would be met.
    during = []
    while time.time() - stalled < 12 or len(during) < 3:
        during.append(hot_key_to_painted(app, x))
    print(f"hot key -> painted: before the stall {', '.join(f'{s * 1000:.0f}' for s in before)} ms; "
          f"during it {', '.join(f'{s * 1000:.0f}' for s in during)} ms")
    assert_never_held(app, mark, x_server, HELD)
    assert max(during) < max(1.5, 3 * max(before)), (before, during)
    assert app.alive()


@pytest.mark.parametrize("then", ["the program ends", "the server answers again"])
def test_a_copy_lands_while_the_server_stalls(launch, x, display, server, x_server, then):
    app = launch_with(launch, server)
    # Sounds play through the player's connection, made at start.
    playing = set(sink_inputs(server))
    open_capture(app, x)
    drag_crop(app, x)
    mark = app.mark()
    stall(server)
    picture = copied_picture(app, x, display)
    assert picture.width > 0
    # The copy's sound is given up when the server does not take it in time.
    app.wait_after(mark, lines.sound_dropped("Click_updated.wav", "the sound server did not answer in time"),
                   timeout=10)
    assert_never_held(app, mark, x_server, HELD)

    if then == "the program ends":
        app.proc.send_signal(signal.SIGTERM)
        asked = time.time()
        assert app.proc.wait(timeout=30) == 0
        print(f"ended {time.time() - asked:.2f} s after SIGTERM, the server stalled")
        assert time.time() - asked < 5
        return

    resume(server)
    # The sound asked for during the stall leaves nothing on the server.
    deadline = time.time() + 10
    while set(sink_inputs(server)) != playing:
        assert time.time() < deadline, (sink_inputs(server), playing)
        time.sleep(0.05)
    events = EventLog(server)
    try:
        open_capture(app, x)
        drag_crop(app, x)
        mark = app.mark()
        copied_picture(app, x, display)
        app.wait_after(mark, lines.sound_played("Click_updated.wav"), timeout=10)
        events.wait_for("'new' on sink-input")
    finally:
        events.close()






@pytest.mark.parametrize("how", ["stalled", "gone"])
def test_the_microphone_switch_tells_the_truth_and_works_once_the_server_is_back(launch, x, display, server, x_server,
                                                                                    how):
    app = launch_with(launch, server)
    since, _ = recorder.open_options(app, x, CROP)
    panel = recorder.settings_controls(app, since)
    recorder.wait_microphones(app, since, lambda names, chosen: chosen == SINE and description(OTHER) in names)

    mark = app.mark()
    if how == "stalled":
        stall(server)
        why = "the sound server did not answer within 3 s"
    else:
        server.end(signal.SIGTERM)
        why = "there is no sound server"
    clicked = x.click_sent(*chrome.centre(panel["microphoneSwitch"]))
    app.wait_after(mark, lines.microphone_switch("starting"), timeout=5)
    starting = app.time_of(mark, lines.microphone_switch("starting"))
    if how == "stalled":
        os.makedirs(ARTIFACTS, exist_ok=True)
        display.screenshot(os.path.join(ARTIFACTS, "microphone-switch-starting.png"))
    app.wait_after(mark, lines.microphone_switch("off"), timeout=10)
    off = app.time_of(mark, lines.microphone_switch("off"))
    app.wait_after(mark, lines.notice(f"The microphone \u201c{SINE}\u201d did not start: {why}; it is off.  |  Close"))
    print(f"server {how}: the switch showed starting {starting - clicked:.2f} s and off {off - clicked:.2f} s "
          "after the click")
    # The open's own deadline is 3 s.
    assert off - clicked < 3.5
    # No session ever ran, and the bar shows the microphone off.
    assert not chrome.lines_since(app, mark, lines.microphone_session("running"))
    assert not chrome.lines_since(app, mark, lines.microphone_switch("on"))
    assert_never_held(app, mark, x_server, HELD_BY_A_MICROPHONE)

    # The server answers again: the lists follow it, and the switch turns the
    # microphone on.
    mark = app.mark()
    if how == "stalled":
        resume(server)
        server.unplug(OTHER)
        recorder.wait_microphones(app, mark, lambda names, chosen: names == [SINE])
    else:
        server.start()
        recorder.wait_microphones(app, mark, lambda names, chosen: SINE in names)
    mark = app.mark()
    x.click(*chrome.centre(panel["microphoneSwitch"]))
    chrome.wait_line_since(app, mark, lines.microphone_session("running", SINE))
    app.wait_after(mark, lines.microphone_switch("on"))
    recorder.wait_bar(app, lambda s: s["microphone"].startswith("microphone@recorder"))


def test_the_camera_starts_at_once_while_the_server_is_stalled(launch, x, display, server, x_server):
    """A camera the kernel lists (harness.camera's fake device) is turned on, off and on
    again in the Options card while the server hangs: its picture shows in the bubble,
    the window never waits, and the program holds its one connection to the server and
    no other."""
    cam = camera.FakeCamera()
    app = launch(prefs=PREFS, env=cam.env(recorder.pulse_env(server)), wrapper=cam.wrapper)
    since, _ = recorder.open_options(app, x, CROP)
    panel = recorder.settings_controls(app, since)
    app.wait_for_line(lines.recorder_devices("cameras", camera.NAME, camera.NAME))
    recorder.wait_microphones(app, since, lambda names, chosen: chosen == SINE)
    assert clients_of(server, app.proc.pid) == 1

    mark = app.mark()
    stall(server)
    switch = chrome.centre(panel["cameraSwitch"])
    for turn in ("on", "off", "on"):
        turn_mark = app.mark()
        clicked = x.click_sent(*switch)
        state = "running" if turn == "on" else "stopped"
        app.wait_after(turn_mark, lines.camera_session(state, camera.NAME), timeout=5)
        told = app.time_of(turn_mark, lines.camera_session(state, camera.NAME))
        print(f"camera {turn}: the session was {state} {told - clicked:.2f} s after the click")
        assert told - clicked < 2
    shown = lines.stream_shape(bubble=lines.rx(r"(\d+,\d+,\d+,\d+)"))
    bubble = lines.frame(app.wait_after(turn_mark, shown).group(4))
    x.click(100, 900)  # closes the settings popover
    picture = screen.wait_until(display, lambda pic: pic if camera.shows_picture(pic, bubble) else None)
    os.makedirs(ARTIFACTS, exist_ok=True)
    display.screenshot(os.path.join(ARTIFACTS, "camera-while-the-server-stalls.png"))
    assert picture, camera.halves(screen.grab(display), bubble)
    assert_never_held(app, mark, x_server, HELD_BY_A_MICROPHONE)
    assert app.alive()

    resume(server)
    # Counted once the server answers again, a few times over: a connection asked for
    # during the stall is taken in as the server catches up.
    for _ in range(5):
        assert clients_of(server, app.proc.pid) == 1


def seconds(state):
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def wait_recorded(app, at_least):
    return recorder.wait_bar(app, lambda s: seconds(s) >= at_least, timeout=at_least + 30)


def bar_time(app, mark, state):
    """When the bar first showed `state` after `mark`."""
    rx = lines.recorder_bar()
    recorder.wait_bar(app, lambda s: s["state"] == state)
    for i in range(mark, len(app.lines)):
        m = rx.match(app.lines[i])
        if m and m.group(1) == state:
            return app.line_times[i]
    raise AssertionError(f"the bar showed no {state} state")


def check_movie(path, recorded):
    """The movie is finished: it decodes to its end, holds the recorded time and has its
    sound track (silence where the server gave none) as long as its picture."""
    assert os.path.exists(path), path
    assert recorder.decode_errors(path) == ""
    video, audio = recorder.durations(path)
    print(f"movie: {video:.2f} s of picture, {audio} s of sound, recorded {recorded:.2f} s")
    assert recorded - 0.5 <= video <= recorded + 0.5, (video, recorded)
    assert audio is not None and abs(audio - video) <= 0.5, (audio, video)


@pytest.mark.parametrize("how", ["ends during the stall", "45 s stall, then the server back"])
def test_a_recording_pauses_resumes_and_ends_while_the_server_stalls(launch, x, server, x_server, how):
    app = launch_with(launch, server)
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, 2)
    mark = app.mark()
    stall(server)

    # Pause and resume, each with its sound, answer at once.
    clicked = time.time()
    recorder.click(app, x, "record")
    paused_at = bar_time(app, mark, "paused")
    mark_resume = app.mark()
    resume_clicked = time.time()
    recorder.click(app, x, "record")
    resumed_at = bar_time(app, mark_resume, "recording")
    print(f"pause answered in {paused_at - clicked:.2f} s, resume in {resumed_at - resume_clicked:.2f} s")
    assert paused_at - clicked < 2 and resumed_at - resume_clicked < 2
    state = wait_recorded(app, 3)

    if how == "45 s stall, then the server back":
        state = wait_recorded(app, seconds(state) + 45)
        resume(server)
        state = wait_recorded(app, seconds(state) + 2)
    assert_never_held(app, mark, x_server, HELD)
    asked = time.time()
    app.proc.send_signal(signal.SIGTERM)
    assert app.proc.wait(timeout=30) == 0
    took = time.time() - asked
    print(f"{how}: ended {took:.2f} s after SIGTERM")
    assert took < 5
    app.wait_after(mark, lines.recording_finished(path))
    check_movie(path, (paused_at - started) + (asked - resumed_at))
