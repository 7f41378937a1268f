#!/usr/bin/env python3
"""Writes the oscillator wavetable resources/plugin/wt.raw.

Layout (little-endian), 128,768 bytes:
  0..2047   directory: 128 records of 16 bytes, record k for MIDI note k:
              int32   first sample of the cycle (index into the sample area)
              float32 period of note k in samples at 44100 Hz
              int32   samples stored for the table, guards included
              float32 frequency of note k in Hz
  2048..    sample area: 63,360 signed 16-bit samples, full scale 32768.

Only the even notes 20..126 carry a table. Each table holds one cycle at four
times 44100 Hz (4 x period samples per cycle), band-limited for its note:
harmonic n has amplitude 0.2693 / n for every harmonic below 22050 Hz. The
fundamental is inverted and harmonic n >= 2 is advanced by 4 / n radians,
which softens the sawtooth's edge without changing its spectrum. Tables are
stored one after another from sample 2 with GUARD_BEFORE samples in front of
the cycle and GUARD_AFTER behind it, taken from the same periodic wave, so a
four-point Hermite read anywhere in the cycle stays inside its own table.
Samples 0-1, the unused tail and records 0-19, the odd records and 127 hold no
table (first sample and size 0); record 127 is all zero.

Usage: gen_wavetable.py [--check] [output]
"""
import math
import struct
import sys

import generated_file

FILE_SIZE = 128768
DIRECTORY_BYTES = 2048
SAMPLE_COUNT = (FILE_SIZE - DIRECTORY_BYTES) // 2
OVERSAMPLING = 4
BASE_RATE = 44100.0
NYQUIST = 22050.0
AMPLITUDE = 0.2693
GUARD_BEFORE = 8
GUARD_AFTER = 12
FIRST_TABLE_SAMPLE = 2


def note_frequency(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def harmonic_phase(n):
    return math.pi if n == 1 else 4.0 / n


def build():
    samples = [0] * SAMPLE_COUNT
    records = [(0, 0.0, 0, 0.0)] * 128
    position = FIRST_TABLE_SAMPLE
    for note in range(127):
        freq = note_frequency(note)
        period = BASE_RATE / freq
        records[note] = (0, period, 0, freq)
    for note in range(20, 127, 2):
        freq = note_frequency(note)
        # The oscillator reads the stored float period: build the cycle on it.
        cycle = OVERSAMPLING * f32(BASE_RATE / freq)
        harmonics = int(math.floor((NYQUIST - 1e-9) / freq))
        while harmonics > 0 and harmonics * freq >= NYQUIST:
            harmonics -= 1
        body = int(math.ceil(cycle))
        count = GUARD_BEFORE + body + GUARD_AFTER
        first = position + GUARD_BEFORE
        for i in range(-GUARD_BEFORE, body + GUARD_AFTER):
            t = i / cycle
            v = 0.0
            for n in range(1, harmonics + 1):
                v += (AMPLITUDE / n) * math.sin(2.0 * math.pi * n * t + harmonic_phase(n))
            s = int(round(v * 32768.0))
            samples[first + i] = max(-32768, min(32767, s))
        records[note] = (first, BASE_RATE / freq, count, freq)
        position += count
    if position > SAMPLE_COUNT:
        raise SystemExit("tables do not fit the sample area")
    records[127] = (0, 0.0, 0, 0.0)
    out = bytearray()
    for first, period, count, freq in records:
        out += struct.pack("<ifif", first, period, count, freq)
    out += struct.pack("<%dh" % SAMPLE_COUNT, *samples)
    assert len(out) == FILE_SIZE
    return bytes(out)


def main(argv):
    return generated_file.run(argv, build, "resources/plugin/wt.raw")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
