#!/usr/bin/env python3
"""Writes the interface's SVG icons into resources/plugin and
resources/framework, and the standalone program's desktop icon into
resources/desktop. Every icon is drawn on a 24 x 24 grid in black inside a
group with the id "icon", which the interface recolours; midi.svg has the two
groups "outer" and "inner" instead.

Usage: gen_icons.py [--check]
"""
import math
import os
import sys

STROKE = 'fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'
FILL = 'fill="#000000" stroke="none"'


def svg(body, size=24):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="%d" height="%d" '
            'viewBox="0 0 %d %d">\n%s</svg>\n' % (size, size, size, size, body))


def group(content, gid="icon"):
    return '  <g id="%s">\n%s  </g>\n' % (gid, "".join("    %s\n" % c for c in content))


def icon(*content):
    return svg(group(content))


def stroke(d):
    return '<path %s d="%s"/>' % (STROKE, d)


def fill(d, evenodd=False):
    rule = ' fill-rule="evenodd"' if evenodd else ""
    return '<path %s%s d="%s"/>' % (FILL, rule, d)


def circle_path(cx, cy, r):
    return "M%g %gA%g %g 0 1 0 %g %gA%g %g 0 1 0 %g %gZ" % (
        cx - r, cy, r, r, cx + r, cy, r, r, cx - r, cy)


def gear():
    teeth, outer, inner = 8, 10.5, 8.0
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        r = outer if i % 4 in (1, 2) else inner
        pts.append("%.2f %.2f" % (12 + r * math.cos(a), 12 + r * math.sin(a)))
    return fill("M" + "L".join(pts) + "Z" + circle_path(12, 12, 3.5), evenodd=True)


def star():
    pts = []
    for i in range(10):
        a = -math.pi / 2 + math.pi * i / 5
        r = 10 if i % 2 == 0 else 4.2
        pts.append("%.2f %.2f" % (12 + r * math.cos(a), 12.8 + r * math.sin(a)))
    return fill("M" + "L".join(pts) + "Z")


EYE = "M2 12C5 6.5 8.5 5 12 5s7 1.5 10 7c-3 5.5-6.5 7-10 7S5 17.5 2 12Z"

FRAMEWORK = {
    "add": icon(stroke("M12 4v16M4 12h16")),
    "categories": icon(fill("M3 3h8v8H3ZM13 3h8v8h-8ZM3 13h8v8H3Z"),
                       '<circle %s cx="17" cy="17" r="4"/>' % FILL),
    "checked": icon(fill("M5 2h14a3 3 0 0 1 3 3v14a3 3 0 0 1-3 3H5a3 3 0 0 1-3-3V5a3 3 0 0 1 3-3Z"
                         "M10.2 16.8 18.4 8.6 16.9 7.1 10.2 13.8 7.1 10.7 5.6 12.2Z", evenodd=True)),
    "close": icon(stroke("M5 5l14 14M19 5 5 19")),
    "document": icon(stroke("M6 2h8l5 5v15H6Z"), stroke("M14 2v5h5M9 12h7M9 16h7")),
    "drop": icon(fill("M5 9h14l-7 8Z")),
    "favourite": icon(star()),
    "folder": icon(fill("M2 5a1 1 0 0 1 1-1h6l2 2.5h10a1 1 0 0 1 1 1V19a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1Z")),
    "full-add": icon(fill(circle_path(12, 12, 10) + "M11 6h2v5h5v2h-5v5h-2v-5H6v-2h5Z", evenodd=True)),
    "full-close": icon(fill(circle_path(12, 12, 10) +
                            "M8.5 7.1 12 10.6l3.5-3.5 1.4 1.4-3.5 3.5 3.5 3.5-1.4 1.4L12 13.4l-3.5 3.5"
                            "-1.4-1.4 3.5-3.5-3.5-3.5Z", evenodd=True)),
    "grid": icon(fill("M3 3h5v5H3ZM9.5 3h5v5h-5ZM16 3h5v5h-5ZM3 9.5h5v5H3ZM9.5 9.5h5v5h-5Z"
                      "M16 9.5h5v5h-5ZM3 16h5v5H3ZM9.5 16h5v5h-5ZM16 16h5v5h-5Z")),
    "hide": icon(stroke(EYE), stroke("M4 20 20 4")),
    "info": icon(fill(circle_path(12, 12, 10) + "M11 10h2v8h-2ZM11 6h2v2h-2Z", evenodd=True)),
    "list": icon(stroke("M4 6h16M4 12h16M4 18h16")),
    "list2": icon(stroke("M9 6h11M9 12h11M9 18h11"),
                  fill(circle_path(4.5, 6, 1.5) + circle_path(4.5, 12, 1.5) + circle_path(4.5, 18, 1.5))),
    "locked": icon(stroke("M8 11V7a4 4 0 0 1 8 0v4"), fill("M5 11h14v10H5Z")),
    "metronome": icon(stroke("M8 3h8l4 18H4ZM12 17 17 6M6 17h12")),
    "next": icon(fill("M8 4l10 8-10 8Z")),
    "partset": icon(stroke("M3 8h11v13H3Z"), stroke("M8 3h13v13h-3")),
    "preset": icon(stroke("M4 3h16v18H4Z"), stroke("M7 15c1.5-5 3-5 4.5 0s3 5 4.5 0")),
    "prev": icon(fill("M16 4 6 12l10 8Z")),
    "recent": icon(stroke(circle_path(12, 12, 9)), stroke("M12 7v5l3.5 2.5")),
    "redo": icon(stroke("M20 9H9a5 5 0 0 0 0 10h6"), stroke("M16 5l4 4-4 4")),
    "remove": icon(stroke("M4 12h16")),
    "search": icon(stroke(circle_path(10, 10, 6.5)), stroke("M15 15l6 6")),
    "settings": icon(gear()),
    "show": icon(stroke(EYE), fill(circle_path(12, 12, 3))),
    "unchecked": icon('<rect %s x="3" y="3" width="18" height="18" rx="2" ry="2"/>' % STROKE),
    "undo": icon(stroke("M4 9h11a5 5 0 0 1 0 10H9"), stroke("M8 5 4 9l4 4")),
    "usage": icon(fill("M3 15h4v6H3ZM10 9h4v12h-4ZM17 3h4v18h-4Z")),
    "voices": icon(fill("M5 19a3 2.4 0 1 0 6 0 3 2.4 0 1 0-6 0ZM13 17a3 2.4 0 1 0 6 0 3 2.4 0 1 0-6 0Z"),
                   stroke("M10 19V5l8-2v14")),
    "midi": svg(group([stroke(circle_path(12, 12, 10)), fill("M10 2h4v2.5h-4Z")], "outer") +
                group([fill(circle_path(6.5, 12, 1.6) + circle_path(17.5, 12, 1.6) +
                            circle_path(8.2, 16.4, 1.6) + circle_path(15.8, 16.4, 1.6) +
                            circle_path(12, 18, 1.6))], "inner")),
}

PLUGIN = {
    "cross": icon(stroke("M6 6l12 12M18 6 6 18")),
    "tick": icon(stroke("M4 12.5 9.5 18 20 6")),
    "power": icon(stroke("M12 3v8"), stroke("M7 6.3a8 8 0 1 0 10 0")),
    "I": icon(fill("M10.5 4h3v16h-3Z")),
    "II": icon(fill("M7 4h3v16H7ZM14 4h3v16h-3Z")),
    # Lyrant's mark: an open lyre-like "L" with three strings rising into a wave.
    "logo": svg(group([
        fill("M4 3h3v15h13v3H4Z"),
        stroke("M10 15V9c0-3 2-5 4.5-5S19 6 19 9v6"),
        stroke("M13 15V9.5M16 15V9.5"),
    ]), 24),
}

# The standalone program's desktop icon: the mark in white on a rounded,
# deep violet tile, drawn on a 64 x 64 grid (installed as a scalable icon).
DESKTOP = {
    "lyrant": svg(
        '  <rect x="2" y="2" width="60" height="60" rx="12" ry="12" fill="#3b2a6b"/>\n'
        '  <g transform="translate(8 8) scale(2)">\n'
        '    <path fill="#ffffff" stroke="none" d="M4 3h3v15h13v3H4Z"/>\n'
        '    <path fill="none" stroke="#ffffff" stroke-width="2" stroke-linecap="round" '
        'stroke-linejoin="round" d="M10 15V9c0-3 2-5 4.5-5S19 6 19 9v6"/>\n'
        '    <path fill="none" stroke="#f2c14e" stroke-width="2" stroke-linecap="round" '
        'stroke-linejoin="round" d="M13 15V9.5M16 15V9.5"/>\n'
        '  </g>\n', 64),
}


def write_all(check):
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "resources")
    bad = 0
    for folder, icons in (("framework", FRAMEWORK), ("plugin", PLUGIN), ("desktop", DESKTOP)):
        for name, text in icons.items():
            path = os.path.join(root, folder, name + ".svg")
            data = text.encode("ascii")
            if check:
                try:
                    same = open(path, "rb").read() == data
                except OSError:
                    same = False
                if not same:
                    print("%s differs from the generator's output" % path)
                    bad = 1
            else:
                with open(path, "wb") as f:
                    f.write(data)
    return bad


if __name__ == "__main__":
    sys.exit(write_all("--check" in sys.argv[1:]))
