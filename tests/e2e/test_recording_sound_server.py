"""The microphone under a sound server that ends (as a restart of PulseAudio or
PipeWire ends it) or a microphone that is unplugged: the program keeps running, says
so at once, shows the microphone off and writes silence from then on; sound from a
microphone the user did not choose never reaches the movie or takes the lost one's
place. When a server is back, its microphones are listed again, and the one lost is
not taken until the user turns it on."""
import math
import re
import signal
import subprocess
import time
from array import array

import pytest

from harness import chrome, lines, recorder
from harness.pulse import description

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
SINE = description(440)
OTHER = 1000
LOST = lines.notice(lines.rx(re.escape(f"The microphone \u201c{SINE}\u201d went away") + ".*"))
BAR = lines.recorder_bar()


def microphone_off(state):
    return state["microphone"].startswith("microphone-mute@recorder") and "#d70202" not in state["microphone"]


def wait_notice(app, mark):
    """When the microphone-gone notice came after `mark`; fails at once when the
    program has ended instead."""
    deadline = time.time() + 20
    while time.time() < deadline:
        at = app.time_of(mark, LOST)
        if at is not None:
            return at
        assert app.alive(), f"the program ended with status {app.proc.returncode}"
        time.sleep(0.01)
    raise AssertionError("no microphone-gone notice:\n" + "\n".join(app.lines[-30:]))


def end_server(app, pulse, sig):
    """Ends the sound server with `sig`, as a restart of PulseAudio or PipeWire does.
    Returns the program's line mark from just before and when it ended, once the
    notice came, within a second."""
    mark = app.mark()
    ended = time.time()
    pulse.end(sig)
    noticed = wait_notice(app, mark)
    print(f"notice {noticed - ended:.3f} s after the server ended")
    assert noticed - ended < 1.0
    return mark, ended


def unplug_chosen(app, pulse):
    """Unplugs the chosen 440 Hz microphone with another one, playing another tone, as the
    server's default: where the server would take the stream. Returns when it was
    unplugged, once the notice came, within a second."""
    pulse.set_default(OTHER)
    mark = app.mark()
    # From when the server had taken it away: the pactl calls that ask it to take a
    # while of their own on a busy machine, and the program cannot know before.
    unplugged = pulse.unplug(440)
    noticed = wait_notice(app, mark)
    print(f"notice {noticed - unplugged:.3f} s after the microphone was unplugged")
    assert noticed - unplugged < 1.0
    return unplugged


def seconds(state):
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def wait_recorded(app, at_least):
    return recorder.wait_bar(app, lambda s: seconds(s) >= at_least, timeout=at_least + 20)


def bar_time(app, mark, state):
    """When the bar first showed `state` after `mark` (time.time())."""
    recorder.wait_bar(app, lambda s: s["state"] == state)
    for i in range(mark, len(app.lines)):
        m = BAR.match(app.lines[i])
        if m and m.group(1) == state:
            return app.line_times[i]
    raise AssertionError(f"the bar showed no {state} state")


def tone_levels(path, start, end, frequencies=(440, OTHER)):
    """The level (dB of full scale, RMS) of each pitch in the movie's sound between two
    movie times. A Hann window keeps one tone from leaking into the other's measure."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", f"{start:.3f}", "-t", f"{end - start:.3f}", "-i", path,
                          "-vn", "-ac", "1", "-ar", "44100", "-f", "s16le", "-"],
                         capture_output=True, check=True, timeout=60).stdout
    samples = array("h")
    samples.frombytes(raw[:len(raw) // 2 * 2])
    assert len(samples) > 44100 * (end - start) * 0.9, (len(samples), start, end)
    levels = {}
    for f in frequencies:
        c = 2 * math.cos(2 * math.pi * f / 44100)
        n = len(samples)
        step = 2 * math.pi / (n - 1)
        s1 = s2 = 0.0
        for i, v in enumerate(samples):
            s1, s2 = v / 32768 * (0.5 - 0.5 * math.cos(step * i)) + c * s1 - s2, s1
        # The window's mean is a half: a full-scale sine reads 0 dB peak.
        amplitude = 4 * math.sqrt(max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / n
        levels[f] = 20 * math.log10(amplitude / math.sqrt(2)) if amplitude > 0 else float("-inf")
    return levels


def check_movie(path, recorded, lost_at):
    """The movie decodes to its end, holds the recorded time, has the chosen
    microphone's tone before `lost_at` (movie seconds) and silence after it, and never
    the other microphone's tone (which, recorded, reads as loud as the chosen one)."""
    errors = recorder.decode_errors(path)
    video, audio = recorder.durations(path)
    before = tone_levels(path, 0.3, lost_at - 0.5)
    after = tone_levels(path, lost_at + 0.5, video - 0.2)
    print(f"movie: {video:.2f} s of picture, {audio:.2f} s of sound, recorded {recorded:.2f} s; "
          f"decode errors: {errors or 'none'}; lost at {lost_at:.2f} s; "
          f"440 Hz before {before[440]:.1f} dB, after {after[440]:.1f} dB; "
          f"{OTHER} Hz before {before[OTHER]:.1f} dB, after {after[OTHER]:.1f} dB")
    assert errors == ""
    assert recorded - 0.3 <= video <= recorded + 0.5, (video, recorded)
    assert audio is not None and abs(audio - video) <= 0.1, (audio, video)
    assert before[440] > -30 and before[OTHER] < -60, before
    assert after[440] < -60 and after[OTHER] < -60, after


def launch_with_sound(launch, pulse):
    return launch(prefs=PREFS, env=recorder.pulse_env(pulse))





def start_preview(app, x):
    """Opens the video tool's options and turns the sine microphone on there: its
    session runs (the level meter) without a recording. Returns the options' controls."""
    since, _ = recorder.open_options(app, x, CROP)
    panel = None
    deadline = time.time() + 10
    while panel is None:
        assert time.time() < deadline, "the settings panel did not open"
        for line in reversed(list(app.lines)[since:]):
            m = lines.recorder_settings_controls().match(line)
            if m:
                panel = {k: tuple(int(v) for v in f.split(",")) for k, f in (p.split("=") for p in m.group(1).split())}
                break
        time.sleep(0.02)
    recorder.wait_microphones(app, since, lambda names, chosen: chosen == SINE)
    since = chrome.mark(app)
    x.click(*chrome.centre(panel["microphoneSwitch"]))
    chrome.wait_line_since(app, since, lines.microphone_session("running", SINE))
    return panel


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
def test_the_sound_server_ending_mid_recording_leaves_silence_and_the_program_running(launch, x, sig, sound_server):
    pulse = sound_server()
    app = launch_with_sound(launch, pulse)
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, 2)
    mark, ended = end_server(app, pulse, sig)
    assert "the recording goes on with silence" in app.notices()[-1]
    state = recorder.wait_bar(app, microphone_off)
    assert state["state"] == "recording"
    wait_recorded(app, seconds(state) + 2)
    # A server that comes back is not used for this recording: the user said
    # nothing about it.
    mark = app.mark()
    pulse.start()
    wait_recorded(app, seconds(state) + 3)
    assert app.alive()
    assert not chrome.lines_since(app, mark, lines.microphone_session("running"))
    app.proc.send_signal(signal.SIGTERM)
    recorded = time.time() - started
    assert app.proc.wait(timeout=30) == 0
    check_movie(path, recorded, ended - started)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
def test_the_sound_server_ending_under_the_preview_and_coming_back(launch, x, sig, sound_server):
    pulse = sound_server()
    app = launch_with_sound(launch, pulse)
    panel = start_preview(app, x)
    mark, ended = end_server(app, pulse, sig)
    assert app.notices()[-1] == f"The microphone \u201c{SINE}\u201d went away.  |  Close"
    chrome.wait_line_since(app, mark, lines.microphone_session("stopped"))
    recorder.wait_bar(app, microphone_off)
    recorder.wait_microphones(app, mark, lambda names, chosen: names == [])

    # The server is back: its microphones are listed again within a moment, and
    # the lost one is not taken behind the user's back.
    mark = app.mark()
    back = time.time()
    pulse.start()
    names, _ = recorder.wait_microphones(app, mark, lambda names, chosen: SINE in names, timeout=10)
    listed = app.time_of(mark, lines.recorder_devices("microphones", names="|".join(names)))
    print(f"listed again {listed - back:.3f} s after the server started")
    assert app.alive()
    assert not chrome.lines_since(app, mark, lines.microphone_session("running"))
    # Turned on again, it runs on the new server.
    mark = app.mark()
    x.click(*chrome.centre(panel["microphoneSwitch"]))
    chrome.wait_line_since(app, mark, lines.microphone_session("running", SINE))
    recorder.wait_bar(app, lambda s: s["microphone"].startswith("microphone@recorder"))


@pytest.mark.parametrize("paused", [False, True], ids=["recording", "paused"])
def test_an_unplugged_microphone_is_told_at_once_and_no_other_one_is_recorded(launch, x, paused, sound_server):
    pulse = sound_server(others=(OTHER,))
    app = launch_with_sound(launch, pulse)
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, 2)
    pause_at = None
    if paused:
        mark = app.mark()
        recorder.click(app, x, "record")
        pause_at = bar_time(app, mark, "paused")
    unplugged = unplug_chosen(app, pulse)
    state = recorder.wait_bar(app, microphone_off)
    assert state["state"] == ("paused" if paused else "recording")
    resumed_at = None
    if paused:
        mark = app.mark()
        recorder.click(app, x, "record")
        resumed_at = bar_time(app, mark, "recording")
    wait_recorded(app, seconds(state) + 3)
    mark = app.mark()
    app.proc.send_signal(signal.SIGTERM)
    assert app.proc.wait(timeout=30) == 0
    # The movie ends when the program takes the signal, which it says.
    took = lines.ends_on_signal(signal.SIGTERM.value)
    app.wait_after(mark, took)
    ended = app.time_of(mark, took)
    if paused:
        recorded = (pause_at - started) + (ended - resumed_at)
        lost_at = pause_at - started
    else:
        recorded = ended - started
        lost_at = unplugged - started
    check_movie(path, recorded, lost_at)


def test_an_unplugged_microphone_under_the_preview_is_told_at_once_and_left_off(launch, x, sound_server):
    pulse = sound_server(others=(OTHER,))
    app = launch_with_sound(launch, pulse)
    start_preview(app, x)
    mark = app.mark()
    unplug_chosen(app, pulse)
    assert app.notices()[-1] == f"The microphone \u201c{SINE}\u201d went away.  |  Close"
    chrome.wait_line_since(app, mark, lines.microphone_session("stopped"))
    recorder.wait_bar(app, microphone_off)
    # The list loses it and keeps the other one, which is not taken in its place.
    recorder.wait_microphones(app, mark, lambda names, chosen: names == [description(OTHER)])
    assert not chrome.lines_since(app, mark, lines.microphone_session("running"))
