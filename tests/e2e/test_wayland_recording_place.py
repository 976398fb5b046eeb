"""Where the see-through overlay stands on a Wayland desktop (sway) while the video tool has a
crop area: sway floats that window where it likes (centred at the size its settings cap floating
windows to, beside a notice, on the focused output: off its output's corner), so
the program moves it over its own output through sway's control socket; its hole then stands
where the area was drawn, and the movie holds what the user sees there: with a notice and
another window on screen, and on the second output of two. And a kill during a Wayland
recording: the next start tells the recording cut short, and its movie decodes."""
import os
import shutil
import time

import pytest

from harness import lines, recorder, screen
from harness.app import OVERLAY_TITLE
from harness.wayland import HEIGHT, OUTPUT, WIDTH, WaylandDesktop, capture_command, open_capture
from test_wayland_recording import (AREA, PREFS, bar_control, colour_window, finish, nearest_colour, press_record,
                                    seconds, shown_colours)

HOLE_NOTICE = lines.notice(lines.rx(".*lets no program bind a hot key.*"))
CUT_SHORT = lines.notice(lines.rx(r"A recording that was cut short is recovered: (.*?\.mov)"
                                  r"(?: \(for \d+ days\))?(?:  \|  Close)?"))
SECOND = "HEADLESS-2"
SECOND_SIZE = (1280, 720)
# The second output's own colour, which no window paints.
SECOND_BACKGROUND = (0x22, 0x22, 0xAA)


def shot(wayland, name):
    """The compositor's own copy of the desktop, kept where QN_E2E_SHOTS says."""
    path = wayland.screenshot(os.path.join(wayland.tmp, name))
    if os.environ.get("QN_E2E_SHOTS"):
        shutil.copy(path, os.path.join(os.environ["QN_E2E_SHOTS"], name))
    return screen.decode(open(path, "rb").read())


def our_overlays(wayland, app):
    return [w for w in wayland.windows() if w.get("pid") == app.pid and w.get("name") == OVERLAY_TITLE]


def see_through_overlay(wayland, app, place, output):
    """The overlay that lets the desktop through: floating, ours, standing at `place` on
    `output` in sway's tree."""
    floating = [w for w in our_overlays(wayland, app) if w.get("type") == "floating_con"]
    assert len(floating) == 1, our_overlays(wayland, app)
    w = floating[0]
    r = w["rect"]
    assert (r["x"], r["y"], r["width"], r["height"]) == place, w
    assert w["on_output"] == output, w
    return w


def open_on_every_output(wayland, app, screens):
    """The capture command; waits until the overlay is open and painted on every output and
    one of them has the keyboard. Returns the mark before the command."""
    if screens == 1:
        return open_capture(wayland, app)
    mark = app.mark()
    assert capture_command(wayland, app).returncode == 0
    app.wait_after(mark, lines.overlay_opened(screens), timeout=40)
    wayland.wait_focused(OVERLAY_TITLE)
    deadline = time.time() + 15
    while len([w for w in our_overlays(wayland, app) if w.get("visible")]) < screens:
        assert time.time() < deadline, wayland.windows()
        time.sleep(0.05)
    return mark


def wait_cross_hair(wayland, point, timeout=15):
    """Moves the pointer to `point` over a window of colours and waits until the desktop
    shows the overlay's cross-hair cursor there: its arms left of and above the point (an
    arrow cursor draws right of and below its tip only)."""
    wayland.pointer(*point)
    x, y = point
    deadline = time.time() + timeout
    while True:
        picture = shot(wayland, "cross-hair.png")
        arms = [picture.pixel(x - 6, y), picture.pixel(x, y - 6)]
        if not any(is_window(rgb) for rgb in arms):
            return
        assert time.time() < deadline, arms
        time.sleep(0.05)


def drag_area(wayland, app, area, mark=None):
    """Drags `area` with the video tool in the capture opened after `mark` (by the command
    now if none); returns the line that tells where the see-through overlay was placed."""
    if mark is None:
        mark = open_capture(wayland, app)
    x, y, w, h = area
    wayland.drag((x, y), (x + w, y + h))
    app.wait_after(mark, lines.crop_area())
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    placed = app.wait_after(mark, lines.see_through_placed(), timeout=30)
    app.wait_after(mark, lines.recording_controls_shown())
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    # The bar stands where the program placed it, a part of the overlay, beside the area.
    bar_control(app, "record")
    assert_bar_beside(bar_frame(app), area)
    return placed


def bar_frame(app):
    """Where the program last placed the recording bar (global x, y, w, h)."""
    app.wait_for_line(lines.recording_controls_placed())
    placed = [m for m in (lines.recording_controls_placed().match(l) for l in list(app.lines)) if m]
    return tuple(int(v) for v in placed[-1].group(1).split(","))


def assert_bar_beside(frame, area):
    """The bar stands outside the area, beside one of its edges (across from it, not off a
    corner) and at most 100 pixels from it, where the program puts it beside the tool column (a
    Wayland desktop tells no program where a window of its own went: the bar once came back at
    the screen's corner, 130 pixels off an area drawn from (300, 150))."""
    bx, by, bw, bh = frame
    x, y, w, h = area
    assert bx >= x + w or bx + bw <= x or by >= y + h or by + bh <= y, (frame, area)
    rows = by < y + h and y < by + bh
    columns = bx < x + w and x < bx + bw
    assert rows or columns, (frame, area)
    gap = max(x - (bx + bw), bx - (x + w), y - (by + bh), by - (y + h))
    assert gap <= 100, (frame, area)


def is_window(rgb):
    return sum(abs(a - b) for a, b in zip(nearest_colour(rgb), rgb)) < 60


def hole_faults(picture, area, card):
    """Where `picture` shows other than the window under the area in the whole area, up to
    its edges, but for the video tool's card, and the dimmed frozen picture right outside
    them: empty when the hole stands where the area was drawn. (The area's frame and
    handles are drawn over its edge, a few pixels either side.)"""
    x, y, w, h = area
    cx, cy, cw, ch = card
    faults = []
    for py in range(y + 16, y + h - 16, 20):
        for px in range(x + 16, x + w - 16, 20):
            if not (cx - 2 <= px < cx + cw + 2 and cy - 2 <= py < cy + ch + 2) and not is_window(picture.pixel(px, py)):
                faults.append(("not the window", (px, py), picture.pixel(px, py)))
    for f in (0.25, 0.75):
        across, down = x + int(w * f), y + int(h * f)
        for inside, outside in [((x + 2, down), (x - 6, down)), ((x + w - 3, down), (x + w + 5, down)),
                                ((across, y + 2), (across, y - 6)), ((across, y + h - 3), (across, y + h + 5))]:
            if not is_window(picture.pixel(*inside)):
                faults.append(("not the window", inside, picture.pixel(*inside)))
            if is_window(picture.pixel(*outside)):
                faults.append(("not dimmed", outside, picture.pixel(*outside)))
    return faults


def assert_hole_shown(wayland, app, area, name, timeout=15):
    """Waits until the desktop shows the hole at `area` (the overlay mapped again paints its
    dimmed picture a moment after it stands), and fails with what it shows otherwise."""
    _, card = recorder.wait_hole(app, lambda hole, card: hole == area and card is not None)
    deadline = time.time() + timeout
    while (faults := hole_faults(shot(wayland, name), area, card)) and time.time() < deadline:
        time.sleep(0.05)
    assert not faults, (faults[:8], [(w.get("name"), w.get("rect"), w.get("on_output"))
                                     for w in wayland.windows()])


def record_for(wayland, app, at_least):
    """Records until the bar shows `at_least` seconds; returns the movie's path."""
    mark = press_record(wayland, app, "recording")
    movie = app.wait_after(mark, recorder.STARTED, timeout=30).group(1)
    recorder.wait_bar(app, lambda s: seconds(s) >= at_least, timeout=30)
    return movie


def screen_sharing_links(wayland):
    """For each of the program's readers of the desktop's screen sharing, the nodes it is
    linked to, from PipeWire's own list."""
    import json
    objects = json.loads(wayland.run(["pw-dump"]).stdout)
    nodes = {o["id"]: o["info"]["props"] for o in objects
             if o.get("type") == "PipeWire:Interface:Node" and o.get("info")}
    readers = [i for i, props in nodes.items() if props.get("node.name") == "quillnest-recording"]
    links = {}
    for o in objects:
        info = o.get("info") or {}
        if o.get("type") == "PipeWire:Interface:Link" and info.get("input-node-id") in readers:
            links.setdefault(info["input-node-id"], set()).add(info["output-node-id"])
    return {reader: links.get(reader, set()) for reader in readers}


def assert_movie_holds_the_window(movie, size):
    """Every frame looked at holds the window's colours over the whole area; the window's
    motion shows."""
    assert recorder.decode_errors(movie) == ""
    video, _ = recorder.durations(movie)
    stream = next(s for s in recorder.probe(movie)["streams"] if s["codec_type"] == "video")
    assert (stream["width"], stream["height"]) == size
    seen = set()
    t = 0.3
    while t < video - 0.3:
        frame = recorder.frame_at(movie, t, size)
        shown_colours(lambda px, py: recorder.pixel(frame, size, px, py), 0, 0, size[0], size[1], step=80)
        seen.add(nearest_colour(recorder.pixel(frame, size, size[0] // 2, size[1] // 2)))
        t += 0.37
    # A loaded desktop sends its pictures seldom: where those few frames met one colour, every
    # tenth of a second is looked at.
    t = 0.1
    while len(seen) < 2 and t < video - 0.1:
        frame = recorder.frame_at(movie, t, size)
        seen.add(nearest_colour(recorder.pixel(frame, size, size[0] // 2, size[1] // 2)))
        t += 0.1
    assert len(seen) >= 2, seen
    return video


def test_with_a_notice_and_another_window_on_screen_the_overlay_stands_over_its_output(launch, wayland):
    # A cap on floating windows' size, as many users' sway settings have: sway floats a
    # window at that size, centred, and a bigger one grows from there.
    wayland.swaymsg("floating_maximum_size", "1320", "x", "780")
    app = launch(prefs=PREFS)
    # The start's notice stands on the desktop (sway floats it) until the capture opens.
    app.wait_for_line(HOLE_NOTICE, timeout=30)
    app.wait_for_line(lines.notice_placed(), timeout=30)
    wayland.wait_window("Quillnest - Notification")
    colour_window(wayland)

    placed = drag_area(wayland, app, AREA)
    assert placed.groups() == (f"0,0,{WIDTH},{HEIGHT}", OUTPUT), placed.group(0)
    see_through_overlay(wayland, app, (0, 0, WIDTH, HEIGHT), OUTPUT)
    # The notice left before the capture's picture was taken, and stays away.
    app.wait_for_line(lines.notice_withdrawn(), timeout=5)
    assert not any(w.get("name") == "Quillnest - Notification" for w in wayland.windows())

    x, y, w, h = AREA
    assert_hole_shown(wayland, app, AREA, "wayland-place-hole.png")

    movie = record_for(wayland, app, 3)
    # While recording, too, the area shows the window (and the bar is not in it).
    shown_colours(shot(wayland, "wayland-place-recording.png").pixel, x, y, w, h)
    finish(wayland, app)
    assert_movie_holds_the_window(movie, (w, h))


class SecondOutputShared(WaylandDesktop):

    """The desktop with a second output, whose screen sharing is of that output: the user
    chose it when the desktop asked (its portal here asks nobody and shares the output its
    settings name)."""

    def _write_configs(self, config):
        super()._write_configs(config)
        with open(os.path.join(config, "xdg-desktop-portal-wlr", "config"), "w") as f:
            f.write(f"[screencast]\nchooser_type=none\noutput_name={SECOND}\n")


class TestOnTheSecondOutput:
    @pytest.fixture
    def wayland(self, request):
        d = SecondOutputShared()
        yield d
        rep = getattr(request.node, "rep_call", None)
        if rep is not None and rep.failed:
            print("--- the Wayland desktop's log ---\n" + d.log_text())
        d.close()

    def test_a_recording_on_the_second_output_has_the_overlay_over_that_output(self, launch, wayland):
        wayland.add_output(*SECOND_SIZE, WIDTH, 0, SECOND_BACKGROUND)
        # Sway maps a window on the output that has the keyboard, which a new output may
        # have taken: the start's notice stands on the first one.
        wayland.swaymsg("focus", "output", OUTPUT)
        app = launch(prefs=PREFS)
        app.wait_for_line(HOLE_NOTICE, timeout=30)
        app.wait_for_line(lines.notice_placed(), timeout=30)
        # Mapped (the desktop shows it) before the keyboard goes elsewhere.
        notice = wayland.wait_window("Quillnest - Notification")
        assert notice["on_output"] == OUTPUT, notice
        # The animated window on the second output; the keyboard back on the first one,
        # where sway would float a new window.
        wayland.swaymsg("focus", "output", SECOND)
        colour_window(wayland)
        wayland.swaymsg("focus", "output", OUTPUT)

        mark = open_on_every_output(wayland, app, 2)
        area = (WIDTH + 200, 120, 640, 360)
        # Sway takes the second output's overlay into what it shows a while after its tree
        # has it (once the program has answered its configure): a drag before that goes to
        # the window that stood there. The user sees the overlay's cross-hair cursor first.
        wait_cross_hair(wayland, area[:2])
        placed = drag_area(wayland, app, area, mark)
        second = (WIDTH, 0, *SECOND_SIZE)
        assert placed.groups() == (",".join(map(str, second)), SECOND), placed.group(0)
        see_through_overlay(wayland, app, second, SECOND)
        # The first output keeps its own overlay, full-screen over the frozen picture there.
        first = [o for o in our_overlays(wayland, app) if o.get("fullscreen_mode") == 1]
        assert len(first) == 1 and first[0]["on_output"] == OUTPUT, our_overlays(wayland, app)
        assert_hole_shown(wayland, app, area, "wayland-place-second.png")

        movie = record_for(wayland, app, 3)
        # The frozen pictures' session and the recording's each have a node of the
        # desktop's; each reader reads its own (reading the other's, the recording woke
        # a node the desktop had put to rest, and lost it).
        links = screen_sharing_links(wayland)
        sources = [next(iter(nodes)) for nodes in links.values() if len(nodes) == 1]
        assert len(links) == 2 and len(sources) == 2 and len(set(sources)) == 2, links
        finish(wayland, app)
        assert_movie_holds_the_window(movie, area[2:])


def test_a_kill_during_a_wayland_recording_is_told_at_the_next_start_and_its_movie_decodes(launch, wayland):
    app = launch(prefs=PREFS)
    app.wait_for_line(HOLE_NOTICE, timeout=30)
    app.wait_for_line(lines.notice_placed(), timeout=30)
    colour_window(wayland)
    drag_area(wayland, app, AREA)
    # Long enough that what the kill leaves holds the window's changes on a loaded desktop too.
    movie = record_for(wayland, app, 5)
    app.wait_for_line(lines.movie_synced(), timeout=30)
    recorded_at_least = seconds(recorder.bar_states(app)[-1])
    app.proc.kill()
    app.proc.wait(timeout=30)
    assert not os.path.exists(movie)
    # Gone with the program: its windows, the overlay's too.
    deadline = time.time() + 15
    while our_overlays(wayland, app):
        assert time.time() < deadline, our_overlays(wayland, app)
        time.sleep(0.05)

    again = launch(prefs=PREFS, home=app.home)
    told = again.wait_for_line(CUT_SHORT, timeout=60)
    recovered = told.group(1)
    assert os.path.dirname(recovered) == os.path.dirname(movie), (recovered, movie)
    again.wait_for_line(lines.recordings_folder_checked(os.path.dirname(movie)), timeout=60)
    assert recorder.user_files(os.path.dirname(movie)) == [os.path.basename(recovered)]
    # A kill costs the fragment under way: what the bar showed before it, less a second.
    video = assert_movie_holds_the_window(recovered, AREA[2:])
    assert video >= recorded_at_least - 1.5, (video, recorded_at_least)
    if os.environ.get("QN_E2E_SHOTS"):
        shot(wayland, "wayland-place-recovered.png")

