"""Command-line entry shared by the generators that write one file.

    gen_x.py [--check] [PATH]

writes the generator's output to PATH (default: its file in resources/), or
with --check compares the file with what the generator would write and exits
1 when they differ.
"""
import os


def run(argv, build, default_relative_path):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    path = args[0] if args else os.path.join(here, "..", *default_relative_path.split("/"))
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
