// QMPin: setup by datatype, status in both directions, the pin requests.
#include "test_module.h"

#include <gtest/gtest.h>

namespace kerrow::testing {
namespace {

// The pin here is set up by hand and is not one of the module's own, so each test drives it
// directly. It still reports to m.module through the pointer that setup receives.
struct PinFixture : ::testing::Test {
    HostedModule m;
    QMPin pin;
};

TEST_F(PinFixture, GivenVariableIsUsedWhateverTheDatatypeAndNothingIsAsked) {
    // An audio pin's variable is itself a pointer to samples, so what is handed over is the
    // address of that pointer.
    float* buffer = nullptr;
    pin.setup(m.module, 2, static_cast<int32_t>(PinDatatype::Audio), &buffer);
    EXPECT_EQ(pin.getVariable(), &buffer);
    EXPECT_EQ(pin.getModule(), m.module);
    EXPECT_EQ(pin.getIndex(), 2);
    EXPECT_EQ(pin.getStatus(), PinStatus::Stopped);
    EXPECT_TRUE(m.host.requests().empty());
}

TEST_F(PinFixture, AudioPinWithoutVariableAsksTheHostOnce) {
    float samples[4] = {0.25f, 0, 0, 0};
    // The answer is looked up by pin index, so it must sit under the same 3 that setup gets below.
    m.host.answers.pinVariableAddress[3] = reinterpret_cast<intptr_t>(samples);
    pin.setup(m.module, 3, static_cast<int32_t>(PinDatatype::Audio), nullptr);
    ASSERT_EQ(m.host.requests().size(), 1u);
    EXPECT_EQ(m.host.requests()[0].opcode,
              static_cast<int32_t>(AudioRequest::GetPinVariableAddress));
    EXPECT_EQ(m.host.requests()[0].index, 3);
    ASSERT_NE(pin.getVariable(), nullptr);
    // Two steps lead to the samples: the pin keeps the host's answer in a pointer of its own, and
    // getVariable gives the address of that pointer.
    EXPECT_EQ(*static_cast<float**>(pin.getVariable()), samples);

    // With the clock and the start of the buffer both at 100, the read falls on the first sample,
    // 0.25.
    m.host.setSampleClock(100);
    m.host.answers.bufferStartClock = 100;
    EXPECT_EQ(pin.sampleAtClock(), 0.25f);
}

TEST_F(PinFixture, OwnStorageByDatatype) {
    struct Case {
        int32_t datatype;
        bool hasStorage;
    };
    // Datatype 5, audio, is left out because it asks the host, which would break the check for no
    // requests at the end.
    for (const Case c :
         {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true},
          Case{6, true}, Case{7, false}, Case{8, true}, Case{9, false}, Case{-1, false}}) {
        QMPin p;
        p.setup(m.module, 0, c.datatype, nullptr);
        EXPECT_EQ(p.getVariable() != nullptr, c.hasStorage) << c.datatype;
        if (c.hasStorage) {
            // Reads four bytes whatever the datatype, so even a bool pin's storage must be that
            // large and zeroed.
            EXPECT_EQ(*static_cast<int32_t*>(p.getVariable()), 0) << c.datatype;
        }
    }
    EXPECT_TRUE(m.host.requests().empty());
}

TEST_F(PinFixture, SetStatusTellsTheHostAndKeepsTheStoredStatus) {
    // Any address that is not null will do as the variable. It keeps setup from asking the host,
    // so the status request is the first in the list.
    pin.setup(m.module, 2, static_cast<int32_t>(PinDatatype::Audio), &pin);
    pin.setStatus(4321, PinStatus::Streaming);
    ASSERT_EQ(m.host.requests().size(), 1u);
    const host::Request& r = m.host.requests()[0];
    EXPECT_EQ(r.opcode, static_cast<int32_t>(AudioRequest::SetPinStatus));
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.value, 2);
    // The sample clock travels in the pointer argument as a plain number and must not be
    // dereferenced.
    EXPECT_EQ(reinterpret_cast<intptr_t>(r.ptr), 4321);
    EXPECT_EQ(r.opt, 0.0f);
    EXPECT_EQ(pin.getStatus(), PinStatus::Stopped);
}

TEST_F(PinFixture, ReceiveStatusNotifiesThenLetsOneOffFallBack) {
    pin.setup(m.module, 1, static_cast<int32_t>(PinDatatype::Bool), nullptr);
    pin.receiveStatus(1);
    // Notifying has to come before the fall back to Stopped, or the module would never see OneOff.
    EXPECT_EQ(m.module->statusSeen.back(), PinStatus::OneOff);
    EXPECT_EQ(pin.getStatus(), PinStatus::Stopped);
    pin.receiveStatus(2);
    EXPECT_EQ(pin.getStatus(), PinStatus::Streaming);
    pin.receiveStatus(0);
    EXPECT_EQ(pin.getStatus(), PinStatus::Stopped);
}

TEST_F(PinFixture, PinRequests) {
    pin.setup(m.module, 5, static_cast<int32_t>(PinDatatype::Int32), nullptr);
    // Any answer other than zero counts as yes, even a negative one.
    m.host.answers.pinRequest1 = -3;
    EXPECT_TRUE(pin.askPin());
    pin.sendPinRequest4(11, 22);
    ASSERT_EQ(m.host.requests().size(), 2u);
    EXPECT_EQ(m.host.requests()[0].opcode, 1);
    EXPECT_EQ(m.host.requests()[0].index, 5);
    const host::Request& r = m.host.requests()[1];
    EXPECT_EQ(r.opcode, 4);
    EXPECT_EQ(r.index, 5);
    EXPECT_EQ(r.value, 22);
    // The first argument, 11, goes out in the pointer word and the second, 22, in the value word.
    EXPECT_EQ(reinterpret_cast<intptr_t>(r.ptr), 11);
}

} // namespace
} // namespace kerrow::testing
