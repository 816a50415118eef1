/*
 * Lets a test run an editor without a real host and look at both directions of the traffic.
 * Requests from the editor reach a static callback, which finds its host object through the
 * record, logs the call and returns the scripted answer. Calls into the editor land in overrides
 * that each write a short text line, so a test can compare whole sequences. The host object must
 * outlive the editor, whose record holds its address.
 */
#pragma once
// An editor of the frame alone, and a host callback that records every request with the
// record it named and answers what a test scripts.

#include "frame/gui_base.h"
#include "host/core/host_endpoint.h"

#include <functional>
#include <string>
#include <vector>

namespace kerrow::testing {

// Its own address serves as the host handle, so it must not be moved or copied elsewhere while an
// editor uses it.
struct ScriptedHost {
    struct Call {
        // Kept to let a test check that a request named the editor it came from.
        void* record;
        host::Request request;
    };
    std::vector<Call> calls;
    // May be left empty, and then each request is answered with 0.
    std::function<intptr_t(const host::Request&)> answer;

    // Finds its ScriptedHost through the record's hostHandle.
    static intptr_t KERROW_CDECL callback(void* record, int32_t opcode, intptr_t index,
                                          int32_t value, void* ptr, float opt) {
        // Neither cast is checked: the record has to be an editor's, and its handle has to be a
        // ScriptedHost.
        auto* self = static_cast<ScriptedHost*>(static_cast<GuiPlugRecord*>(record)->hostHandle);
        const host::Request request{opcode, index, value, ptr, opt};
        // Logged before the answer is worked out, so a scripted answer finds its own request last
        // in the list, and requests it sets off itself follow in order.
        self->calls.push_back({record, request});
        return self->answer ? self->answer(request) : 0;
    }
};

class TestGui : public QMGUI_base {
public:
    // Passes the address that callback() later casts back. The inherited constructors remain for
    // tests that want another callback or handle.
    explicit TestGui(ScriptedHost& host) : QMGUI_base(&ScriptedHost::callback, &host) {}
    using QMGUI_base::QMGUI_base;

    std::vector<std::string> calls;
    std::vector<std::string>* lifeTrace = nullptr; // outlives the editor
    bool opcode10Answer = false;
    // Set: onPinChange rebinds the shared accessor to this pin before it looks at its own.
    int32_t pinToFetchDuringChange = -1;
    GuiPin pinSeen;

    ~TestGui() override {
        if (lifeTrace != nullptr) {
            lifeTrace->push_back("destroyed");
        }
    }

    void initialise(bool flag) override { calls.push_back(flag ? "init:1" : "init:0"); }
    // Goes to the outside trace, because calls is destroyed together with the editor.
    void close() override {
        if (lifeTrace != nullptr) {
            lifeTrace->push_back("close");
        }
    }
    void paint(intptr_t dc, void* ptr) override { calls.push_back("paint:" + both(dc, ptr)); }
    void mouseDown(void* ptr, uint32_t bits, GuiPoint p) override {
        calls.push_back("down:" + mouse(ptr, bits, p));
    }
    void mouseUp(void* ptr, uint32_t bits, GuiPoint p) override {
        calls.push_back("up:" + mouse(ptr, bits, p));
    }
    void mouseMove(void* ptr, uint32_t bits, GuiPoint p) override {
        calls.push_back("move:" + mouse(ptr, bits, p));
    }
    void onOpcode8(void* ptr) override { calls.push_back("op8:" + address(ptr)); }
    void onOpcode9(void* ptr) override { calls.push_back("op9:" + address(ptr)); }
    bool onOpcode10() override {
        calls.push_back("op10");
        return opcode10Answer;
    }
    void onOpcode11(int32_t index) override { calls.push_back("op11:" + std::to_string(index)); }
    void onOpcode12(int32_t index) override { calls.push_back("op12:" + std::to_string(index)); }
    void onOpcode6(int32_t value, int32_t index, void* ptr) override {
        calls.push_back("op6:" + std::to_string(value) + "," + std::to_string(index) + "," +
                        address(ptr));
    }
    void onPinChange(GuiPin& pin) override {
        // Zero is a valid pin, so a negative number stands for no fetch.
        if (pinToFetchDuringChange >= 0) {
            getPin(pinToFetchDuringChange);
        }
        // Copied after the fetch above, so it shows what the reference names once the accessor has
        // been rebound. A copy also stays put when the accessor moves on later.
        pinSeen = pin;
        calls.push_back("pin:" + std::to_string(pin.getIndex()));
    }

    // Public so that tests can build the expected text for a pointer in the same decimal form.
    static std::string address(const void* ptr) {
        return std::to_string(reinterpret_cast<uintptr_t>(ptr));
    }

private:
    static std::string both(intptr_t dc, void* ptr) {
        return std::to_string(dc) + "," + address(ptr);
    }
    static std::string mouse(void* ptr, uint32_t bits, GuiPoint p) {
        return address(ptr) + "," + std::to_string(bits) + "," + std::to_string(p.x) + "," +
               std::to_string(p.y);
    }
};

} // namespace kerrow::testing
