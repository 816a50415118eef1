#pragma once
// The curve editor: draws the eleven points joined by lines, each with a square handle, and
// lets the user drag them. The curve reaches the audio side only as text on the "shape" pin.

#include "frame/gui_base.h"
#include "shaper/curve_text.h"

#include <cstdint>
#include <string>

namespace kerrow {

class GuiModule : public QMGUI_base {
public:
    // Indices in the module's pin list.
    static constexpr int32_t kShapePin = 0;
    static constexpr int32_t kResetPin = 3;

    // Asks the host for a 100 x 100 view.
    GuiModule(HostCallback hostCallback, void* hostHandle);
    ~GuiModule() override;

    void initialise(bool flag) override;
    // `ptr` is the host's ViewSize, here and in the mouse operations.
    void paint(intptr_t drawingContext, void* ptr) override;
    void mouseDown(void* ptr, uint32_t optBits, GuiPoint point) override;
    void mouseUp(void* ptr, uint32_t optBits, GuiPoint point) override;
    void mouseMove(void* ptr, uint32_t optBits, GuiPoint point) override;
    // Whichever pin changed, the curve is read again.
    void onPinChange(GuiPin& pin) override;

    // Puts the default curve on "shape" when it is empty or "Reset" is high; otherwise reads
    // the points from it, unless the change is the editor's own write-back.
    void refreshFromPins();
    std::string getShapeText();
    void setShapeText(const std::string& text);

    const Curve& points() const { return points_; }
    int32_t dragIndex() const { return dragIndex_; }
    GuiPoint lastMouse() const { return lastMouse_; }
    bool writingBack() const { return writingBack_; }

protected:
    // Open to derived editors: the validator's tests lay single faults over this one.
    Curve points_{};
    int32_t dragIndex_ = -1; // negative: no drag
    GuiPoint lastMouse_{};
    bool writingBack_ = false;

private:
    void writeDefaultCurve();

    // Set while the default curve is written: a host that reports that write before it
    // returns would, with "Reset" high, start a refresh that writes again, without end.
    bool writingDefault_ = false;
};

} // namespace kerrow
