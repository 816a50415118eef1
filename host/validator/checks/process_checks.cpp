// Group "process": the processing routine under every block size, offset, sample rate and
// rounding mode, in place and out of place; denormal cost; the same session twice.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/processing_probe.h"

#include <chrono>

namespace kerrow::validator {

namespace {

constexpr int32_t kBlockSizes[] = {1, 10, 17, 64, 256, 1024, 1536, 2027, 4096, 16384};
constexpr float kSampleRates[] = {8000.0f,  11025.0f, 1234.5678f, 22050.0f,  44100.0f,  48000.0f,
                                  88200.0f, 96000.0f, 192000.0f,  384000.0f, 768000.0f, 12345.67f};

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

// Denormal input must not cost more than twice normal input: some processors slow down
// by orders of magnitude on them, and a quiet patch is full of them.
void denormalCost(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!startStreaming(context, host, 4096, context.rng)) {
        return;
    }
    constexpr int32_t kCount = 4096;
    const std::vector<float> normal = makeInput(context.rng, kCount, InputKind::Music);
    const std::vector<float> denormal = makeInput(context.rng, kCount, InputKind::Denormal);
    using Clock = std::chrono::steady_clock;
    auto timeOf = [&](const std::vector<float>& input) {
        host.input().prepare(0, kCount, input);
        const FpStateRestorer restore;
        setRounding(Rounding::Nearest);
        const auto started = Clock::now();
        for (int i = 0; i < 16; ++i) {
            host.process(0, kCount, true);
            host.input().prepare(0, kCount, input);
        }
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    auto prepareOnly = [&](const std::vector<float>& input) {
        const auto started = Clock::now();
        for (int i = 0; i < 16; ++i) {
            host.input().prepare(0, kCount, input);
        }
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    // The least of many interleaved rounds: other work on the machine only adds time.
    double bestNormal = 1e30;
    double bestDenormal = 1e30;
    double bestPrepare = 1e30;
    for (int round = 0; round < 10 + 3 * context.level; ++round) {
        bestNormal = std::min(bestNormal, timeOf(normal));
        bestDenormal = std::min(bestDenormal, timeOf(denormal));
        bestPrepare = std::min(bestPrepare, prepareOnly(normal));
    }
    const double normalCost = std::max(bestNormal - bestPrepare, 1e-9);
    const double denormalCost = std::max(bestDenormal - bestPrepare, 1e-9);
    const double ratio = denormalCost / normalCost;
    context.expect(ratio <= 2.0, [&] {
        char text[160];
        std::snprintf(text, sizeof text,
                      "denormal input costs %.2f times normal input (%.1f against %.1f ns a "
                      "sample); at most 2 is allowed",
                      ratio, denormalCost * 1e9 / (16.0 * kCount),
                      normalCost * 1e9 / (16.0 * kCount));
        return std::string(text);
    });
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
    checks.push_back({"process", "denormal-cost", &denormalCost, 60,
                      "subnormal input costs no more than a bounded multiple of normal input"});
    checks.push_back({"process", "determinism", &determinism, 60,
                      "the same session twice gives the same output bit for bit"});
}

} // namespace kerrow::validator
