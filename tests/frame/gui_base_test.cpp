// The editor frame as a host meets it: through the GuiPlugRecord's dispatcher entry only.
#include "scripted_gui.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>

namespace kerrow::testing {
namespace {

// Fetches the record before the call and touches nothing of the editor afterwards, which matters
// for opcode 1, where the editor is gone on return. The defaults are zero, so a test names only
// the arguments it is about.
intptr_t call(QMGUI_base& gui, int32_t opcode, intptr_t index = 0, int32_t value = 0,
              void* ptr = nullptr, float opt = 0.0f) {
    GuiPlugRecord* record = gui.record();
    return record->dispatchEntry(record, opcode, index, value, ptr, opt);
}

TEST(GuiBase, RecordIsFilledAtConstructionWithoutAnyRequest) {
    ScriptedHost host;
    TestGui gui(host);
    const GuiPlugRecord* r = gui.record();
    EXPECT_EQ(r->magic, 0x514D504Du);
    EXPECT_EQ(r->version, 1);
    EXPECT_NE(r->dispatchEntry, nullptr);
    EXPECT_EQ(r->hostHandle, &host);
    // The cast picks the base class part of the object, which is what the owner field names,
    // whatever the address of the derived object.
    EXPECT_EQ(r->owner, static_cast<QMGUI_base*>(&gui));
    for (int32_t word : r->reserved) {
        EXPECT_EQ(word, 0);
    }
    // Constructing the frame alone must not call the host, so a derived editor decides for itself
    // what to ask for and when.
    EXPECT_TRUE(host.calls.empty());
}

TEST(GuiBase, EachOpcodeReachesItsOperationWithItsArguments) {
    int marker = 0;
    void* const ptr = &marker;
    const std::string at = TestGui::address(ptr);
    const uint32_t bits = std::bit_cast<uint32_t>(1.5f);
    struct Case {
        int32_t opcode;
        intptr_t index;
        int32_t value;
        std::string call;
    };
    // Opcode 1 is not in the table since it destroys the editor, which lives on the stack here.
    // The numbers in a row differ where an operation takes several, so swapped arguments show:
    // opcode 6 hands on the value before the index, and the mouse opcodes pass the index as the
    // first coordinate and the value as the second. For opcode 0 only an index of exactly 1 counts
    // as true; 2 and -1 do not.
    const Case cases[] = {
        {0, 1, 0, "init:1"},
        {0, 0, 0, "init:0"},
        {0, 2, 0, "init:0"},
        {0, -1, 0, "init:0"},
        {2, 77, 5, "paint:77," + at},
        {3, 12, 34, "down:" + at + "," + std::to_string(bits) + ",12,34"},
        {4, -7, 8, "up:" + at + "," + std::to_string(bits) + ",-7,8"},
        {5, 0, -3, "move:" + at + "," + std::to_string(bits) + ",0,-3"},
        {6, 9, 5, "op6:5,9," + at},
        {7, 2, 0, "pin:2"},
        {8, 0, 0, "op8:" + at},
        {9, 0, 0, "op9:" + at},
        {10, 0, 0, "op10"},
        {11, 4, 0, "op11:4"},
        {12, -4, 0, "op12:-4"},
    };
    for (const Case& c : cases) {
        // A new host and editor for each row, so the recorded calls hold this row's call and
        // nothing from the one before.
        ScriptedHost host;
        TestGui gui(host);
        EXPECT_EQ(call(gui, c.opcode, c.index, c.value, ptr, 1.5f), 0) << c.call;
        EXPECT_EQ(gui.calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(host.calls.empty()) << c.call;
    }
}

TEST(GuiBase, OptReachesTheMouseAsItsBitsNotItsValue) {
    ScriptedHost host;
    TestGui gui(host);
    // Negative zero equals zero as a value, but its bits are 0x80000000, which is 2147483648. A
    // conversion by value would give 0.
    const float opt = -0.0f;
    call(gui, 3, 1, 2, nullptr, opt);
    EXPECT_EQ(gui.calls, std::vector<std::string>{"down:0,2147483648,1,2"});
}

TEST(GuiBase, OpcodesOutsideTheTableAnswerZeroAndCallNothing) {
    ScriptedHost host;
    TestGui gui(host);
    // 13 is the first number past the table. The negative ones would get past a check of the upper
    // bound alone.
    for (int32_t opcode : {13, 100, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(call(gui, opcode, 1, 1, &gui, 1.0f), 0) << opcode;
    }
    EXPECT_TRUE(gui.calls.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST(GuiBase, Opcode10AnswersWhatTheOperationGives) {
    ScriptedHost host;
    QMGUI_base plain(&ScriptedHost::callback, &host);
    // The base operation says no; the derived one is made to say yes, and the answer comes back as
    // 1. The other operations in the table answer 0 whatever they do.
    EXPECT_EQ(call(plain, 10), 0);
    TestGui gui(host);
    gui.opcode10Answer = true;
    EXPECT_EQ(call(gui, 10), 1);
}

TEST(GuiBase, TheFrameDefaultsDoNothing) {
    ScriptedHost host;
    QMGUI_base plain(&ScriptedHost::callback, &host);
    // Leaves out 10, tested above, and 1, which would delete an editor that lives on the stack.
    for (int32_t opcode : {0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) {
        EXPECT_EQ(call(plain, opcode, 1, 2, nullptr, 3.0f), 0) << opcode;
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST(GuiBase, CloseRunsCloseThenTheDerivedDestructorAndAnswersOne) {
    ScriptedHost host;
    std::vector<std::string> trace;
    // Made with new and not deleted here, because the dispatcher destroys the editor on opcode 1.
    // The trace is held outside it so that it can be read afterwards.
    auto* gui = new TestGui(host);
    gui->lifeTrace = &trace;
    EXPECT_EQ(call(*gui, 1), 1);
    // The entry from the derived destructor shows that deleting through the base class reaches it;
    // close must come first, while the derived part still exists.
    EXPECT_EQ(trace, (std::vector<std::string>{"close", "destroyed"}));
}

TEST(GuiBase, EveryRequestNamesTheRecordWithTheWrappersArguments) {
    ScriptedHost host;
    TestGui gui(host);
    int marker = 0;
    void* const ptr = &marker;
    gui.Redraw();
    gui.GuiRequest1();
    gui.GuiRequest2(5, ptr);
    gui.SetSize(100, 90);
    gui.GuiRequest4(1);
    gui.GuiRequest8(6, 7, ptr);
    gui.GuiRequest9();
    gui.GuiRequest18(ptr);
    gui.GuiRequest19(ptr);
    gui.GuiRequest20(ptr);
    struct Expected {
        int32_t opcode;
        intptr_t index;
        int32_t value;
        void* ptr;
    };
    // Each row gives the opcode and then the fields the wrapper fills; those it does not take must
    // arrive as zero or null. SetSize(100, 90), for example, sends 100 as the index and 90 as the
    // value.
    const Expected expected[] = {{0, 0, 0, nullptr},    {1, 0, 0, nullptr}, {2, 5, 0, ptr},
                                 {3, 100, 90, nullptr}, {4, 1, 0, nullptr}, {8, 6, 7, ptr},
                                 {9, 0, 0, nullptr},    {18, 0, 0, ptr},    {19, 0, 0, ptr},
                                 {20, 0, 0, ptr}};
    // Ends the test on a wrong count, since the loop indexes both lists by the same number.
    ASSERT_EQ(host.calls.size(), std::size(expected));
    for (size_t i = 0; i < host.calls.size(); ++i) {
        const ScriptedHost::Call& c = host.calls[i];
        EXPECT_EQ(c.record, gui.record()) << i;
        // The record does not begin where the editor object begins, so passing the object's own
        // address in its place would be caught.
        EXPECT_NE(c.record, static_cast<void*>(&gui)) << i;
        EXPECT_EQ(c.request.opcode, expected[i].opcode) << i;
        EXPECT_EQ(c.request.index, expected[i].index) << i;
        EXPECT_EQ(c.request.value, expected[i].value) << i;
        EXPECT_EQ(c.request.ptr, expected[i].ptr) << i;
        // Compares bits because -0.0f would pass a comparison by value.
        EXPECT_EQ(std::bit_cast<uint32_t>(c.request.opt), 0u) << i;
    }
}

TEST(GuiBase, GuiRequest20IsTrueForEveryNonZeroAnswer) {
    // -1 and INT_MIN would fail a test for positive answers, and 2 one for exactly 1.
    for (intptr_t answer :
         {intptr_t{1}, intptr_t{-1}, intptr_t{INT_MIN}, intptr_t{2}, intptr_t{0}}) {
        ScriptedHost host;
        host.answer = [&](const host::Request&) { return answer; };
        TestGui gui(host);
        EXPECT_EQ(gui.GuiRequest20(nullptr), answer != 0) << answer;
    }
}

TEST(GuiBase, WithoutAHostCallbackEveryRequestAnswersZero) {
    // With no callback to call, each request must give 0 by itself. For getText that 0 is a null
    // text, which reads as an empty string.
    TestGui gui(nullptr, nullptr);
    EXPECT_EQ(gui.callHost(GuiRequest::GetPinText, 0), 0);
    EXPECT_FALSE(gui.GuiRequest20(nullptr));
    EXPECT_EQ(gui.getPin(0).getText(), "");
}

} // namespace
} // namespace kerrow::testing
