#!/usr/bin/env python3
"""Generates engine/ug/OscillatorTables.cpp: the band-limited step and ramp
correction tables of the band-limited oscillator (UGSuperOsc).

Pure Python 3, no third-party modules. Run from the repository root:

    python3 scripts/gen_osc_tables.py > engine/ug/OscillatorTables.cpp

How the step is made:
  1. A linear-phase low-pass prototype at 64 entries per sample: a Kaiser
     windowed sinc (4301 taps, -6 dB at 0.4598 of the sample rate), flat to
     0.42, about 2 dB down at 0.45, 23 dB down at 0.48, > 80 dB down from 0.5.
  2. Its minimum-phase counterpart (same magnitude) by the real cepstrum.
  3. A fractional delay that puts the impulse's centre of mass (its group
     delay at 0 Hz) on the ideal edge (entry 256, plus the one entry that the
     running sum of the ramp adds). The ramp correction,
     the running integral of the step correction, then settles at ~0 at the
     end of the window instead of leaving an offset.
  4. Entries outside [44, 4576] are cleared, the impulse is scaled to a sum of
     exactly 1 and summed into the step B.
The tables hold B - ideal step (value), the next entry's difference (delta,
without the unit jump at 255, 0 at the last entry) and the running sum that
gives B - ideal ramp (ramp). tests/engine/UGOscillatorTest.cpp checks them.
"""
import cmath
import math
import struct
import sys

OS = 64                 # entries per sample
SAMPLES = 72            # window length in samples
N_ENTRIES = OS * SAMPLES  # 4608
EDGE = 256              # ideal edge: 4 samples into the window
FIRST, LAST = 44, 4576  # entries outside [FIRST, LAST] are zero
RAMP_LAST = 4568        # ramp entries above it are zero

TAPS = 4301
CUTOFF = 0.4598         # of the sample rate
BETA = 8.0
NFFT = 1 << 17
FLOOR = 1e-9            # magnitude floor before taking the logarithm


def lit(x):
    t = '%.9g' % x
    if '.' not in t and 'e' not in t:
        t += '.0'
    return t + 'f'


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def bessel_i0(x):
    s = t = 1.0
    k = 1
    while True:
        t *= (x / (2 * k)) ** 2
        s += t
        k += 1
        if t < 1e-17 * s:
            return s


def prototype():
    c = (TAPS - 1) / 2
    b0 = bessel_i0(BETA)
    a = 2 * CUTOFF / OS
    h = []
    for n in range(TAPS):
        x = n - c
        r = x / c
        w = bessel_i0(BETA * math.sqrt(max(0.0, 1 - r * r))) / b0
        s = a if x == 0 else math.sin(math.pi * a * x) / (math.pi * x)
        h.append(s * w)
    g = sum(h)
    return [v / g for v in h]


def fft(x, inverse=False):
    n = len(x)
    a = list(x)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    sign = 1 if inverse else -1
    length = 2
    while length <= n:
        half = length // 2
        step = cmath.exp(sign * 2j * math.pi / length)
        tw = [1 + 0j] * half
        for k in range(1, half):
            tw[k] = tw[k - 1] * step
        if half >= 64:  # refresh against drift
            for k in range(0, half, 64):
                tw[k] = cmath.exp(sign * 2j * math.pi * k / length)
                for m in range(k + 1, min(k + 64, half)):
                    tw[m] = tw[m - 1] * step
        for start in range(0, n, length):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * tw[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        length <<= 1
    if inverse:
        a = [v / n for v in a]
    return a


def minimum_phase(h):
    spec = fft([complex(v) for v in h] + [0j] * (NFFT - len(h)))
    logmag = [complex(math.log(max(abs(v), FLOOR))) for v in spec]
    cep = fft(logmag, inverse=True)
    folded = [0j] * NFFT
    folded[0] = cep[0]
    for k in range(1, NFFT // 2):
        folded[k] = 2 * cep[k]
    folded[NFFT // 2] = cep[NFFT // 2]
    spec_min = [cmath.exp(v) for v in fft(folded)]
    return spec_min  # spectrum of the minimum-phase impulse


def delayed(spec, d):
    out = []
    for k, v in enumerate(spec):
        kk = k if k <= NFFT // 2 else k - NFFT
        if k == NFFT // 2:
            out.append(complex((v * cmath.exp(-2j * math.pi * kk * d / NFFT)).real))
        else:
            out.append(v * cmath.exp(-2j * math.pi * kk * d / NFFT))
    return [v.real for v in fft(out, inverse=True)]


def main():
    h = prototype()
    spec_min = minimum_phase(h)
    hmin = [v.real for v in fft(spec_min, inverse=True)]
    centre = sum(n * v for n, v in enumerate(hmin[:NFFT // 2])) / sum(hmin[:NFFT // 2])
    # The running sum of the ramp counts entry i itself, so its tail is zero
    # when the centre of mass lies one entry past the edge.
    imp = delayed(spec_min, EDGE + 1 - centre)[:N_ENTRIES + 1]
    for i in range(len(imp)):
        if i < FIRST or i > LAST:
            imp[i] = 0.0
    g = sum(imp)
    imp = [v / g for v in imp]

    step = []
    acc = 0.0
    for i in range(N_ENTRIES + 1):
        acc += imp[i]
        step.append(acc - (1.0 if i >= EDGE else 0.0))
    value = [f32(step[i]) if FIRST <= i <= LAST else 0.0 for i in range(N_ENTRIES)]
    delta = []
    for i in range(N_ENTRIES):
        if i == N_ENTRIES - 1:
            delta.append(0.0)
        elif i == EDGE - 1:
            delta.append(f32(value[i + 1] - value[i] + 1.0))
        else:
            delta.append(f32(value[i + 1] - value[i]))
    ramp = []
    s = 0.0
    for i in range(N_ENTRIES + 1):
        if i >= 1 and i <= RAMP_LAST:
            s += value[i] + (1.0 if i >= EDGE else 0.0)
        ramp.append(f32(s / OS - max(0.0, (i - EDGE) / OS)) if i <= RAMP_LAST else 0.0)

    w = sys.stdout.write
    w('// Generated by scripts/gen_osc_tables.py; do not edit.\n')
    w('// Band-limited step and ramp corrections of the oscillator, 64 entries per\n')
    w('// sample over a 72-sample window, ideal edge at entry 256.\n')
    w('#include "engine/ug/OscillatorTables.h"\n\n')
    w('namespace engine::osctables {\n\n')
    w('const StepEntry kStep[kStepEntries] = {\n')
    for i in range(0, N_ENTRIES, 3):
        w('    ' + ' '.join('{%s, %s},' % (lit(value[k]), lit(delta[k])) for k in range(i, i + 3)) + '\n')
    w('};\n\n')
    w('const float kRamp[kRampEntries] = {\n')
    for i in range(0, N_ENTRIES + 1, 4):
        w('    ' + ' '.join(lit(ramp[k]) + ',' for k in range(i, min(i + 4, N_ENTRIES + 1))) + '\n')
    w('};\n\n')
    w('}  // namespace engine::osctables\n')

    sys.stderr.write('centre %.4f, crossing/peak: ' % centre)
    b = [value[i] + (1.0 if i >= EDGE else 0.0) for i in range(N_ENTRIES)]
    cross = next(i for i in range(N_ENTRIES) if b[i] >= 0.5)
    peak = max(range(N_ENTRIES), key=lambda i: b[i])
    sys.stderr.write('0.5 at %.3f samples, peak %.4f at %.3f, ramp tail %.3g, ramp max %.6f\n'
                     % (cross / OS, b[peak], peak / OS, ramp[RAMP_LAST], max(ramp)))


if __name__ == '__main__':
    main()
