// The audio frame as a host meets it: through the PlugRecord's three entries only.
#include "test_module.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kerrow::testing {
namespace {

using host::Request;

// ModuleEvent carries its type as a plain integer word, so the enum values are cast once here and
// the event literals below stay short.
constexpr int32_t kPinStatusEvent = static_cast<int32_t>(EventType::PinStatus);
constexpr int32_t kType2Event = static_cast<int32_t>(EventType::Type2);
constexpr int32_t kCallRoutineEvent = static_cast<int32_t>(EventType::CallRoutine);

// The empty request list shows that building a module does not call the host, which is then free
// to attach the record before it answers anything.
TEST(ModuleBase, RecordIsFilledAtConstructionWithoutAnyRequest) {
    HostedModule m;
    const PlugRecord* r = m.host.record();
    EXPECT_EQ(r->magic, 0x514D504Cu);
    EXPECT_EQ(r->version, 1);
    EXPECT_EQ(r->hostHandle, m.host.handle());
    // The cast fixes which address is compared: owner must be the QMModule_base part of the
    // object, because a routine called with it casts the void* straight back to that type, as
    // OtherEventTypes does.
    EXPECT_EQ(r->owner, static_cast<QMModule_base*>(m.module));
    EXPECT_EQ(r->reserved4, 0);
    EXPECT_NE(r->dispatchEntry, nullptr);
    EXPECT_NE(r->processEntry, nullptr);
    EXPECT_NE(r->eventEntry, nullptr);
    for (int32_t word : r->reserved8) {
        EXPECT_EQ(word, 0);
    }
    EXPECT_TRUE(m.host.requests().empty());
    m.host.process(0, 16); // the initial routine does nothing
    EXPECT_TRUE(m.module->calls.empty());
}

TEST(ModuleBase, SampleRateAndBlockSize) {
    HostedModule m;
    EXPECT_EQ(m.module->getSampleRate(), 44100.0f);
    EXPECT_EQ(m.module->getBlockSize(), 1024);
    // The rate travels in the float argument. The half in 96000.5 is exact in a float and would be
    // lost on any integer path, so the plain equality below is enough.
    EXPECT_EQ(m.host.dispatch(AudioOpcode::SetSampleRate, 0, 0, nullptr, 96000.5f), 0);
    EXPECT_EQ(m.host.dispatch(AudioOpcode::SetBlockSize, 0, 333), 0);
    EXPECT_EQ(m.module->getSampleRate(), 96000.5f);
    EXPECT_EQ(m.module->getBlockSize(), 333);
}

TEST(ModuleBase, UnknownAndNegativeOpcodesAnswerZeroAndDoNothing) {
    HostedModule m;
    // The two INT32 extremes and the negative values would expose a handler lookup that indexes by
    // opcode without a range check. The other arguments are non-zero, so that a handler run by
    // mistake has something to record.
    for (int32_t opcode : {4, 5, 7, 9, 10, 11, 14, 15, 100, -1, -13, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(m.host.dispatchRaw(opcode, 1, 2, nullptr, 3.0f), 0) << opcode;
    }
    EXPECT_TRUE(m.module->calls.empty());
    EXPECT_TRUE(m.host.requests().empty());
}

// The plain handler runs for any index, and the indexed one follows it when the index is above
// zero: index 2 logs op8 and then op8:2, while 0 and -1 log op8 alone.
TEST(ModuleBase, Opcode8RunsIndexHandlerOnlyForPositiveIndex) {
    struct Case {
        intptr_t index;
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{0, {"op8"}}, Case{2, {"op8", "op8:2"}}, Case{-1, {"op8"}}}) {
        HostedModule m;
        EXPECT_EQ(m.host.dispatch(AudioOpcode::Opcode8, c.index), 0);
        EXPECT_EQ(m.module->calls, c.calls) << c.index;
    }
}

TEST(ModuleBase, Opcode12PassesValueIndexPointer) {
    HostedModule m;
    EXPECT_EQ(m.host.dispatch(AudioOpcode::Opcode12, 5, 9), 0);
    // Handler and dispatcher take the two numbers in opposite order: dispatch gets index 5 and
    // then value 9, the handler value 9 and then index 5.
    EXPECT_EQ(m.module->calls, std::vector<std::string>{"op12:9,5"});
}

TEST(ModuleBase, Opcode6FillsTheHostsRecordWithoutClearingIt) {
    HostedModule m;
    m.module->descriptions = {describe(PinDatatype::Audio, 0x1)};
    PinProperties p;
    // Filler bytes rather than zeros, so the datatype read back below must have been written by
    // the module.
    std::memset(&p, 0x5A, sizeof p);
    EXPECT_EQ(m.host.dispatch(AudioOpcode::GetPinProperties, 0, 0, &p), 1);
    EXPECT_EQ(p.datatype, static_cast<int32_t>(PinDatatype::Audio));
    // The answer is the bool of getPinProperties as a number. With one description, index 1 is
    // past the end and -1 is before the start, and both give 0.
    EXPECT_EQ(m.host.dispatch(AudioOpcode::GetPinProperties, 1, 0, &p), 0);
    EXPECT_EQ(m.host.dispatch(AudioOpcode::GetPinProperties, -1, 0, &p), 0);
}

TEST(ModuleBase, CloseRunsCloseThenDestroysAndAnswersOne) {
    // Declared before m so that it outlives the module. The module's own calls vector would be
    // gone by the time its destructor has to be checked.
    std::vector<std::string> trace;
    HostedModule m;
    m.module->lifeTrace = &trace;
    // Destroys the module, so m.module dangles from here on and the checks below read just the
    // trace and the host.
    EXPECT_EQ(m.host.dispatch(AudioOpcode::Close), 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"close", "destroyed"}));
    EXPECT_EQ(m.host.record(), nullptr);
}

TEST(ModuleBase, ProcessRoutineInfoIsOneRecordForAllObjects) {
    HostedModule a;
    HostedModule b;
    auto* first =
        reinterpret_cast<ProcessRoutineInfo*>(a.host.dispatch(AudioOpcode::GetProcessRoutineInfo));
    EXPECT_EQ(first->version, 1);
    EXPECT_EQ(first->routineRecordSize, static_cast<int32_t>(sizeof(ProcessRoutine)));
    EXPECT_EQ(first->routine, &a.module->processRoutine());
    EXPECT_EQ(first->reserved, 0);
    auto* second =
        reinterpret_cast<ProcessRoutineInfo*>(b.host.dispatch(AudioOpcode::GetProcessRoutineInfo));
    EXPECT_EQ(second, first);
    // Asking b has overwritten the routine pointer that a's answer held. A caller has to use the
    // record before it asks another module.
    EXPECT_EQ(first->routine, &b.module->processRoutine());
}

// Counts the requests after each group of calls: one for a, then two more for the tagged copy and
// b, then one for the first record without a routine. Setting an equal record again adds none.
TEST(ModuleBase, SetProcessRoutineTellsTheHostOncePerRealChange) {
    HostedModule m;
    const ProcessRoutine a = QMModule_base::routineOf<TestModule, &TestModule::routineA>();
    const ProcessRoutine b = QMModule_base::routineOf<TestModule, &TestModule::routineB>();

    m.module->setProcessRoutine(a);
    m.module->setProcessRoutine(a);
    EXPECT_EQ(m.host.countOf(AudioRequest::ProcessRoutineChanged), 1u);
    EXPECT_EQ(m.host.record()->processEntry, a.routine);
    // The call goes through the record's processEntry, so it also shows that the entry turns the
    // owner pointer back into the module and hands on offset 3 and count 7.
    m.host.process(3, 7);
    EXPECT_EQ(m.module->calls.back(), "A:3,7");

    ProcessRoutine tagged = a;
    tagged.tagB = 5;
    m.module->setProcessRoutine(tagged); // same routine, other tags: a change
    m.module->setProcessRoutine(b);
    m.module->setProcessRoutine(b);
    EXPECT_EQ(m.host.countOf(AudioRequest::ProcessRoutineChanged), 3u);
    m.host.process(0, 1);
    EXPECT_EQ(m.module->calls.back(), "B");

    // Two records without a routine are equal whatever their tags hold.
    m.module->setProcessRoutine(ProcessRoutine{nullptr, 0, 0, 0});
    m.module->setProcessRoutine(ProcessRoutine{nullptr, 1, 2, 3});
    EXPECT_EQ(m.host.countOf(AudioRequest::ProcessRoutineChanged), 4u);
    EXPECT_EQ(m.host.record()->processEntry, nullptr);

    // The notice carries no routine of its own: index, value and pointer are all empty. The new
    // routine has to be read elsewhere, for example in processEntry, which is null by now.
    const Request& last = m.host.requests().back();
    EXPECT_EQ(last.index, 0);
    EXPECT_EQ(last.value, 0);
    EXPECT_EQ(last.ptr, nullptr);
}

TEST(ModuleBase, EveryRequestCarriesTheRecordAndNoCallbackAnswersZero) {
    // This one can live on the stack because it is never sent Close, which destroys the module.
    // The modules attached to a host are made with new for that reason.
    QMModule_base lonely(nullptr, nullptr);
    EXPECT_EQ(lonely.getSampleClock(), 0);
    EXPECT_EQ(lonely.getPinCount(), 0);
    lonely.open();
    EXPECT_EQ(lonely.pinCount(), 0);

    HostedModule m;
    m.host.setSampleClock(1234);
    EXPECT_EQ(m.module->getSampleClock(), 1234);
    // A single request in the list means that neither construction nor setSampleClock sent one,
    // and that the module asks for the clock when it is wanted.
    ASSERT_EQ(m.host.requests().size(), 1u);
    EXPECT_EQ(m.host.requests()[0].opcode, static_cast<int32_t>(AudioRequest::GetSampleClock));
}

TEST(ModuleBase, PostEventSendsAddEventWithTheWords) {
    struct Recorder : host::RecordingAudioHost {
        ModuleEvent seen{};
        intptr_t answer(const Request& r) override {
            if (r.opcode == static_cast<int32_t>(AudioRequest::AddEvent)) {
                // Copies the whole event while the request is running, so the checks below do not
                // depend on how long the sender keeps it alive.
                seen = *static_cast<ModuleEvent*>(r.ptr);
            }
            return 0;
        }
    } host;
    // Not deleted here: once attached, the module belongs to the host, which closes it.
    auto* module = new TestModule(&host::hostCallback, host.handle());
    host.attach(module->record());
    module->postEvent(10, 2, 3, 4, 5);
    EXPECT_EQ(host.seen.timeStamp, 10);
    EXPECT_EQ(host.seen.eventType, 2);
    EXPECT_EQ(host.seen.intValue, 3);
    EXPECT_EQ(host.seen.intValue2, 4);
    EXPECT_EQ(host.seen.extraValue, 5);
    EXPECT_EQ(host.seen.spare, 0);
    const ProcessRoutine a = QMModule_base::routineOf<TestModule, &TestModule::routineA>();
    module->postRoutineEvent(77, a);
    EXPECT_EQ(host.seen.eventType, 21);
    // The routine's address travels in extraValue, the same word from which OtherEventTypes has a
    // routine called.
    EXPECT_EQ(host.seen.extraValue, reinterpret_cast<intptr_t>(a.routine));
}

// --- open's walk over the pin descriptions ---

struct WalkCase {
    // Also becomes the end of the test's name, so it must be unique in the list and hold nothing
    // but letters, digits and underscores.
    const char* name;
    // Sets how many pins open() makes. The descriptions then decide which of them are set up, so
    // the two numbers may differ either way.
    int32_t hostPins;
    std::vector<PinProperties> descriptions;
    std::vector<int32_t> expectedDatatypes; // per pin; -1 = not set up
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in WalkCase's namespace.
// Without it a failing case is printed as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(OpenWalk, SetsUpThePinsTheDescriptionsGive) {
    const WalkCase& c = GetParam();
    HostedModule m;
    m.host.answers.pinCount = c.hostPins;
    m.module->descriptions = c.descriptions;
    m.host.open();
    // A negative answer counts as no pins: -5 gives a pin count of 0.
    ASSERT_EQ(m.module->pinCount(), std::max(c.hostPins, 0));
    for (size_t j = 0; j < c.expectedDatatypes.size(); ++j) {
        QMPin* pin = m.module->getPin(static_cast<int32_t>(j));
        // A pin below the count that no description reached is blank, and getPin answers null for
        // it just as for a pin that does not exist.
        if (c.expectedDatatypes[j] < 0) {
            EXPECT_EQ(pin, nullptr) << j;
            continue;
        }
        ASSERT_NE(pin, nullptr) << j;
        // The index is the pin's place among the pins and not that of its description. After a
        // skipped description the two differ: pin 1 then comes from description 2.
        EXPECT_EQ(pin->getIndex(), static_cast<int32_t>(j));
        EXPECT_EQ(pin->getDatatype(), c.expectedDatatypes[j]) << j;
        EXPECT_EQ(pin->getStatus(), PinStatus::Stopped);
    }
}

constexpr auto kText = PinDatatype::Text;
constexpr auto kAudio = PinDatatype::Audio;
constexpr auto kBool = PinDatatype::Bool;
constexpr auto kInt = PinDatatype::Int32;
// A description with this flag uses up no pin, so later ones move down: text, skipped audio, bool
// and int on three pins give 1, 4, 8.
constexpr int32_t kSkip = PinFlag::SkipOnAudioSide;
// Cancels kSkip when both stand on one description, which then gets its pin as usual.
constexpr int32_t kKeep = PinFlag::KeepOnAudioSide;
// On the last description, fills the pins left over: four descriptions on six pins give pins 4 and
// 5 the datatype of pin 3. It has no effect when that description is itself skipped, so those pins
// stay blank.
constexpr int32_t kRepeat = PinFlag::RepeatLastPin;

// The expected numbers are the datatype words: 1 is text, 4 bool, 5 audio and 8 a 32-bit integer.
// Where a case has more descriptions than pins, the surplus is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenWalk,
    ::testing::Values(
        WalkCase{"ThreePinsFromFour",
                 3,
                 {describe(kText), describe(kAudio), describe(kAudio), describe(kBool)},
                 {1, 5, 5}},
        WalkCase{"RepeatLastPin",
                 6,
                 {describe(kText), describe(kAudio), describe(kAudio), describe(kInt, kRepeat)},
                 {1, 5, 5, 8, 8, 8}},
        WalkCase{"NoRepeatLeavesExtraPinsBlank",
                 6,
                 {describe(kText), describe(kAudio), describe(kAudio), describe(kInt)},
                 {1, 5, 5, 8, -1, -1}},
        WalkCase{"SkippedDescriptionShiftsIndices",
                 3,
                 {describe(kText), describe(kAudio, kSkip), describe(kBool), describe(kInt)},
                 {1, 4, 8}},
        WalkCase{"KeepCancelsSkip",
                 2,
                 {describe(kText, kSkip | kKeep | 0x100), describe(kBool, kSkip | kKeep)},
                 {1, 4}},
        WalkCase{"SkippedLastDescriptionIsNotRepeated",
                 4,
                 {describe(kText), describe(kAudio, kSkip | kRepeat)},
                 {1, -1, -1, -1}},
        WalkCase{"NoDescriptionsNoPins", 3, {}, {-1, -1, -1}},
        WalkCase{"HostGivesNoPins", 0, {describe(kText)}, {}},
        WalkCase{"NegativePinCount", -5, {describe(kText)}, {}}),
    [](const auto& walk) { return std::string(walk.param.name); });

TEST(ModuleBase, RepeatedPinsGetTheirOwnStorageNotTheDescribedVariable) {
    // A value other than zero, so the zeros read from the repeated pins show that they neither
    // share this variable nor copy what it holds.
    int32_t described = 99;
    HostedModule m;
    m.host.answers.pinCount = 4;
    m.module->descriptions = {describe(kText), describe(kInt, kRepeat, &described)};
    m.host.open();
    EXPECT_EQ(m.module->getPin(1)->getVariable(), &described);
    for (int32_t j : {2, 3}) {
        QMPin* pin = m.module->getPin(j);
        ASSERT_NE(pin, nullptr);
        EXPECT_NE(pin->getVariable(), &described) << j;
        ASSERT_NE(pin->getVariable(), nullptr) << j;
        EXPECT_EQ(*static_cast<const int32_t*>(pin->getVariable()), 0) << j;
    }
    // The repeated pins must not share storage with each other either, or a value set for one
    // would appear on all.
    EXPECT_NE(m.module->getPin(2)->getVariable(), m.module->getPin(3)->getVariable());
}

TEST(ModuleBase, OpenQueriesOneDescriptionPastTheStopAndAgainTheLast) {
    struct Counting : TestModule {
        using TestModule::TestModule;
        std::vector<int32_t> asked;
        bool getPinProperties(int32_t index, PinProperties* p) override {
            asked.push_back(index);
            return TestModule::getPinProperties(index, p);
        }
    };
    host::RecordingAudioHost host;
    auto* module = new Counting(&host::hostCallback, host.handle());
    host.attach(module->record());
    host.answers.pinCount = 2;
    module->descriptions = {describe(kText), describe(kAudio), describe(kAudio)};
    host.open();
    // Two pins take descriptions 0 and 1, and the walk has already fetched 2 when it finds no pin
    // left. It then steps back from where it stopped, 2 - 1 = 1, and fetches that one again to
    // learn whether it repeats.
    EXPECT_EQ(module->asked, (std::vector<int32_t>{0, 1, 2, 1}));

    module->asked.clear();
    module->descriptions.clear();
    host.open(); // a second open replaces the pin array; asan shows nothing leaks
    // With no descriptions the walk stops at 0, and the step back asks for -1. An override of
    // getPinProperties therefore has to refuse negative indices and not just large ones.
    EXPECT_EQ(module->asked, (std::vector<int32_t>{0, -1}));
    // The pin that the first open set up is blank again, although the host still reports two pins.
    EXPECT_EQ(module->getPin(0), nullptr);
}

// --- events ---

TEST(ModuleBase, PinStatusEventReachesThePinAndTheModule) {
    HostedModule m;
    m.host.answers.pinCount = 2;
    m.module->descriptions = {describe(kText), describe(kBool)};
    m.host.open();

    // The module sees OneOff while it is being told, yet the pin reads Stopped once the event is
    // over. A module that needs to know has to look during the notification.
    m.host.sendPinStatus(1, PinStatus::OneOff);
    EXPECT_EQ(m.module->statusSeen.back(), PinStatus::OneOff);
    EXPECT_EQ(m.module->getPin(1)->getStatus(), PinStatus::Stopped);

    m.host.sendPinStatus(0, PinStatus::Streaming);
    EXPECT_EQ(m.module->getPin(0)->getStatus(), PinStatus::Streaming);
    m.host.sendPinStatus(0, PinStatus::Stopped);
    EXPECT_EQ(m.module->getPin(0)->getStatus(), PinStatus::Stopped);
    EXPECT_EQ(m.module->calls, (std::vector<std::string>{"pin1", "pin0", "pin0"}));
}

TEST(ModuleBase, EventsForPinsThatDoNotExistAreIgnored) {
    HostedModule m;
    m.host.answers.pinCount = 3;
    m.module->descriptions = {describe(kText)}; // pins 1 and 2 stay blank
    m.host.open();
    // Covers the two blank pins, the first index past the end, a negative one and one far outside.
    // The index travels in extraValue.
    for (intptr_t pin : {intptr_t{1}, intptr_t{2}, intptr_t{3}, intptr_t{-1}, intptr_t{1} << 20}) {
        m.host.sendEvent(ModuleEvent{0, kPinStatusEvent, 2, 0, pin, 0});
    }
    EXPECT_TRUE(m.module->calls.empty());

    // Before open() there are no pins at all, so even pin 0 is ignored.
    HostedModule unopened;
    unopened.host.sendPinStatus(0, PinStatus::Streaming);
    EXPECT_TRUE(unopened.module->calls.empty());
}

TEST(ModuleBase, OtherEventTypes) {
    HostedModule m;
    m.host.sendEvent(ModuleEvent{42, kType2Event, 7, 0x12345678, 0, 0});
    // The handler gets just the low 16 bits of the second integer: 0x12345678 leaves 0x5678, which
    // is 22136.
    EXPECT_EQ(m.module->calls, std::vector<std::string>{"ev2:42,7,22136"});

    // Static because a function of a local struct cannot reach the automatic variables around it.
    static QMModule_base* calledOn = nullptr;
    struct Routine {
        static void KERROW_CDECL run(void* owner) { calledOn = static_cast<QMModule_base*>(owner); }
    };
    m.host.sendEvent(
        ModuleEvent{0, kCallRoutineEvent, 0, 0, reinterpret_cast<intptr_t>(&Routine::run), 0});
    EXPECT_EQ(calledOn, m.module);
    m.host.sendEvent(ModuleEvent{0, kCallRoutineEvent, 0, 0, 0, 0}); // a null routine is ignored
    for (int32_t type : {1, 3, 20, 22, -1}) {
        m.host.sendEvent(ModuleEvent{0, type, 0, 0, 0, 0});
    }
    // The one entry is still the Type2 event from the start. The called routine reports through
    // calledOn, and the unknown types left nothing.
    EXPECT_EQ(m.module->calls.size(), 1u);
}

} // namespace
} // namespace kerrow::testing
