#!/usr/bin/env python3
"""Writes the factory bank resources/plugin/default.xml.

The bank is a Bank of 109 Programs. Each program starts from the defaults of
the 95 parameters (the table PARAMETERS below) and sets the values of its
recipe on top of them (the list RECIPES). Recipes are written in the units a
player thinks in (decibels, milliseconds, hertz, semitones, cents, per cent,
step names) and converted here to normalised values through the parameters'
curves. Every program stores all 95 parameters.

The text is pure ASCII in the form the program itself writes XML: the UTF-8
declaration, two CR LF, CR LF line ends, attributes wrapped at 60 columns,
numbers in the preset number form, and a final CR LF. The output depends only
on this file.

Program 46 ([Fact]/46, the 46th) is the instrument's default preset and
program 108 ([Fact]/108) the effect's; their neighbours 47 and 109 are
equally safe choices (a playable two-layer patch, an effect program that
passes its input).

Usage:
  gen_default_bank.py [--check] [output]   write (or compare with) the bank
  gen_default_bank.py --levels             print an estimate of each
                                           program's peak level for a chord
"""
import math
import os
import struct
import sys

import generated_file

# --------------------------------------------------------------- value curves

VOICING = ["Off", "Mono", "MonoLow", "MonoHigh", "Para", "Poly"]
FILTER = ["Off", "Lowpass", "Bandpass", "Highpass", "HP/LP Pair", "9 Band EQ"]
OFF_ON = ["Off", "On"]
CHORUS = ["Vintage", "Modern"]
MOD_FX = ["Modulation", "Effects"]
# The tempo divisions, shortest first. The delay sync times use them in this
# order; the LFO and phaser sync rates use them longest first.
DIVISIONS = ["1/64", "1/32t", "1/64.", "1/32", "1/16t", "1/32.", "1/16", "1/8t", "1/16.", "1/8",
             "1/4t", "1/8.", "1/4", "1/2t", "1/4.", "1/2", "1/2.", "1/1", "2/1"]
DELAY_SYNC = DIVISIONS
LFO_SYNC = DIVISIONS[::-1]
PHASER_SYNC = DIVISIONS[::-1][:13]
LETTERS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
KEYS = ["%s%d" % (LETTERS[k % 12], k // 12 - 1) for k in range(128)]


def f32(x):
    """x rounded to single precision (the parameters store floats)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Enum:
    """A stepped parameter: a value is a step name or a step number."""

    def __init__(self, names):
        self.names = names
        self.steps = len(names)

    def normalise(self, value):
        step = self.names.index(value) if isinstance(value, str) else value
        if not isinstance(step, int) or not 0 <= step < self.steps:
            raise ValueError("no step %r" % (value,))
        return f32(step / (self.steps - 1))


class Linear:
    """A continuous parameter given in a linear unit over lo..hi."""

    def __init__(self, lo, hi, unit):
        self.lo, self.hi, self.unit, self.steps = lo, hi, unit, 0

    def fraction(self, value):
        return (value - self.lo) / (self.hi - self.lo)

    def normalise(self, value):
        v = self.fraction(value)
        if not -1e-9 <= v <= 1 + 1e-9:
            raise ValueError("%r %s is outside %g..%g" % (value, self.unit, self.lo, self.hi))
        return f32(round(min(max(v, 0.0), 1.0), 6))


class Cubed(Linear):
    """lo + (hi - lo) v^3: the times in milliseconds, the phaser rate, and
    the vibrato depth (given in cents)."""

    def fraction(self, value):
        x = (value - self.lo) / (self.hi - self.lo)
        return x ** (1.0 / 3.0) if x > 0 else x


class Level(Linear):
    """An oscillator footage level in the decibels the engine applies (linear
    -60..0 dB; the editor shows these on a cuberoot scale), or "Off"."""

    def __init__(self):
        Linear.__init__(self, -60.0, 0.0, "dB")

    def normalise(self, value):
        return 0.0 if value == "Off" else Linear.normalise(self, value)


class Cutoff(Linear):
    """A filter frequency in hertz. The engine receives the pitch
    lo + (hi - lo) v, and pitch p sounds at 440 x 2^(16/3 p - 5/12) Hz."""

    def __init__(self, lo, hi):
        Linear.__init__(self, lo, hi, "Hz")

    @staticmethod
    def pitch(hz):
        return (math.log2(hz / 440.0) + 5.0 / 12.0) * 3.0 / 16.0

    @staticmethod
    def hertz(pitch):
        return 440.0 * 2.0 ** (16.0 / 3.0 * pitch - 5.0 / 12.0)

    def fraction(self, value):
        return (self.pitch(value) - self.lo) / (self.hi - self.lo)


class Tuning(Linear):
    """Master tuning as the frequency of A4, 415.30 to 466.16 Hz."""

    def __init__(self):
        Linear.__init__(self, -0.5, 0.5, "Hz")

    def fraction(self, value):
        return math.log2(value / 440.0) * 6.0 + 0.5


LEVEL = Level()
TIME = Cubed(5.0, 20000.0, "ms")
PERCENT = Linear(0.0, 100.0, "%")
EQ_DB = Linear(-18.0, 18.0, "dB")
ENV_SEMITONES = Linear(0.0, 48.0, "semitones")
MOD_SEMITONES = Linear(0.0, 24.0, "semitones")

# ------------------------------------------------------- the parameter table
#
# (identifier, curve in which recipes give the value, default normalised
# value). The row's position is the parameter's index; a curve with steps is
# an enum whose steps are step / (steps - 1). The defaults are the exact
# single-precision values of the parameter definitions.


def layer_rows(n, footages, default):
    d = default
    rows = [
        ("L%dVoicing" % n, Enum(VOICING), d["voicing"]),
        ("L%dOsc%s" % (n, footages[0]), LEVEL, d["osc"][0]),
        ("L%dOsc%s" % (n, footages[1]), LEVEL, d["osc"][1]),
        ("L%dOsc%s" % (n, footages[2]), LEVEL, d["osc"][2]),
        ("L%dAmpRetrig" % n, Enum(OFF_ON), 0.0),
        ("L%dAmpAttack" % n, TIME, d["attack"]),
        ("L%dAmpRelease" % n, TIME, d["release"]),
        ("L%dVelTrack" % n, PERCENT, 0.75),
        ("L%dFltrType" % n, Enum(FILTER), d["filter"]),
        ("L%dFltrCutoff" % n, PERCENT, d["cutoff"]),
        ("L%dFltrRes" % n, PERCENT, 0.0),
        ("L%dFltrEnvMod" % n, ENV_SEMITONES, 0.0),
        ("L%dFltrLFOMod" % n, MOD_SEMITONES, 0.0),
        ("L%dFltrAftrTch" % n, MOD_SEMITONES, 0.0),
        ("L%dFltrVelTrack" % n, PERCENT, 0.0),
        ("L%dFltrHP" % n, Cutoff(-0.5, 1.25), d["hp"]),
        ("L%dFltrLP" % n, Cutoff(-1.0, 1.2), d["lp"]),
    ]
    for band in (50, 100, 200, 400, 800, 1600, 3200, 6400, 12800):
        rows.append(("L%dEQ%dHzGain" % (n, band), EQ_DB, 0.5))
    return rows


PARAMETERS = (
    layer_rows(1, ("16", "8", "4"), {"voicing": 0.4, "osc": (1.0, 1.0, 0.0), "attack": 0.0, "release": 0.0,
                                     "filter": 0.2, "cutoff": 0.50500005, "hp": 0.0, "lp": 1.0})
    + [("L1Filter2Route", Enum(OFF_ON), 0.0),
       ("L1Effects", Enum(OFF_ON), 0.0)]
    + layer_rows(2, ("8", "4", "2"), {"voicing": 1.0, "osc": (0.0, 1.0, 0.0), "attack": 0.3424999,
                                      "release": 0.3424999,
                                      "filter": 0.8, "cutoff": 1.0, "hp": 0.6, "lp": 0.61})
    + [
        ("L2Effects", Enum(OFF_ON), 1.0),
        ("UNUSED", Enum(MOD_FX), 1.0),
        ("LFOSync", Enum(OFF_ON), 0.0),
        ("LFOSyncRate", Enum(LFO_SYNC), 0.5),
        ("LFORate", Linear(0.01, 10.0, "Hz"), 0.1987001),
        ("VibratoScaling", Enum(OFF_ON), 0.0),
        ("VibratoDepth", Cubed(0.0, 200.0, "cents"), 0.0),
        ("ModEnvAttack", TIME, 0.0),
        ("ModEnvDecay", TIME, 0.0),
        ("ModEnvSustain", PERCENT, 0.5),
        ("ModEnvRelease", TIME, 0.0),
        ("ModEnvRetrig", Enum(OFF_ON), 0.0),
        ("ChorusType", Enum(CHORUS), 0.0),
        ("ChorusRate", PERCENT, 0.85),
        ("ChorusDepth", PERCENT, 0.9),
        ("ChorusWidth", PERCENT, 0.5),
        ("PhaserSync", Enum(OFF_ON), 0.0),
        ("PhaserSyncRate", Enum(PHASER_SYNC), 0.5),
        ("PhaserRate", Cubed(0.01, 4.0, "Hz"), 0.6288997),
        ("PhaserColour", PERCENT, 0.75),
        ("PhaserMix", PERCENT, 0.4),
        ("DelayTempoSync", Enum(OFF_ON), 0.0),
        ("DelayLSyncTime", Enum(DELAY_SYNC), 0.5),
        ("DelayLTime", Cubed(5.0, 2000.0, "ms"), 0.62239885),
        ("DelayRSyncTime", Enum(DELAY_SYNC), 0.5),
        ("DelayRTime", Cubed(5.0, 2000.0, "ms"), 0.62239885),
        ("DelayLFdbk", PERCENT, 0.5),
        ("DelayRFdbk", PERCENT, 0.5),
        ("DelayMix", PERCENT, 0.4),
        ("DelayLink", Enum(OFF_ON), 0.0),
        ("L1SplitHigh", Enum(KEYS), f32(59 / 127)),
        ("L2SplitLow", Enum(KEYS), f32(60 / 127)),
        ("OutputVolume", Linear(-60.0, 18.0, "dB"), 0.7691995),
        ("L1Volume", Linear(-48.0, 48.0, "dB"), 0.5),
        ("L2Volume", Linear(-48.0, 48.0, "dB"), 0.5),
        ("MasterTuning", Tuning(), 0.5),
        ("ChorusOn", Enum(OFF_ON), 1.0),
        ("PhaserOn", Enum(OFF_ON), 0.0),
        ("DelayOn", Enum(OFF_ON), 0.0),
        ("InputGain", Linear(-60.0, 18.0, "dB"), 0.7691995),
        ("ModEnvLegato", Enum(OFF_ON), 0.0),
    ]
)
CURVES = {name: curve for name, curve, _ in PARAMETERS}
DEFAULTS = {name: f32(default) for name, _, default in PARAMETERS}

# ------------------------------------------------------------ recipe helpers
#
# Each helper returns a dict of parameter settings; a recipe merges them in
# order (later ones win). Layer 1 sounds an octave below layer 2: its
# footages 16', 8', 4' put the key two octaves below, one octave below and at
# pitch, layer 2's 8', 4', 2' one octave below, at pitch and one above.

FOOTAGES = {1: ("16", "8", "4"), 2: ("8", "4", "2")}


def osc(layer, low="Off", mid="Off", high="Off"):
    """The layer's three footage levels in engine decibels ("Off" = silent)."""
    f = FOOTAGES[layer]
    return {"L%dOsc%s" % (layer, f[0]): low, "L%dOsc%s" % (layer, f[1]): mid,
            "L%dOsc%s" % (layer, f[2]): high}


def voice(layer, mode, retrig="Off"):
    return {"L%dVoicing" % layer: mode, "L%dAmpRetrig" % layer: retrig}


def amp(layer, attack, release, vel=None):
    d = {"L%dAmpAttack" % layer: attack, "L%dAmpRelease" % layer: release}
    if vel is not None:
        d["L%dVelTrack" % layer] = vel
    return d


def filt(layer, kind, cutoff=None, res=0, env=0, lfo=0, touch=0, vel=0):
    """The resonant filter (Lowpass, Bandpass, Highpass): cutoff in % of its
    range (12 octaves; the filter's own response is far gentler than its
    nominal frequency, see layer_filter), resonance in %, envelope amount in
    semitones (0..48), LFO and pressure amounts in semitones (0..24),
    velocity tracking in %."""
    n = "L%dFltr" % layer
    d = {n + "Type": kind, n + "Res": res, n + "EnvMod": env, n + "LFOMod": lfo,
         n + "AftrTch": touch, n + "VelTrack": vel}
    if cutoff is not None:
        d[n + "Cutoff"] = cutoff
    return d


def lowpass(layer, cutoff, **kw):
    return filt(layer, "Lowpass", cutoff, **kw)


def bandpass(layer, cutoff, **kw):
    return filt(layer, "Bandpass", cutoff, **kw)


def highpass(layer, cutoff, **kw):
    return filt(layer, "Highpass", cutoff, **kw)


def pair(layer, hp, lp):
    """The gentle high-pass and low-pass pair, corners in Hz."""
    n = "L%dFltr" % layer
    return {n + "Type": "HP/LP Pair", n + "HP": hp, n + "LP": lp}


def nofilter(layer):
    return {"L%dFltrType" % layer: "Off"}


def eq(layer, *gains):
    """The nine-band equaliser as the layer's filter: gains in dB for 50,
    100, 200, 400, 800, 1600, 3200, 6400 and 12800 Hz."""
    assert len(gains) == 9
    d = {"L%dFltrType" % layer: "9 Band EQ"}
    for band, g in zip((50, 100, 200, 400, 800, 1600, 3200, 6400, 12800), gains):
        d["L%dEQ%dHzGain" % (layer, band)] = g
    return d


def route(l1=None, l2=None, through2=None):
    """Which layers go through the effects; layer 1 through layer 2's filter."""
    d = {}
    if l1 is not None:
        d["L1Effects"] = l1
    if l2 is not None:
        d["L2Effects"] = l2
    if through2 is not None:
        d["L1Filter2Route"] = through2
    return d


def split(l1_high, l2_low):
    return {"L1SplitHigh": l1_high, "L2SplitLow": l2_low}


WHOLE = split("G9", "C-1")  # both layers over the whole keyboard


def level(out=None, l1=None, l2=None):
    d = {}
    for k, v in (("OutputVolume", out), ("L1Volume", l1), ("L2Volume", l2)):
        if v is not None:
            d[k] = v
    return d


def chorus(kind, rate, depth, width=None):
    d = {"ChorusOn": "On", "ChorusType": kind, "ChorusRate": rate, "ChorusDepth": depth}
    if width is not None:
        d["ChorusWidth"] = width
    return d


NO_CHORUS = {"ChorusOn": "Off"}


def phaser(rate, colour, mix):
    """Free-running phaser: rate in Hz, colour and wet mix in %."""
    return {"PhaserOn": "On", "PhaserSync": "Off", "PhaserRate": rate, "PhaserColour": colour,
            "PhaserMix": mix}


def phaser_sync(division, colour, mix):
    return {"PhaserOn": "On", "PhaserSync": "On", "PhaserSyncRate": division,
            "PhaserColour": colour, "PhaserMix": mix}


def delay(left, right, feedback, mix, feedback_right=None):
    """Free delay: times in ms, feedback and wet mix in %."""
    return {"DelayOn": "On", "DelayTempoSync": "Off", "DelayLink": "Off", "DelayLTime": left,
            "DelayRTime": right, "DelayLFdbk": feedback,
            "DelayRFdbk": feedback if feedback_right is None else feedback_right, "DelayMix": mix}


def delay_sync(left, right, feedback, mix, feedback_right=None):
    return {"DelayOn": "On", "DelayTempoSync": "On", "DelayLink": "Off", "DelayLSyncTime": left,
            "DelayRSyncTime": right, "DelayLFdbk": feedback,
            "DelayRFdbk": feedback if feedback_right is None else feedback_right, "DelayMix": mix}


def modenv(attack, decay, sustain, release, retrig="Off", legato="Off"):
    return {"ModEnvAttack": attack, "ModEnvDecay": decay, "ModEnvSustain": sustain,
            "ModEnvRelease": release, "ModEnvRetrig": retrig, "ModEnvLegato": legato}


def lfo(rate):
    return {"LFOSync": "Off", "LFORate": rate}


def lfo_sync(division):
    return {"LFOSync": "On", "LFOSyncRate": division}


def vibrato(cents, rate=None, wheel="Off"):
    """Vibrato depth in cents (up to 200); with wheel On the modulation wheel
    scales it."""
    d = {"VibratoDepth": cents, "VibratoScaling": wheel}
    if rate is not None:
        d["LFORate"] = rate
        d["LFOSync"] = "Off"
    return d


# Building blocks shared by several recipes.
L1_OFF = voice(1, "Off")
L2_OFF = voice(2, "Off")
ONLY_L2 = dict(L1_OFF, **split("B3", "C-1"))   # layer 2 alone, whole keyboard
ONLY_L1 = dict(L2_OFF, **split("G9", "C4"))    # layer 1 alone, whole keyboard
VINTAGE = chorus("Vintage", 85, 90)
MODERN = chorus("Modern", 60, 70)


class Recipe:
    def __init__(self, name, tags, notes, *parts, **values):
        self.name, self.tags, self.notes = name, tags, notes
        self.values = {}
        for part in parts:
            self.values.update(part)
        self.values.update(values)


R = Recipe

# ------------------------------------------------------------------ recipes
#
# 109 programs, in bank order. Comments give the bank position ([Fact]/n).

RECIPES = [
    # ---- string ensembles (1-20) ----------------------------------------
    R("Vintage Strings", "String,Ensemble,Vintage",
      "Paraphonic string machine: one shared swell for the whole chord through the vintage ensemble.",
      ONLY_L2, voice(2, "Para"), osc(2, "Off", 0, -9), amp(2, 140, 900, 30), pair(2, 220, 4200),
      VINTAGE, level(-13.5)),
    R("String Machine", "String,Ensemble,Vintage",
      "Two paraphonic layers an octave apart, both through the vintage ensemble.",
      WHOLE, voice(1, "Para"), voice(2, "Para"), osc(1, "Off", -4, "Off"), osc(2, "Off", 0, -8),
      amp(1, 160, 1000, 30), amp(2, 140, 900, 30), pair(1, 120, 2600), pair(2, 240, 4500),
      route(l1="On", l2="On"), VINTAGE, level(-17.5)),
    R("Modern Strings", "String,Ensemble,Modern",
      "Polyphonic strings through the modern ensemble, a gentle filter swell on each chord.",
      ONLY_L2, voice(2, "Poly"), osc(2, -10, 0, -12), amp(2, 180, 1200, 45),
      lowpass(2, 78, env=10, vel=8), modenv(400, 1500, 40, 1200, "On"),
      chorus("Modern", 55, 75, 45), level(-15)),
    R("Cello Section", "String,Ensemble",
      "Low strings: layer 1 alone, 8' and 4' through a warm low-pass and the ensemble.",
      ONLY_L1, voice(1, "Poly"), osc(1, "Off", 0, -6), amp(1, 150, 700, 40),
      lowpass(1, 74, res=8, vel=6), route(l1="On"), chorus("Vintage", 70, 80), level(-13.5)),
    R("Violins High", "String,Ensemble,Modern",
      "Bright upper strings with a gentle vibrato, 4' and 2' through the modern ensemble.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, -5), amp(2, 120, 900, 40), pair(2, 350, 7000),
      vibrato(7, 5.3), chorus("Modern", 65, 60, 50), level(-15.5)),
    R("Slow Strings", "String,Ensemble,Vintage",
      "Long swells and long tails for held chords.",
      ONLY_L2, voice(2, "Poly"), osc(2, -9, 0, -10), amp(2, 1400, 2800, 25), pair(2, 180, 3800),
      VINTAGE, delay(310, 420, 25, 12), level(-15.5)),
    R("Pizzicato Ensemble", "String,Ensemble",
      "Pizzicato-like strings: the filter envelope snaps each chord open, then closes to a duller tone that holds while the keys are down; play short notes.",
      ONLY_L2, voice(2, "Poly"), osc(2, -10, 0, -8), amp(2, 5, 320, 70),
      lowpass(2, 38, env=40, vel=10), modenv(5, 260, 0, 250, "On"),
      chorus("Modern", 40, 45, 40), level(-12.5)),
    R("Dark Strings", "String,Ensemble,Vintage",
      "Muted, low-passed ensemble for quiet backgrounds.",
      ONLY_L2, voice(2, "Poly"), osc(2, -8, 0, "Off"), amp(2, 300, 1500, 35),
      lowpass(2, 68, res=5), VINTAGE, level(-9.5)),
    R("Bright Strings 8+4", "String,Ensemble,Vintage",
      "8' and 4' at full level, thin and bright, deep vintage ensemble.",
      ONLY_L2, voice(2, "Poly"), osc(2, 0, 0, "Off"), amp(2, 90, 800, 30), pair(2, 400, 6500),
      chorus("Vintage", 90, 100), level(-20.5)),
    R("Octave Strings", "String,Ensemble,Modern",
      "Layer 1 an octave below, layer 2 an octave above, both through the modern ensemble.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", 0, "Off"), osc(2, "Off", "Off", -2),
      amp(1, 200, 1100, 35), amp(2, 160, 1000, 35), lowpass(1, 76), pair(2, 300, 6000),
      route(l1="On", l2="On"), chorus("Modern", 55, 70, 50), level(-13.5)),
    R("Chamber Strings", "String,Ensemble,Modern",
      "A smaller section: little ensemble, velocity opens the filter.",
      ONLY_L2, voice(2, "Poly"), osc(2, -12, 0, -14), amp(2, 110, 700, 55),
      lowpass(2, 72, res=6, vel=12), vibrato(5, 5.6), chorus("Modern", 35, 40, 35), level(-12)),
    R("String Swell", "String,Ensemble",
      "The filter envelope opens slowly over each chord; retriggered by every new note.",
      ONLY_L2, voice(2, "Poly"), osc(2, -8, 0, -9), amp(2, 250, 1400, 30),
      lowpass(2, 54, res=10, env=34), modenv(2200, 3000, 70, 1500, "On"),
      VINTAGE, level(-12.5)),
    R("Symphonic Strings", "String,Ensemble,Modern",
      "Full section over the whole keyboard: layer 1 adds 16' and 8' below the upper strings.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, -10, -4, "Off"), osc(2, "Off", 0, -8),
      amp(1, 260, 1500, 35), amp(2, 200, 1300, 35), lowpass(1, 72), pair(2, 250, 5000),
      route(l1="On", l2="On"), chorus("Modern", 50, 80, 60), delay(280, 360, 20, 10),
      level(-16.5)),
    R("Seventies Strings", "String,Ensemble,Vintage",
      "Paraphonic machine strings with a slow phaser behind the ensemble.",
      ONLY_L2, voice(2, "Para"), osc(2, "Off", 0, -6), amp(2, 100, 1100, 20), pair(2, 300, 3200),
      VINTAGE, phaser(0.25, 65, 35), level(-14.5)),
    R("Phased Strings", "String,Ensemble,Vintage",
      "Vintage ensemble strings swept by a deep, slow phaser.",
      ONLY_L2, voice(2, "Poly"), osc(2, -10, 0, -8), amp(2, 150, 1200, 30), pair(2, 200, 4000),
      VINTAGE, phaser(0.12, 80, 55), level(-17)),
    R("Shimmer Strings", "String,Ensemble,Modern",
      "A fast LFO flutters the filter for a shimmering upper section.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, -4), amp(2, 220, 1300, 30),
      lowpass(2, 77, res=12, lfo=3), lfo(6.2), chorus("Modern", 70, 65, 55), level(-12)),
    R("Wide Strings", "String,Ensemble,Modern",
      "Very wide modern ensemble with a short stereo echo.",
      ONLY_L2, voice(2, "Poly"), osc(2, -9, 0, -9), amp(2, 160, 1200, 35), pair(2, 200, 5000),
      chorus("Modern", 60, 80, 75), delay(190, 260, 20, 18), level(-16)),
    R("Airy Strings", "String,Ensemble,Modern",
      "Strings voiced by the equaliser: thin lows, lifted air.",
      ONLY_L2, voice(2, "Poly"), osc(2, -12, 0, -6), amp(2, 180, 1300, 30),
      eq(2, -18, -12, -4, 0, 2, 4, 6, 6, 3), chorus("Modern", 45, 70, 55), level(-23.5)),
    R("Soft Strings", "String,Ensemble,Vintage",
      "Dynamic strings: velocity shapes both level and brightness.",
      ONLY_L2, voice(2, "Poly"), osc(2, -10, 0, -14), amp(2, 200, 1000, 70),
      lowpass(2, 65, vel=18), chorus("Vintage", 70, 80), level(-13.5)),
    R("Cellos and Violins", "String,Ensemble,Split",
      "Split at C4: cellos below on layer 1, violins above on layer 2.",
      split("B3", "C4"), voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", 0, -6),
      osc(2, "Off", 0, -6), amp(1, 150, 800, 40), amp(2, 130, 900, 40), lowpass(1, 73, res=6),
      pair(2, 300, 6000), route(l1="On", l2="On"), chorus("Vintage", 80, 85), level(-14)),

    # ---- brass-like, choir-like and reed ensembles (21-34) ---------------
    R("Brass Ensemble", "Ensemble,Brass",
      "Horn section: the filter envelope gives each chord a brassy bite. Pressure brightens.",
      ONLY_L2, voice(2, "Poly"), osc(2, -3, 0, "Off"), amp(2, 35, 220, 50),
      lowpass(2, 56, res=14, env=30, touch=10, vel=10), modenv(70, 650, 45, 300, "On"),
      chorus("Modern", 35, 35, 40), level(-15)),
    R("Brass Stabs", "Ensemble,Brass",
      "Punchy brass chords for riffs: a bright bite that closes to a darker tone while the keys are held; play short notes for stabs.",
      ONLY_L2, voice(2, "Poly"), osc(2, 0, 0, -10), amp(2, 8, 140, 60),
      lowpass(2, 52, res=18, env=38, vel=12), modenv(5, 280, 22, 150, "On"),
      NO_CHORUS, delay(140, 190, 10, 10), level(-14)),
    R("Soft Horns", "Ensemble,Brass",
      "Mellow horns with a slow breath into the tone.",
      ONLY_L2, voice(2, "Poly"), osc(2, -2, 0, "Off"), amp(2, 140, 400, 45),
      lowpass(2, 55, res=6, env=20, touch=8, vel=8), modenv(220, 900, 55, 400, "On"),
      vibrato(4, 5.0), chorus("Vintage", 60, 60), level(-14)),
    R("Synth Brass", "Ensemble,Brass,Synth",
      "Two layers of resonant brass over the whole keyboard.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -4, "Off"), osc(2, "Off", 0, -6),
      amp(1, 20, 260, 45), amp(2, 20, 260, 45), lowpass(1, 50, res=25, env=32),
      lowpass(2, 54, res=28, env=34, vel=10), modenv(40, 500, 35, 300, "On"),
      route(l1="On", l2="On"), chorus("Modern", 55, 55, 50), level(-16)),
    R("Brass and Strings", "Ensemble,Brass,String,Layer",
      "Layered: filter-enveloped brass on layer 1 under bright strings on layer 2.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -3, 0), osc(2, "Off", -3, -8),
      amp(1, 40, 300, 45), amp(2, 200, 1200, 30), lowpass(1, 55, res=12, env=28),
      pair(2, 300, 5000), modenv(80, 700, 45, 300, "On"), route(l1="On", l2="On"),
      chorus("Vintage", 75, 80), level(-17)),
    R("Choir Aah", "Ensemble,Choir",
      "Open vowel choir shaped by the equaliser, with a light vibrato.",
      ONLY_L2, voice(2, "Poly"), osc(2, -14, 0, -10), amp(2, 280, 1300, 30),
      eq(2, -18, -12, -4, 4, 9, 2, 6, -6, -14), vibrato(8, 5.1), chorus("Modern", 50, 75, 55),
      level(-19)),
    R("Choir Ooh", "Ensemble,Choir",
      "Closed vowel: a soft band-pass around the lower formant.",
      ONLY_L2, voice(2, "Poly"), osc(2, -6, 0, "Off"), amp(2, 320, 1400, 25),
      bandpass(2, 38, res=22), vibrato(7, 5.0), chorus("Modern", 45, 80, 55), level(3.5)),
    R("Vox Ensemble", "Ensemble,Choir,Vintage",
      "Paraphonic voices through the vintage ensemble.",
      ONLY_L2, voice(2, "Para"), osc(2, -10, 0, -12), amp(2, 240, 1200, 20),
      eq(2, -18, -8, 0, 6, 8, 3, 5, -4, -12), chorus("Vintage", 80, 95), level(-21)),
    R("Male Choir", "Ensemble,Choir",
      "Low voices on layer 1 with darker formants.",
      ONLY_L1, voice(1, "Poly"), osc(1, "Off", 0, -8), amp(1, 300, 1300, 30),
      eq(1, -12, -6, 4, 9, 6, -2, 3, -8, -16), route(l1="On"), vibrato(6, 4.8),
      chorus("Modern", 45, 70, 45), level(-19.5)),
    R("Mixed Choir Split", "Ensemble,Choir,Split",
      "Male voices below C4 on layer 1, female voices above on layer 2.",
      split("B3", "C4"), voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", 0, -8),
      osc(2, -14, 0, -10), amp(1, 300, 1300, 30), amp(2, 280, 1300, 30),
      eq(1, -12, -6, 4, 9, 6, -2, 3, -8, -16), eq(2, -18, -12, -4, 4, 9, 2, 6, -6, -14),
      route(l1="On", l2="On"), vibrato(7, 5.0), chorus("Modern", 50, 75, 55), level(-16.5)),
    R("Space Choir", "Ensemble,Choir,Pad",
      "Distant choir with a phaser and long echoes.",
      ONLY_L2, voice(2, "Poly"), osc(2, -12, 0, -8), amp(2, 600, 2500, 20),
      eq(2, -18, -12, -4, 4, 8, 2, 6, -2, -8), vibrato(6, 4.6), chorus("Modern", 40, 80, 70),
      phaser(0.08, 70, 35), delay(420, 560, 45, 25), level(-20)),
    R("Horn Pad", "Ensemble,Brass,Pad",
      "Slow brass swell for sustained chords.",
      ONLY_L2, voice(2, "Poly"), osc(2, -4, 0, -12), amp(2, 700, 1600, 25),
      lowpass(2, 58, res=10, env=18), modenv(1200, 2000, 60, 1500, "On"),
      chorus("Vintage", 60, 70), level(-12.5)),
    R("Reed Ensemble", "Ensemble,Reed",
      "Nasal reed section from a resonant band-pass.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, -4), amp(2, 40, 250, 45),
      bandpass(2, 50, res=30, vel=6), vibrato(5, 5.4), chorus("Modern", 50, 45, 45),
      level(3.5)),
    R("Woodwinds", "Ensemble,Reed",
      "Soft flutes and clarinets: one footage through a low-pass, breathy attack.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, "Off"), amp(2, 70, 300, 45),
      lowpass(2, 69, res=10, env=6, touch=6), modenv(60, 300, 50, 200, "On"), vibrato(6, 5.2),
      chorus("Modern", 40, 40, 40), level(-9)),

    # ---- organs (35-45) ---------------------------------------------------
    R("Full Organ", "Keys,Organ",
      "All three footages of layer 2, no velocity, a light vintage chorus.",
      ONLY_L2, voice(2, "Poly"), osc(2, -3, 0, -5), amp(2, 5, 40, 0), nofilter(2),
      chorus("Vintage", 45, 45), level(-23)),
    R("Jazz Organ", "Keys,Organ",
      "8' and 4' through a soft low-pass, a rotating phaser in place of a speaker.",
      ONLY_L2, voice(2, "Poly"), osc(2, -2, 0, "Off"), amp(2, 5, 30, 0), lowpass(2, 78),
      NO_CHORUS, phaser(0.9, 40, 30), vibrato(5, 6.6), level(-11)),
    R("Church Organ", "Keys,Organ",
      "Both layers over the whole keyboard, 16' up to 2', with a hall of short echoes.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, -8, -4, "Off"), osc(2, "Off", 0, -5),
      amp(1, 45, 500, 0), amp(2, 40, 450, 0), lowpass(1, 80), pair(2, 100, 8000),
      route(l1="On", l2="On"), chorus("Modern", 30, 30, 60), delay(170, 230, 45, 20),
      level(-18)),
    R("Theatre Organ", "Keys,Organ",
      "Deep, quick vibrato and the vintage ensemble.",
      ONLY_L2, voice(2, "Poly"), osc(2, -4, 0, -6), amp(2, 10, 120, 0), lowpass(2, 82),
      vibrato(22, 6.8), chorus("Vintage", 70, 60), level(-17)),
    R("Reed Organ", "Keys,Organ,Reed",
      "Harmonium-like: band-passed reeds with a soft attack.",
      ONLY_L2, voice(2, "Poly"), osc(2, -6, 0, "Off"), amp(2, 60, 160, 0),
      bandpass(2, 48, res=18), chorus("Modern", 30, 30, 40), level(7)),
    R("Combo Organ", "Keys,Organ",
      "Thin, bright and buzzy with a fast vibrato.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, -3), amp(2, 5, 30, 0), pair(2, 500, 9000),
      vibrato(14, 6.2), NO_CHORUS, level(-11.5)),
    R("Rock Organ", "Keys,Organ",
      "Three footages with a faster phaser for movement.",
      ONLY_L2, voice(2, "Poly"), osc(2, 0, -2, -6), amp(2, 5, 50, 0), lowpass(2, 83, res=5),
      NO_CHORUS, phaser(2.2, 55, 40), level(-13)),
    R("Soft Flutes", "Keys,Organ",
      "One footage low-passed to a near-sine flute stop.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, "Off"), amp(2, 35, 200, 0), lowpass(2, 62),
      vibrato(5, 5.5), chorus("Modern", 45, 50, 50), level(-4)),
    R("Pedal and Manual", "Keys,Organ,Split",
      "Organ split at C3: 16' and 8' pedal below on layer 1, manual 8' 4' 2' above.",
      split("B2", "C3"), voice(1, "Poly"), voice(2, "Poly"), osc(1, -2, 0, "Off"),
      osc(2, -4, 0, -6), amp(1, 15, 120, 0), amp(2, 5, 60, 0), lowpass(1, 69), nofilter(2),
      route(l1="Off", l2="On"), chorus("Vintage", 50, 50), level(-24)),
    R("Hollow Organ", "Keys,Organ",
      "8' and 2' without the 4' between them.",
      ONLY_L2, voice(2, "Poly"), osc(2, 0, "Off", -4), amp(2, 5, 40, 0), lowpass(2, 81),
      chorus("Vintage", 55, 50), level(-13.5)),
    R("Gospel Organ", "Keys,Organ",
      "Bright drawbars with a fast swirl and a touch of echo.",
      ONLY_L2, voice(2, "Poly"), osc(2, -1, 0, -3), amp(2, 5, 80, 0), lowpass(2, 84, res=8),
      phaser(3.2, 45, 35), chorus("Modern", 80, 45, 55), delay(120, 150, 15, 8), level(-19.5)),

    # ---- layered and split patches (46-59) -------------------------------
    R("Lyrant Ensemble", "Ensemble,String,Layer",
      "The default: two layers over the whole keyboard, warm 8' and 4' below bright 4' and 2', "
      "both through the vintage ensemble.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -6, -4), osc(2, "Off", 0, -9),
      amp(1, 60, 700, 40), amp(2, 110, 800, 40), lowpass(1, 79, vel=6), pair(2, 220, 5000),
      route(l1="On", l2="On"), VINTAGE, level(-21)),
    R("Bass and Strings", "Ensemble,Bass,String,Split",
      "Split at C3: a monophonic bass on layer 1 (dry), strings above on layer 2.",
      split("B2", "C3"), voice(1, "MonoLow"), voice(2, "Poly"), osc(1, -4, 0, "Off"),
      osc(2, -10, 0, -9), amp(1, 5, 120, 40), amp(2, 120, 900, 35),
      lowpass(1, 53, res=18, env=24, vel=6), pair(2, 220, 4500), modenv(5, 400, 30, 200, "On"),
      route(l1="Off", l2="On"), VINTAGE, level(-19.5)),
    R("Bass and Brass", "Ensemble,Bass,Brass,Split",
      "Split at C3: round bass below, brass section above; the envelope drives both filters.",
      split("B2", "C3"), voice(1, "MonoLow"), voice(2, "Poly"), osc(1, -6, 0, "Off"),
      osc(2, -3, 0, "Off"), amp(1, 5, 100, 40), amp(2, 30, 220, 50),
      lowpass(1, 51, res=12, env=18), lowpass(2, 56, res=14, env=30, vel=10),
      modenv(60, 600, 45, 300, "On"), route(l1="Off", l2="On"), chorus("Modern", 35, 35, 40),
      level(-15)),
    R("Organ Bass Strings", "Ensemble,Bass,String,Split",
      "Split at C3: polyphonic organ pedal below, paraphonic strings above.",
      split("B2", "C3"), voice(1, "Poly"), voice(2, "Para"), osc(1, -3, -3, "Off"),
      osc(2, "Off", 0, -6), amp(1, 10, 150, 0), amp(2, 150, 1000, 25), lowpass(1, 65),
      pair(2, 260, 4200), route(l1="Off", l2="On"), VINTAGE, level(-14.5)),
    R("Strings over Brass", "Ensemble,String,Brass,Layer",
      "Layered: slow strings on layer 2 above a short brass attack on layer 1.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -2, -6), osc(2, "Off", 0, -6),
      amp(1, 25, 250, 50), amp(2, 400, 1500, 25), lowpass(1, 54, res=16, env=30),
      pair(2, 250, 5000), modenv(30, 450, 30, 250, "On"), route(l1="On", l2="On"),
      chorus("Modern", 50, 70, 55), level(-18)),
    R("Octave Ensemble", "Ensemble,String,Layer",
      "Paraphonic layer 1 an octave below polyphonic layer 2.",
      WHOLE, voice(1, "Para"), voice(2, "Poly"), osc(1, -8, 0, "Off"), osc(2, "Off", 0, -10),
      amp(1, 200, 1200, 20), amp(2, 120, 900, 35), pair(1, 90, 2500), pair(2, 250, 5000),
      route(l1="On", l2="On"), chorus("Vintage", 75, 90), level(-19)),
    R("Mono Bass Para Strings", "Ensemble,Bass,String,Split",
      "Split at C3: a last-note bass, a key played while another is held takes the note over legato (no glide, no new attack); paraphonic strings above.",
      split("B2", "C3"), voice(1, "Mono"), voice(2, "Para"), osc(1, -6, 0, "Off"),
      osc(2, -12, 0, -8), amp(1, 5, 150, 30), amp(2, 150, 1000, 20),
      lowpass(1, 56, res=10, env=12), pair(2, 260, 4000), modenv(5, 500, 40, 200),
      route(l1="Off", l2="On"), VINTAGE, level(-16.5)),
    R("Pad and Lead", "Pad,Lead,Split",
      "Split at C4: a pad below on layer 1, a high-note-priority lead above on layer 2.",
      split("B3", "C4"), voice(1, "Poly"), voice(2, "MonoHigh"), osc(1, "Off", -3, -6),
      osc(2, -12, 0, -6), amp(1, 500, 1500, 30), amp(2, 10, 200, 40),
      lowpass(1, 65, res=10), lowpass(2, 76, res=20, touch=12, vel=8),
      vibrato(20, 5.5, "On"), route(l1="On", l2="On"), chorus("Modern", 45, 60, 50),
      delay(330, 440, 30, 18), level(-5)),
    R("Choir and Strings", "Ensemble,Choir,String,Layer",
      "Layered: choir vowels on layer 1, vintage strings on layer 2.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -8, 0), osc(2, "Off", 0, -8),
      amp(1, 300, 1400, 25), amp(2, 180, 1200, 30), eq(1, -18, -12, -4, 4, 9, 2, 6, -6, -14),
      pair(2, 250, 4500), vibrato(5, 5.0), route(l1="On", l2="On"), VINTAGE, level(-23.5)),
    R("Organ and Strings", "Ensemble,Keys,Organ,String,Layer",
      "Layered: a dry organ on layer 1 in the middle, strings through the ensemble on layer 2.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -4, -2), osc(2, "Off", 0, -8),
      amp(1, 5, 60, 0), amp(2, 250, 1300, 30), nofilter(1), pair(2, 250, 4500),
      route(l1="Off", l2="On"), VINTAGE, level(-24.5)),
    R("Dry and Wide", "Ensemble,String,Layer",
      "Layer 1 stays dry in the centre, layer 2 goes wide through the modern ensemble.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -6, -4), osc(2, "Off", 0, -6),
      amp(1, 80, 700, 40), amp(2, 160, 1000, 35), lowpass(1, 75), pair(2, 300, 6000),
      route(l1="Off", l2="On"), chorus("Modern", 60, 85, 80), level(-17)),
    R("Keys and Strings", "Keys,String,Synth,Split",
      "Split at C4: synth keys below, a bright filter attack that closes while held; strings above.",
      split("B3", "C4"), voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -6, 0),
      osc(2, -10, 0, -8), amp(1, 5, 500, 60), amp(2, 150, 1000, 35),
      lowpass(1, 44, res=15, env=40, vel=10), pair(2, 250, 4500), modenv(5, 600, 10, 400, "On"),
      route(l1="On", l2="On"), VINTAGE, level(-15)),
    R("Sub Bass and Brass", "Ensemble,Bass,Brass,Split",
      "Split at C3: 16' sub bass below, synth brass above.",
      split("B2", "C3"), voice(1, "MonoLow"), voice(2, "Poly"), osc(1, 0, -9, "Off"),
      osc(2, "Off", 0, -6), amp(1, 5, 150, 20), amp(2, 20, 260, 45), lowpass(1, 50),
      lowpass(2, 54, res=28, env=34, vel=10), modenv(40, 500, 35, 300, "On"),
      route(l1="Off", l2="On"), chorus("Modern", 55, 55, 50), level(-15.5)),
    R("Overlapping Split", "Ensemble,String,Layer,Split",
      "Layer 1 up to C4, layer 2 from G3: both layers sound between G3 and C4.",
      split("C4", "G3"), voice(1, "Poly"), voice(2, "Poly"), osc(1, -8, 0, "Off"),
      osc(2, "Off", 0, -6), amp(1, 150, 900, 35), amp(2, 130, 900, 35), lowpass(1, 72),
      pair(2, 260, 5000), route(l1="On", l2="On"), VINTAGE, level(-17.5)),

    # ---- pads (60-73) ------------------------------------------------------
    R("Warm Pad", "Pad",
      "Soft low-passed pad, both layers, gentle ensemble.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -6, "Off"), osc(2, "Off", 0, -12),
      amp(1, 600, 1800, 20), amp(2, 500, 1800, 20), lowpass(1, 64), lowpass(2, 70, res=8),
      route(l1="On", l2="On"), chorus("Vintage", 60, 70), level(-11)),
    R("Analog Pad", "Pad,Synth",
      "The LFO breathes through the filter of a resonant pad.",
      ONLY_L2, voice(2, "Poly"), osc(2, -4, 0, "Off"), amp(2, 450, 1500, 25),
      lowpass(2, 65, res=25, lfo=7), lfo(0.35), chorus("Modern", 45, 65, 55), level(-10)),
    R("Slow Sweep Pad", "Pad,Synth",
      "A slow filter envelope sweeps every chord from dark to bright.",
      ONLY_L2, voice(2, "Poly"), osc(2, -4, 0, -8), amp(2, 800, 2500, 20),
      lowpass(2, 47, res=30, env=42), modenv(4000, 6000, 35, 3000, "On"),
      chorus("Modern", 40, 70, 60), level(-12)),
    R("Phaser Pad", "Pad",
      "Wide pad under a slow, deep phaser.",
      ONLY_L2, voice(2, "Poly"), osc(2, -6, 0, -8), amp(2, 500, 1800, 20), lowpass(2, 78),
      VINTAGE, phaser(0.1, 85, 50), level(-14)),
    R("Glass Pad", "Pad",
      "High footages, a high-pass and echoes for a glassy top.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", -4, 0), amp(2, 300, 2000, 30),
      highpass(2, 34, res=20), chorus("Modern", 70, 60, 70), delay(350, 470, 40, 25),
      level(-11)),
    R("Dark Pad", "Pad",
      "Low and muffled, 16' and 8' from layer 1.",
      ONLY_L1, voice(1, "Poly"), osc(1, -4, 0, "Off"), amp(1, 700, 2200, 20),
      lowpass(1, 57, res=12), route(l1="On"), chorus("Vintage", 50, 80), level(-9.5)),
    R("Breathing Pad", "Pad,Synth",
      "Filter pulses with the tempo: the LFO runs at a half note.",
      ONLY_L2, voice(2, "Poly"), osc(2, -6, 0, -8), amp(2, 400, 1600, 20),
      lowpass(2, 62, res=20, lfo=10), lfo_sync("1/2"), chorus("Modern", 45, 65, 55), level(-11)),
    R("Space Pad", "Pad",
      "Long pad with long, wide echoes.",
      ONLY_L2, voice(2, "Poly"), osc(2, -6, 0, -6), amp(2, 900, 3000, 20), lowpass(2, 74),
      chorus("Modern", 35, 80, 70), delay(480, 640, 55, 30), level(-14)),
    R("Para Pad", "Pad,Vintage",
      "Paraphonic pad: one shared envelope for the whole chord.",
      ONLY_L2, voice(2, "Para"), osc(2, -4, 0, -10), amp(2, 700, 2000, 20),
      lowpass(2, 68, res=15), VINTAGE, level(-12.5)),
    R("Bandpass Pad", "Pad",
      "Hollow, band-passed pad with a slow filter drift.",
      ONLY_L2, voice(2, "Poly"), osc(2, -3, 0, -6), amp(2, 600, 1800, 20),
      bandpass(2, 45, res=25, lfo=5), lfo(0.2), chorus("Modern", 45, 70, 60), level(2.5)),
    R("Ice Pad", "Pad",
      "Thin and cold: 2' on a high-pass pair, fast chorus.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", -6, 0), amp(2, 400, 2200, 20), pair(2, 900, 12000),
      chorus("Modern", 95, 55, 70), delay(260, 390, 30, 18), level(-14.5)),
    R("Evolving Pad", "Pad,Synth",
      "Slow envelope and LFO together move a resonant filter.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -6, "Off"), osc(2, -8, 0, -8),
      amp(1, 1000, 2500, 20), amp(2, 800, 2500, 20), lowpass(1, 61), lowpass(2, 52, res=35,
                                                                              env=30, lfo=5),
      modenv(5000, 5000, 50, 3000, "On"), lfo(0.15), route(l1="On", l2="On"),
      chorus("Modern", 40, 75, 60), phaser(0.06, 60, 25), level(-13.5)),
    R("Soft Cloud", "Pad",
      "Very slow attack and release, spread wide.",
      ONLY_L2, voice(2, "Poly"), osc(2, -8, 0, -10), amp(2, 2500, 5000, 10), lowpass(2, 71),
      chorus("Modern", 30, 85, 75), delay(550, 730, 45, 25), level(-11)),
    R("Drone Pad", "Pad",
      "Layered low drone: layer 1 16' and 8' under a paraphonic layer 2.",
      WHOLE, voice(1, "Poly"), voice(2, "Para"), osc(1, -6, -6, "Off"), osc(2, "Off", 0, -6),
      amp(1, 1500, 4000, 10), amp(2, 1200, 4000, 10), lowpass(1, 58, res=10),
      lowpass(2, 72, res=10, lfo=4), lfo(0.12), route(l1="On", l2="On"), VINTAGE,
      level(-13)),

    # ---- synths and keys (74-85) --------------------------------------------
    R("Synth Keys", "Keys,Synth",
      "Polyphonic synth keys: every note re-opens the filter envelope for a bright attack, then the tone darkens and holds while the key is down.",
      ONLY_L2, voice(2, "Poly"), osc(2, -6, 0, -8), amp(2, 5, 450, 60),
      lowpass(2, 45, res=15, env=40, vel=12), modenv(5, 700, 10, 400, "On"),
      chorus("Modern", 45, 45, 45), level(-15.5)),
    R("Poly Pluck", "Keys,Synth",
      "Resonant pluck-like attack with a stereo echo: the filter closes after the attack and the tone holds while the key is down; play short notes.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, -6), amp(2, 5, 250, 60),
      lowpass(2, 47, res=30, env=44, vel=12), modenv(5, 220, 0, 200, "On"),
      chorus("Modern", 50, 40, 50), delay(250, 375, 30, 20), level(-14)),
    R("Resonant Keys", "Keys,Synth",
      "A squelchy filter envelope with plenty of resonance.",
      ONLY_L2, voice(2, "Poly"), osc(2, -4, 0, "Off"), amp(2, 5, 350, 50),
      lowpass(2, 48, res=55, env=38, vel=10), modenv(5, 450, 15, 300, "On"), NO_CHORUS,
      level(-9)),
    R("Clavi Ensemble", "Keys",
      "Band-passed keys with a snappy, bright attack that mellows while held, through the vintage ensemble.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", 0, -3), amp(2, 5, 150, 70),
      bandpass(2, 38, res=30, env=30, vel=10), modenv(5, 180, 15, 120, "On"),
      chorus("Vintage", 80, 60), level(-0.5)),
    R("Soft Keys", "Keys",
      "Mellow keys that fade to a soft tone while held.",
      ONLY_L2, voice(2, "Poly"), osc(2, -8, 0, "Off"), amp(2, 5, 600, 60),
      lowpass(2, 52, res=5, env=26, vel=8), modenv(5, 1200, 20, 500, "On"),
      chorus("Vintage", 60, 60), level(-11.5)),
    R("Arp Keys", "Keys,Synth",
      "Snappy keys with a short release and tempo-synced dotted-eighth echoes for arpeggios.",
      ONLY_L2, voice(2, "Poly"), osc(2, -8, 0, -6), amp(2, 5, 120, 50),
      lowpass(2, 50, res=25, env=36, vel=10), modenv(5, 200, 10, 100, "On"),
      chorus("Modern", 50, 45, 50), delay_sync("1/8.", "1/4", 40, 25), level(-13)),
    R("Glass Keys", "Keys",
      "High footages, a high-pass and a long release for bell-like chords.",
      ONLY_L2, voice(2, "Poly"), osc(2, "Off", -8, 0), amp(2, 5, 1800, 50),
      highpass(2, 37, res=30), chorus("Modern", 75, 55, 60), delay(300, 450, 35, 20),
      level(-9)),
    R("Chord Stab", "Synth",
      "Both layers hit together with a bright attack that darkens while held; play short chords for stabs.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, "Off", -4, "Off"), osc(2, "Off", 0, -4),
      amp(1, 5, 180, 50), amp(2, 5, 180, 50), lowpass(1, 50, res=15, env=36),
      lowpass(2, 52, res=20, env=40, vel=10), modenv(5, 250, 5, 150, "On"),
      route(l1="On", l2="On"), chorus("Modern", 55, 45, 50), delay(180, 240, 20, 15),
      level(-14)),
    R("Phase Keys", "Keys",
      "Soft keys moving through a medium phaser.",
      ONLY_L2, voice(2, "Poly"), osc(2, -8, 0, "Off"), amp(2, 5, 500, 55),
      lowpass(2, 56, res=8, env=24, vel=8), modenv(5, 900, 25, 400, "On"), NO_CHORUS,
      phaser(0.7, 70, 45), level(-6.5)),
    R("Retro Poly", "Synth",
      "Classic polysynth: two footages, resonant filter, wide ensemble.",
      ONLY_L2, voice(2, "Poly"), osc(2, -3, 0, "Off"), amp(2, 15, 400, 40),
      lowpass(2, 62, res=30, env=20, vel=8), modenv(10, 800, 40, 400, "On"),
      chorus("Modern", 60, 70, 60), level(-14)),
    R("Para Synth", "Synth,Vintage",
      "Paraphonic synth: chords share one envelope and one filter sweep.",
      ONLY_L2, voice(2, "Para"), osc(2, -4, 0, -8), amp(2, 10, 400, 40),
      lowpass(2, 54, res=30, env=30), modenv(10, 900, 30, 400), VINTAGE, level(-14.5)),
    R("Saw Stack", "Synth",
      "Five footages of both layers open: a huge, bright stack.",
      WHOLE, voice(1, "Poly"), voice(2, "Poly"), osc(1, -6, -3, -3), osc(2, "Off", 0, -3),
      amp(1, 5, 300, 40), amp(2, 5, 300, 40), lowpass(1, 80), lowpass(2, 84, res=10),
      route(l1="On", l2="On"), chorus("Modern", 65, 80, 65), level(-20.5)),

    # ---- bass and lead (86-96) ----------------------------------------------
    R("Mono Bass", "Bass",
      "Low-note-priority bass on layer 1 over the whole keyboard.",
      ONLY_L1, voice(1, "MonoLow"), osc(1, -3, 0, "Off"), amp(1, 5, 120, 50),
      lowpass(1, 54, res=15, env=22, vel=8), modenv(5, 350, 30, 150, "On"), route(l1="Off"),
      level(3)),
    R("Deep Bass", "Bass",
      "16' sub bass with a little 8' for definition.",
      ONLY_L1, voice(1, "MonoLow"), osc(1, 0, -10, "Off"), amp(1, 5, 150, 30), lowpass(1, 48),
      route(l1="Off"), level(9)),
    R("Filter Bass", "Bass,Synth",
      "Resonant envelope bass, brighter with velocity.",
      ONLY_L1, voice(1, "MonoLow"), osc(1, -6, 0, "Off"), amp(1, 5, 100, 50),
      lowpass(1, 44, res=45, env=34, vel=15), modenv(5, 250, 15, 100, "On"), route(l1="Off"),
      level(3)),
    R("Pluck Bass", "Bass",
      "Plucky bass: the filter closes right after the attack and the darker tone holds until the key is released.",
      ONLY_L1, voice(1, "MonoHigh"), osc(1, -6, 0, -10), amp(1, 5, 80, 60),
      lowpass(1, 38, res=20, env=40, vel=12), modenv(5, 180, 0, 100, "On"), route(l1="Off"),
      level(7)),
    R("Octave Bass", "Bass",
      "16', 8' and 4' for a bass that cuts through.",
      ONLY_L1, voice(1, "MonoLow"), osc(1, -3, 0, -6), amp(1, 5, 100, 40),
      lowpass(1, 61, res=10, env=12), modenv(5, 400, 40, 150, "On"), route(l1="Off"),
      level(2)),
    R("Legato Bass", "Bass",
      "Last-note bass whose filter envelope does not restart while notes are tied.",
      ONLY_L1, voice(1, "Mono"), osc(1, -4, 0, "Off"), amp(1, 5, 120, 40),
      lowpass(1, 52, res=25, env=26), modenv(5, 500, 25, 150, "On", "On"), route(l1="Off"),
      level(8)),
    R("Solo Lead", "Lead",
      "High-note-priority lead: the modulation wheel adds vibrato, pressure brightens.",
      ONLY_L2, voice(2, "MonoHigh"), osc(2, "Off", 0, -6), amp(2, 10, 180, 40),
      lowpass(2, 74, res=20, touch=14, vel=8), vibrato(25, 5.6, "On"),
      chorus("Modern", 40, 35, 40), delay(300, 400, 30, 18), level(5.5)),
    R("Soft Lead", "Lead",
      "Flute-like lead with a breathy filter and a gentle vibrato.",
      ONLY_L2, voice(2, "MonoHigh"), osc(2, "Off", 0, "Off"), amp(2, 60, 250, 40),
      lowpass(2, 65, res=10, env=8, touch=10), modenv(80, 400, 40, 200, "On"),
      vibrato(8, 5.0), chorus("Modern", 45, 45, 45), delay(350, 470, 30, 20), level(10.5)),
    R("Octave Lead", "Lead",
      "Lead with the octaves below and above, low-note priority.",
      ONLY_L2, voice(2, "MonoLow"), osc(2, -4, 0, -4), amp(2, 5, 150, 40),
      lowpass(2, 78, res=15, touch=12), vibrato(20, 5.8, "On"), NO_CHORUS,
      delay(240, 320, 25, 15), level(2)),
    R("Resonant Lead", "Lead,Synth",
      "Squelchy lead: each note snaps the resonant filter open.",
      ONLY_L2, voice(2, "Mono"), osc(2, -6, 0, "Off"), amp(2, 5, 150, 40),
      lowpass(2, 56, res=55, env=30, touch=12, vel=10), modenv(5, 350, 30, 200, "On"),
      vibrato(20, 5.5, "On"), NO_CHORUS, delay(280, 420, 30, 15), level(4.5)),
    R("Echo Lead", "Lead",
      "Lead with tempo-synced quarter and dotted-quarter echoes.",
      ONLY_L2, voice(2, "MonoHigh"), osc(2, "Off", 0, -8), amp(2, 10, 220, 40),
      lowpass(2, 75, res=15, touch=10), vibrato(20, 5.5, "On"),
      chorus("Modern", 40, 35, 45), delay_sync("1/4", "1/4.", 45, 30), level(7.5)),
]

# ---- effect programs (97-109) ----------------------------------------------
# In the effect build only the input gain, the chorus, phaser and delay and
# the output volume act; in the instrument these programs play a plain string
# ensemble on layer 2 through the same effects.
FX_STRINGS = dict(ONLY_L2, **voice(2, "Poly"), **osc(2, -10, 0, -10), **amp(2, 120, 900, 35),
                  **pair(2, 220, 4500))
FX_PROGRAMS = [
    ("FX Vintage Ensemble", "The classic two-LFO ensemble, wet only.",
     [VINTAGE], {"L2Volume": -13.5}),
    ("FX Modern Ensemble", "Six-tap modern ensemble with the dry signal mixed in.",
     [chorus("Modern", 55, 75, 50)], {"L2Volume": -14}),
    ("FX Subtle Chorus", "A light, slow chorus that keeps the source in focus.",
     [chorus("Modern", 30, 35, 40)], {"L2Volume": -13}),
    ("FX Wide Chorus", "Fast modern chorus spread wide.",
     [chorus("Modern", 75, 80, 85)], {"L2Volume": -14}),
    ("FX Slow Phaser", "A deep phaser sweeping over about seven seconds.",
     [NO_CHORUS, phaser(0.15, 80, 50)], {"L2Volume": -9}),
    ("FX Tempo Phaser", "Phaser sweep locked to one bar of the host tempo.",
     [NO_CHORUS, phaser_sync("1/1", 70, 50)], {"L2Volume": -9.5}),
    ("FX Stereo Echo", "Two free echoes, 375 and 500 ms.",
     [NO_CHORUS, delay(375, 500, 35, 25)], {"L2Volume": -8.5}),
    ("FX Tempo Echo", "Dotted-eighth left, quarter right, locked to the host tempo.",
     [NO_CHORUS, delay_sync("1/8.", "1/4", 40, 25)], {"L2Volume": -9}),
    ("FX Slapback", "A short doubling echo.",
     [NO_CHORUS, delay(95, 120, 10, 30)], {"L2Volume": -9.5}),
    ("FX Dub Echo", "Long synced echoes with high feedback through a slow phaser.",
     [NO_CHORUS, phaser(0.2, 60, 30), delay_sync("1/4", "1/4.", 65, 30)], {"L2Volume": -11.5}),
    ("FX Chorus Echo", "Modern ensemble into a soft stereo echo.",
     [chorus("Modern", 50, 70, 60), delay(330, 450, 30, 20)], {"L2Volume": -13}),
    ("FX All Effects", "The effect default: modern ensemble, a gentle phaser and a soft echo; "
     "a steady tone comes out at about the level it went in.",
     [chorus("Modern", 45, 55, 50), phaser(0.3, 60, 25), delay(320, 430, 30, 20)],
     {"L2Volume": -19.5, "OutputVolume": 4}),
    ("FX Phase Echo", "Vintage ensemble, slow phaser and a tempo-synced echo.",
     [chorus("Vintage", 70, 70), phaser(0.25, 70, 35), delay_sync("1/8", "1/8.", 35, 20)], {"L2Volume": -12.5}),
]
for _name, _notes, _parts, _extra in FX_PROGRAMS:
    RECIPES.append(R(_name, "FX", _notes, FX_STRINGS, *_parts, level(-2), InputGain=0.0,
                     **_extra))

# The two default programs ([Fact]/n counts from 1).
INSTRUMENT_DEFAULT = 46
EFFECT_DEFAULT = 108

# ------------------------------------------------------------------- output

PROGRAMS = 109
ALLOWED_TEXT = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ,.:;+-/()'")


def program_values(recipe):
    """The 95 normalised values of a recipe, in parameter order."""
    unknown = sorted(set(recipe.values) - set(CURVES))
    if unknown:
        raise ValueError("%s: unknown parameters %s" % (recipe.name, ", ".join(unknown)))
    values = []
    for name, curve, _ in PARAMETERS:
        if name in recipe.values:
            try:
                v = curve.normalise(recipe.values[name])
            except ValueError as e:
                raise ValueError("%s: %s: %s" % (recipe.name, name, e))
        else:
            v = DEFAULTS[name]
        values.append((name, v))
    return values


def format_number(v):
    """A value as the program writes a double attribute."""
    def shorten(text):
        if "." in text:
            text = text.rstrip("0")
            if text.endswith("."):
                text += "0"
        return text

    a = abs(v)
    if a >= 1e6 or a <= 1e-5:
        mantissa, exponent = ("%.15e" % v).split("e")
        e = int(exponent)
        return shorten(mantissa) + ("e%d" % e if e else "")
    if v == int(v):
        return "%.1f" % v
    if a < 1:
        places = 16 if a >= 0.1 else 17 if a >= 0.01 else 18 if a >= 0.001 else \
            19 if a >= 0.0001 else 20
    else:
        places = 15 - len(str(int(a))) + 1
    return shorten("%.*f" % (places, v))


def escape(text):
    return text.replace("&", "&amp;").replace('"', "&quot;")


def element(out, tag, attributes, indent, children=None):
    """Writes one element as the program's XML writer does: attributes wrap
    once a line holds more than 60 characters of them."""
    line = " " * indent + "<" + tag
    length = 0
    for name, value in attributes:
        if length > 60:
            out.append(line)
            line = " " * (indent + len(tag) + 1)
            length = 0
        text = ' %s="%s"' % (name, escape(value))
        line += text
        length += len(text)
    if not children:
        out.append(line + "/>")
        return
    out.append(line + ">")
    for child in children:
        child(out, indent + 2)
    out.append(" " * indent + "</%s>" % tag)


def check_recipes():
    if len(RECIPES) != PROGRAMS:
        raise ValueError("%d recipes, expected %d" % (len(RECIPES), PROGRAMS))
    names = set()
    for r in RECIPES:
        for text in (r.name, r.tags, r.notes):
            if not text or not set(text) <= ALLOWED_TEXT:
                raise ValueError("%s: empty text or a character outside the allowed set" % r.name)
        if r.name.lower() in names:
            raise ValueError("duplicate name %s" % r.name)
        names.add(r.name.lower())
        if "L1Voicing" not in r.values or "L2Voicing" not in r.values:
            raise ValueError("%s: set both voicing modes" % r.name)
    for n in (INSTRUMENT_DEFAULT, EFFECT_DEFAULT):
        if not 1 <= n <= PROGRAMS:
            raise ValueError("default program %d outside the bank" % n)


def build():
    check_recipes()
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', ""]

    def program(recipe):
        values = program_values(recipe)
        for name, v in values:
            assert 0.0 <= v <= 1.0, (recipe.name, name)
            steps = CURVES[name].steps
            if steps:
                assert v == f32(round(v * (steps - 1)) / (steps - 1)), (recipe.name, name)
        attributes = [("Version", "6"), ("Application", "Lyrant"), ("Name", recipe.name),
                      ("Author", "Orvane"), ("Notes", recipe.notes), ("Tags", recipe.tags),
                      ("AppVersion", "1.15.2")]
        parameters = [(name, format_number(v)) for name, v in values]
        return lambda out, indent: element(
            out, "Program", attributes, indent,
            [lambda o, i: element(o, "Parameters", parameters, i)])

    element(lines, "Bank", [("Version", "1"), ("Application", "Lyrant")], 0,
            [program(r) for r in RECIPES])
    text = "\r\n".join(lines) + "\r\n"
    return text.encode("ascii")


# ---------------------------------------------------------- level estimate
#
# A rough check of a program's loudness without the processor: the chord
# below at full velocity, read from the shipped wavetable as the oscillator
# banks read it, through each layer's filter or equaliser (the filter at its
# highest cutoff: envelope and LFO fully up), with the footage, velocity,
# layer and output gains and the instrument's fixed factor 0.25. The shared
# envelopes are left out; for the ensemble, which sums delayed copies that
# stay in phase on low notes, a fixed allowance is added.
#
# The output volumes of the recipes bring this estimate to about -6 dBFS
# (-9 dBFS for the instrument's default and its neighbour), so programs are
# about equally loud and an eight-note chord stays below full scale.

CHORD = [48, 52, 55, 60, 64, 67, 72, 76]
ENSEMBLE_ALLOWANCE_DB = {"Vintage": 5.0, "Modern": 4.0}


class _Svf:
    """The layer filter: two state-variable sections (gen_svf_grid.py)."""

    def __init__(self, kind, hz, resonance, rate):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import gen_svf_grid
        grids = [gen_svf_grid.fill(gen_svf_grid.TUNED[k]) for k in gen_svf_grid.ORDER]
        c = min(max(2.0 * hz / rate, 0.0), 1.0)
        q = min(max(resonance, 0.00001), 0.98)
        x, y = 10.0 * c, 10.0 * q
        i, j = min(int(x), 10), min(int(y), 10)
        m, o = x - i, y - j
        i1, j1 = min(i + 1, 10), min(j + 1, 10)
        self.k = [(1 - m) * (1 - o) * g[j][i] + m * (1 - o) * g[j][i1] + (1 - m) * o * g[j1][i] +
                  m * o * g[j1][i1] for g in grids]
        self.tap = {"Lowpass": 0, "Highpass": 1, "Bandpass": 2}[kind]
        self.gain = 0.24 / ((4.0 if kind == "Lowpass" else 2.0) * q + 1.0)
        self.s = [0.0] * 8

    def __call__(self, x):
        f1, q1, f2, q2 = self.k
        hp1, bp1, lp1, x1, hp2, bp2, lp2, x2 = self.s
        hp1 = (x + x1) - (lp1 + q1 * bp1)
        bp1 = bp1 + f1 * hp1
        lp1 = lp1 + f1 * bp1
        w = (lp1, hp1, bp1)[self.tap]
        hp2 = (w + x2) - (lp2 + q2 * bp2)
        bp2 = bp2 + f2 * hp2
        lp2 = lp2 + f2 * bp2
        self.s = [hp1, bp1, lp1, x, hp2, bp2, lp2, w]
        return (lp2, hp2, bp2)[self.tap] * self.gain


class _Pair:
    """The one-pole high-pass then low-pass pair."""

    def __init__(self, hp, lp, rate):
        def coefficients(f, high):
            w = 2 * math.pi * min(f, rate * 0.5)
            k = 2.0 * rate
            o = 1.0 / (w + k)
            return (k * o, -k * o, o * (k - w)) if high else (w * o, w * o, o * (k - w))
        self.sections = [coefficients(hp, True), coefficients(lp, False)]
        self.s = [[0.0, 0.0], [0.0, 0.0]]

    def __call__(self, x):
        for (b0, b1, b2), st in zip(self.sections, self.s):
            y = b0 * x + b1 * st[0] + b2 * st[1]
            st[0], st[1] = x, y
            x = y
        return x


class _Equaliser:
    """The nine-band equaliser."""

    def __init__(self, gains, rate):
        self.bands = []
        for i in range(9):
            g = gains[i] - 0.3 * (gains[i + 1] if i < 8 else 0) - 0.3 * (gains[i - 1] if i else 0)
            if -0.01 < g < 0.01:
                continue
            w0 = 2 * math.pi * 50 * 2 ** i / rate
            sn, cs = math.sin(w0), math.cos(w0)
            alpha = sn * math.sinh(min(w0 * 0.6931472 / sn, 1.5707964))
            a = 10 ** (g / 40)
            if 0 < i < 8:
                a0 = 1 + alpha / a
                k = ((1 + a * alpha) / a0, -2 * cs / a0, (1 - a * alpha) / a0, -2 * cs / a0,
                     (1 - alpha / a) / a0)
            else:
                p = 2 * math.sqrt(a) * alpha
                a0 = (a + 1) + (a - 1) * cs + p
                sign = 1 if i == 0 else -1
                k = (a * ((a + 1) - (a - 1) * cs + p) / a0,
                     sign * 2 * a * ((a - 1) - (a + 1) * cs) / a0,
                     a * ((a + 1) - (a - 1) * cs - p) / a0,
                     sign * -2 * ((a - 1) + (a + 1) * cs) / a0,
                     ((a + 1) + (a - 1) * cs - p) / a0)
            self.bands.append((k, [0.0, 0.0, 0.0, 0.0]))

    def __call__(self, x):
        for (b0, b1, b2, a1, a2), st in self.bands:
            y = b0 * x + b1 * st[0] + b2 * st[1] - a1 * st[2] - a2 * st[3]
            st[1], st[0], st[3], st[2] = st[0], x, st[2], y
            x = y
        return x


def layer_filter(v, layer, rate):
    n = "L%dFltr" % layer
    kind = FILTER[round(v[n + "Type"] * 5)]
    if kind == "Off":
        return lambda x: x
    if kind == "HP/LP Pair":
        return _Pair(Cutoff.hertz(-0.5 + 1.75 * v[n + "HP"]), Cutoff.hertz(-1.0 + 2.2 * v[n + "LP"]),
                     rate)
    if kind == "9 Band EQ":
        return _Equaliser([v["L%dEQ%dHzGain" % (layer, b)] * 36 - 18
                           for b in (50, 100, 200, 400, 800, 1600, 3200, 6400, 12800)], rate)
    # The cutoff sum in pitch units, at its highest; the filter section
    # coefficients follow 2 x hertz / rate (clamped at 1).
    pitch = (-0.75 + 2.25 * v[n + "Cutoff"] + 0.75 * v[n + "EnvMod"] + 0.375 * v[n + "LFOMod"] +
             (127 / 64.0 - 0.5) * v[n + "VelTrack"])
    return _Svf(kind, Cutoff.hertz(pitch), 0.98 * v[n + "Res"], rate)


def estimate_peaks(rate=44100.0, seconds=0.15):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "resources", "plugin", "wt.raw"), "rb") as f:
        data = f.read()
    samples = struct.unpack("<%dh" % ((len(data) - 2048) // 2), data[2048:])
    tables = {}
    for k in range(20, 127, 2):
        first, period = struct.unpack_from("<if", data, 16 * k)
        tables[k] = (first, 4.0 * period)

    import random
    rng = random.Random(7)
    results = []
    for recipe in RECIPES:
        v = dict(program_values(recipe))
        layers = []
        for layer, offset in ((1, -12), (2, 0)):
            mode = VOICING[round(v["L%dVoicing" % layer] * 5)]
            if mode == "Off":
                continue
            lo = 0 if layer == 1 else round(v["L2SplitLow"] * 127)
            hi = round(v["L1SplitHigh"] * 127) if layer == 1 else 127
            keys = [k for k in CHORD if lo <= k <= hi]
            if keys and mode == "MonoLow":
                keys = [min(keys)]
            elif keys and mode in ("Mono", "MonoHigh"):
                keys = [max(keys)]
            vel = v["L%dVelTrack" % layer] * (1 - 127 / 128.0)
            gain = (1 - vel) * 10 ** ((v["L%dVolume" % layer] * 96 - 48) / 20)
            played = []
            for key in keys:
                n = key + offset
                for f, name in enumerate("L%dOsc%s" % (layer, x) for x in FOOTAGES[layer]):
                    db = v[name] * 60 - 60
                    m = n - 12 + 12 * f
                    if db <= -60 or m > 127:
                        continue
                    table = tables[min(max(m + (m & 1), 20), 126)]
                    played.append((n, f, table, gain * 2 * 10 ** (db / 20)))
            layers.append((layer, played))
        out = 0.25 * 10 ** ((v["OutputVolume"] * 78 - 60) / 20)
        peak = 0.0
        for trial in range(2):
            start = [rng.random() for _ in range(12)]
            filters = {layer: layer_filter(v, layer, rate) for layer, _ in layers}
            for i in range(int(rate * seconds)):
                t = i / rate
                total = 0.0
                for layer, played in layers:
                    y = 0.0
                    for n, f, (first, span), g in played:
                        pc = n % 12
                        ramp = (start[pc] + t * 440 * 2 ** ((pc - 69) / 12)) % 1.0
                        p = (ramp * 2.0 ** ((n - 12) // 12) * 2 ** f) % 1.0
                        x = span * p
                        j = int(x)
                        y += g * (samples[first + j] + (x - j) * (samples[first + j + 1] -
                                                                   samples[first + j])) / 32768.0
                    total += filters[layer](y)
                if i > rate * 0.02:  # past the filters' settling
                    peak = max(peak, abs(total * out))
        db = 20 * math.log10(peak) if peak > 0 else -999.0
        routed = (v["L1Effects"] >= 0.5 and v["L1Voicing"] > 0) or \
                 (v["L2Effects"] >= 0.5 and v["L2Voicing"] > 0)
        if routed and v["ChorusOn"] >= 0.5 and v["ChorusDepth"] > 0.0001:
            db += ENSEMBLE_ALLOWANCE_DB[CHORUS[round(v["ChorusType"])]]
        results.append((recipe.name, db))
    return results


def main(argv):
    if "--levels" in argv:
        for i, (name, db) in enumerate(estimate_peaks(), 1):
            print("%3d %-24s %6.1f dBFS" % (i, name, db))
        return 0
    return generated_file.run(argv, build, "resources/plugin/default.xml")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
