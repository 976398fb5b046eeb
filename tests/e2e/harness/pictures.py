"""Screen-sized pictures of the kinds people capture, made here with ImageMagick: a
desktop of small text, a user interface, a photograph. Each has thousands of colours,
as the real ones do, so that other tools write them as RGB like Quillnest."""
import os
import random
import subprocess

WORDS = ("the of and to in is that for it with as was on be by this are from at or an have not which "
         "file folder screen picture window button settings capture record upload draft share cloud "
         "notice error message path name size time value option layout keyboard pointer drag crop "
         "library function return const image pixel row band filter deflate stream buffer thread").split()
INK = ("#000000", "#1a1a1a", "#0b57d0", "#a31515", "#267f99", "#795e26")


def _convert(args, path):
    subprocess.run(["convert", *args, "-depth", "8", "PNG24:" + path], check=True, timeout=120)
    return path


def text_desktop(path, w, h):
    """Lines of small text on white under a coloured panel, as an editor or a terminal
    full of text shows: lines of words in the few colours code is shown in."""
    r = random.Random(1)
    draw = ["-font", "DejaVu-Sans", "-pointsize", "11"]
    draw += ["-fill", "#3c4c64", "-draw", f"rectangle 0,0 {w},23", "-fill", "white",
             "-draw", "text 10,16 'Activities    editor - notes.txt'"]
    y = 40
    while y < h - 4:
        line = " ".join(r.choice(WORDS) for _ in range(w // 42))
        draw += ["-fill", r.choice(INK), "-draw", f"text 8,{y} '{line}'"]
        y += 15
    return _convert(["-size", f"{w}x{h}", "xc:white", *draw], path)


def user_interface(path, w, h):
    """Windows of settings over a gradient desktop: title bars, side lists, buttons,
    labels and coloured marks."""
    r = random.Random(2)
    d = ["-font", "DejaVu-Sans", "-pointsize", "13", "-fill", "#1e1e24", "-draw", f"rectangle 0,0 {w},28"]
    ww, wh = 640, 480
    for i in range(6):
        x0 = 40 + (i * (w // 7)) % max(1, w - ww - 40)
        y0 = 60 + (i * 173) % max(1, h - wh - 80)
        d += ["-fill", "#f4f4f6", "-stroke", "#9a9aa8", "-draw", f"roundrectangle {x0},{y0} {x0 + ww},{y0 + wh} 6,6",
              "-stroke", "none", "-fill", "#dcdce4", "-draw", f"rectangle {x0 + 1},{y0 + 1} {x0 + ww - 1},{y0 + 30}",
              "-fill", "#222222", "-draw", f"text {x0 + 12},{y0 + 20} 'Window {i} - Settings'",
              "-fill", "#e8e8ee", "-draw", f"rectangle {x0 + 1},{y0 + 31} {x0 + 160},{y0 + wh - 1}"]
        for k in range(12):
            d += ["-fill", "#333333", "-draw", f"text {x0 + 14},{y0 + 56 + k * 28} '{r.choice(WORDS).title()}'"]
        for k in range(9):
            yy = y0 + 44 + k * 40
            chosen = k % 3 == 0
            d += ["-fill", "#3574f0" if chosen else "#ffffff", "-stroke", "#b0b0c0",
                  "-draw", f"roundrectangle {x0 + 180},{yy} {x0 + 330},{yy + 28} 4,4", "-stroke", "none",
                  "-fill", "white" if chosen else "#222222",
                  "-draw", f"text {x0 + 196},{yy + 19} '{r.choice(WORDS).title()}'",
                  "-fill", "#222222", "-draw", f"text {x0 + 350},{yy + 19} '{' '.join(r.sample(WORDS, 4))}'",
                  "-fill", f"#{r.randrange(0x1000000):06x}", "-draw", f"circle {x0 + 612},{yy + 14} {x0 + 622},{yy + 14}"]
    return _convert(["-size", f"{w}x{h}", "gradient:#2b5876-#4e4376", *d], path)


def photograph(path, w, h):
    """Smooth shapes of colour with a camera's grain."""
    return _convert(["-seed", "3", "-size", f"{w // 2}x{h // 2}", "plasma:fractal", "-blur", "0x1",
                     "-resize", f"{w}x{h}!", "-attenuate", "0.3", "+noise", "Gaussian"], path)


KINDS = {"text": text_desktop, "interface": user_interface, "photograph": photograph}


def make(kind, folder, w, h):
    """The picture of `kind` at w x h in `folder` (made once per folder)."""
    path = os.path.join(folder, f"{kind}-{w}x{h}.png")
    return path if os.path.exists(path) else KINDS[kind](path, w, h)
