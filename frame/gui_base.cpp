/*
 * Connects a host that speaks in numbered opcodes with an editor object made of virtual methods.
 * Calls come in through dispatchEntry, which finds the object from its record, and dispatch then
 * unpacks the arguments for the matching handler. Requests go out through callHost, which hands
 * the host that same record. The host may call in again before a request returns, so an editor
 * must have its state ready before it sends one.
 */
#include "frame/gui_base.h"

#include <bit>

namespace kerrow {

namespace {

// One accessor for all editor objects; each getPin rebinds it.
GuiPin sharedPin;

// Unsigned, so that one comparison checks both ends of the range: opcode -1 becomes 4294967295,
// which is above 12.
constexpr uint32_t kLastOpcode = static_cast<uint32_t>(GuiOpcode::Opcode12);

} // namespace

QMGUI_base::QMGUI_base(HostCallback hostCallback, void* hostHandle)
    : hostCallback_(hostCallback), plugRecord_{} {
    plugRecord_.magic = kGuiPlugRecordMagic;
    plugRecord_.version = 1;
    plugRecord_.dispatchEntry = &QMGUI_base::dispatchEntry;
    plugRecord_.hostHandle = hostHandle;
    // Stored as a QMGUI_base pointer, the type dispatchEntry casts back to. A void pointer forgets
    // its type, so the two must stay the same.
    plugRecord_.owner = this;
}

QMGUI_base::~QMGUI_base() = default;

intptr_t KERROW_CDECL QMGUI_base::dispatchEntry(void* record, int32_t opcode, intptr_t index,
                                                int32_t value, void* ptr, float opt) {
    auto* self = static_cast<QMGUI_base*>(static_cast<GuiPlugRecord*>(record)->owner);
    return self->dispatch(opcode, index, value, ptr, opt);
}

intptr_t QMGUI_base::dispatch(int32_t opcode, intptr_t index, int32_t value, void* ptr, float opt) {
    // Negative opcodes fall outside too.
    if (static_cast<uint32_t>(opcode) > kLastOpcode) {
        return 0;
    }
    // A number carried in a widened word is its low 32 bits.
    const auto index32 = static_cast<int32_t>(index);
    const GuiPoint point{index32, value};
    // Copies the bit pattern and does not convert the number: 1.0f arrives as 0x3F800000, not as
    // 1.
    const uint32_t optBits = std::bit_cast<uint32_t>(opt);
    switch (static_cast<GuiOpcode>(opcode)) {
    case GuiOpcode::Initialise:
        initialise(index32 == 1);
        return 0;
    case GuiOpcode::Close:
        close();
        // The virtual destructor also destroys the derived part, and the record goes with the
        // object, so nothing after this line may use a member. It requires an object created with
        // new. close() runs earlier, while overrides can still use everything.
        delete this;
        return 1;
    case GuiOpcode::Paint:
        // Passed at full width, unlike index32, because a device context handle is as wide as a
        // pointer.
        paint(index, ptr);
        return 0;
    case GuiOpcode::MouseDown:
        mouseDown(ptr, optBits, point);
        return 0;
    case GuiOpcode::MouseUp:
        mouseUp(ptr, optBits, point);
        return 0;
    case GuiOpcode::MouseMove:
        mouseMove(ptr, optBits, point);
        return 0;
    case GuiOpcode::Opcode6:
        onOpcode6(value, index32, ptr);
        return 0;
    case GuiOpcode::PinChanged: {
        // Its own accessor, so getPin inside the handler cannot rebind it.
        GuiPin pin(index32, this);
        onPinChange(pin);
        return 0;
    }
    case GuiOpcode::Opcode8:
        onOpcode8(ptr);
        return 0;
    case GuiOpcode::Opcode9:
        onOpcode9(ptr);
        return 0;
    case GuiOpcode::Opcode10:
        return onOpcode10() ? 1 : 0;
    case GuiOpcode::Opcode11:
        onOpcode11(index32);
        return 0;
    case GuiOpcode::Opcode12:
        onOpcode12(index32);
        return 0;
    }
    return 0;
}

// The defaults do nothing, so a derived editor overrides only the operations it needs.
void QMGUI_base::initialise(bool) {}
void QMGUI_base::close() {}
void QMGUI_base::paint(intptr_t, void*) {}
void QMGUI_base::mouseDown(void*, uint32_t, GuiPoint) {}
void QMGUI_base::mouseUp(void*, uint32_t, GuiPoint) {}
void QMGUI_base::mouseMove(void*, uint32_t, GuiPoint) {}
void QMGUI_base::onOpcode8(void*) {}
void QMGUI_base::onOpcode9(void*) {}
bool QMGUI_base::onOpcode10() {
    return false;
}
void QMGUI_base::onOpcode11(int32_t) {}
void QMGUI_base::onOpcode12(int32_t) {}
void QMGUI_base::onOpcode6(int32_t, int32_t, void*) {}
void QMGUI_base::onPinChange(GuiPin&) {}

intptr_t QMGUI_base::callHost(GuiRequest request, intptr_t index, int32_t value, void* ptr,
                              float opt) {
    // Without a host, a pin's text reads as empty and its integer as 0, because GuiPin builds both
    // from this answer or an untouched location.
    if (hostCallback_ == nullptr) {
        return 0;
    }
    return hostCallback_(&plugRecord_, static_cast<int32_t>(request), index, value, ptr, opt);
}

void QMGUI_base::Redraw() {
    callHost(GuiRequest::Redraw);
}

void QMGUI_base::GuiRequest1() {
    callHost(GuiRequest::GuiRequest1);
}

void QMGUI_base::GuiRequest2(intptr_t index, void* ptr) {
    callHost(GuiRequest::GuiRequest2, index, 0, ptr);
}

void QMGUI_base::SetSize(int32_t width, int32_t height) {
    callHost(GuiRequest::SetSize, width, height);
}

void QMGUI_base::GuiRequest4(int32_t index) {
    callHost(GuiRequest::GuiRequest4, index);
}

void QMGUI_base::GuiRequest8(intptr_t index, int32_t value, void* ptr) {
    callHost(GuiRequest::GuiRequest8, index, value, ptr);
}

void QMGUI_base::GuiRequest9() {
    callHost(GuiRequest::GuiRequest9);
}

void QMGUI_base::GuiRequest18(void* ptr) {
    callHost(GuiRequest::GuiRequest18, 0, 0, ptr);
}

void QMGUI_base::GuiRequest19(void* ptr) {
    callHost(GuiRequest::GuiRequest19, 0, 0, ptr);
}

bool QMGUI_base::GuiRequest20(void* ptr) {
    // The answer is a number: its low 32 bits.
    return static_cast<int32_t>(callHost(GuiRequest::GuiRequest20, 0, 0, ptr)) != 0;
}

// Overwrites the shared object, so a reference kept from getPin(0) names pin 3 once getPin(3) has
// run, even if another editor made that call.
GuiPin& QMGUI_base::getPin(int32_t index) {
    sharedPin = GuiPin(index, this);
    return sharedPin;
}

} // namespace kerrow
