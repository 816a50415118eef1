#pragma once
// Base of every editor-side module: turns the host's calls on the GuiPlugRecord into virtual
// operations with harmless defaults, and the editor's requests into host calls.

#include "frame/editor_interface.h"
#include "frame/gui_pin.h"

#include <cstdint>

namespace kerrow {

// A mouse position in view pixels, x then y: the layout of the platform's POINT.
struct GuiPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class QMGUI_base {
public:
    QMGUI_base(HostCallback hostCallback, void* hostHandle);
    QMGUI_base(const QMGUI_base&) = delete;
    QMGUI_base& operator=(const QMGUI_base&) = delete;
    virtual ~QMGUI_base();

    // Virtual operations, in the host's slot order (opcode 6's handler after 8..12).
    virtual intptr_t dispatch(int32_t opcode, intptr_t index, int32_t value, void* ptr, float opt);
    virtual void initialise(bool flag);
    virtual void close();
    // `drawingContext` is the platform's device context handle, passed through unread.
    virtual void paint(intptr_t drawingContext, void* ptr);
    virtual void mouseDown(void* ptr, uint32_t optBits, GuiPoint point);
    virtual void mouseUp(void* ptr, uint32_t optBits, GuiPoint point);
    virtual void mouseMove(void* ptr, uint32_t optBits, GuiPoint point);
    virtual void onOpcode8(void* ptr);
    virtual void onOpcode9(void* ptr);
    virtual bool onOpcode10();
    virtual void onOpcode11(int32_t index);
    virtual void onOpcode12(int32_t index);
    virtual void onOpcode6(int32_t value, int32_t index, void* ptr);
    virtual void onPinChange(GuiPin& pin);

    GuiPlugRecord* record() { return &plugRecord_; }

    // Every request goes through here, always naming the record; with no host callback
    // every answer is 0.
    intptr_t callHost(GuiRequest request, intptr_t index = 0, int32_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f);

    // Request wrappers, named after their requests.
    void Redraw();
    void GuiRequest1();
    void GuiRequest2(intptr_t index, void* ptr);
    void SetSize(int32_t width, int32_t height);
    void GuiRequest4(int32_t index);
    void GuiRequest8(intptr_t index, int32_t value, void* ptr);
    void GuiRequest9();
    void GuiRequest18(void* ptr);
    void GuiRequest19(void* ptr);
    bool GuiRequest20(void* ptr);

    // The one accessor shared by every editor object, rebound to pin `index` of this one.
    // Use it at once: the next getPin on any editor rebinds it.
    GuiPin& getPin(int32_t index);

private:
    static intptr_t KERROW_CDECL dispatchEntry(void* record, int32_t opcode, intptr_t index,
                                               int32_t value, void* ptr, float opt);

    HostCallback hostCallback_;
    GuiPlugRecord plugRecord_;
};

} // namespace kerrow
