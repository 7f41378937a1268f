// A JACK client for the program test: plays a 440 Hz tone into the
// program's inputs (PREFIX:in_1, PREFIX:in_2), records its outputs
// (PREFIX:out_1, PREFIX:out_2) for SECONDS and prints the RMS level of what
// came back and of what it sent, one line: "rms-out <level> rms-in <level>".
//   lyrant_jack_probe PREFIX SECONDS
//   lyrant_jack_probe --reach        only connects to the server (status 0 when it can)
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Named from the program's side: toProgram holds this client's output ports, which feed the
// program, and fromProgram its input ports.
jack_port_t* toProgram[2];
jack_port_t* fromProgram[2];
// Sums of squared samples over both channels. The process callback adds to them once per block and
// main turns them into RMS levels.
std::atomic<double> sumOut{0.0}, sumIn{0.0};
std::atomic<long> frames{0};
double phase = 0.0;
double rate = 48000.0;

// Runs on JACK's own thread once per cycle: writes the same tone to both outputs and adds up the
// energy of what was sent and what arrived. The sums stay in locals during the loop, so the shared
// totals change once per block.
int process(jack_nframes_t n, void*) {
    auto* a = static_cast<float*>(jack_port_get_buffer(toProgram[0], n));
    auto* b = static_cast<float*>(jack_port_get_buffer(toProgram[1], n));
    auto* l = static_cast<float*>(jack_port_get_buffer(fromProgram[0], n));
    auto* r = static_cast<float*>(jack_port_get_buffer(fromProgram[1], n));
    double out = 0.0, in = 0.0;
    for (jack_nframes_t i = 0; i < n; ++i) {
        const float s = 0.25f * static_cast<float>(std::sin(phase));
        phase += 2.0 * M_PI * 440.0 / rate;
        // One subtraction is enough, since a step is far below a full turn: at 48000 Hz it is
        // about 0.058 radians. Wrapping keeps phase small, so the sine stays precise in long runs.
        if (phase > 2.0 * M_PI)
            phase -= 2.0 * M_PI;
        a[i] = s;
        b[i] = s;
        in += 2.0 * s * s;
        out += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
    }
    sumOut.store(sumOut.load() + out);
    sumIn.store(sumIn.load() + in);
    frames.fetch_add(static_cast<long>(n));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--reach") {
        jack_status_t status{};
        jack_client_t* c = jack_client_open("lyrant-reach", JackNoStartServer, &status);
        if (c == nullptr)
            return 1;
        jack_client_close(c);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: lyrant_jack_probe PREFIX SECONDS\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const double seconds = std::atof(argv[2]);
    jack_status_t status{};
    jack_client_t* c = jack_client_open("lyrant-probe", JackNoStartServer, &status);
    if (c == nullptr) {
        std::fprintf(stderr, "lyrant_jack_probe: no JACK server\n");
        return 1;
    }
    // Read before activation, because the callback derives the tone's phase step from it.
    rate = jack_get_sample_rate(c);
    toProgram[0] = jack_port_register(c, "to_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    toProgram[1] = jack_port_register(c, "to_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    fromProgram[0] = jack_port_register(c, "from_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    fromProgram[1] = jack_port_register(c, "from_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(c, process, nullptr);
    if (jack_activate(c) != 0)
        return 1;
    int failed = 0;
    // Ports can be connected only once the client is active, so this follows jack_activate. Each
    // call gives 0 on success, and OR-ing the results keeps a single failure visible.
    failed |= jack_connect(c, "lyrant-probe:to_1", (prefix + ":in_1").c_str());
    failed |= jack_connect(c, "lyrant-probe:to_2", (prefix + ":in_2").c_str());
    failed |= jack_connect(c, (prefix + ":out_1").c_str(), "lyrant-probe:from_1");
    failed |= jack_connect(c, (prefix + ":out_2").c_str(), "lyrant-probe:from_2");
    if (failed != 0) {
        std::fprintf(stderr, "lyrant_jack_probe: cannot connect to %s's ports\n", prefix.c_str());
        jack_client_close(c);
        return 1;
    }
    // Lets the connections settle before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Drops what was counted while the connections settled, so the levels cover only the requested
    // time.
    sumOut.store(0.0);
    sumIn.store(0.0);
    frames.store(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    // Ends the callbacks before the totals are read, so the sums and the frame count belong to the
    // same blocks.
    jack_deactivate(c);
    const long n = frames.load();
    // Each frame adds two squares, one per channel, hence 2 * n. A tone with peak 0.25 has a mean
    // square of 0.03125, so rms-in comes to about 0.1768 over whole periods. With no frames the
    // level is 0 instead of a division by zero.
    const double rmsOut = n > 0 ? std::sqrt(sumOut.load() / (2.0 * n)) : 0.0;
    const double rmsIn = n > 0 ? std::sqrt(sumIn.load() / (2.0 * n)) : 0.0;
    std::printf("rms-out %.6f rms-in %.6f frames %ld\n", rmsOut, rmsIn, n);
    jack_client_close(c);
    return 0;
}
