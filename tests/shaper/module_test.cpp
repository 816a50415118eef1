// The shaper's audio side as the host meets it: pins, table, processing, status and sleep.
#include "hosted_shaper.h"
#include "shaper/round_downward.h"
#include "shaper/transfer_table.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>
#include <xmmintrin.h>

namespace kerrow::testing {
namespace {

using host::Request;

// The eleven points sit at whole x from -5 to 5, and every two neighbouring segments differ in
// slope (3, then -2.5, then 4, and so on), so a sample looked up through the wrong segment tends
// to show.
constexpr const char* kBentCurve =
    "(-5.0,-4.0)(-4.0,-1.0)(-3.0,-3.5)(-2.0,0.5)(-1.0,2.0)(0.0,0.0)(1.0,-2.5)(2.0,3.0)(3.0,"
    "1.0)(4.0,4.5)(5.0,-5.0)";

// Filters the host's record by opcode and keeps the order in which the requests came. The result
// holds copies, so requests recorded later do not change a list a test already took.
std::vector<Request> requestsOf(const host::RecordingAudioHost& host, AudioRequest which) {
    std::vector<Request> found;
    for (const Request& r : host.requests()) {
        if (r.opcode == static_cast<int32_t>(which)) {
            found.push_back(r);
        }
    }
    return found;
}

// Mixed inputs: both clamped ends, infinities, NaN, tiny values and every table segment.
std::vector<float> mixedInput(size_t count) {
    const float special[] = {-3.0f,
                             7.0f,
                             -0.5f,
                             0.5f,
                             0.0f,
                             -0.0f,
                             1e-30f,
                             -1e-30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             0.4999999f,
                             -0.4999999f};
    std::vector<float> input(count);
    // A fixed seed and wrapping unsigned arithmetic give the same sequence in every run, so a
    // failing sample number can be reproduced.
    uint32_t seed = 12345;
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Every seventh sample takes the next of the 13 special values, so the full set needs 85
        // samples; a 64-sample input gets the first ten, up to negative infinity. The others use
        // the top 24 bits of the seed, which a float holds exactly, scaled to about -0.6 to 0.6 so
        // that some fall outside the table's -0.5 to 0.5.
        input[i] = i % 7 == 0 ? special[(i / 7) % std::size(special)]
                              : static_cast<float>(seed >> 8) / 16777216.0f * 1.2f - 0.6f;
    }
    return input;
}

// The expected value is the one-sample lookup made while rounding downward, because its result
// depends on the rounding mode. The guard has to be a named object: it lives until the return
// value is computed, then puts the caller's mode back.
float reference(const float* table, float s) {
    const RoundDownward downward;
    return lookupTable(table, s);
}

// Compares bits and not values: with a float comparison a correct NaN would fail against itself,
// and -0.0 would pass for 0.0.
void expectSameBits(float actual, float expected, size_t at) {
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
        << "sample " << at << ": " << actual << " vs " << expected;
}

TEST(ShaperModule, PinDescriptions) {
    HostedShaper m;
    struct Expected {
        const char* name;
        PinDirection direction;
        PinDatatype datatype;
        int32_t flags;
    };
    // This is what an int32_t reads as after the memset with 0x5A below, so a field that still
    // holds it was not written. "Signal Out" expects it in flags too: the module leaves that pin's
    // flags alone.
    const int32_t untouched = 0x5A5A5A5A;
    using namespace PinFlag;
    const Expected expected[] = {
        {"shape", PinDirection::In, PinDatatype::Text,
         KeepOnAudioSide | SkipOnAudioSide | HostBit8},
        {"Signal In", PinDirection::In, PinDatatype::Audio, HostBit0},
        {"Signal Out", PinDirection::Out, PinDatatype::Audio, untouched},
        {"Reset", PinDirection::In, PinDatatype::Bool, KeepOnAudioSide | SkipOnAudioSide},
    };
    std::vector<void*> variables;
    for (int32_t i = 0; i < 4; ++i) {
        PinProperties p;
        std::memset(&p, 0x5A, sizeof p);
        ASSERT_EQ(m.host.dispatch(AudioOpcode::GetPinProperties, i, 0, &p), 1) << i;
        EXPECT_STREQ(p.name, expected[i].name);
        EXPECT_EQ(p.direction, static_cast<int32_t>(expected[i].direction)) << i;
        EXPECT_EQ(p.datatype, static_cast<int32_t>(expected[i].datatype)) << i;
        EXPECT_EQ(p.flags, expected[i].flags) << i;
        EXPECT_EQ(p.reserved4, untouched);
        EXPECT_EQ(p.reserved5, untouched);
        EXPECT_EQ(p.reserved7, untouched);
        EXPECT_NE(p.variableAddress, nullptr);
        variables.push_back(p.variableAddress);
    }
    // A set drops duplicates, so a size of 4 means that no two pins share a variable.
    EXPECT_EQ(std::set<void*>(variables.begin(), variables.end()).size(), 4u);
    // The pins are numbered 0 to 3. The first index past the end, a negative one and a distant one
    // must all be refused with 0, and the caller's struct must keep every byte.
    for (intptr_t i : {4, -1, 100}) {
        PinProperties p;
        std::memset(&p, 0x5A, sizeof p);
        PinProperties before = p;
        EXPECT_EQ(m.host.dispatch(AudioOpcode::GetPinProperties, i, 0, &p), 0) << i;
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << i;
    }
    // The module describes its pins without calling back into the host, and does so here before it
    // has been opened.
    EXPECT_TRUE(m.host.requests().empty());
}

TEST(ShaperModule, OpenAsksForTheTableByHandleThenInstallsTheStreamingRoutine) {
    // The handle is part of the table's name, so it is tried as an ordinary value, as zero and as
    // a negative number.
    for (int32_t handle : {0x1a2b, 0, -1}) {
        HostedShaper m;
        m.host.setHandleAnswer(handle);
        m.host.open();
        const std::vector<Request>& r = m.host.requests();
        // Stops the test here if fewer requests came, since the checks below index the first four.
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(r[0].opcode, static_cast<int32_t>(AudioRequest::GetHandle));
        EXPECT_EQ(r[1].opcode, static_cast<int32_t>(AudioRequest::CreateSharedTable));
        EXPECT_EQ(r[1].value, 514);
        EXPECT_EQ(r[1].opt, -1.0f);
        EXPECT_NE(r[1].index, 0);
        EXPECT_EQ(m.host.tables().count(), 1u);
        EXPECT_NE(m.host.tables().find(tableName(handle)), nullptr) << tableName(handle);
        // The routine is in place before the module asks for the pin count, so installing it
        // cannot depend on that answer.
        EXPECT_EQ(r[2].opcode, static_cast<int32_t>(AudioRequest::ProcessRoutineChanged));
        EXPECT_EQ(r[3].opcode, static_cast<int32_t>(AudioRequest::GetPinCount));
        EXPECT_EQ(m.routine(), HostedShaper::streamingRoutine());
    }
    // A negative handle is written as its 32-bit pattern in hex, without a minus sign, so -1
    // becomes eight f digits.
    EXPECT_EQ(tableName(-1), "QM wave shaper curve ffffffff");
}

// The plain lookup for every sample, through the record's processEntry, at an offset.
TEST(ShaperModule, ProcessesMixedInputsInPlaceAndOutOfPlace) {
    constexpr int32_t kOffset = 5;
    constexpr int32_t kCount = 1000;
    const std::vector<float> input = mixedInput(kCount);
    for (bool inPlace : {false, true}) {
        HostedShaper m;
        m.host.start();
        m.host.setPinText(Module::kShapePin, kBentCurve);
        if (inPlace) {
            // With one buffer for both pins, each output sample overwrites the input it came from.
            m.host.shareBuffer(Module::kSignalOutPin, Module::kSignalInPin);
        }
        // The buffer holds 1008 samples: 5 before the block, 1000 in it and 3 after it. The
        // samples around the block keep their fill value unless the routine writes outside its
        // range.
        std::vector<float>& in = m.host.buffer(Module::kSignalInPin, kOffset + kCount + 3);
        std::fill(in.begin(), in.end(), 9.0f);
        std::copy(input.begin(), input.end(), in.begin() + kOffset);
        std::vector<float>& out =
            inPlace ? in : m.host.buffer(Module::kSignalOutPin, kOffset + kCount + 3);
        if (!inPlace) {
            std::fill(out.begin(), out.end(), -9.0f);
        }
        m.host.process(kOffset, kCount);
        const float* table = m.table().entries();
        const float outside = inPlace ? 9.0f : -9.0f;
        for (int32_t i = 0; i < kOffset; ++i) {
            EXPECT_EQ(out[static_cast<size_t>(i)], outside);
        }
        // The expected values come from the separate input vector, because an in-place run has
        // already overwritten the samples in the buffer.
        for (size_t i = 0; i < input.size(); ++i) {
            expectSameBits(out[kOffset + i], reference(table, input[i]), i);
        }
        for (size_t i = kOffset + kCount; i < out.size(); ++i) {
            EXPECT_EQ(out[i], outside);
        }
        m.host.process(kOffset, 0); // nothing to write
        // A negative count has to be taken as an empty block, not as a large unsigned length or a
        // loop that runs until it meets zero.
        m.host.process(kOffset, -4);
        EXPECT_EQ(out[kOffset + kCount], outside);
    }
}

TEST(ShaperModule, RestoresTheRoundingModeOfTheHost) {
    HostedShaper m;
    m.host.start();
    m.host.setPinText(Module::kShapePin, kBentCurve);
    const std::vector<float> input = mixedInput(64);
    std::copy(input.begin(), input.end(), m.host.buffer(Module::kSignalInPin, 64).begin());
    m.host.buffer(Module::kSignalOutPin, 64);
    std::vector<float> first;
    for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        // Read after the mode is set, so that it holds the exact word the routine is entered with.
        const unsigned csr = _mm_getcsr();
        m.host.process(0, 64);
        EXPECT_EQ(std::fegetround(), mode);
        // The whole control word is compared, which covers the sticky exception flags as well as
        // the rounding bits. Conversions inside the routine may raise such flags, so restoring the
        // mode alone would not be enough.
        EXPECT_EQ(_mm_getcsr(), csr);
        // Back to the default mode before the remaining checks, so neither they nor a later test
        // runs in the mode under trial.
        std::fesetround(FE_TONEAREST);
        const std::vector<float>& out = m.host.pin(Module::kSignalOutPin).samples;
        // The output of the first mode becomes the yardstick for the other three.
        if (first.empty()) {
            first = out;
        }
        // The routine rounds its own way: the host's mode changes no output.
        EXPECT_EQ(std::memcmp(out.data(), first.data(), 64 * sizeof(float)), 0) << mode;
    }
}

// A started host with 1024-sample buffers and the input already in the given status. The requests
// are cleared last, so tests see only what they cause themselves. The block size is also the
// length of the countdown to sleep: with 1024 and a stopped input, Sleep comes once 1024 samples
// have been processed.
struct Started : HostedShaper {
    explicit Started(PinStatus input, int32_t blockSize = 1024) {
        host.start(blockSize);
        host.buffer(Module::kSignalInPin, 1024);
        host.buffer(Module::kSignalOutPin, 1024);
        host.setPinStream(Module::kSignalInPin, input);
        host.clearRequests();
    }
    size_t sleeps() const { return host.countOf(AudioRequest::Sleep); }
};

TEST(ShaperModule, StreamingInputStreamsTheOutputAndNeverSleeps) {
    HostedShaper m;
    m.host.start();
    // Three blocks of 100 move the clock to 300, so the time sent with the status can be told from
    // a plain zero.
    for (int i = 0; i < 3; ++i) {
        m.host.processBlock(100);
    }
    m.host.clearRequests();
    m.host.setPinStream(Module::kSignalInPin, PinStatus::Streaming);
    const std::vector<Request> status = requestsOf(m.host, AudioRequest::SetPinStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].index, Module::kSignalOutPin);
    EXPECT_EQ(status[0].value, static_cast<int32_t>(PinStatus::Streaming));
    // The request carries the time as an integer in its pointer field; it is not an address to
    // follow.
    EXPECT_EQ(reinterpret_cast<intptr_t>(status[0].ptr), 300); // the clock when it changed
    EXPECT_EQ(m.host.pin(Module::kSignalOutPin).status, PinStatus::Streaming);
    EXPECT_EQ(m.routine(), HostedShaper::streamingRoutine());
    // 12800 samples go by without a Sleep, because the streaming routine has no countdown.
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(m.host.processBlock(128));
    }
    EXPECT_EQ(m.host.countOf(AudioRequest::Sleep), 0u);
}

TEST(ShaperModule, StoppedInputSleepsAfterOneBlockAndInEveryCallAfter) {
    Started m(PinStatus::Streaming);
    m.host.setPinStream(Module::kSignalInPin, PinStatus::Stopped);
    const std::vector<Request> status = requestsOf(m.host, AudioRequest::SetPinStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].index, Module::kSignalOutPin);
    EXPECT_EQ(status[0].value, static_cast<int32_t>(PinStatus::Stopped));
    EXPECT_EQ(m.routine(), HostedShaper::countdownRoutine());
    // A host that keeps calling: first Sleep in the eighth call of 128, then one per call.
    for (int call = 1; call <= 12; ++call) {
        // This calls the routine directly, whereas processBlock skips a module that has asked to
        // sleep. Eight calls of 128 use up the 1024 samples, so the eighth is the first to ask,
        // and calls 8 to 12 make five requests.
        m.host.process(0, 128);
        EXPECT_EQ(m.sleeps(), call < 8 ? 0u : static_cast<size_t>(call - 7)) << call;
    }
    // The routine tests the countdown even for an empty block, so this adds the sixth request.
    m.host.process(0, 0); // no samples, but the countdown has run out
    EXPECT_EQ(m.sleeps(), 6u);
}

TEST(ShaperModule, ASignalInChangeSwitchesTheRoutineBeforeItReportsTheOutput) {
    const PinStatus changes[][2] = {{PinStatus::Streaming, PinStatus::Stopped},
                                    {PinStatus::Stopped, PinStatus::Streaming},
                                    {PinStatus::Streaming, PinStatus::OneOff}};
    for (const auto& [from, to] : changes) {
        Started m(from);
        m.host.setPinStream(Module::kSignalInPin, to);
        std::vector<int32_t> order;
        for (const Request& r : m.host.requests()) {
            // Other requests are left out, so the check covers just the order of these two kinds
            // and that each comes exactly once.
            if (r.opcode == static_cast<int32_t>(AudioRequest::ProcessRoutineChanged) ||
                r.opcode == static_cast<int32_t>(AudioRequest::SetPinStatus)) {
                order.push_back(r.opcode);
            }
        }
        // 22 is the opcode of ProcessRoutineChanged and 0 that of SetPinStatus.
        EXPECT_EQ(order, (std::vector<int32_t>{22, 0})) << static_cast<int>(to);
    }
}

// The countdown starts at the block size, here already below zero. Subtracting 75 more would
// overflow a signed integer, which is undefined; if it wrapped, the result would be 2147483573 and
// the module would stay awake for a very long time. It has to ask for sleep without subtracting.
TEST(ShaperModule, LowestBlockSizeSleepsAtOnceWithoutWrapping) {
    // Counting down from the lowest integer leaves no room below it.
    Started m(PinStatus::Stopped, std::numeric_limits<int32_t>::min());
    for (int call = 1; call <= 3; ++call) {
        m.host.process(0, 75);
        EXPECT_EQ(m.sleeps(), static_cast<size_t>(call));
    }
}

TEST(ShaperModule, HostHonoursSleepUntilAPinChanges) {
    Started m(PinStatus::Stopped);
    // The eighth block both runs and asks for sleep, so it still returns true; the ninth is the
    // first one skipped.
    for (int block = 1; block <= 8; ++block) {
        EXPECT_TRUE(m.host.processBlock(128)) << block;
    }
    EXPECT_TRUE(m.host.sleeping());
    EXPECT_FALSE(m.host.processBlock(128));
    EXPECT_EQ(m.sleeps(), 1u);
    EXPECT_EQ(m.host.sampleClock(), 9 * 128); // time passes while it sleeps
    // A changed pin wakes the module, and the next block runs again.
    m.host.setPinText(Module::kShapePin, kBentCurve);
    EXPECT_FALSE(m.host.sleeping());
    EXPECT_TRUE(m.host.processBlock(128));
}

TEST(ShaperModule, OneOffInputGoesOnAsOneOffAndStartsTheCountdown) {
    Started m(PinStatus::Streaming, 256);
    m.host.setPinStream(Module::kSignalInPin, PinStatus::OneOff);
    const std::vector<Request> status = requestsOf(m.host, AudioRequest::SetPinStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].value, static_cast<int32_t>(PinStatus::OneOff));
    EXPECT_EQ(m.routine(), HostedShaper::countdownRoutine());
    // 255 of the 256 samples leave one to go. The single sample after that brings the countdown to
    // exactly zero, and the Sleep comes in that same call.
    m.host.process(0, 255);
    EXPECT_EQ(m.sleeps(), 0u);
    m.host.process(0, 1);
    EXPECT_EQ(m.sleeps(), 1u);
}

TEST(ShaperModule, NewCurveWhileStoppedRebuildsRestartsTheCountdownAndSendsOneOff) {
    Started m(PinStatus::Stopped);
    // Seven calls use 896 of the 1024 samples. Without a restart, one more call of 128 would ask
    // for sleep.
    for (int i = 0; i < 7; ++i) {
        m.host.process(0, 128);
    }
    const float before = m.table().entries()[100];
    // An arbitrary time set by hand, so the status below can only match if it was stamped with the
    // clock at the moment of the change.
    m.host.setSampleClock(4321);
    m.host.setPinText(Module::kShapePin, kBentCurve);
    // No block has run since the text changed: the table is rebuilt while the pin change is
    // handled.
    EXPECT_NE(m.table().entries()[100], before);
    const std::vector<Request> status = requestsOf(m.host, AudioRequest::SetPinStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].index, Module::kSignalOutPin);
    EXPECT_EQ(status[0].value, static_cast<int32_t>(PinStatus::OneOff));
    EXPECT_EQ(reinterpret_cast<intptr_t>(status[0].ptr), 4321);
    // The same seven calls again bring no Sleep, and the eighth does, so the countdown began anew
    // from the full 1024.
    for (int i = 0; i < 7; ++i) {
        m.host.process(0, 128);
    }
    EXPECT_EQ(m.sleeps(), 0u);
    m.host.process(0, 128);
    EXPECT_EQ(m.sleeps(), 1u);
}

TEST(ShaperModule, NewCurveWhileStreamingRebuildsWithoutTouchingTheOutput) {
    Started m(PinStatus::Streaming);
    const float before = m.table().entries()[100];
    m.host.setPinText(Module::kShapePin, kBentCurve);
    const float built = m.table().entries()[100];
    EXPECT_NE(built, before);
    EXPECT_TRUE(requestsOf(m.host, AudioRequest::SetPinStatus).empty());
    EXPECT_EQ(m.routine(), HostedShaper::streamingRoutine());
    // The same text again is no change; a host that reports every write rebuilds anyway.
    m.table().entries()[100] = 0.0f;
    EXPECT_FALSE(m.host.setPinText(Module::kShapePin, kBentCurve));
    // The zero planted in entry 100 is still there, so no rebuild took place.
    EXPECT_EQ(m.table().entries()[100], 0.0f);
    m.host.reportEveryWrite = true;
    EXPECT_TRUE(m.host.setPinText(Module::kShapePin, kBentCurve));
    // The module does not compare the text with the one it built from: once a change is reported,
    // it rebuilds and overwrites the planted zero.
    EXPECT_EQ(m.table().entries()[100], built);
}

TEST(ShaperModule, ResetChangesNothingOnTheAudioSide) {
    for (PinStatus input : {PinStatus::Streaming, PinStatus::Stopped}) {
        Started m(input);
        const ProcessEntry routine = m.routine();
        // A copy and not a pointer, since the module would alter the shared entries in place.
        const std::vector<float> table(m.table().entries(), m.table().entries() + kTableEntries);
        // Covers the pin going on, off and on again.
        for (double value : {1.0, 0.0, 1.0}) {
            m.host.setPinValue(Module::kResetPin, value);
        }
        EXPECT_TRUE(m.host.requests().empty());
        EXPECT_EQ(m.routine(), routine);
        EXPECT_EQ(std::memcmp(table.data(), m.table().entries(), table.size() * sizeof(float)), 0);
    }
}

TEST(ShaperModule, WithoutATableItWritesSilenceAndBuildsNothing) {
    HostedShaper m;
    m.host.answers.giveTables = false;
    m.host.start();
    m.host.setPinText(Module::kShapePin, kBentCurve);
    // Asked of the host's tables directly, because m.table() would create the missing table.
    EXPECT_EQ(m.host.tables().count(), 0u);
    std::vector<float>& in = m.host.buffer(Module::kSignalInPin, 64);
    // The input is not zero, so zeros at the output cannot come from passing it through.
    std::fill(in.begin(), in.end(), 0.25f);
    std::vector<float>& out = m.host.buffer(Module::kSignalOutPin, 64);
    std::fill(out.begin(), out.end(), 0.5f);
    for (PinStatus input : {PinStatus::Streaming, PinStatus::Stopped}) {
        // Refilled for each status, or the zeros of the first pass would hide a second routine
        // that writes nothing.
        std::fill(out.begin(), out.end(), 0.5f);
        m.host.setPinStream(Module::kSignalInPin, input); // either routine
        EXPECT_TRUE(m.host.processBlock(64));
        for (float sample : m.host.pin(Module::kSignalOutPin).samples) {
            EXPECT_EQ(sample, 0.0f);
        }
    }
}

TEST(ShaperModule, AShapeChangeBeforeAnyTextBuildsTheDefaultCurve) {
    HostedShaper m;
    m.host.open(); // opened, but no pin variable written yet: "shape" holds no text
    m.host.sendPinStatus(Module::kShapePin, PinStatus::OneOff);
    const float* entries = m.table().entries();
    // The default curve is a straight line: these three entries fit (i - 256) / 512, so 0 gives
    // -0.5, 256 gives 0 and 512 gives 0.5. A table that was created but not built would hold zeros
    // at both ends.
    EXPECT_EQ(entries[0], -0.5f);
    EXPECT_EQ(entries[256], 0.0f);
    EXPECT_EQ(entries[512], 0.5f);
}

TEST(ShaperModule, PinsTheHostDidNotMakeReadAsStoppedAndGetNoRequests) {
    {
        // "shape" and "Signal In" only: no "Signal Out" to report to.
        HostedShaper m;
        // The host makes pins from the front of the list, so a count of 2 leaves out "Signal Out"
        // and "Reset". The routine still follows the input, and the status report is dropped.
        m.host.answers.pinCount = 2;
        m.host.start();
        ASSERT_EQ(m.host.pins().size(), 2u);
        m.host.setPinStream(Module::kSignalInPin, PinStatus::Streaming);
        EXPECT_EQ(m.routine(), HostedShaper::streamingRoutine());
        m.host.setPinText(Module::kShapePin, kBentCurve);
        m.host.setPinStream(Module::kSignalInPin, PinStatus::Stopped);
        EXPECT_EQ(m.routine(), HostedShaper::countdownRoutine());
        EXPECT_EQ(m.host.countOf(AudioRequest::SetPinStatus), 0u);
    }
    {
        // "shape" only: the missing input reads as Stopped.
        HostedShaper m;
        m.host.answers.pinCount = 1;
        m.host.start();
        m.host.setPinText(Module::kShapePin, kBentCurve);
        EXPECT_EQ(m.routine(), HostedShaper::countdownRoutine());
        EXPECT_EQ(m.host.countOf(AudioRequest::SetPinStatus), 0u);
        // A table that has not been built is zero-filled, so a nonzero entry shows that the curve
        // was built even with the audio pins absent.
        EXPECT_NE(m.table().entries()[100], 0.0f);
    }
}

TEST(ShaperModule, ModulesWithOneHandleShareOneTable) {
    // Declared before the three hosts that refer to it, so it is destroyed after them.
    host::SharedTables tables;
    HostedShaper a(tables);
    HostedShaper b(tables);
    HostedShaper other(tables);
    // Set before start, because the module asks for its handle and names its table when it is
    // opened.
    other.host.setHandleAnswer(7);
    for (HostedShaper* m : {&a, &b, &other}) {
        m->host.start();
        m->host.setPinStream(Module::kSignalInPin, PinStatus::Streaming);
        m->host.buffer(Module::kSignalInPin, 1)[0] = 0.05f;
    }
    // Three modules but two tables: the first two give the same handle answer and so the same
    // name.
    EXPECT_EQ(tables.count(), 2u);
    a.host.setPinText(Module::kShapePin, kBentCurve); // b processes through a's curve
    for (HostedShaper* m : {&b, &other}) {
        m->host.processBlock(1);
    }
    // The module b was given no curve of its own here, so this match comes from the shared
    // entries. The one with handle 7 keeps its earlier curve and gives a different sample.
    EXPECT_EQ(b.host.pin(Module::kSignalOutPin).samples[0], reference(a.table().entries(), 0.05f));
    EXPECT_NE(other.host.pin(Module::kSignalOutPin).samples[0],
              b.host.pin(Module::kSignalOutPin).samples[0]);
}

TEST(ShaperModule, BlocksOfAnySizeAdvanceTheClock) {
    HostedShaper m;
    m.host.start();
    m.host.setPinText(Module::kShapePin, kBentCurve);
    m.host.setPinStream(Module::kSignalInPin, PinStatus::Streaming);
    const std::vector<float> input = mixedInput(70000);
    size_t done = 0;
    int32_t expectedClock = 0;
    // The sizes add up to 66572, within the 70000 samples prepared. They include an empty block,
    // single samples and one of 65536.
    for (int32_t size : {1, 0, 3, 1024, 65536, 7, 1}) {
        std::vector<float>& in = m.host.buffer(Module::kSignalInPin, static_cast<size_t>(size));
        std::copy_n(input.begin() + static_cast<ptrdiff_t>(done), size, in.begin());
        ASSERT_TRUE(m.host.processBlock(size));
        const std::vector<float>& out = m.host.pin(Module::kSignalOutPin).samples;
        for (int32_t i = 0; i < size; ++i) {
            // The samples are numbered by their place in the whole input, so a failure can be
            // traced across block borders.
            expectSameBits(out[static_cast<size_t>(i)],
                           reference(m.table().entries(), input[done + static_cast<size_t>(i)]),
                           done + static_cast<size_t>(i));
        }
        done += static_cast<size_t>(size);
        // An empty block adds nothing, so the clock must stay at 1 after the second call.
        expectedClock += size;
        EXPECT_EQ(m.host.sampleClock(), expectedClock);
    }
}

} // namespace
} // namespace kerrow::testing
