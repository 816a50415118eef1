// The host reads these records word by word: their layout is the interface.
#include "frame/audio_interface.h"
#include "frame/editor_interface.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace kerrow {
namespace {

// Taken from the pointer size of the build itself, so one set of checks serves both layouts.
constexpr bool k32 = sizeof(void*) == 4;
// Offset in the 32-bit build, and in the native build's widening (pointer-sized address
// words, natural alignment).
constexpr size_t at(size_t narrow, size_t wide) {
    return k32 ? narrow : wide;
}

TEST(RecordLayout, AudioSideRecords) {
    EXPECT_EQ(offsetof(PlugRecord, magic), 0u);
    EXPECT_EQ(offsetof(PlugRecord, version), 4u);
    // The same in both builds, since two four-byte words come before it and already end on a
    // multiple of eight. The offsets part from the next field on.
    EXPECT_EQ(offsetof(PlugRecord, hostHandle), 8u);
    EXPECT_EQ(offsetof(PlugRecord, owner), at(12, 16));
    EXPECT_EQ(offsetof(PlugRecord, reserved4), at(16, 24));
    EXPECT_EQ(offsetof(PlugRecord, dispatchEntry), at(20, 32));
    EXPECT_EQ(offsetof(PlugRecord, processEntry), at(24, 40));
    EXPECT_EQ(offsetof(PlugRecord, eventEntry), at(28, 48));
    EXPECT_EQ(offsetof(PlugRecord, reserved8), at(32, 56));
    // The four reserved words take 16 bytes in either build: 32 + 16 = 48 and 56 + 16 = 72.
    EXPECT_EQ(sizeof(PlugRecord), at(48, 72));

    EXPECT_EQ(offsetof(ProcessRoutine, tagA), at(4, 8));
    EXPECT_EQ(offsetof(ProcessRoutine, tagC), at(12, 16));
    // A pointer and three four-byte tags need 4 + 12 = 16 bytes, or 8 + 12 = 20, which alignment
    // pads to 24. An array of these steps by the padded size.
    EXPECT_EQ(sizeof(ProcessRoutine), at(16, 24));

    EXPECT_EQ(offsetof(ProcessRoutineInfo, routineRecordSize), 4u);
    EXPECT_EQ(offsetof(ProcessRoutineInfo, routine), 8u);
    EXPECT_EQ(offsetof(ProcessRoutineInfo, reserved), at(12, 16));
    EXPECT_EQ(sizeof(ProcessRoutineInfo), at(16, 24));

    EXPECT_EQ(offsetof(ModuleEvent, eventType), 4u);
    EXPECT_EQ(offsetof(ModuleEvent, intValue), 8u);
    EXPECT_EQ(offsetof(ModuleEvent, intValue2), 12u);
    // Pointer-sized, because it may hold an address such as a routine's. The four words before it
    // fill 16 bytes, so it needs no padding.
    EXPECT_EQ(offsetof(ModuleEvent, extraValue), 16u);
    EXPECT_EQ(offsetof(ModuleEvent, spare), at(20, 24));
    EXPECT_EQ(sizeof(ModuleEvent), at(24, 32));

    EXPECT_EQ(offsetof(PinProperties, direction), at(4, 8));
    EXPECT_EQ(offsetof(PinProperties, datatype), at(8, 12));
    // Direction and datatype together fill eight bytes, so the name pointer follows them without a
    // gap in the wide build too.
    EXPECT_EQ(offsetof(PinProperties, name), at(12, 16));
    EXPECT_EQ(offsetof(PinProperties, reserved4), at(16, 24));
    EXPECT_EQ(offsetof(PinProperties, flags), at(24, 32));
    EXPECT_EQ(offsetof(PinProperties, reserved7), at(28, 36));
    EXPECT_EQ(sizeof(PinProperties), at(32, 40));
}

TEST(RecordLayout, EditorSideRecords) {
    EXPECT_EQ(offsetof(GuiPlugRecord, version), 4u);
    EXPECT_EQ(offsetof(GuiPlugRecord, dispatchEntry), 8u);
    // Here the handle comes after the dispatch entry, while PlugRecord has it before. The two
    // records cannot be read through one another.
    EXPECT_EQ(offsetof(GuiPlugRecord, hostHandle), at(12, 16));
    EXPECT_EQ(offsetof(GuiPlugRecord, owner), at(16, 24));
    EXPECT_EQ(offsetof(GuiPlugRecord, reserved), at(20, 32));
    EXPECT_EQ(sizeof(GuiPlugRecord), at(40, 56));
    // One number for both builds, so the record must not gain a pointer.
    EXPECT_EQ(sizeof(ViewSize), 8u);
}

} // namespace
} // namespace kerrow
