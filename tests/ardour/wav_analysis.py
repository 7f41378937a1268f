"""Reads float WAV files and measures what the Ardour test compares: where
the sound starts, the pitch and the level of a stretch of it. Standard library
only."""
import array
import math
import operator
import struct


class Wav:
    def __init__(self, rate, channels, samples):
        self.rate = rate
        self.channels = channels
        self.samples = samples  # interleaved

    @property
    def frames(self):
        return len(self.samples) // self.channels

    def channel(self, index, start=0, end=None):
        end = self.frames if end is None else end
        return self.samples[start * self.channels + index:end * self.channels:self.channels]


def read_wav(path):
    """A 32-bit float WAV (format 3, or extensible with the float subformat)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) - len(body) % 4])
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("%s has no fmt or data chunk" % path)
    if fmt[0] != 3 or fmt[5] != 32:
        raise ValueError("%s is not 32-bit float (format %d, %d bits)" % (path, fmt[0], fmt[5]))
    return Wav(fmt[2], fmt[1], samples)


def onset(wav, threshold=1e-6):
    """The first frame where any channel's magnitude passes threshold, or None."""
    for i, x in enumerate(wav.samples):
        if abs(x) > threshold:
            return i // wav.channels
    return None


def level_db(wav, start, end):
    """RMS level in dB over all channels of frames [start, end)."""
    seg = wav.samples[start * wav.channels:end * wav.channels]
    power = sum(map(operator.mul, seg, seg)) / max(1, len(seg))
    return 10.0 * math.log10(power) if power > 0.0 else -math.inf


def _correlation(x, lag, n):
    a, b = x[:n], x[lag:lag + n]
    ab = sum(map(operator.mul, a, b))
    aa = sum(map(operator.mul, a, a))
    bb = sum(map(operator.mul, b, b))
    return ab / math.sqrt(aa * bb) if aa > 0.0 and bb > 0.0 else 0.0


def _peak(x, lags, n):
    """The lag of the highest correlation among lags (consecutive), moved to
    the top of a parabola through it and its neighbours, and that correlation."""
    scores = [_correlation(x, lag, n) for lag in lags]
    i = max(range(len(scores)), key=scores.__getitem__)
    shift = 0.0
    if 0 < i < len(scores) - 1:
        y0, y1, y2 = scores[i - 1], scores[i], scores[i + 1]
        curvature = y0 - 2.0 * y1 + y2
        if curvature < 0.0:
            shift = 0.5 * (y0 - y2) / curvature
    return lags[i] + shift, scores[i]


def pitch_hz(wav, start, end, lowest=40.0, highest=1200.0):
    """Fundamental frequency of frames [start, end) of the first channel, and
    the normalised autocorrelation at its period (near 1 for a steady pitch).

    A coarse search on a 4:1 averaged copy takes the first lag that comes
    within 10 % of the best (so not a multiple of the period); the full-rate
    signal then refines it, last at the multiple of the period that spans
    about half the stretch, where a sample of error is a small fraction of
    one period."""
    x = wav.channel(0, start, end)
    longest = int(wav.rate / lowest)
    if len(x) < 4 * longest:
        raise ValueError("stretch too short for a pitch")
    coarse = array.array("f", (x[i] + x[i + 1] + x[i + 2] + x[i + 3] for i in range(0, len(x) - 3, 4)))
    lags = range(max(2, int(wav.rate / highest) // 4), longest // 4 + 2)
    n = min(1024, len(coarse) - lags[-1] - 1)
    scores = [_correlation(coarse, lag, n) for lag in lags]
    best = max(scores)
    guess = None
    for i in range(1, len(scores) - 1):
        if scores[i] >= 0.9 * best and scores[i] >= scores[i - 1] and scores[i] >= scores[i + 1]:
            guess = 4 * lags[i]
            break
    if guess is None:
        return 0.0, best
    period, _ = _peak(x, range(guess - 6, guess + 7), 2048)
    multiple = max(1, int((len(x) // 2) / period))
    centre = int(round(multiple * period))
    lag, score = _peak(x, range(centre - 3, centre + 4), len(x) - centre - 4)
    return wav.rate * multiple / lag, score
