// The ear of the window tests: plays a known signal into a JACK client and records what comes
// back, each cycle's input and output side by side, then says whether the recording changed
// from one curve's sound to another's.
//
//   kerrow_jack_probe record DIR CLIENT      until SIGTERM; DIR/in.wav, DIR/out.wav
//   kerrow_jack_probe compare OUT BEFORE AFTER

#include <jack/jack.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two minutes at the 48000 Hz that writeWav states: 5,760,000 samples for each of the two buffers.
constexpr std::size_t kCapacity = 48000 * 120;
constexpr int kPeriod = 4800; // a triangle from -0.6 to +0.6 and back, ten times a second

// Written by the signal handlers in main and polled by recordCommand, which does the real stopping
// outside the handler.
std::atomic<bool> stopRequested{false};

// Shared by the main thread and both process callbacks. Only play touches phase, and only record
// writes in, out and recorded. The buffers have their full size from the start, so record never
// allocates inside a JACK cycle.
struct Probe {
    jack_port_t* signal = nullptr;
    jack_port_t* heardIn = nullptr;
    jack_port_t* heardOut = nullptr;
    // Off until every connection is made, so no cycle from a half-built graph gets into the
    // recording.
    std::atomic<bool> armed{false};
    std::atomic<std::size_t> recorded{0};
    long phase = 0;
    std::vector<float> in = std::vector<float>(kCapacity);
    std::vector<float> out = std::vector<float>(kCapacity);
};

// Phase 0 gives -0.6, 1200 gives 0, 2400 gives +0.6 (1.8 - 1.2, where the two halves meet) and
// 3600 gives 0 again. The remainder is taken on the integer, before the change to float, so later
// periods repeat the first one exactly and lose no precision as phase grows.
float triangle(long phase) {
    const float t = static_cast<float>(phase % kPeriod) / kPeriod;
    return t < 0.5f ? -0.6f + 2.4f * t : 1.8f - 2.4f * t;
}

// Two clients, so that the graph runs player, shaper, recorder in one cycle with no loop.
int play(jack_nframes_t frames, void* data) {
    auto* probe = static_cast<Probe*>(data);
    auto* out = static_cast<float*>(jack_port_get_buffer(probe->signal, frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
        // The phase carries over from cycle to cycle, so the wave runs on without a jump at block
        // borders.
        out[i] = triangle(probe->phase++);
    }
    return 0;
}

int record(jack_nframes_t frames, void* data) {
    auto* probe = static_cast<Probe*>(data);
    if (!probe->armed.load()) {
        return 0;
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(probe->heardIn, frames));
    const auto* out = static_cast<const float*>(jack_port_get_buffer(probe->heardOut, frames));
    std::size_t at = probe->recorded.load();
    // A full buffer ends the recording silently: with 100 places left, a block of 256 keeps its
    // first 100 samples, and later cycles add nothing.
    for (jack_nframes_t i = 0; i < frames && at < kCapacity; ++i, ++at) {
        probe->in[at] = in[i];
        probe->out[at] = out[i];
    }
    // Stored after the samples are in place, so a count that another thread reads covers only
    // written samples.
    probe->recorded.store(at);
    return 0;
}

// Writes 32-bit float samples, since rounding to an integer format would spoil the bit-for-bit
// comparison that compareCommand makes.
bool writeWav(const std::string& path, const float* samples, std::size_t count) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const bool ok = sf_writef_float(file, samples, static_cast<sf_count_t>(count)) ==
                    static_cast<sf_count_t>(count);
    // sf_close comes first in the condition so that the file is closed even after a short write;
    // either failure makes the result false.
    return sf_close(file) == 0 && ok;
}

std::vector<float> readWav(const std::string& path) {
    // libsndfile wants the format field zero before it opens a WAV file for reading; it then fills
    // in info itself.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1) {
        throw std::runtime_error("cannot read " + path + " as one channel");
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

int recordCommand(const std::string& dir, const std::string& client) {
    Probe probe;
    // JackNoStartServer makes the open fail when no server runs, where JACK might otherwise start
    // one of its own.
    jack_client_t* player = jack_client_open("kerrow-probe-play", JackNoStartServer, nullptr);
    jack_client_t* recorder = jack_client_open("kerrow-probe-rec", JackNoStartServer, nullptr);
    if (player == nullptr || recorder == nullptr) {
        std::cerr << "no JACK server\n";
        return 1;
    }
    probe.signal =
        jack_port_register(player, "signal", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe.heardIn = jack_port_register(recorder, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.heardOut =
        jack_port_register(recorder, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // JACK takes a process callback only while the client is inactive, so both are set before
    // jack_activate.
    jack_set_process_callback(player, play, &probe);
    jack_set_process_callback(recorder, record, &probe);
    // JACK connects only ports of active clients, hence the activations first; the chain of ||
    // stops at the first failure. The signal port feeds both the client and the recorder's own
    // "in", so in.wav holds what the client was given in the same cycles.
    if (jack_activate(player) != 0 || jack_activate(recorder) != 0 ||
        jack_connect(recorder, "kerrow-probe-play:signal", (client + ":in").c_str()) != 0 ||
        jack_connect(recorder, (client + ":out").c_str(), "kerrow-probe-rec:out") != 0 ||
        jack_connect(recorder, "kerrow-probe-play:signal", "kerrow-probe-rec:in") != 0) {
        std::cerr << "cannot connect to " << client << '\n';
        return 1;
    }
    probe.armed.store(true);
    // The word "recording" goes out only once a cycle has been kept, and std::endl flushes it, so
    // whoever reads the output through a pipe can wait for it.
    while (probe.recorded.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::cout << "recording" << std::endl;
    while (!stopRequested.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Both clients are closed before the count and the buffers are read: after that no callback
    // runs that could change them or use probe, which lives on this stack.
    jack_client_close(recorder);
    jack_client_close(player);
    const std::size_t count = probe.recorded.load();
    if (!writeWav(dir + "/in.wav", probe.in.data(), count) ||
        !writeWav(dir + "/out.wav", probe.out.data(), count)) {
        std::cerr << "cannot write the recording in " << dir << '\n';
        return 1;
    }
    std::cout << "recorded " << count << " samples" << std::endl;
    return 0;
}

// Compares bits, not values: a NaN equals the same NaN, while 0.0 and -0.0 differ.
bool same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The recording sounds like BEFORE at first and like AFTER at the end, a block or more each,
// and the two curves sound different there.
int compareCommand(const std::string& outPath, const std::string& beforePath,
                   const std::string& afterPath) {
    const std::vector<float> out = readWav(outPath);
    const std::vector<float> before = readWav(beforePath);
    const std::vector<float> after = readWav(afterPath);
    // The loops below use one index for all three recordings, so the lengths must agree.
    if (before.size() != out.size() || after.size() != out.size()) {
        std::cerr << "the files differ in length\n";
        return 1;
    }
    std::size_t head = 0;
    while (head < out.size() && same(out[head], before[head])) {
        ++head;
    }
    std::size_t tail = 0;
    // The size test comes first, so the unsigned index cannot wrap below zero when the whole
    // recording matches.
    while (tail < out.size() && same(out[out.size() - 1 - tail], after[out.size() - 1 - tail])) {
        ++tail;
    }
    // Counts the samples of the tail where the two curves differ. With none, matching AFTER would
    // prove nothing, as BEFORE would match there too.
    std::size_t differing = 0;
    for (std::size_t i = out.size() - tail; i < out.size(); ++i) {
        differing += same(before[i], after[i]) ? 0 : 1;
    }
    std::cout << "of " << out.size() << " samples: the first " << head << " as before, the last "
              << tail << " as after, " << differing << " of those where the curves differ\n";
    constexpr std::size_t kBlock = 256;
    // With 1000 samples, a head of 400 and a tail of 600 pass, given a difference in the tail. If
    // the sound never changed and both references are alike, head and tail are 1000 each, and
    // their sum of 2000 fails. The result is the exit code: 0 for a change heard, 1 otherwise.
    return head >= kBlock && tail >= kBlock && head + tail <= out.size() && differing > 0 ? 0 : 1;
}

} // namespace

// Exit codes: what the command returns, 1 also for an exception such as readWav's, and 2 for a
// wrong command line.
int main(int argc, char** argv) {
    std::signal(SIGTERM, [](int) { stopRequested.store(true); });
    std::signal(SIGINT, [](int) { stopRequested.store(true); });
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "record") {
            return recordCommand(args[1], args[2]);
        }
        if (args.size() == 4 && args[0] == "compare") {
            return compareCommand(args[1], args[2], args[3]);
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: " << argv[0] << " record DIR CLIENT | compare OUT BEFORE AFTER\n";
    return 2;
}
