// Group "status": stream states in random orders on every pin, curve changes at any moment,
// Sleep honoured by the host and asked for by the module, every pin change waking it again.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/processing_probe.h"

namespace kerrow::validator {

namespace {

// randomSequences picks from this with below(3), so the number there has to follow the length of
// this array.
constexpr PinStatus kStatuses[] = {PinStatus::Stopped, PinStatus::OneOff, PinStatus::Streaming};

const char* nameOf(PinStatus status) {
    switch (status) {
    case PinStatus::Stopped:
        return "Stopped";
    case PinStatus::OneOff:
        return "OneOff";
    case PinStatus::Streaming:
        return "Streaming";
    }
    // Reached only by a value outside the three enumerators. With no default in the switch, a
    // compiler can warn when a new enumerator is not handled.
    return "?";
}

// Brings a host to the state the checks begin from: object made, host started, three pins found, a
// first curve set. The pin numbers are read only after host.start. On false the failure has
// already been recorded, so callers simply return. The curve set last is a change in itself, and a
// SleepWatch has to count from it.
bool start(CheckContext& context, ProbeAudioHost& host, int32_t blockSize,
           bool tellBlockSize = true) {
    if (!host.made()) {
        context.fail("makeModule made no audio-side object");
        return false;
    }
    host.start(blockSize, tellBlockSize);
    if (host.inPin() < 0 || host.outPin() < 0 || host.shapePin() < 0) {
        context.fail("the audio side describes no text pin, audio input and audio output");
        return false;
    }
    host.setText(host.shapePin(), soundCurveText(context.rng));
    return true;
}

// What the module must tell the host of its output after a change on its input.
void expectOutputFollows(CheckContext& context, ProbeAudioHost& host, int32_t reportsBefore,
                         PinStatus sent, const std::string& where) {
    // reportsBefore must be read before the change is sent. Requiring a larger count keeps an old
    // report with the same status from passing: if it was 3, at least a fourth must have come, and
    // the latest must carry the present clock.
    const ProbeAudioHost::StatusReport& out = host.reportOf(host.outPin());
    context.expect(
        out.count > reportsBefore && out.status == sent && out.clock == host.sampleClock(), [&] {
            return where + ": the input became " + nameOf(sent) +
                   " but the output was not reported " + nameOf(sent) +
                   " at the current sample clock";
        });
}

// Runs one call and holds the module to its sleeping: never while its input streams, not
// before the call that completes one block since its countdown began (a change of "shape" or
// of the input), and by then while its input does not stream.
struct SleepWatch {
    // Samples since the last change on any pin. Together with block it sets the latest moment for
    // Sleep.
    int64_t sinceChange = 0;
    // The largest block size seen so far; it never shrinks, because a countdown begun under a
    // larger size may still be running.
    int32_t block = 0;
    // Samples since the last change of the curve or the input. Together with countdownBlock it
    // sets the earliest moment for Sleep.
    int64_t sinceCountdown = 0;
    // The block size at the moment the countdown began. A later setBlockSize does not alter it.
    int32_t countdownBlock = 0;

    // The countdown may have begun at an earlier change, under a larger block size, when
    // the latest change was on a pin that does not restart it.
    void changed(const ProbeAudioHost& host, int32_t pin) {
        sinceChange = 0;
        block = std::max(block, host.blockSize());
        // A change on another pin restarts only the deadline. Say the block is 1024 and the input
        // stopped 900 samples ago: after a change on "Reset", Sleep is accepted from 124 samples
        // later and is overdue after 1024.
        if (pin == host.shapePin() || pin == host.inPin()) {
            sinceCountdown = 0;
            countdownBlock = host.blockSize();
        }
    }

    // Gives false only when a rule on sleeping was broken. If callAndVerify gives false, no
    // samples are counted and the answer is true; randomSequences looks at context.failed() right
    // afterwards.
    bool call(CheckContext& context, ProbeAudioHost& host, const CallPlan& plan,
              const std::string& where) {
        const size_t sleepsBefore = host.countOf(AudioRequest::Sleep);
        if (!callAndVerify(context, host, plan, where)) {
            return true;
        }
        // A zero or negative count plays no samples and must not move either counter back.
        sinceChange += std::max(plan.count, 0);
        sinceCountdown += std::max(plan.count, 0);
        const bool streaming = host.pin(host.inPin()).status == PinStatus::Streaming;
        const bool askedNow = host.countOf(AudioRequest::Sleep) > sleepsBefore;
        if (streaming && askedNow) {
            context.fail(where + ": the module asked to sleep while its input streams");
            return false;
        }
        // The samples of the present call are already included. With a block of 1024 and calls of
        // 128, Sleep in the seventh call (896) is too early and in the eighth (1024) is right.
        if (askedNow && sinceCountdown < countdownBlock) {
            context.fail(where + ": the module asked to sleep too early, after " +
                         std::to_string(sinceCountdown) +
                         " samples since its countdown began (block size " +
                         std::to_string(countdownBlock) +
                         "): Sleep comes in the call that completes one block");
            return false;
        }
        // Asks whether the module sleeps, not whether it asked just now, since the request may
        // have come in an earlier call. The lower bound of 1 keeps a block size of 0 from making
        // Sleep overdue before a single sample has gone out.
        if (!streaming && !host.sleeping() && sinceChange >= std::max(block, 1)) {
            context.fail(where +
                         ": the module never asked to sleep: " + std::to_string(sinceChange) +
                         " samples have gone out since its input stopped (block size " +
                         std::to_string(block) + ")");
            return false;
        }
        return true;
    }
};

// Each session has its own host and up to 200 steps. Of 20 equally likely draws, 7 change a pin's
// status, 2 set a curve, 1 changes the block size and 10 run a processing call.
void randomSequences(CheckContext& context) {
    for (int session = 0; session < context.times(15) && !context.failed(); ++session) {
        ProbeAudioHost host(context.library, {});
        if (!start(context, host, context.rng.range(16, 2048))) {
            return;
        }
        SleepWatch watch;
        // start has just set a curve, which begins a countdown, so the watch is told of it before
        // the first step.
        watch.changed(host, host.shapePin());
        const auto pinCount = static_cast<int32_t>(host.pins().size());
        for (int step = 0; step < 200; ++step) {
            const std::string where =
                "session " + std::to_string(session) + ", step " + std::to_string(step);
            const uint32_t action = context.rng.below(20);
            if (action < 7) {
                const int32_t pin = context.rng.range(0, pinCount - 1);
                const PinStatus status = kStatuses[context.rng.below(3)];
                const int32_t reports = host.reportOf(host.outPin()).count;
                // Only a change on the input has to be echoed on the output. Other pins, the
                // output among them, just receive the status.
                if (pin == host.inPin()) {
                    host.setPinStream(pin, status);
                    expectOutputFollows(context, host, reports, status, where);
                } else {
                    host.sendPinStatus(pin, status);
                }
                watch.changed(host, pin);
            } else if (action < 9) {
                const int32_t reports = host.reportOf(host.outPin()).count;
                host.setText(host.shapePin(), context.rng.chance(0.8)
                                                  ? soundCurveText(context.rng)
                                                  : damagedCurveText(context.rng));
                // While the input streams, a new curve calls for no report of its own. Otherwise
                // one is required with OneOff, for damaged texts as well as sound ones.
                if (host.pin(host.inPin()).status != PinStatus::Streaming) {
                    expectOutputFollows(context, host, reports, PinStatus::OneOff,
                                        where + ", a new curve");
                }
                watch.changed(host, host.shapePin());
            } else if (action < 10) {
                host.setBlockSize(context.rng.range(16, 4096));
                // Only the deadline grows. Going from 512 to 4096 during a countdown, Sleep is
                // still accepted after 512 samples and becomes overdue only after 4096.
                watch.block = std::max(watch.block, host.blockSize());
            } else if (!watch.call(context, host,
                                   randomPlan(context.rng, 2 * std::max(host.blockSize(), 1)),
                                   where)) {
                break;
            }
            if (context.failed()) {
                return;
            }
        }
    }
}

void sleepAndWake(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!start(context, host, 1024)) {
        return;
    }
    SleepWatch watch;
    auto calls = [&](int n, int32_t count, const std::string& where) {
        for (int i = 0; i < n; ++i) {
            CallPlan plan;
            plan.count = count;
            plan.input = makeInput(context.rng, static_cast<size_t>(count), InputKind::Music);
            if (!watch.call(context, host, plan, where + ", call " + std::to_string(i))) {
                return;
            }
        }
    };
    host.setPinStream(host.inPin(), PinStatus::Streaming);
    watch.changed(host, host.inPin());
    // 5120 samples, five whole blocks, during which any request for Sleep is a failure.
    calls(40, 128, "streaming");
    host.setPinStream(host.inPin(), PinStatus::Stopped);
    watch.changed(host, host.inPin());
    // 1536 samples: Sleep is due by the eighth call, which completes the 1024, and the last four
    // calls find the module already asleep.
    calls(12, 128, "stopped");
    context.expect(host.sleeping(), [] {
        return std::string("the module did not ask to sleep once its input had stopped");
    });
    // Every pin's change wakes it: it runs, writes its output and goes back to sleep.
    for (int32_t pin = 0; pin < static_cast<int32_t>(host.pins().size()) && !context.failed();
         ++pin) {
        if (pin == host.shapePin()) {
            host.setText(pin, soundCurveText(context.rng));
        } else {
            // The input is sent Stopped, the state it is already in, so even a repeated status has
            // to wake the module, and the input does not stream, which would rule out Sleep.
            host.sendPinStatus(pin, pin == host.inPin() ? PinStatus::Stopped : PinStatus::OneOff);
        }
        watch.changed(host, pin);
        // Tested before any call runs: the change itself must wake the module, not the next
        // processing.
        context.expect(!host.sleeping(), [] { return std::string("a pin change did not wake"); });
        // 100 does not divide the block: the eleventh call completes it.
        calls(14, 100, "woken by pin " + std::to_string(pin));
        context.expect(host.sleeping(), [&] {
            return "after a change on pin " + std::to_string(pin) +
                   " the module did not ask to sleep again";
        });
    }
}

// A host need not set the block size: the module's own is 1024 until one does, and its
// countdown to Sleep runs over that many samples.
void sleepBeforeBlockSize(CheckContext& context) {
    // 128 and 1024 divide the default block exactly; 100 and 7 do not, so there Sleep falls in a
    // call that runs past it. Each count gets a new host that has never named a block size.
    for (const int32_t count : {128, 100, 1024, 7}) {
        ProbeAudioHost host(context.library, {});
        if (!start(context, host, 1024, false)) {
            return;
        }
        SleepWatch watch;
        host.setPinStream(host.inPin(), PinStatus::Stopped);
        watch.changed(host, host.inPin());
        // The division rounds down, so one extra call completes the block and another goes beyond
        // it. For 7 that is 146 + 2 = 148 calls, with Sleep due in call 147, at 1029 samples.
        const int calls = 1024 / count + 2;
        for (int i = 0; i < calls && !context.failed(); ++i) {
            CallPlan plan;
            plan.count = count;
            plan.input = makeInput(context.rng, static_cast<size_t>(count), InputKind::Music);
            watch.call(context, host, plan,
                       "no block size set, calls of " + std::to_string(count) + ", call " +
                           std::to_string(i));
        }
        // After an earlier failure this passes, so that one fault is not reported a second time as
        // a missing Sleep.
        context.expect(context.failed() || host.sleeping(), [&] {
            return "with no block size set, the module did not ask to sleep after " +
                   std::to_string(calls * count) + " samples";
        });
        if (context.failed()) {
            return;
        }
    }
}

} // namespace

void addStatusChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"status", "random-sequences", &randomSequences, 90,
         "stream states in random orders on every pin and curves changed at any moment"});
    checks.push_back({"status", "sleep-and-wake", &sleepAndWake, 30,
                      "Sleep asked for after the right number of samples, and every pin change "
                      "wakes the module"});
    checks.push_back({"status", "sleep-before-block-size", &sleepBeforeBlockSize, 20,
                      "with no block size from the host, Sleep comes after the module's own "
                      "1024 samples"});
}

} // namespace kerrow::validator
