#pragma once
// The real curve editor with the broken library's fault laid over the operation it touches.

#include "editor/gui_module.h"

namespace broken {

class BrokenEditor final : public kerrow::GuiModule {
public:
    using GuiModule::GuiModule;

    void paint(intptr_t drawingContext, void* ptr) override;
    void mouseDown(void* ptr, uint32_t optBits, kerrow::GuiPoint point) override;
    void mouseUp(void* ptr, uint32_t optBits, kerrow::GuiPoint point) override;
    void mouseMove(void* ptr, uint32_t optBits, kerrow::GuiPoint point) override;
    void onPinChange(kerrow::GuiPin& pin) override;

private:
    std::string lastWritten_;
};

} // namespace broken
