// Group "process": the processing routine under every block size, offset, sample rate and
// rounding mode, in place and out of place; denormal cost; the same session twice.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/processing_probe.h"
#include "host/validator/watches/allocation_counter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace kerrow::validator {

namespace {

constexpr int32_t kBlockSizes[] = {1, 10, 17, 64, 256, 1024, 1536, 2027, 4096, 16384};
constexpr float kSampleRates[] = {1000.0f,   8000.0f,   11025.0f,  1234.5678f, 22050.0f,
                                  44100.0f,  44100.5f,  48000.0f,  88200.0f,   96000.0f,
                                  192000.0f, 384000.0f, 768000.0f, 12345.67f,  767999.9f};

// A streaming module with a sound curve: the state in which every sample must be shaped.
bool startStreaming(CheckContext& context, ProbeAudioHost& host, int32_t blockSize, Rng& rng) {
    if (!host.made()) {
        context.fail("makeModule made no audio-side object");
        return false;
    }
    host.start(blockSize);
    if (host.inPin() < 0 || host.outPin() < 0) {
        context.fail("the audio side describes no audio input and output");
        return false;
    }
    if (host.shapePin() >= 0) {
        host.setText(host.shapePin(), soundCurveText(rng));
    }
    host.setPinStream(host.inPin(), PinStatus::Streaming);
    return true;
}

void blockSizes(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 1024, context.rng)) {
        return;
    }
    for (int round = 0; round < context.level; ++round) {
        for (int32_t size : kBlockSizes) {
            host.setBlockSize(size);
            for (bool inPlace : {false, true}) {
                for (Rounding rounding : kAllRoundings) {
                    CallPlan plan;
                    plan.count = size;
                    plan.offset = context.rng.chance(0.5) ? 0 : context.rng.range(1, 4096);
                    plan.inPlace = inPlace;
                    plan.rounding = rounding;
                    plan.input =
                        makeInput(context.rng, static_cast<size_t>(size),
                                  context.rng.chance(0.5) ? InputKind::Music : InputKind::Wide);
                    callAndVerify(context, host, plan, "block size " + std::to_string(size));
                }
            }
        }
    }
}

void randomSizes(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 1024, context.rng)) {
        return;
    }
    for (int call = 0; call < context.times(600) && !context.failed(); ++call) {
        if (context.rng.chance(0.05)) {
            host.setBlockSize(context.rng.range(1, 16384));
        }
        if (context.rng.chance(0.05) && host.shapePin() >= 0) {
            host.setText(host.shapePin(), soundCurveText(context.rng));
        }
        callAndVerify(context, host, randomPlan(context.rng, 4096),
                      "random call " + std::to_string(call));
    }
}

void sampleRates(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    // Before the module opens, and at any moment after.
    host.dispatch(
        AudioOpcode::SetSampleRate, 0, 0, nullptr,
        context.rng.pick(std::vector<float>(std::begin(kSampleRates), std::end(kSampleRates))));
    if (!startStreaming(context, host, 1024, context.rng)) {
        return;
    }
    for (int call = 0; call < context.times(200) && !context.failed(); ++call) {
        const float rate = kSampleRates[context.rng.below(std::size(kSampleRates))];
        host.dispatch(AudioOpcode::SetSampleRate, 0, 0, nullptr, rate);
        char where[64];
        std::snprintf(where, sizeof where, "at %.4f Hz", static_cast<double>(rate));
        callAndVerify(context, host, randomPlan(context.rng, 2048), where);
    }
}

// The curve's table is the curve's alone: a rate set while the input is stopped, and the
// module woken again at it, leaves every entry as it was.
void rateLeavesTable(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 1024, context.rng) || host.shapePin() < 0) {
        return;
    }
    host.setText(host.shapePin(), soundCurveText(context.rng));
    const float* table = host.table();
    if (table == nullptr) {
        context.fail("the module asked for no table");
        return;
    }
    const std::vector<float> before(table, table + ProbeAudioHost::kTableLastEntry + 1);
    for (int change = 0; change < context.times(20) && !context.failed(); ++change) {
        const float rate = kSampleRates[context.rng.below(std::size(kSampleRates))];
        host.setPinStream(host.inPin(), PinStatus::Stopped);
        host.dispatch(AudioOpcode::SetSampleRate, 0, 0, nullptr, rate);
        host.setPinStream(host.inPin(), PinStatus::Streaming);
        char where[64];
        std::snprintf(where, sizeof where, "at %.4f Hz", static_cast<double>(rate));
        callAndVerify(context, host, randomPlan(context.rng, 1024), where);
        for (int32_t i = 0; i <= ProbeAudioHost::kTableLastEntry; ++i) {
            if (bitsOf(table[i]) != bitsOf(before[static_cast<size_t>(i)])) {
                context.fail(std::string(where) + ", set while stopped: table entry " +
                             std::to_string(i) + " changed from " +
                             std::to_string(before[static_cast<size_t>(i)]) + " to " +
                             std::to_string(table[i]) + ": the table depends on the curve alone");
                break;
            }
        }
    }
}

void inputRanges(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 4096, context.rng)) {
        return;
    }
    for (int call = 0; call < context.times(100) && !context.failed(); ++call) {
        for (InputKind kind : {InputKind::Wide, InputKind::Extreme, InputKind::Denormal}) {
            CallPlan plan = randomPlan(context.rng, 2048);
            plan.input = makeInput(context.rng, static_cast<size_t>(plan.count), kind);
            callAndVerify(context, host, plan, "unusual input");
        }
    }
}

// A size per call from a list of awkward ones, also larger than the block size the host set,
// and the host's block size changed between calls.
constexpr int32_t kCallSizes[] = {1, 2, 3, 7, 31, 63, 127, 137, 509, 1024, 4096, 16384};

void sizesPerCall(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 64, context.rng)) {
        return;
    }
    const std::vector<int32_t> sizes(std::begin(kCallSizes), std::end(kCallSizes));
    for (int call = 0; call < context.times(60) && !context.failed(); ++call) {
        if (context.rng.chance(0.25)) {
            host.setBlockSize(context.rng.pick(sizes));
        }
        CallPlan plan;
        plan.count = context.rng.pick(sizes);
        plan.offset =
            context.rng.chance(0.5) ? 0 : context.rng.range(1, ProbeAudioHost::kMaxOffset);
        plan.inPlace = context.rng.chance(0.5);
        plan.input = makeInput(context.rng, static_cast<size_t>(plan.count), InputKind::Music);
        callAndVerify(context, host, plan,
                      "call " + std::to_string(call) + " under block size " +
                          std::to_string(host.blockSize()));
    }
}

// A loud signal fading away to silence through a curve that keeps zero at zero: nothing
// the module keeps from the loud part may reach the output as a subnormal number, which
// costs a host's later stages dearly. Every output sample is held to that.
void fadeToSilence(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 1024, context.rng)) {
        return;
    }
    if (host.shapePin() >= 0) {
        host.setText(host.shapePin(), "(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)"
                                      "(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)");
    }
    for (int round = 0; round < context.level && !context.failed(); ++round) {
        // Loud for eight calls, then down by a factor of 1 - 1/16 .. 1 - 1/272 a sample
        // until the input is zero, then sixteen calls of silence.
        double level = 0.5;
        const double fade = 1.0 - 1.0 / (16.0 + context.rng.below(257));
        int silentCalls = 0;
        for (int call = 0; silentCalls < 16 && !context.failed(); ++call) {
            CallPlan plan;
            plan.count = context.rng.pick(std::vector<int32_t>{64, 256, 1024});
            plan.input = makeInput(context.rng, static_cast<size_t>(plan.count), InputKind::Music);
            for (float& s : plan.input) {
                s = static_cast<float>(s * 2.0 * level);
                level = call < 8 ? level : level * fade;
            }
            silentCalls += level < 1e-50 ? 1 : 0;
            callAndVerify(context, host, plan,
                          "fading call " + std::to_string(call) + " of round " +
                              std::to_string(round));
        }
    }
}

// The time this thread has run, not the time that passed: other work on the machine does
// not count. Wine's thread times count in scheduler ticks, too coarse for a call's cost, so
// there the clock stands in, and the medians below keep out most of what else ran.
double threadSeconds() {
#if defined(_WIN32)
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
#endif
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nothing on the audio path but the work: short calls, as a host at a low latency makes them,
// 10^4 at level 5 and 10^6 at level 10, none of which may allocate, lock, sleep or call the
// system. What they write is held elsewhere; here only what they call.
void audioPathQuiet(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 64, context.rng)) {
        return;
    }
    const auto calls =
        static_cast<int64_t>(std::llround(100.0 * std::pow(10.0, 0.4 * context.level)));
    const std::vector<float> input = makeInput(context.rng, 64, InputKind::Music);
    host.input().prepare(0, 64, input);
    for (int64_t call = 0; call < calls && !context.failed(); ++call) {
        const int32_t count = context.rng.range(1, 64);
        if (!host.process(0, count, false)) {
            context.fail("the module stopped processing while its input streams");
        }
        context.expect(host.lastAllocations() == 0, [&] {
            return "processing call " + std::to_string(call) + " of " + std::to_string(count) +
                   " samples allocated memory";
        });
        context.expect(host.lastCalls() == 0, [&] {
            return "processing call " + std::to_string(call) + " of " + std::to_string(count) +
                   " samples called " + (host.lastCall() != nullptr ? host.lastCall() : "?") +
                   " (watched: " + watchedCalls() + ")";
        });
    }
}

// Near-silent input must cost about what normal input costs: some processors slow down by
// orders of magnitude on subnormal numbers, and a quiet patch is full of them. Above 1.5
// times is noted, above 3 fails.
void denormalCost(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 4096, context.rng)) {
        return;
    }
    constexpr int32_t kCount = 4096;
    constexpr int kCalls = 16;
    const std::vector<float> normal = makeInput(context.rng, kCount, InputKind::Music);
    const std::vector<float> quiet = makeInput(context.rng, kCount, InputKind::Denormal);
    auto timeOf = [&](const std::vector<float>& input, bool run) {
        const FpStateRestorer restore;
        setRounding(Rounding::Nearest);
        const double started = threadSeconds();
        for (int i = 0; i < kCalls; ++i) {
            host.input().prepare(0, kCount, input);
            if (run) {
                host.process(0, kCount, true);
            }
        }
        return threadSeconds() - started;
    };
    // Interleaved rounds, so that a slower stretch of the machine falls on both alike.
    std::vector<double> normalTimes;
    std::vector<double> quietTimes;
    std::vector<double> prepareTimes;
    for (int round = 0; round < 11 + 2 * context.level; ++round) {
        normalTimes.push_back(timeOf(normal, true));
        quietTimes.push_back(timeOf(quiet, true));
        prepareTimes.push_back(timeOf(normal, false));
    }
    const double prepare = median(prepareTimes);
    const double normalCost = std::max(median(normalTimes) - prepare, 1e-9);
    const double quietCost = std::max(median(quietTimes) - prepare, 1e-9);
    const double ratio = quietCost / normalCost;
    char text[200];
    std::snprintf(text, sizeof text,
                  "near-silent input costs %.2f times normal input (%.1f against %.1f ns a "
                  "sample, medians of the thread's time)",
                  ratio, quietCost * 1e9 / (kCalls * kCount), normalCost * 1e9 / (kCalls * kCount));
    if (ratio > 3.0) {
        context.fail(std::string(text) + "; at most 3 passes");
    } else if (ratio > 1.5) {
        context.note(std::string(text) + ": a warning, above 1.5");
    }
}

// One scripted session: the same seed gives the same calls, and must give the same output.
uint64_t sessionDigest(CheckContext& context, uint64_t seed, bool forceInPlace, bool& ok) {
    Rng script(seed);
    ProbeAudioHost host(context.library, {});
    ok = startStreaming(context, host, 1024, script);
    uint64_t digest = 0xCBF29CE484222325ull;
    std::vector<float> output;
    for (int call = 0; ok && call < context.times(100); ++call) {
        if (script.chance(0.1) && host.shapePin() >= 0) {
            host.setText(host.shapePin(), soundCurveText(script));
        }
        CallPlan plan = randomPlan(script, 1024);
        plan.inPlace = forceInPlace;
        plan.rounding = Rounding::Nearest;
        if (callAndVerify(context, host, plan, "scripted call " + std::to_string(call), &output)) {
            for (float y : output) {
                digest = (digest ^ bitsOf(y)) * 0x100000001B3ull;
            }
        }
    }
    return digest;
}

void determinism(CheckContext& context) {
    const uint64_t seed = context.rng.next();
    bool ok = true;
    const uint64_t first = sessionDigest(context, seed, false, ok);
    const uint64_t again = sessionDigest(context, seed, false, ok);
    const uint64_t inPlace = sessionDigest(context, seed, true, ok);
    if (!ok) {
        return;
    }
    context.expect(first == again,
                   [] { return std::string("the same session twice gave different output"); });
    context.expect(first == inPlace, [] {
        return std::string("the same session gave different output in place and out of place");
    });
}

} // namespace

void addProcessChecks(std::vector<Check>& checks) {
    checks.push_back({"process", "block-sizes", &blockSizes, 60,
                      "every block size, in place and not, under every rounding mode: guards, "
                      "outputs and the table's values"});
    checks.push_back({"process", "random-sizes", &randomSizes, 60,
                      "random counts and offsets, block sizes and curves changed between calls"});
    checks.push_back({"process", "sample-rates", &sampleRates, 60,
                      "sample rates set before opening and between calls leave the output as the "
                      "curve gives it"});
    checks.push_back(
        {"process", "input-ranges", &inputRanges, 60,
         "wide, extreme and subnormal inputs, every output held to the curve as in every call"});
    checks.push_back({"process", "rate-leaves-table", &rateLeavesTable, 30,
                      "sample rates from 1 kHz to 768 kHz, fractional ones too, set while "
                      "stopped, leave the curve's table as it was"});
    checks.push_back({"process", "sizes-per-call", &sizesPerCall, 60,
                      "a size per call from 1 to 16384, also above the host's block size, and the "
                      "block size changed between calls"});
    checks.push_back({"process", "fade-to-silence", &fadeToSilence, 30,
                      "a loud signal fading to silence gives no subnormal output"});
    checks.push_back({"process", "audio-path-quiet", &audioPathQuiet, 120,
                      "10^4 short calls (10^6 at level 10) neither allocate, lock, sleep nor call "
                      "the system"});
    checks.push_back({"process", "denormal-cost", &denormalCost, 60,
                      "near-silent input costs at most 3 times normal input in the thread's time "
                      "(noted above 1.5)"});
    checks.push_back({"process", "determinism", &determinism, 60,
                      "the same session twice gives the same output bit for bit"});
}

} // namespace kerrow::validator
