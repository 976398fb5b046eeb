"""Help bubbles wait a second under a resting pointer; the tool column's palettes open on
hover and close a second and a half after the pointer leaves; a shape chosen in the
palette becomes the tool and the quick tool.

What comes first is read from the program's own lines (a help pending, then shown or
cancelled), never from how long the test waited: the exact delays are the unit tests'
(they step the program's clock)."""
import time

from harness import chrome, lines
from harness.app import open_capture

# No onboarding window: it comes up on its own time and could be in a picture.
PREFS = {"localWatermark": False, "needOnboarding": False}
CANVAS = (800, 500)


def start(app, x):
    open_capture(app, x)
    x.drag((600, 300), (1000, 700))
    chrome.wait_placement(app)
    # Rest the pointer on the canvas, away from the bars.
    x.move(*CANVAS)


def pass_over(app, x, control, text):
    """Takes the pointer onto `control` and away as soon as the program has seen it come.
    Returns the lines printed since, and how long after the program's word the pointer
    left (as the test saw it: at least that long)."""
    since = chrome.mark(app)
    chrome.hover_control(app, x, control)
    pending = chrome.wait_line_since(app, since, lines.help_pending(text))
    x.move(*CANVAS)
    stayed = time.time() - pending
    chrome.wait_line_since(app, since, lines.help_cancelled(text))
    return list(app.lines)[since:], stayed


def test_help_shows_only_after_the_pointer_rests_for_a_second(launch, x):
    app = launch(prefs=PREFS)
    start(app, x)

    # Passing over a control: its help was pending and is cancelled, never shown. A test
    # held up for most of the second between the program's word and the move away has
    # let the pointer rest (the program is then right to show the help): it passes again.
    for attempt in range(3):
        seen, stayed = pass_over(app, x, "save", "Save to your Computer - Ctrl+S")
        shown = [line for line in seen if lines.help_shown().match(line)]
        if not shown or stayed < 0.5:
            break
    assert shown == [], (stayed, seen)

    # Resting on it does, with its shortcut, after the pending help and not before the
    # second is up.
    for control, text in [("save", "Save to your Computer - Ctrl+S"), ("pen", "Draw by Pencil - P")]:
        since = chrome.mark(app)
        hovered = time.time()  # before the move: the program cannot see the pointer arrive earlier
        chrome.hover_control(app, x, control)
        seen = chrome.wait_line_since(app, since, lines.help_shown(text))
        order = [line for line in list(app.lines)[since:]
                 if lines.help_pending().match(line) or lines.help_shown().match(line)]
        assert order[:2] == [f'chrome: help pending "{text}"', f'chrome: help shown "{text}"'], order
        # A line reaches the test no earlier than the program prints it: a lower bound
        # a busy machine cannot break.
        assert seen - hovered >= 0.9, seen - hovered
        # Leaving takes it away.
        x.move(*CANVAS)
        chrome.wait_line_since(app, since, lines.help_hidden(text))


def test_palettes_open_on_hover_and_close_after_the_pointer_leaves(launch, x):
    app = launch(prefs=PREFS)
    start(app, x)
    for control, name in [("shapes", "toolsPalette"), ("color", "colorsPalette")]:
        since = chrome.mark(app)
        chrome.hover_control(app, x, control)
        chrome.wait_line_since(app, since, lines.popover_shown(name))
        since = chrome.mark(app)
        left = time.time()  # before the move: the program cannot see the pointer leave earlier
        x.move(*CANVAS)
        # Closed by the column's timer once the second and a half is up, not by the
        # leaving itself.
        closed = chrome.wait_line_since(app, since, lines.popover_hidden(name), timeout=20)
        assert closed - left >= 1.4, closed - left


def test_a_shape_chosen_in_the_palette_becomes_the_tool_and_the_quick_tool(launch, x):
    app = launch(prefs=PREFS)
    start(app, x)
    since = chrome.mark(app)
    chrome.hover_control(app, x, "shapes")
    chrome.wait_line_since(app, since, lines.popover_shown("toolsPalette"))
    line = chrome.lines_since(app, since, lines.popover_shown("toolsPalette"))[-1]
    px, py, pw, ph = (int(v) for v in line.split()[-1].split(","))
    # Arrow, line, rectangle, oval, top to bottom, 36 px apart: choose the rectangle.
    x.move(px + pw // 2, py + 6 + 18)
    x.click(px + pw // 2, py + 6 + 2 * 36 + 18)
    app.wait_for_pref("tool", "rectangle")
    app.wait_for_pref("quickTool", "rectangle")
