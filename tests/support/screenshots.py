"""Screenshots of a private display, kept under the build folder's test-logs/screenshots, read
back as plain RGB pixels through ImageMagick (import, convert). Standard library only."""

import subprocess
from pathlib import Path

import ruvo_testenv

FOLDER = ruvo_testenv.BUILD_DIR / "test-logs" / "screenshots"


class Image:
    def __init__(self, width, height, rgb, path):
        self.width, self.height, self.rgb, self.path = width, height, rgb, path

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])

    def count(self, predicate, left, top, width, height):
        """How many pixels of the rectangle satisfy predicate((r, g, b))."""
        return sum(1 for y in range(max(top, 0), min(top + height, self.height))
                   for x in range(max(left, 0), min(left + width, self.width)) if predicate(self.pixel(x, y)))


def near(colour, tolerance=12):
    return lambda rgb: all(abs(a - b) <= tolerance for a, b in zip(rgb, colour))


def brighter_than(level):
    return lambda rgb: sum(rgb) / 3 > level


def grab(display, name, window="root"):
    """A screenshot of a window (or the whole screen), saved as <name>.png; returns the Image."""
    FOLDER.mkdir(parents=True, exist_ok=True)
    path = FOLDER / f"{name}.png"
    subprocess.run(["import", "-display", display, "-window", str(window), f"png:{path}"], check=True, timeout=30,
                   capture_output=True)
    ppm = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], check=True, capture_output=True,
                         timeout=30).stdout
    # P6 header: magic, width, height, maximum, each followed by one whitespace byte.
    fields, position = [], 0
    while len(fields) < 4:
        while ppm[position:position + 1].isspace():
            position += 1
        end = position
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[position:end])
        position = end
    position += 1
    width, height = int(fields[1]), int(fields[2])
    return Image(width, height, ppm[position:position + width * height * 3], Path(path))
