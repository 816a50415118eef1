#pragma once
// The editor side of the host boundary: its record, opcodes and requests. The same number
// means different things on the audio side; nothing here is shared with audio_interface.h
// but the call shape.

#include "frame/host_callback.h"

#include <cstddef>
#include <cstdint>

namespace kerrow {

extern "C" {
// Dispatcher entry: takes the GuiPlugRecord's address.
typedef intptr_t(KERROW_CDECL* GuiDispatchEntry)(void* record, int32_t opcode, intptr_t index,
                                                 int32_t value, void* ptr, float opt);
}

inline constexpr uint32_t kGuiPlugRecordMagic = 0x514D504D; // 'QMPM'

// Embedded in every editor-side object; makeModule hands the host its address.
struct GuiPlugRecord {
    uint32_t magic;
    int32_t version;                // 1
    GuiDispatchEntry dispatchEntry; // [host] every opcode, between makeModule and close
    void* hostHandle;               // the host's; never read by the editor
    void* owner;                    // the QMGUI_base that holds this record
    int32_t reserved[5];
};

// Passed by the host with paint and the mouse opcodes (as ptr).
struct ViewSize {
    int32_t width;
    int32_t height;
};

// Host -> editor, through dispatchEntry. Opcodes outside 0..12 are ignored.
enum class GuiOpcode : int32_t {
    Initialise = 0, // index == 1 gives flag true
    Close = 1,      // close, then the object deletes itself; answers 1
    Paint = 2,      // index = drawing context, ptr = ViewSize
    MouseDown = 3,  // index = x, value = y, ptr = ViewSize, opt's bits passed on
    MouseUp = 4,    // as MouseDown
    MouseMove = 5,  // as MouseDown
    Opcode6 = 6,    // onOpcode6(value, index, ptr)
    PinChanged = 7, // index = the pin that changed
    Opcode8 = 8,    // onOpcode8(ptr)
    Opcode9 = 9,    // onOpcode9(ptr)
    Opcode10 = 10,  // answers 1 when onOpcode10 gives true
    Opcode11 = 11,  // onOpcode11(index)
    Opcode12 = 12,  // onOpcode12(index)
};

// Editor -> host, through callHost. Only GetPinText, GetPinWideText and GuiRequest20
// answers are read.
enum class GuiRequest : int32_t {
    Redraw = 0,       // a later paint
    GuiRequest1 = 1,  //
    GuiRequest2 = 2,  // index, ptr: the caller's
    SetSize = 3,      // index = 100, value = 100
    GuiRequest4 = 4,  // index = 1
    SetPinText = 6,   // index = pin, ptr = the text, copied by the host
    GetPinText = 7,   // index = pin; answers the address of the pin's text
    GuiRequest8 = 8,  // index, value, ptr: the caller's
    GuiRequest9 = 9,  // sent by initialise
    GetPinValue = 14, // index = pin, ptr = a 32-bit location the host fills
    SetPinValue = 15, // index = pin, value = the integer or opt = the float
    GetPinWideText =
        17, // index = pin; first value 0 answers the size, then value = size, ptr = buffer
    GuiRequest18 = 18, // ptr: the caller's
    GuiRequest19 = 19, // ptr: the caller's
    GuiRequest20 = 20, // ptr: the caller's; non-zero answer means true
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(GuiPlugRecord) == 40 && offsetof(GuiPlugRecord, owner) == 16);
static_assert(sizeof(ViewSize) == 8);
#endif

} // namespace kerrow
