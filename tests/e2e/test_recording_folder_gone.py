"""A recording whose folder goes under it, as a cache cleaner, a moved folder or a
logout leave it: while it records the recording moves itself at once into a folder of
the user's own, so that a kill a second later keeps it; while it is finished the movie
is made again where the folder can be had; and every file a notice names is there when
the notice is shown, at that moment or at the next start."""
import os
import re
import shutil
import tempfile
import threading
import time

import pytest

from harness import lines, recorder
from harness.held import FsyncHold

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
CUT_SHORT = lines.notice(lines.rx(r"(A recording that was cut short.*)"))
ELSEWHERE = lines.notice(lines.rx(r"The recordings folder was removed or moved during the recording; the movie is "
                                  r"at (.*?\.mov)(?: \(for 14 days\))?(?:  \|  Close)?"))
MOVED = lines.recording_moved()


def seconds(state):
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def named_paths(text):
    return re.findall(r"(/\S[^()]*?\.(?:recording\.)?mov)\b", text)


class NoticeWatch:
    """Reads each notice the moment its line comes and looks at once whether every
    file it names is there (a notice that names a file that is gone by then is a lie
    told to the user)."""

    NOTICE = lines.notice()

    def __init__(self, app):
        self.app = app
        self.seen = []  # (text, {path: there when shown})
        self._next = app.mark()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self._look()
            time.sleep(0.005)
        self._look()

    def _look(self):
        while self._next < len(self.app.lines):
            line = self.app.lines[self._next]
            self._next += 1
            m = self.NOTICE.search(line)
            if m:
                text = m.group(1)
                self.seen.append((text, {p: os.path.exists(p) for p in named_paths(text)}))

    def close(self):
        self._stop.set()
        self._thread.join(5)

    def missing(self):
        return [(text, p) for text, there in self.seen for p, ok in there.items() if not ok]


def movies_in(folder):
    return sorted(f for f in recorder.user_files(folder) if f.endswith(".mov") and ".recording." not in f)


def end_recording(app, x):
    """Ends the recording as a user does, the program going on: Esc, and yes."""
    x.key("Escape")
    x.wait_window("^Quillnest$")
    x.key("Return")


# ---- a cache cleaner while recording, then a kill ---------------------------------
@pytest.mark.parametrize("delay", [1, 2], ids=["killed 1 s later", "killed 2 s later"])
@pytest.mark.parametrize("paused", [False, True], ids=["recording", "paused"])
def test_a_cache_cleaner_then_a_kill_keeps_what_was_recorded(launch, x, sound_server, paused, delay):
    pulse = sound_server()
    home = tempfile.mkdtemp(prefix="qn-home-")
    env = recorder.pulse_env(pulse)
    app = launch(prefs=PREFS, env=env, home=home)
    path, started = recorder.start_recording(app, x, CROP, microphone=True)
    recorder.wait_bar(app, lambda s: seconds(s) >= 3, timeout=20)
    if paused:
        recorder.click(app, x, "record")
        recorder.wait_bar(app, lambda s: s["state"] == "paused")
    folder = os.path.dirname(path)
    watch = NoticeWatch(app)
    mark = app.mark()
    # "Clear the cache".
    shutil.rmtree(folder)
    removed_at = time.time()
    # The crash comes when it comes: this is the case under test, not a wait.
    time.sleep(max(0.0, removed_at + delay - time.time()))
    app.proc.kill()
    app.proc.wait(timeout=30)
    recorded = (removed_at if paused else time.time()) - started
    watch.close()
    moved = [m.group(1) for m in (MOVED.search(l) for l in app.lines[mark:]) if m]
    print(f"removed, killed {delay} s later after {recorded:.2f} s recorded; moved to {moved}")
    assert moved, "the recording never said it moved:\n" + "\n".join(app.lines[mark:])
    assert os.path.dirname(moved[0]) == folder, moved
    assert watch.missing() == [], watch.seen

    again = launch(prefs=PREFS, env=env, home=home, wait=False)
    told = again.wait_for_line(CUT_SHORT, timeout=120).group(1)
    movies = named_paths(told)
    print("told:", told)
    assert len(movies) == 1 and os.path.exists(movies[0]), told
    assert recorder.decode_errors(movies[0]) == ""
    video, audio = recorder.durations(movies[0])
    print(f"recorded {recorded:.2f} s, kept {video:.2f} s (sound {audio})")
    assert video >= recorded - 2, (video, recorded)
    assert audio is not None and audio >= recorded - 2.1, (audio, recorded)


# ---- the folder goes while the movie is being made --------------------------------
def remove(folder, _):
    shutil.rmtree(folder)


def replace_with_link(folder, open_to_all):
    shutil.rmtree(folder)
    os.symlink(open_to_all, folder)


def rename(folder, _):
    os.rename(folder, folder + ".old")


# Where the movie is expected afterwards, from the home and the folder it was in.
CHANGES = {
    "removed": (remove, lambda home, folder: folder),
    "replaced by a link": (replace_with_link,
                           lambda home, folder: os.path.join(home, ".local", "share", "Quillnest", "Recordings")),
    "renamed": (rename, lambda home, folder: folder + ".old"),
}


def pause_and_save(app, x, save, target):
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    from harness.app import wait_focus_in
    from harness.chrome import centre
    x.click(*centre(save))
    wait_focus_in(x, x.wait_window("^Save$"), time.time() + 10)
    x.key("ctrl+a")
    x.type(target)
    x.key("Return")


def record_to_save(launch, x):
    """The program in a home of its own, with a folder "out" to save to, recording
    CROP from a capture: (app, home, out, the capture's save button, a mark before the
    recording started, the movie's path)."""
    from harness.app import open_capture

    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    app = launch(prefs=PREFS, home=home)
    open_capture(app, x)
    mark = app.mark()
    save = recorder.record_crop(app, x, CROP[:2], (CROP[0] + CROP[2], CROP[1] + CROP[3]))
    path = app.wait_after(mark, recorder.STARTED).group(1)
    return app, home, out, save, mark, path


@pytest.mark.parametrize("end", ["Esc", "Save"])
@pytest.mark.parametrize("change", list(CHANGES))
def test_the_folder_going_while_the_movie_is_made_keeps_it_and_names_only_what_is_there(launch, x, change, end):
    with recorder.open_to_all_folder() as open_to_all:
        app, home, out, save, mark, path = record_to_save(launch, x)
        started = app.time_of(mark, recorder.STARTED)
        folder = os.path.dirname(path)
        recorder.wait_bar(app, lambda s: seconds(s) >= 3, timeout=20)
        how, expected = CHANGES[change]
        watch = NoticeWatch(app)
        with FsyncHold(app.pid, hold=3) as hold:
            recorded = time.time() - started
            if end == "Esc":
                end_recording(app, x)
            else:
                pause_and_save(app, x, save, os.path.join(out, "my movie.mov"))
            # The movie's copy is being put on the disk in its folder: the folder goes now.
            held = hold.wait_in(folder)
            how(folder, open_to_all)
            print(f"{change} while {held} was synced")
            # The folder went under that sync; the syncs after it need no holding.
            hold.close()
            if end == "Esc":
                app.wait_after(mark, recorder.FINISHED, timeout=60)
                movie = app.wait_after(mark, ELSEWHERE, timeout=60).group(1)
            else:
                app.wait_for_line(lines.saved_movie(lines.ending("my movie.mov")), timeout=90)
                movie = os.path.join(out, "my movie.mov")
        watch.close()
        print("notices:", watch.seen)
        assert watch.missing() == [], watch.seen
        named = [p for _, there in watch.seen for p in there]
        if end == "Save" and named:
            # The save is done with the movie a notice named; that notice still stands,
            # so the movie stays where it says.
            app.wait_after(mark, lines.recording_of_saved_movie_kept(), timeout=30)
            assert [p for p in named if not os.path.exists(p)] == [], watch.seen
        assert os.path.exists(movie), movie
        assert recorder.decode_errors(movie) == ""
        video, _ = recorder.durations(movie)
        print(f"{change}, {end}: recorded {recorded:.2f} s, the movie at {movie} has {video:.2f} s")
        assert video >= recorded - 2, (video, recorded)
        if end == "Esc":
            assert os.path.dirname(movie) == expected(home, folder), movie
        # Nothing was written through the link.
        assert os.listdir(open_to_all) == []
        assert app.alive()


# ---- a cache cleaner while recording, then a save ---------------------------------
def test_a_save_after_the_folder_went_during_the_recording_is_written_down_beside_the_movie(launch, x):
    """The recording moved into the folder made again: the movie is known there from
    then on, so a save asked for now is written down beside it (a run cut short during
    its copy leaves the save for the next start), and the movie is saved."""
    app, _, out, save, mark, path = record_to_save(launch, x)
    recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=20)
    folder = os.path.dirname(path)
    shutil.rmtree(folder)
    moved = app.wait_after(mark, MOVED, timeout=20).group(1)
    assert os.path.dirname(moved) == folder, moved
    target = os.path.join(out, "my movie.mov")
    pause_and_save(app, x, save, target)
    app.wait_after(mark, lines.movie_save_written_down(target), timeout=30)
    app.wait_after(mark, lines.saved_movie(lines.ending("my movie.mov")), timeout=90)
    assert not [l for l in app.lines[mark:] if lines.movie_save_not_written_down().search(l)]
    assert recorder.decode_errors(target) == ""
    assert app.alive()


# ---- a folder replaced, then a logout: the next start names the movie -------------
def replace_with_file(folder, _):
    shutil.rmtree(folder)
    with open(folder, "w") as f:
        f.write("not a folder")


@pytest.mark.parametrize("how", [replace_with_link, replace_with_file], ids=["by a link", "by a file"])
def test_a_movie_put_in_the_data_folder_before_a_logout_is_named_at_the_next_start(launch, x, display, how):
    home = tempfile.mkdtemp(prefix="qn-home-")
    with recorder.open_to_all_folder() as open_to_all:
        app = launch(prefs=PREFS, home=home)
        path, started = recorder.start_recording(app, x, CROP, microphone=False)
        recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=20)
        mark = app.mark()
        how(os.path.dirname(path), open_to_all)
        data = os.path.join(home, ".local", "share", "Quillnest", "Recordings")
        moved = app.wait_after(mark, MOVED, timeout=20).group(1)
        assert os.path.dirname(moved) == data, moved
        # The notice says where the recording goes on, beside the recorded area.
        told = app.wait_after(mark, ELSEWHERE, timeout=20).group(1)
        assert told == moved and os.path.exists(told), told
        app.wait_after(mark, lines.notice_placed(), timeout=20)
        if os.environ.get("QN_E2E_SHOTS"):
            display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], f"recording-moved-{how.__name__}.png"))
        recorder.wait_bar(app, lambda s: seconds(s) >= 3, timeout=20)
        # A logout.
        app.proc.terminate()
        assert app.proc.wait(timeout=60) == 0
        recorded = time.time() - started
        [movie] = movies_in(data)
        movie = os.path.join(data, movie)

        again = launch(prefs=PREFS, home=home, wait=False)
        watch = NoticeWatch(again)
        told = again.wait_for_line(CUT_SHORT, timeout=120).group(1)
        print("told:", told)
        assert named_paths(told) == [movie], told
        video, _ = recorder.durations(movie)
        print(f"recorded {recorded:.2f} s, kept {video:.2f} s at {movie}")
        assert video >= recorded - 2, (video, recorded)
        again.wait_for_line(lines.recordings_folder_checked(), timeout=60)
        watch.close()
        assert watch.missing() == [], watch.seen
        # Named once: the start after that says nothing more of it.
        assert recorder.user_files(data) == [os.path.basename(movie)]
        again.proc.terminate()
        assert again.proc.wait(timeout=30) == 0
        third = launch(prefs=PREFS, home=home)
        third.wait_for_line(lines.recordings_folder_checked(), timeout=60)
        assert not [l for l in third.lines if CUT_SHORT.search(l)]
        assert os.listdir(open_to_all) == []
