"""The sound of a recording stays with its picture when the sound server hangs and
comes back, and when the program is killed, on PulseAudio and on PipeWire.

A sound server that hangs for a few seconds (stopped with SIGSTOP, as a busy or
stuck desktop does) either hands over what it missed (PulseAudio), which the movie
keeps at its own time, or drops it (PipeWire's pulse server), which leaves silence:
either way the tone is back in the movie within half a second of the server
answering again, and the bar keeps showing the microphone on. A recording killed
outright is recovered at the next start with its sound as long as its picture.

Sound the server itself lost while the machine froze for a moment (harness.witness)
is silence in the movie too, rightly: a second recording of the microphone tells
how much of it there is to allow."""
import math
import os
import signal
import subprocess
import time
from array import array

import pytest

from harness import lines, recorder

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
RATE = 44100
WINDOW = 0.05
# How far the witness's word on what the server lost may be from the program's: both
# read it off the same sound, each through its own stream and reads.
WITNESSED = 0.03
# The program moves its sound's time line over a small loss once the loss has lasted a
# second's look (platform/SoundClock.h): a loss in the second before the recording starts
# (the start sound playing on the same server, a busy machine) is silence after it.
LOOK = 1.0


def seconds(state):
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def wait_recorded(app, at_least):
    return recorder.wait_bar(app, lambda s: seconds(s) >= at_least, timeout=at_least + 20)


def microphone_on(state):
    return state["microphone"].startswith("microphone@recorder")


def levels(path):
    """The movie's sound level (dB of full scale, RMS) in windows of WINDOW seconds,
    from its start."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vn", "-ac", "1", "-ar", str(RATE),
                          "-f", "s16le", "-"], capture_output=True, check=True, timeout=60).stdout
    samples = array("h")
    samples.frombytes(raw[:len(raw) // 2 * 2])
    n = int(RATE * WINDOW)
    out = []
    for at in range(0, len(samples) - n + 1, n):
        power = sum(v * v for v in samples[at:at + n]) / n
        out.append(10 * math.log10(power / 32768 ** 2) if power > 0 else float("-inf"))
    return out


def silent_spans(levels_db, start, end):
    """The spans (movie seconds) between `start` and `end` where the tone is missing."""
    spans = []
    for i in range(int(start / WINDOW), min(int(end / WINDOW), len(levels_db))):
        if levels_db[i] < -40:
            at = i * WINDOW
            if spans and abs(spans[-1][1] - at) < 1e-6:
                spans[-1][1] = at + WINDOW
            else:
                spans.append([at, at + WINDOW])
    return spans


def length(spans):
    return sum(end - start for start, end in spans)


@pytest.mark.parametrize("stall", [3.0, 5.0], ids=["3s", "5s"])
def test_the_tone_is_back_within_half_a_second_of_a_hung_server_answering(launch, x, sound_server, stall):
    server = sound_server()
    witness = server.witness()
    app = launch(prefs=PREFS, env=recorder.pulse_env(server))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, 2)
    mark = app.mark()
    stopped = time.time()
    os.kill(server.stall_pid, signal.SIGSTOP)
    try:
        # The length of the hang is the input of this test.
        time.sleep(stall)
    finally:
        os.kill(server.stall_pid, signal.SIGCONT)
    answered = time.time()
    state = wait_recorded(app, seconds(recorder.bar_states(app)[-1]) + 3)
    assert state["state"] == "recording" and microphone_on(state), state
    # A server that hung and came back is no lost microphone.
    assert not [line for line in app.lines[mark:] if lines.notice().match(line)]
    ending = app.mark()
    app.proc.send_signal(signal.SIGTERM)
    assert app.proc.wait(timeout=30) == 0
    # From the program's word that it started to its word that it ends, both read off
    # the same pipe: a loaded machine that takes a while to deliver the signal, or a
    # line, makes the movie no longer than that.
    ended = app.time_of(ending, lines.ends_on_signal(int(signal.SIGTERM)))
    recorded = ended - started
    assert recorder.decode_errors(path) == ""
    video, audio = recorder.durations(path)
    db = levels(path)
    hung, back = stopped - started, answered - started
    before = silent_spans(db, 0.3, hung - 0.2)
    during = silent_spans(db, hung, back)
    after = silent_spans(db, back, video - 0.2)
    # The hang's own silence runs on past the server's answer; a later one is another.
    tail = [span for span in after if span[0] <= back + WINDOW]
    later = [span for span in after if span not in tail]
    lost_after = max((end - back for _, end in tail), default=0.0)
    # What the server lost outside the hang, the hang's last moments and its first
    # answers aside.
    froze = witness.fell_behind(started - LOOK, stopped - WINDOW) + witness.fell_behind(answered + 0.5, ended)
    moved = [float(m.group(1)) for line in app.lines[mark:] if (m := lines.sound_clock_moved().match(line))]
    print(f"movie: {video:.2f} s of picture, {audio:.2f} s of sound, recorded {recorded:.2f} s; hung at "
          f"{hung:.2f} s for {stall:.0f} s; silent during the hang {length(during):.2f} s, "
          f"after it {length(after):.2f} s (sound back {lost_after:.2f} s after the server); "
          f"sound clock moved {moved} ms; the server lost {froze:.3f} s outside the hang")
    assert recorded - 0.3 <= video <= recorded + 0.5, (video, recorded)
    assert abs(audio - video) <= 0.1, (audio, video)
    assert length(before + later) <= froze + WITNESSED, (before, later, froze)
    assert lost_after <= 0.5, after
    # The time line moves over sound the server lost, by what it lost, and never over a
    # backlog handed over late.
    lost = sum(ms for ms in moved if ms >= 100) / 1000
    if server.keeps_sound_when_hung:
        # What the server hands over late is in the movie at its own time.
        assert lost <= froze + WITNESSED, (moved, froze)
        assert during == [], during
    else:
        assert abs(lost - stall) <= 0.3 + froze, (moved, froze)


def test_a_killed_recording_keeps_its_sound_with_its_picture(launch, x, sound_server):
    server = sound_server()
    witness = server.witness()
    app = launch(prefs=PREFS, env=recorder.pulse_env(server))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, 6)
    app.proc.kill()
    killed = time.time()
    recorded = killed - started
    app.proc.wait(timeout=30)
    again = launch(prefs=PREFS, env=recorder.pulse_env(server), home=app.home)
    told = again.wait_for_line(
        lines.notice(lines.rx(r"A recording that was cut short is recovered: (.*?\.mov)"
                              r"(?: \(for \d+ days\))?(?:  \|  Close)?")), timeout=60)
    movie = told.group(1)
    assert recorder.decode_errors(movie) == ""
    video, audio = recorder.durations(movie)
    db = levels(movie)
    end = min(video, audio)
    moved = [line for line in app.lines if lines.sound_clock_moved().match(line)]
    froze = witness.fell_behind(started - LOOK, killed)
    print(f"recovered: {video:.2f} s of picture, {audio:.2f} s of sound, recorded {recorded:.2f} s; {moved}; "
          f"the server lost {froze:.3f} s")
    # A kill costs the fragment under way (half a second, a picture more on a still
    # screen) and at most the quarter of a second a fragment waits for its sound: all
    # but the last second, so at least 5 s of the 6, picture and sound alike.
    assert recorded - 1.0 <= video <= recorded + 0.2, (video, recorded)
    assert recorded - 1.0 <= audio <= recorded + 0.2, (audio, recorded)
    assert abs(audio - video) <= 0.3, (audio, video)
    # What reached the disk is the sound itself, up to its end, not silence, but
    # where the server lost it.
    silent = silent_spans(db, 0.3, end - 0.1)
    assert length(silent) <= froze + WITNESSED, (silent, froze)
