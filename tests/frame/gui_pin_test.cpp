// The editor's pin access, as the host sees its requests.
#include "scripted_gui.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Memory that runs out at a test's word: allocations from this size up fail as they would
// when nothing is left. Every other allocation of this test program passes through.
namespace {
// The limit is global to the program, so a test that lowers it must put it back. At SIZE_MAX it
// lets through every size below that.
std::size_t gRefusedFrom = SIZE_MAX;
} // namespace

void* operator new(std::size_t size) {
    // malloc(0) may return null, which would be taken for a failure below, while operator new must
    // give a valid pointer for size 0. So one byte is asked for instead.
    void* memory = size < gRefusedFrom ? std::malloc(size != 0 ? size : 1) : nullptr;
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}
// Both halves of the pair are these, so malloc's memory goes back to free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept {
    std::free(memory);
}
// The compiler may call this form when it knows the size, so it has to be replaced together with
// the unsized one. The array forms end up in these functions by default.
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace kerrow::testing {
namespace {

using host::Request;

TEST(GuiPin, GetPinHandsOutOneAccessorThatTheLatestCallRebinds) {
    ScriptedHost host;
    TestGui first(host);
    TestGui second(host);
    GuiPin& a = first.getPin(0);
    EXPECT_EQ(a.getIndex(), 0);
    EXPECT_EQ(a.getOwner(), &first);
    GuiPin& b = second.getPin(3);
    // The accessor is shared even between editors, so a reference kept from getPin follows the
    // latest call: a, asked for as pin 0 of the first editor, now names pin 3 of the second. Use
    // it at once or fetch it again.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.getIndex(), 3);
    EXPECT_EQ(a.getOwner(), &second);
    // Binding the accessor is local; the host hears of a pin only when something is read or
    // written.
    EXPECT_TRUE(host.calls.empty());
}

TEST(GuiPin, TheAccessorOfAPinChangeKeepsItsPinWhileGetPinIsCalled) {
    ScriptedHost host;
    TestGui gui(host);
    GuiPin& shared = gui.getPin(1);
    // Makes the test editor call getPin(5) while it handles the change of pin 2. If the change
    // were handed over in the shared accessor, that call would turn it into pin 5.
    gui.pinToFetchDuringChange = 5;
    GuiPlugRecord* record = gui.record();
    record->dispatchEntry(record, 7, 2, 0, nullptr, 0.0f);
    EXPECT_EQ(gui.pinSeen.getIndex(), 2);
    EXPECT_EQ(gui.pinSeen.getOwner(), &gui);
    // Shows that the inner getPin did run, so the check above was a real one.
    EXPECT_EQ(shared.getIndex(), 5);
}

TEST(GuiPin, GetTextCopiesTheHostsText) {
    struct Case {
        const char* hostText;
        std::string expected;
    };
    for (const Case& c : {Case{"(1.0,2.0)", "(1.0,2.0)"}, Case{"", ""}, Case{nullptr, ""}}) {
        ScriptedHost host;
        // A std::string must not be made from a null pointer, so the null case holds an empty one
        // and the answer below returns 0 in its place.
        std::string held = c.hostText != nullptr ? c.hostText : "";
        host.answer = [&](const Request&) {
            return c.hostText != nullptr ? reinterpret_cast<intptr_t>(held.c_str()) : 0;
        };
        TestGui gui(host);
        const std::string text = gui.getPin(4).getText();
        // Overwrites the host's characters in the same buffer, so a result that still pointed
        // there would now read as x's.
        held.assign(held.size(), 'x'); // the copy is the editor's own
        EXPECT_EQ(text, c.expected);
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].request.opcode, 7);
        EXPECT_EQ(host.calls[0].request.index, 4);
        EXPECT_EQ(host.calls[0].request.ptr, nullptr);
    }
}

TEST(GuiPin, SetTextLendsTheCharactersForTheRequest) {
    ScriptedHost host;
    std::string seen;
    host.answer = [&](const Request& r) {
        // Copies the characters during the request, the only time the host may rely on the
        // pointer.
        seen = static_cast<const char*>(r.ptr);
        return 0;
    };
    TestGui gui(host);
    gui.getPin(0).setText("(5.0,5.0)");
    EXPECT_EQ(seen, "(5.0,5.0)");
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].request.opcode, 6);
    EXPECT_EQ(host.calls[0].request.index, 0);
    EXPECT_EQ(host.calls[0].request.value, 0);
}

TEST(GuiPin, GetIntAndGetFloatReadTheWordTheHostWrites) {
    ScriptedHost host;
    int32_t word = -5;
    host.answer = [&](const Request& r) {
        // The host answers through the pointer and its return value is not the result. Both
        // getters send the same request and differ only in how they read the four bytes.
        std::memcpy(r.ptr, &word, sizeof word);
        return 0;
    };
    TestGui gui(host);
    EXPECT_EQ(gui.getPin(3).getInt(), -5);
    // The callback captured the word by reference, so it now hands out the bits of 2.75.
    word = std::bit_cast<int32_t>(2.75f);
    EXPECT_EQ(gui.getPin(3).getFloat(), 2.75f);
    for (const ScriptedHost::Call& c : host.calls) {
        EXPECT_EQ(c.request.opcode, 14);
        EXPECT_EQ(c.request.index, 3);
    }
}

TEST(GuiPin, AnUnwrittenValueReadsAsZero) {
    ScriptedHost host;
    TestGui gui(host);
    // The host writes nothing here, so the zero must have been placed in the word before the
    // request was sent.
    EXPECT_EQ(gui.getPin(3).getInt(), 0);
    EXPECT_EQ(gui.getPin(3).getFloat(), 0.0f);
}

TEST(GuiPin, TheTwoSetValueFormsUseDifferentArguments) {
    ScriptedHost host;
    TestGui gui(host);
    gui.getPin(2).setValue(2.5f);
    // The braces give the argument the exact type int32_t, which selects the integer form. It
    // travels in the value field with opt zero, the float form in opt with value zero.
    gui.getPin(2).setValue(int32_t{7});
    ASSERT_EQ(host.calls.size(), 2u);
    for (const ScriptedHost::Call& c : host.calls) {
        EXPECT_EQ(c.request.opcode, 15);
        EXPECT_EQ(c.request.index, 2);
        EXPECT_EQ(c.request.ptr, nullptr);
    }
    EXPECT_EQ(host.calls[0].request.value, 0);
    EXPECT_EQ(host.calls[0].request.opt, 2.5f);
    EXPECT_EQ(host.calls[1].request.value, 7);
    EXPECT_EQ(std::bit_cast<uint32_t>(host.calls[1].request.opt), 0u);
}

// A host whose first answer is `size` and that then writes `text` (no terminator added).
struct WideTextHost {
    // Counted in characters, not bytes, and including the terminator where there is one. The text
    // must not be longer than this, since the second answer copies all of it into a buffer of that
    // many characters.
    intptr_t size;
    std::u16string text;
    ScriptedHost host;

    WideTextHost(intptr_t firstAnswer, std::u16string written)
        : size(firstAnswer), text(std::move(written)) {
        // Captures this, so the object must stay where it was made: a copy's callback would still
        // use the original.
        host.answer = [this](const Request& r) -> intptr_t {
            // A value of 0 marks the question for the size; the second request carries the
            // buffer's length there.
            if (r.value == 0) {
                return size;
            }
            std::memcpy(r.ptr, text.data(), text.size() * sizeof(char16_t));
            return 0;
        };
    }
};

TEST(GuiPin, GetWideTextAsksForTheSizeThenFillsABufferOfIt) {
    // The explicit length 6 keeps the final zero inside the string; built from the literal alone
    // it would stop after 5 characters.
    WideTextHost h(6, std::u16string(u"hello\0", 6));
    TestGui gui(h.host);
    EXPECT_EQ(gui.getPin(1).getWideText(), u"hello");
    ASSERT_EQ(h.host.calls.size(), 2u);
    EXPECT_EQ(h.host.calls[0].request.opcode, 17);
    EXPECT_EQ(h.host.calls[0].request.value, 0);
    EXPECT_EQ(h.host.calls[0].request.ptr, nullptr);
    EXPECT_EQ(h.host.calls[1].request.opcode, 17);
    EXPECT_EQ(h.host.calls[1].request.index, 1);
    EXPECT_EQ(h.host.calls[1].request.value, 6);
    EXPECT_NE(h.host.calls[1].request.ptr, nullptr);
}

TEST(GuiPin, GetWideTextNeverReadsPastTheBuffer) {
    WideTextHost h(4, u"abcd"); // no terminating zero within the 4 characters
    TestGui gui(h.host);
    // With no zero to stop at, the length has to be limited by the buffer's size, so all 4
    // characters come back and nothing after them.
    EXPECT_EQ(gui.getPin(1).getWideText(), u"abcd");
}

TEST(GuiPin, GetWideTextWithASizeOfZeroIsEmptyWithoutASecondRequest) {
    WideTextHost h(0, u"");
    TestGui gui(h.host);
    EXPECT_EQ(gui.getPin(1).getWideText(), u"");
    EXPECT_EQ(h.host.calls.size(), 1u);
}

// Natively a buffer of 2^31 characters may well be had; on 32-bit Windows no process can
// hold one of 2^30 or more, and asking for it must fail as an allocation does.
TEST(GuiPin, GetWideTextWithASizeThatCannotBeAllocatedFailsWithTheAllocationFailure) {
    std::vector<intptr_t> sizes;
    if (sizeof(void*) == 4) {
        sizes = {0x40000000, 0x5FFFFFFF, 0x7FFFFFFF};
    } else {
        // 0x40000000 characters of two bytes make exactly 2^31 bytes, the first size to be
        // refused, so both requests fail however much memory the machine has.
        gRefusedFrom = std::size_t{1} << 31;
        sizes = {0x40000000, 0x7FFFFFFF};
    }
    for (intptr_t size : sizes) {
        WideTextHost h(size, u"x");
        TestGui gui(h.host);
        EXPECT_THROW(gui.getPin(1).getWideText(), std::bad_alloc) << size;
        // The one call is the question for the size. The allocation must fail before the host is
        // handed a pointer to fill.
        EXPECT_EQ(h.host.calls.size(), 1u) << size;
    }
    // Reached even when a check above fails, since the EXPECT forms carry on, so later tests
    // allocate normally again.
    gRefusedFrom = SIZE_MAX;
}

TEST(GuiPin, GetWideTextWithANegativeSizeFailsBeforeASecondRequest) {
    for (intptr_t size : {intptr_t{-1}, intptr_t{INT32_MIN}}) {
        WideTextHost h(size, u"x");
        TestGui gui(h.host);
        // Also accepts std::bad_array_new_length, which derives from std::bad_alloc, so the test
        // does not fix which of the two a negative size raises.
        EXPECT_THROW(gui.getPin(1).getWideText(), std::bad_alloc) << size;
        EXPECT_EQ(h.host.calls.size(), 1u);
    }
}

} // namespace
} // namespace kerrow::testing
