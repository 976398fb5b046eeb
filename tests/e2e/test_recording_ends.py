"""Every way a recording can end, on the real program with a PulseAudio sine source as
the microphone: a termination signal, Quit in the status menu, the X server going
away, a kill followed by a new start, a full disk, and the microphone going away. Each
movie must decode to its end and hold the recorded time, less at most its last second.
A screen unplugged under its crop ends the recording the same way."""
import re
import os
import signal
import subprocess
import time

import pytest

from harness import lines, recorder
from harness.app import binary
from harness.pulse import PulseAudio

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
RECORD_FOR = 3.0


@pytest.fixture
def pulse():
    p = PulseAudio()
    yield p
    p.close()


recordings_folder = recorder.recordings_folder


def seconds(state):
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def wait_recorded(app, at_least):
    """Waits until the bar shows `at_least` whole seconds recorded; returns what it shows."""
    return seconds(recorder.wait_bar(app, lambda s: seconds(s) >= at_least, timeout=at_least + 20))


def check_movie(path, recorded, sound=True, lost=0.0, went_on=0.0):
    """The movie decodes to its end and holds the `recorded` seconds (from the program's
    word that the recording started to the moment the test ended it), less what is in
    flight (a few pictures) and `lost` more where the program had no say (a kill, a full
    disk); its sound (when recorded) lasts as long as its picture. `went_on` is how long
    the test itself took to end the recording after it took the time (a menu to open and
    click), during which the recording rightly goes on."""
    assert os.path.exists(path), path
    if os.environ.get("QN_KEEP_MOVIES"):
        import shutil
        shutil.copy(path, os.environ["QN_KEEP_MOVIES"])
    assert recorder.decode_errors(path) == ""
    video, audio = recorder.durations(path)
    print(f"movie {os.path.basename(path)}: {video:.2f} s of picture, "
          f"{'no' if audio is None else f'{audio:.2f} s of'} sound, recorded {recorded:.2f} s")
    assert recorded - 0.3 - lost <= video <= recorded + 0.5 + went_on, (video, recorded, went_on)
    if sound:
        # Cut short by a kill or a full disk, the two tracks end where each last
        # reached the disk, a fragment's length apart at most.
        assert audio is not None and abs(audio - video) <= 0.1 + lost, (audio, video)
    return video


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
def test_a_termination_signal_finishes_the_movie_and_then_quits(launch, x, pulse, sig):
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, RECORD_FOR)
    app.proc.send_signal(sig)
    recorded = time.time() - started
    assert app.proc.wait(timeout=30) == 0
    app.wait_for_line(lines.recording_finished(path))
    check_movie(path, recorded)


@pytest.mark.parametrize("burst", [
    [signal.SIGTERM] * 4,
    [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGTERM],
], ids=["four-SIGTERM", "mixed"])
def test_a_burst_of_termination_signals_finishes_the_movie_once_and_exits_cleanly(launch, x, pulse, burst):
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, RECORD_FOR)
    # A session that logs out, or a user who presses Ctrl+C again and again, sends
    # several signals while the first one is still finishing the movie; the spacing
    # is the input of this test.
    for n, sig in enumerate(burst):
        if n:
            time.sleep(0.01)
        app.proc.send_signal(sig)
        if n == 0:
            recorded = time.time() - started
    assert app.proc.wait(timeout=30) == 0
    app.wait_for_line(lines.recording_finished(path))
    check_movie(path, recorded)
    # One end, not one per signal.
    assert sum(1 for line in app.lines if recorder.FINISHED.match(line)) == 1


def test_quit_in_the_status_menu_finishes_the_movie(launch, x, pulse):
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, RECORD_FOR)
    read_at = time.time()
    recorder.quit_by_mouse(app, x)
    quit_at = app.wait_for_line(lines.recording_finished(path)) and time.time()
    assert app.proc.wait(timeout=30) == 0
    check_movie(path, read_at - started, went_on=quit_at - read_at)


def test_the_quit_command_finishes_the_movie_as_quit_does(launch, x, pulse):
    """`quillnest --quit` (the desktop entry's Quit, where no tray shows the menu)."""
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, RECORD_FOR)
    read_at = time.time()
    told = subprocess.run([binary(), "--quit"], env=app.env, capture_output=True, text=True, timeout=30)
    assert told.returncode == 0, told
    quit_at = app.wait_for_line(lines.recording_finished(path)) and time.time()
    assert app.proc.wait(timeout=30) == 0
    app.wait_for_line(lines.quit_command())
    check_movie(path, read_at - started, went_on=quit_at - read_at)


def test_the_x_server_going_away_finishes_the_movie(launch, x, display, pulse):
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, RECORD_FOR)
    server = display.procs[0]
    server.kill()
    recorded = time.time() - started
    server.wait()
    assert app.proc.wait(timeout=30) == 1
    app.wait_for_line(lines.recording_finished(path))
    check_movie(path, recorded)


def loudness(path, start, end):
    """The loudest sample in dB between two movie times."""
    out = subprocess.run(["ffmpeg", "-v", "info", "-ss", str(start), "-t", str(end - start), "-i", path,
                          "-vn", "-af", "volumedetect", "-f", "null", "-"],
                         capture_output=True, timeout=60).stderr.decode()
    m = re.search(r"max_volume: (-?[\d.]+|-inf) dB", out)
    assert m, out
    return float("-inf") if m.group(1) == "-inf" else float(m.group(1))


def test_a_microphone_that_goes_away_is_told_and_the_recording_goes_on_with_silence(launch, x, pulse):
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, 2)
    modules = subprocess.run(["pactl", "list", "short", "modules"], env=pulse.env, capture_output=True, text=True,
                             check=True).stdout
    sine = next(line.split()[0] for line in modules.splitlines() if "module-remap-source" in line)
    subprocess.run(["pactl", "unload-module", sine], env=pulse.env, check=True)
    app.wait_for_line(lines.notice(f"The microphone \u201c{recorder.SINE}\u201d went away; the recording goes on "
                                   "with silence.  |  Close"), timeout=20)
    lost = recorder.wait_bar(app, lambda s: s["microphone"].startswith("microphone-mute@recorder")
                             and "#d70202" not in s["microphone"])
    assert lost["state"] == "recording"
    lost_at = seconds(lost)
    wait_recorded(app, lost_at + 3)
    app.proc.send_signal(signal.SIGTERM)
    recorded = time.time() - started
    assert app.proc.wait(timeout=30) == 0
    video = check_movie(path, recorded)
    assert loudness(path, 0.2, 1.5) > -30
    assert loudness(path, lost_at + 1.5, video - 0.2) < -60


# The kill comes early, and later, once the sound held for the pictures and the
# fragments have long been in their steady state.
@pytest.mark.parametrize("after,moving", [(RECORD_FOR, False), (6, False), (6, True)],
                         ids=["3 s", "6 s", "6 s of a moving screen"])
def test_a_killed_recording_is_recovered_at_the_next_start(launch, x, pulse, request, after, moving):
    if moving:
        request.getfixturevalue("moving_screen")
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, after)
    app.proc.kill()
    recorded = time.time() - started
    app.proc.wait(timeout=30)
    # Nothing was finished: what is on disk is the recording as it was written.
    assert not os.path.exists(path)
    again = launch(prefs=PREFS, env=recorder.pulse_env(pulse), home=app.home)
    told = again.wait_for_line(
        lines.notice(lines.rx(r"A recording that was cut short is recovered: (.*?\.mov)"
                              r"(?: \(for \d+ days\))?(?:  \|  Close)?")), timeout=60)
    movie = told.group(1)
    assert os.path.dirname(movie) == recordings_folder(again)
    # A kill costs the fragment under way and the pictures still inside the encoder.
    check_movie(movie, recorded, lost=0.7)
    # Of the picture and of the sound alike, as they decode, at most a second: the
    # sound the recording held back for the pictures went to the disk with them.
    picture, sound, heard = recorder.decoded_lengths(movie)
    print(f"decoded: {picture:.2f} s of picture, {sound:.2f} s of sound, heard up to {heard:.2f} s, "
          f"of {recorded:.2f} s recorded")
    assert picture >= recorded - 1.0, (picture, recorded)
    assert heard >= recorded - 1.0, (heard, sound, recorded)
    # Nothing else is left behind in the folder once the look is done.
    again.wait_for_line(lines.recordings_folder_checked(recordings_folder(again)), timeout=30)
    assert recorder.user_files(recordings_folder(again)) == [os.path.basename(movie)]


def recording_file(path):
    """The file a recording is written to until it is finished into `path`."""
    return path[:-len(".mov")] + ".recording.mov"


def test_a_kill_during_a_pause_keeps_all_that_was_recorded_before_it(launch, x, pulse):
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, RECORD_FOR)
    paused_at = time.time()
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    shown = time.time()
    recorded = paused_at - started
    # The pause puts what was recorded into the file while it lasts, however long it
    # lasts: the file shows it, whole, within moments (it used to wait for the resume).
    leftover = recording_file(path)
    deadline = time.time() + 10
    while True:
        try:
            video, audio = recorder.durations(leftover)
        except (subprocess.CalledProcessError, KeyError):
            video, audio = 0.0, None  # read while a piece was being added to it
        if video >= recorded - 0.1 and audio is not None and audio >= video - 0.15:
            break
        assert time.time() < deadline, f"the pause left {video:.2f} s of picture and {audio} s of sound " \
                                       f"of {recorded:.2f} s recorded in the file"
        time.sleep(0.05)
    app.proc.kill()
    app.proc.wait(timeout=30)
    again = launch(prefs=PREFS, env=recorder.pulse_env(pulse), home=app.home)
    told = again.wait_for_line(
        lines.notice(lines.rx(r"A recording that was cut short is recovered: (.*?\.mov)"
                              r"(?: \(for \d+ days\))?(?:  \|  Close)?")), timeout=60)
    # Nothing is lost to the kill: the movie holds the pictures recorded up to the
    # pause (give or take the click's way to the program), and the sound but for what
    # the sound encoder still held (it gives out each piece with the next one).
    video = check_movie(told.group(1), recorded, lost=0.05, went_on=shown - paused_at)
    assert video >= recorded - 0.1, (video, recorded)


@pytest.fixture
def small_disk():
    with recorder.home_with_small_cache(160) as place:
        yield place


def test_a_disk_filled_by_another_program_keeps_a_playable_movie(launch, x, pulse, small_disk):
    home, tmp = small_disk
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse), home=home)
    path, started = recorder.start_recording(app, x, CROP)
    wait_recorded(app, RECORD_FOR)
    # Another program takes every byte that is left, a megabyte at a time; the
    # recording writes on meanwhile, so what is free is taken again until nothing is.
    # One allocation of everything would race with the recording: it fails when the
    # recording took a byte first and gives all it held back at once, and a movie then
    # finishes with room to spare.
    with open(os.path.join(tmp, "filler"), "wb") as filler:
        taken = 0
        for _ in range(10000):
            free = os.statvfs(tmp).f_bavail * os.statvfs(tmp).f_frsize
            if not free:
                break
            chunk = min(free, 1 << 20)
            try:
                os.posix_fallocate(filler.fileno(), taken, chunk)
                taken += chunk
            except OSError:
                pass
    recorded = time.time() - started
    assert os.statvfs(tmp).f_bavail == 0
    app.wait_for_line(lines.notice("The disk is full; the recording was stopped.  |  Close"), timeout=30)
    # How long it is kept is said only when the full disk still let it be listed for the cleaning.
    kept = app.wait_for_line(lines.notice(lines.rx(r"There was no room to finish the movie; it is kept, "
                                                   r"playable, at (.*?\.mov)(?: \(for 14 days\))?(?:  \|  Close)?")), timeout=30)
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    check_movie(kept.group(1), recorded, lost=0.7)


def test_a_screen_unplugged_while_its_crop_records_finishes_the_movie(launch, x, two_screens, pulse):
    right = two_screens.monitors[1]
    app = launch(prefs=PREFS, env=recorder.pulse_env(pulse))
    # The crop on the second screen; the pointer starts there so the capture keys on it.
    x.move(right.x + 50, right.y + 50)
    path, started = recorder.start_recording(app, x, (right.x + 300, right.y + 200, 400, 300))
    wait_recorded(app, RECORD_FOR)
    mark = app.mark()
    subprocess.run(["xrandr", "--output", "DUMMY1", "--off"], env=two_screens.env, check=True)
    app.wait_for_line(lines.notice("The recording stopped: its screen is gone.  |  Close"), timeout=20)
    # The movie ends where the program took the screen's going, which it says; on a
    # busy machine that is a while after xrandr returned.
    recorded = app.time_of(mark, lines.recorder_delegate_error()) - started
    app.wait_for_line(r"^Recording finished: " + re.escape(path) + "$", timeout=30)
    # The program stays: the user goes on with the other screen.
    assert app.proc.poll() is None
    # The stream notices the screen going within a frame or two; that much may be lost.
    check_movie(path, recorded, lost=0.3)
