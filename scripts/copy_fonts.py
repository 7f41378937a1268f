#!/usr/bin/env python3
"""Copies the interface fonts from Debian's font packages into resources/plugin
under the names the program asks for, and writes licences.txt with their
notices. Run it again after a font package changes; the result is checked in.

Slot                 Font (Debian package)
Font-Light.ttf       Open Sans Light        (fonts-open-sans, Apache-2.0)
Font-Regular.ttf     Open Sans Regular      (fonts-open-sans, Apache-2.0)
Font-Semibold.ttf    Open Sans Semibold     (fonts-open-sans, Apache-2.0)
Font-Bold.ttf        Open Sans Bold         (fonts-open-sans, Apache-2.0)
Oswald.ttf           Roboto Condensed Medium (fonts-roboto-unhinted, Apache-2.0)
Poppins-Medium.ttf   Manrope Medium         (fonts-manrope, OFL-1.1)
Poppins-Regular.ttf  Manrope Regular        (fonts-manrope, OFL-1.1)
"""
import os
import shutil
import sys

FONTS = [
    ("Font-Light.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Light.ttf"),
    ("Font-Regular.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"),
    ("Font-Semibold.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf"),
    ("Font-Bold.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf"),
    ("Oswald.ttf", "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Medium.ttf"),
    ("Poppins-Medium.ttf", "/usr/share/fonts/truetype/manrope/Manrope-Medium.ttf"),
    ("Poppins-Regular.ttf", "/usr/share/fonts/truetype/manrope/Manrope-Regular.ttf"),
]

HEADER = """Lyrant interface fonts
======================

The fonts inside this package are unmodified copies of open-licensed fonts,
stored under the file names the program looks for:

  Font-Light.ttf       Open Sans Light
  Font-Regular.ttf     Open Sans Regular
  Font-Semibold.ttf    Open Sans Semibold
  Font-Bold.ttf        Open Sans Bold
  Oswald.ttf           Roboto Condensed Medium
  Poppins-Medium.ttf   Manrope Medium
  Poppins-Regular.ttf  Manrope Regular

The file names are slot names only; none of these fonts is Oswald or Poppins.

Open Sans
  Digitized data copyright (c) 2010-2011, Google Corporation.
  Licensed under the Apache License, Version 2.0 (text below).

Roboto Condensed
  Copyright 2015, Google Inc.
  Licensed under the Apache License, Version 2.0 (text below).

Manrope
  Copyright 2018-2020 Mikhail Sharanda
  Copyright 2018 The Manrope Project Authors
  Licensed under the SIL Open Font License, Version 1.1 (text below).

"""


def debian_licence_block(path, name):
    """The paragraph 'License: <name>' of a Debian copyright file, unfolded."""
    lines = open(path, encoding="utf-8").read().splitlines()
    out, inside = [], False
    for line in lines:
        if line.startswith("License: "):
            if inside:
                break
            inside = line.strip() == "License: " + name and not out
            continue
        if inside:
            if line and not line[0].isspace():
                break
            text = line[1:] if line.startswith(" ") else line
            out.append("" if text.strip() == "." else text.rstrip())
    return "\n".join(out).strip() + "\n"


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    dest = os.path.join(root, "resources", "plugin")
    for name, src in FONTS:
        shutil.copyfile(src, os.path.join(dest, name))
    apache = open("/usr/share/common-licenses/Apache-2.0", encoding="utf-8").read()
    ofl = debian_licence_block("/usr/share/doc/fonts-manrope/copyright", "OFL-1.1")
    text = (HEADER + "-" * 78 + "\nApache License, Version 2.0\n" + "-" * 78 + "\n\n"
            + apache.strip() + "\n\n" + "-" * 78 + "\nSIL Open Font License, Version 1.1\n"
            + "-" * 78 + "\n\n" + ofl)
    text.encode("ascii")  # the text holder maps bytes to code points: keep it ASCII
    with open(os.path.join(dest, "licences.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
