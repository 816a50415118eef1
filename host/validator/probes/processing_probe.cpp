/*
 * Builds processing calls, runs them on a ProbeAudioHost and judges what each one left behind. A
 * CallPlan holds the stretch, the buffer sharing, the rounding mode and the samples; randomPlan()
 * draws one and callAndVerify() carries it out. The checks go from the call as a whole
 * (floating-point state, allocations, table and buffer guards) down to single samples. A sample is
 * held to the range of nearby entries in the module's own table, not to an exact value, because
 * rounding may differ. Failures are gathered in the CheckContext.
 */
#include "host/validator/probes/processing_probe.h"

#include "host/validator/watches/under_valgrind.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kerrow::validator {

namespace {

constexpr int32_t kLastEntry = ProbeAudioHost::kTableLastEntry;

// Nine significant digits identify a float exactly, and the bits tell apart NaNs that print alike.
std::string sample(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g (bits %08X)", static_cast<double>(value),
                  static_cast<unsigned>(bitsOf(value)));
    return text;
}

// The entries around the cell an input falls in: one cell either side of the position as
// computed here, since the library may compute it under another rounding mode.
struct Span {
    double low;
    double high;
    bool finite;
    bool denormal;
    // Entries of very different sizes lose digits in the interpolation's difference; the
    // result may stray by that rounding and its own.
    double slack;
};

// Finds the bounds an output may lie in. An input of 0.25 gives p = 0.75 * 512 = 384, so entries
// 383 to 386 count: the cell 384..385 and one neighbour on either side.
Span spanFor(const float* table, float input) {
    const double p = (static_cast<double>(input) + 0.5) * kLastEntry;
    int32_t first = 0;
    int32_t last = 0;
    // Written as a negation so that NaN lands here with the inputs below -0.5 and is held to entry
    // 0 alone.
    if (!(p >= 0.0)) {
        first = last = 0;
    } else if (p >= kLastEntry) {
        first = last = kLastEntry;
    } else {
        const auto cell = static_cast<int32_t>(std::floor(p));
        // The clamps keep the range inside the table: in the last cell, 511, it runs from 510 to
        // 512 instead of 513, which is a guard.
        first = std::max(cell - 1, 0);
        last = std::min(cell + 2, kLastEntry);
    }
    // The limits start inverted, so the first finite entry sets both of them.
    Span span{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              true, false, 0.0};
    for (int32_t i = first; i <= last; ++i) {
        const float entry = table[i];
        span.low = std::min(span.low, static_cast<double>(entry));
        span.high = std::max(span.high, static_cast<double>(entry));
        span.finite = span.finite && std::isfinite(entry);
        span.denormal = span.denormal || std::fpclassify(entry) == FP_SUBNORMAL;
    }
    const double magnitude = std::max(std::fabs(span.low), std::fabs(span.high));
    // Scales with the largest entry: for entries up to 5 in size the allowance is about 3e-7.
    span.slack = magnitude * (4.0 * 0x1.0p-52 + 0x1.0p-24);
    return span;
}

} // namespace

std::string describe(const CallPlan& plan) {
    return std::to_string(plan.count) + " samples at offset " + std::to_string(plan.offset) +
           (plan.inPlace ? ", in place" : ", out of place") + ", rounding " + nameOf(plan.rounding);
}

std::vector<float> makeInput(Rng& rng, size_t count, InputKind kind) {
    std::vector<float> input(count);
    for (float& s : input) {
        switch (kind) {
        case InputKind::Music:
            s = rng.between(-0.5f, 0.5f);
            break;
        case InputKind::Wide:
            s = rng.between(-3.0f, 3.0f);
            break;
        case InputKind::Denormal:
            // The low bits are never zero and the exponent stays zero, so each sample is a true
            // denormal, of either sign, and not a plain zero.
            s = floatOf(static_cast<uint32_t>(1 + rng.below(0x7FFFFF)) |
                        (rng.chance(0.5) ? 0x80000000u : 0u));
            break;
        case InputKind::Extreme: {
            // Covers both ends of the input range, the next floats beyond them, signed zeros,
            // infinities and NaNs. The last value lands at table position 255.5, halfway between
            // two entries.
            static const float kinds[] = {-0.5f,
                                          0.5f,
                                          0.0f,
                                          -0.0f,
                                          std::numeric_limits<float>::max(),
                                          -std::numeric_limits<float>::max(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          std::numeric_limits<float>::quiet_NaN(),
                                          floatOf(0xFFC01234u),
                                          std::numeric_limits<float>::denorm_min(),
                                          std::nextafter(0.5f, 1.0f),
                                          std::nextafter(-0.5f, -1.0f),
                                          1e-30f,
                                          -1e-30f,
                                          static_cast<float>(255.5 / kLastEntry - 0.5)};
            s = rng.chance(0.3) ? rng.between(-1e6f, 1e6f) : kinds[rng.below(std::size(kinds))];
            break;
        }
        }
    }
    return input;
}

// Leans toward edge cases: a fifth of the plans are forced to one sample and half start at offset
// 0. maxCount must not exceed kMaxCount, because the buffers hold just kMaxOffset + kMaxCount
// samples.
CallPlan randomPlan(Rng& rng, int32_t maxCount) {
    CallPlan plan;
    plan.count = rng.chance(0.2) ? 1 : rng.range(0, maxCount);
    plan.offset = rng.chance(0.5) ? 0 : rng.range(0, ProbeAudioHost::kMaxOffset);
    plan.inPlace = rng.chance(0.5);
    plan.rounding = kAllRoundings[rng.below(4)];
    // Music stands twice to be drawn in two cases of five.
    const InputKind kinds[] = {InputKind::Music, InputKind::Music, InputKind::Wide,
                               InputKind::Extreme, InputKind::Denormal};
    plan.input = makeInput(rng, static_cast<size_t>(plan.count), kinds[rng.below(5)]);
    return plan;
}

void verifyTable(CheckContext& context, const ProbeAudioHost& host, const std::string& where) {
    const std::string damage = host.tableDamage();
    context.expect(damage.empty(), [&] { return where + ": " + damage; });
}

// Returns whether the host ran the call, not whether it passed; failures go to the context.
// plan.input must hold at least plan.count samples, and output, if given, is filled only when the
// call ran.
bool callAndVerify(CheckContext& context, ProbeAudioHost& host, const CallPlan& plan,
                   const std::string& where, std::vector<float>* output) {
    const std::string call = where + " (" + describe(plan) + ")";
    GuardedBuffer& in = host.input();
    GuardedBuffer& out = host.output();
    const auto offset = static_cast<size_t>(plan.offset);
    const auto count = static_cast<size_t>(std::max(plan.count, 0));
    in.prepare(offset, count, plan.input);
    // In place the stretch is empty, so a write anywhere in the output pin's own buffer counts as
    // a disturbance.
    out.prepare(offset, plan.inPlace ? 0 : count);

    FpState lent;
    FpState returned;
    bool ran = false;
    {
        // The order matters: the lent state is read after the rounding mode is set, and the
        // returned one before the restorer puts the validator's own state back at the end of the
        // block. The checks below thus run in the validator's rounding mode.
        const FpStateRestorer restore;
        setRounding(plan.rounding);
        lent = currentFpState();
        ran = host.process(plan.offset, plan.count, plan.inPlace);
        returned = currentFpState();
    }
    context.expect(returned == lent, [&] {
        return call + ": the call changed the host's floating-point state from " + lent.describe() +
               " to " + returned.describe() + "; the rounding mode must be restored";
    });
    context.expect(host.lastAllocations() == 0, [&] {
        return call + ": the processing call allocated memory " +
               std::to_string(host.lastAllocations()) + " times";
    });
    verifyTable(context, host, call);
    if (const auto at = in.firstDisturbed()) {
        context.fail(call + ": the input buffer was written at sample " + std::to_string(*at) +
                     ", outside the call's samples");
    }
    // In place, the output pin's own buffer is not the call's at all.
    if (const auto at = out.firstDisturbed()) {
        context.fail(call + ": the output buffer was written at sample " + std::to_string(*at) +
                     ", outside the call's samples");
    }
    // The guards have been checked by now even for a call that did not run; only the samples have
    // nothing to show.
    if (!ran) {
        return false;
    }

    const std::span<const float> written = plan.inPlace ? in.stretch() : out.stretch();
    if (output != nullptr) {
        output->assign(written.begin(), written.end());
    }
    const float* table = host.table();
    // Under Valgrind the checks against the table are skipped, but those for changed inputs and
    // unwritten outputs still run.
    static const bool valuesUnchecked = underValgrind();
    // The first bad sample says enough about a call.
    const int before = context.failureCount();
    // The count was taken after the guard checks, so a failure there does not keep the samples
    // from being looked at.
    for (size_t i = 0; i < count && context.failureCount() == before; ++i) {
        const float s = plan.input[i];
        const float y = written[i];
        // Only out of place, since in place the results rightly replace the input. Comparing bits
        // lets a NaN match itself and tells -0 from +0.
        if (!plan.inPlace && bitsOf(in.stretch()[i]) != bitsOf(s)) {
            context.fail(call + ": out of place, input sample " + std::to_string(i) +
                         " was changed to " + sample(in.stretch()[i]));
        }
        // In place this mark cannot appear by omission: the buffer held the input, so a skipped
        // sample shows up only if its input falls outside the bounds.
        if (!plan.inPlace && bitsOf(y) == kUnwrittenBits) {
            context.fail(call + ": output sample " + std::to_string(i) + " was not written");
            continue;
        }
        // Without a table the bounds are infinite, which leaves only the tests for finite and
        // denormal outputs in force.
        const Span span =
            table != nullptr ? spanFor(table, s) : Span{-HUGE_VAL, HUGE_VAL, true, false, 0.0};
        if (!span.finite || valuesUnchecked) {
            continue; // a table the curve made infinite gives no promise
        }
        if (!std::isfinite(y)) {
            context.fail(call + ": output sample " + std::to_string(i) + " is " + sample(y) +
                         " for the input " + sample(s) + ": not finite");
        } else if (std::fpclassify(y) == FP_SUBNORMAL && !span.denormal) {
            // A denormal is accepted only where one of the nearby entries is denormal itself; an
            // exact zero is not caught by this test.
            context.fail(call + ": output sample " + std::to_string(i) + " is the denormal " +
                         sample(y));
        } else if (static_cast<double>(y) < span.low - span.slack ||
                   static_cast<double>(y) > span.high + span.slack) {
            context.fail(call + ": output sample " + std::to_string(i) + " is " + sample(y) +
                         " for the input " + sample(s) +
                         ", outside the table entries it interpolates (" +
                         sample(static_cast<float>(span.low)) + " .. " +
                         sample(static_cast<float>(span.high)) + ")");
        }
    }
    return true;
}

} // namespace kerrow::validator
