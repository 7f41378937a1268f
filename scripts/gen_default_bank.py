#!/usr/bin/env python3
"""Writes the factory bank resources/plugin/default.xml.

Until the parameter table exists this is a bank of 109 programs that all hold
default values: each Program has an empty Parameters element, so every
parameter falls back to its default when the program is applied. The text is
pure ASCII with CR LF line ends, in the form the program itself writes XML.

Usage: gen_default_bank.py [--check] [output]
"""
import os
import sys

PROGRAMS = 109
CATEGORIES = ["Pad", "String", "Ensemble", "Bass", "Lead", "Keys", "Synth", "FX"]


def build():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "",
             '<Bank Version="1" Application="Lyrant">']
    for i in range(1, PROGRAMS + 1):
        tag = CATEGORIES[(i - 1) % len(CATEGORIES)]
        lines.append('  <Program Version="6" Application="Lyrant" Name="Init %03d" Author="Orvane"'
                     % i)
        lines.append('           Notes="Default settings." Tags="%s" AppVersion="1.15.2">' % tag)
        lines.append("    <Parameters/>")
        lines.append("  </Program>")
    lines.append("</Bank>")
    text = "\r\n".join(lines) + "\r\n"
    return text.encode("ascii")


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    path = args[0] if args else os.path.join(here, "..", "resources", "plugin", "default.xml")
    data = build()
    if check:
        with open(path, "rb") as f:
            if f.read() != data:
                print("%s differs from the generator's output" % path)
                return 1
        return 0
    with open(path, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
