// The product's parameter table, written out independently of the code:
// shared by the processor tests and the plug-in tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace parametertable {

// index id | engine curve | display curve | units | default | text at default
// Curves: type min max; pitch ranges in the engine's unit (semitones / 64).
inline const char* const kTable = R"(
0 L1Voicing | enum 0 5 | enum 0 5 | - | 0.4 | MonoLow
1 L1Osc16 | linear -60 0 | cuberoot -60 0 | dB | 1 | 0.00dB
2 L1Osc8 | linear -60 0 | cuberoot -60 0 | dB | 1 | 0.00dB
3 L1Osc4 | linear -60 0 | cuberoot -60 0 | dB | 0 | Off
4 L1AmpRetrig | enum 0 1 | enum 0 1 | - | 0 | Off
5 L1AmpAttack | cubed 5 20000 | cubed 5 20000 | ms | 0 | 5.00ms
6 L1AmpRelease | cubed 5 20000 | cubed 5 20000 | ms | 0 | 5.00ms
7 L1VelTrack | linear 0 1 | linear 0 100 | % | 0.75 | 75.00%
8 L1FltrType | enum 0 5 | enum 0 5 | - | 0.2 | Lowpass
9 L1FltrCutoff | linear -0.75 1.5 | linear 0 100 | % | 0.50500005 | 50.50%
10 L1FltrRes | linear 0 0.98 | linear 0 100 | % | 0 | 0.00%
11 L1FltrEnvMod | linear 0 0.75 | linear 0 100 | % | 0 | 0.00%
12 L1FltrLFOMod | linear 0 0.375 | linear 0 100 | % | 0 | 0.00%
13 L1FltrAftrTch | linear 0 0.375 | linear 0 100 | % | 0 | 0.00%
14 L1FltrVelTrack | linear 0 1 | linear 0 100 | % | 0 | 0.00%
15 L1FltrHP | linear -0.5 1.25 | linear 0 100 | % | 0 | 0.00%
16 L1FltrLP | linear -1 1.2 | linear 0 100 | % | 1 | 100.00%
17 L1EQ50HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
18 L1EQ100HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
19 L1EQ200HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
20 L1EQ400HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
21 L1EQ800HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
22 L1EQ1600HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
23 L1EQ3200HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
24 L1EQ6400HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
25 L1EQ12800HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
26 L1Filter2Route | enum 0 1 | enum 0 1 | - | 0 | Off
27 L1Effects | enum 0 1 | enum 0 1 | - | 0 | Off
28 L2Voicing | enum 0 5 | enum 0 5 | - | 1 | Poly
29 L2Osc8 | linear -60 0 | cuberoot -60 0 | dB | 0 | Off
30 L2Osc4 | linear -60 0 | cuberoot -60 0 | dB | 1 | 0.00dB
31 L2Osc2 | linear -60 0 | cuberoot -60 0 | dB | 0 | Off
32 L2AmpRetrig | enum 0 1 | enum 0 1 | - | 0 | Off
33 L2AmpAttack | cubed 5 20000 | cubed 5 20000 | ms | 0.3424999 | 808.35ms
34 L2AmpRelease | cubed 5 20000 | cubed 5 20000 | ms | 0.3424999 | 808.35ms
35 L2VelTrack | linear 0 1 | linear 0 100 | % | 0.75 | 75.00%
36 L2FltrType | enum 0 5 | enum 0 5 | - | 0.8 | HP/LP Pair
37 L2FltrCutoff | linear -0.75 1.5 | linear 0 100 | % | 1 | 100.00%
38 L2FltrRes | linear 0 0.98 | linear 0 100 | % | 0 | 0.00%
39 L2FltrEnvMod | linear 0 0.75 | linear 0 100 | % | 0 | 0.00%
40 L2FltrLFOMod | linear 0 0.375 | linear 0 100 | % | 0 | 0.00%
41 L2FltrAftrTch | linear 0 0.375 | linear 0 100 | % | 0 | 0.00%
42 L2FltrVelTrack | linear 0 1 | linear 0 100 | % | 0 | 0.00%
43 L2FltrHP | linear -0.5 1.25 | linear 0 100 | % | 0.6 | 60.00%
44 L2FltrLP | linear -1 1.2 | linear 0 100 | % | 0.61 | 61.00%
45 L2EQ50HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
46 L2EQ100HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
47 L2EQ200HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
48 L2EQ400HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
49 L2EQ800HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
50 L2EQ1600HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
51 L2EQ3200HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
52 L2EQ6400HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
53 L2EQ12800HzGain | linear -18 18 | linear -18 18 | dB | 0.5 | 0.00dB
54 L2Effects | enum 0 1 | enum 0 1 | - | 1 | On
55 UNUSED | enum 0 1 | enum 0 1 | - | 1 | Effects
56 LFOSync | enum 0 1 | enum 0 1 | - | 0 | Off
57 LFOSyncRate | enum 0 18 | enum 0 18 | - | 0.5 | 1/8
58 LFORate | linear 0.01 10 | linear 0.01 10 | Hz | 0.1987001 | 2.00Hz
59 VibratoScaling | enum 0 1 | enum 0 1 | - | 0 | Off
60 VibratoDepth | cubed 0 0.03125 | linear 0 100 | % | 0 | 0.00%
61 ModEnvAttack | cubed 5 20000 | cubed 5 20000 | ms | 0 | 5.00ms
62 ModEnvDecay | cubed 5 20000 | cubed 5 20000 | ms | 0 | 5.00ms
63 ModEnvSustain | linear 0 1 | linear 0 100 | % | 0.5 | 50.00%
64 ModEnvRelease | cubed 5 20000 | cubed 5 20000 | ms | 0 | 5.00ms
65 ModEnvRetrig | enum 0 1 | enum 0 1 | - | 0 | Off
66 ChorusType | enum 0 1 | enum 0 1 | - | 0 | Vintage
67 ChorusRate | linear 0.25 1 | linear 0 100 | % | 0.85 | 85.00%
68 ChorusDepth | linear 0.25 1 | linear 0 100 | % | 0.9 | 90.00%
69 ChorusWidth | linear 0 2 | linear 0 100 | % | 0.5 | 50.00%
70 PhaserSync | enum 0 1 | enum 0 1 | - | 0 | Off
71 PhaserSyncRate | enum 0 12 | enum 0 12 | - | 0.5 | 1/4
72 PhaserRate | cubed 0.01 4 | cubed 0.01 4 | Hz | 0.6288997 | 1.00Hz
73 PhaserColour | linear 0 1 | linear 0 100 | % | 0.75 | 75.00%
74 PhaserMix | linear -0.5 0.5 | linear 0 100 | % | 0.4 | 40.00%
75 DelayTempoSync | enum 0 1 | enum 0 1 | - | 0 | Off
76 DelayLSyncTime | enum 0 18 | enum 0 18 | - | 0.5 | 1/8
77 DelayLTime | cubed 5 2000 | cubed 5 2000 | ms | 0.62239885 | 486.00ms
78 DelayRSyncTime | enum 0 18 | enum 0 18 | - | 0.5 | 1/8
79 DelayRTime | cubed 5 2000 | cubed 5 2000 | ms | 0.62239885 | 486.00ms
80 DelayLFdbk | linear 0 0.98 | linear 0 100 | % | 0.5 | 50.00%
81 DelayRFdbk | linear 0 0.98 | linear 0 100 | % | 0.5 | 50.00%
82 DelayMix | linear -0.5 0.5 | linear 0 100 | % | 0.4 | 40.00%
83 DelayLink | enum 0 1 | enum 0 1 | - | 0 | Off
84 L1SplitHigh | enum 0 127 | enum 0 127 | - | 0.46456692 | B3
85 L2SplitLow | enum 0 127 | enum 0 127 | - | 0.47244096 | C4
86 OutputVolume | linear -60 18 | linear -60 18 | dB | 0.7691995 | 0.00dB
87 L1Volume | linear -48 48 | linear -48 48 | dB | 0.5 | 0.00dB
88 L2Volume | linear -48 48 | linear -48 48 | dB | 0.5 | 0.00dB
89 MasterTuning | linear -0.5 0.5 | linear -0.5 0.5 | Hz | 0.5 | 440.00 Hz
90 ChorusOn | enum 0 1 | enum 0 1 | - | 1 | On
91 PhaserOn | enum 0 1 | enum 0 1 | - | 0 | Off
92 DelayOn | enum 0 1 | enum 0 1 | - | 0 | Off
93 InputGain | linear -60 18 | linear -60 18 | dB | 0.7691995 | 0.00dB
94 ModEnvLegato | enum 0 1 | enum 0 1 | - | 0 | Off
)";

// Strips spaces at both ends only, so inner ones stay, as in "HP/LP Pair" or "440.00 Hz". For " dB
// " b is 1 and e is 2, giving two characters. A blank string has no first character to find, and
// is answered with an empty one before substr could be called with npos, which would throw.
inline std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One row of the table. The engine curve gives the plain value handed on to the dispatcher, the
// display curve the range that the user sees, and the two may differ for one parameter:
// L1FltrCutoff runs from -0.75 to 1.5 in the engine but from 0 to 100 on display.
struct Row {
    int index = 0;
    std::string id, engineType, displayType, units, text;
    // The default is normalised, from 0 to 1, and not in units. For L1VelTrack 0.75 stands for
    // 0.75 in the engine and 75.00% on display. The numbers are floats, so they can be compared
    // with the manager's values at float precision.
    float engineMin = 0, engineMax = 0, displayMin = 0, displayMax = 0, def = 0;
};

// Turns the table text into rows in the order written. It checks neither the number of rows nor
// whether the indices are in sequence; a caller that relies on those has to test them, and should
// look parameters up by index. The text is parsed anew on each call, and the caller owns the
// result.
inline std::vector<Row> parseTable() {
    std::vector<Row> rows;
    std::istringstream lines(kTable);
    std::string line;
    while (std::getline(lines, line)) {
        // The raw string opens with a line break, so the first line read is empty. Without this
        // skip it would yield no columns, and cols[0] would reach past the end.
        if (line.empty())
            continue;
        std::vector<std::string> cols;
        std::istringstream split(line);
        std::string col;
        // A row must have all six columns, as they are read by position up to cols[5] with no
        // check on the size. Because the bar separates columns, no field may contain one.
        while (std::getline(split, col, '|'))
            cols.push_back(trim(col));
        Row r;
        // Reading with >> stops at spaces, so "57 LFOSyncRate" gives index 57 and the identifier.
        // An identifier must therefore be a single word.
        std::istringstream(cols[0]) >> r.index >> r.id;
        // Type, minimum and maximum are also parted by spaces. Whole numbers such as the 18 in
        // "enum 0 18" are read as floats too.
        std::istringstream(cols[1]) >> r.engineType >> r.engineMin >> r.engineMax;
        std::istringstream(cols[2]) >> r.displayType >> r.displayMin >> r.displayMax;
        // The dash marks a parameter without units and becomes an empty string, which is what the
        // manager's units are compared with.
        r.units = cols[3] == "-" ? "" : cols[3];
        // A column that does not start with a number makes stof throw, so a slip in the defaults
        // ends the parse instead of passing as 0.
        r.def = std::stof(cols[4]);
        // The text is kept as written, units included. For LFOSyncRate the default 0.5 falls on
        // step floor(0.5 * 19) = 9, whose text is 1/8.
        r.text = cols[5];
        rows.push_back(r);
    }
    return rows;
}

}  // namespace parametertable
