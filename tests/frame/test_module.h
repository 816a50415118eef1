/*
 * Gives tests a module that they control by filling its fields. The descriptions answer the
 * frame's questions about pins, and the overrides and process routines log what reached them as
 * short text lines in order of arrival. A second struct ties such a module to a recording host,
 * which takes it over and closes it, so a test just declares one object and drives it through the
 * host.
 */
#pragma once
// A module of the frame alone, whose pin descriptions and overrides a test sets.

#include "frame/module_base.h"
#include "host/core/recording_hosts.h"

#include <string>
#include <vector>

namespace kerrow::testing {

class TestModule : public QMModule_base {
public:
    using QMModule_base::QMModule_base;

    std::vector<PinProperties> descriptions;
    std::vector<std::string> calls;
    std::vector<PinStatus> statusSeen;             // getStatus during onPinStatusChange
    // Separate from calls, which is destroyed with the module and could not show the last step.
    std::vector<std::string>* lifeTrace = nullptr; // outlives the module: close, destroyed

    ~TestModule() override {
        if (lifeTrace != nullptr) {
            lifeTrace->push_back("destroyed");
        }
    }

    bool getPinProperties(int32_t index, PinProperties* properties) override {
        // Both ends matter: open() can ask for one index past the last description, and for -1
        // when there are none.
        if (index < 0 || index >= static_cast<int32_t>(descriptions.size())) {
            return false;
        }
        *properties = descriptions[static_cast<size_t>(index)];
        return true;
    }
    void onPinStatusChange(QMPin& pin) override {
        calls.push_back("pin" + std::to_string(pin.getIndex()));
        // Read during the notification, as a one-off status has fallen back to Stopped by the time
        // the event returns.
        statusSeen.push_back(pin.getStatus());
    }
    void close() override {
        if (lifeTrace != nullptr) {
            lifeTrace->push_back("close");
        }
    }
    void onOpcode8() override { calls.push_back("op8"); }
    void onOpcode8Index(int32_t index) override { calls.push_back("op8:" + std::to_string(index)); }
    // The pointer is left out of the log, so a test cannot check it here.
    void onOpcode12(int32_t value, intptr_t index, void*) override {
        calls.push_back("op12:" + std::to_string(value) + "," + std::to_string(index));
    }
    void onEventType2(int32_t timeStamp, int32_t intValue, int16_t low) override {
        calls.push_back("ev2:" + std::to_string(timeStamp) + "," + std::to_string(intValue) + "," +
                        std::to_string(low));
    }

    // Offset and count come straight from the host's process call. Tests wrap this member with
    // routineOf to get a record that can be set.
    void routineA(int32_t offset, int32_t count) {
        calls.push_back("A:" + std::to_string(offset) + "," + std::to_string(count));
    }
    void routineB(int32_t, int32_t) { calls.push_back("B"); }
};

inline PinProperties describe(PinDatatype datatype, int32_t flags = 0, void* variable = nullptr) {
    // Zeroed first, so direction, name and the reserved words are zero or null in each
    // description.
    PinProperties p{};
    p.variableAddress = variable;
    p.datatype = static_cast<int32_t>(datatype);
    p.flags = flags;
    return p;
}

// A host with one TestModule attached; the host closes it when the fixture ends.
struct HostedModule {
    // Must stay above module, whose initialiser takes the host's handle. Members are built in the
    // order in which they are declared.
    host::RecordingAudioHost host;
    // A raw pointer without a delete, since the host owns the module once it is attached. It
    // dangles after a test sends Close.
    TestModule* module = new TestModule(&host::hostCallback, host.handle());
    HostedModule() { host.attach(module->record()); }
};

} // namespace kerrow::testing
