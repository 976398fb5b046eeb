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


def _photos(folder, count):
    """Smooth photographs with grain, each of its own colours, for windows to show."""
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"photo-{i}.png")
        if not os.path.exists(path):
            _convert(["-seed", str(10 + i), "-size", "320x240", "plasma:fractal", "-blur", "0x2",
                      "-resize", "640x480!", "-attenuate", "0.25", "+noise", "Gaussian"], path)
        paths.append(path)
    return paths


def busy_desktop(path, w, h):
    """A desktop of many small windows over a photographic wallpaper, as a busy screen
    is: editors and terminals of small coloured text, file views of icons with their
    names, picture viewers and galleries of photographs, chats with small portraits.
    About a dozen windows for each 1080p worth of screen, overlapping."""
    r = random.Random(4)
    folder = os.path.dirname(path)
    photos = _photos(folder, 6)
    d = ["-font", "DejaVu-Sans", "-pointsize", "12"]
    d += ["-fill", "#202228", "-draw", f"rectangle 0,0 {w},26", "-fill", "#e8e8e8",
          "-draw", "text 10,18 'Activities   Files   Editor   Terminal   Pictures   Chat'"]
    count = max(6, w * h * 12 // (1920 * 1080))
    for i in range(count):
        ww, wh = r.randrange(280, 760), r.randrange(200, 560)
        x0, y0 = r.randrange(0, max(1, w - ww)), r.randrange(30, max(31, h - wh))
        kind = i % 5
        dark = kind == 0 and r.random() < 0.5
        body = "#1e1f24" if dark else "#fbfbfc"
        d += ["-fill", body, "-stroke", "#80808a", "-draw", f"rectangle {x0},{y0} {x0 + ww},{y0 + wh}",
              "-stroke", "none", "-fill", "#d8d8e0", "-draw", f"rectangle {x0 + 1},{y0 + 1} {x0 + ww - 1},{y0 + 24}",
              "-fill", "#202020", "-draw", f"text {x0 + 10},{y0 + 17} '{r.choice(WORDS).title()} {i} - "
                                           f"{r.choice(WORDS)}'"]
        for k, colour in enumerate(("#ff5f57", "#febc2e", "#28c840")):
            cx = x0 + ww - 16 - 18 * k
            d += ["-fill", colour, "-draw", f"circle {cx},{y0 + 12} {cx + 5},{y0 + 12}"]
        top, left, right, bottom = y0 + 30, x0 + 8, x0 + ww - 8, y0 + wh - 6
        if kind == 0:  # editor or terminal: lines of small coloured words
            ink = ("#d4d4d4", "#9cdcfe", "#ce9178", "#6a9955") if dark else INK
            d += ["-pointsize", "11"]
            for y in range(top + 12, bottom, 14):
                words = " ".join(r.choice(WORDS) for _ in range(max(1, (right - left) // 48)))
                d += ["-fill", r.choice(ink), "-draw", f"text {left + (y // 14 % 4) * 12},{y} '{words}'"]
            d += ["-pointsize", "12"]
        elif kind == 1:  # files: icons in a grid with their names
            for y in range(top + 4, bottom - 60, 72):
                for x in range(left + 4, right - 56, 76):
                    colour = f"#{r.randrange(0x1000000):06x}"
                    d += ["-fill", colour, "-stroke", "#404040",
                          "-draw", f"roundrectangle {x + 10},{y} {x + 50},{y + 40} 6,6",
                          "-stroke", "none", "-fill", "white", "-draw", f"rectangle {x + 18},{y + 10} {x + 42},{y + 14}",
                          "-draw", f"circle {x + 30},{y + 26} {x + 35},{y + 26}",
                          "-fill", "#303030", "-pointsize", "10",
                          "-draw", f"text {x + 4},{y + 56} '{r.choice(WORDS)}.{r.choice(('png', 'txt', 'mov'))}'",
                          "-pointsize", "12"]
        elif kind == 2:  # picture viewer: one photograph
            d += ["-draw", f"image over {left},{top} {right - left},{bottom - top} '{r.choice(photos)}'"]
        elif kind == 3:  # gallery: thumbnails
            for y in range(top + 4, bottom - 70, 80):
                for x in range(left + 4, right - 100, 108):
                    d += ["-draw", f"image over {x},{y} 100,72 '{r.choice(photos)}'"]
        else:  # chat: small portraits and lines of text
            for y in range(top + 6, bottom - 36, 44):
                d += ["-draw", f"image over {left},{y} 32,32 '{r.choice(photos)}'",
                      "-fill", "#2060c0", "-draw", f"text {left + 42},{y + 11} '{r.choice(WORDS).title()}'",
                      "-fill", "#202020",
                      "-draw", f"text {left + 42},{y + 27} '{' '.join(r.sample(WORDS, 6))}'"]
    wall = ["-seed", "5", "-size", f"{max(1, w // 4)}x{max(1, h // 4)}", "plasma:fractal", "-blur", "0x3",
            "-resize", f"{w}x{h}!", "-attenuate", "0.2", "+noise", "Gaussian"]
    return _convert([*wall, *d], path)


KINDS = {"text": text_desktop, "interface": user_interface, "photograph": photograph, "desktop": busy_desktop}


def make(kind, folder, w, h):
    """The picture of `kind` at w x h in `folder` (made once per folder)."""
    path = os.path.join(folder, f"{kind}-{w}x{h}.png")
    return path if os.path.exists(path) else KINDS[kind](path, w, h)
