#pragma once
// The editor's access to one pin whose value lives in the host. Caches nothing: every
// operation is a fresh request.

#include <cstdint>
#include <string>

namespace kerrow {

class QMGUI_base;

class GuiPin {
public:
    GuiPin() = default;
    GuiPin(int32_t index, QMGUI_base* owner) : index_(index), owner_(owner) {}

    // A copy of the host's text; a null answer reads as the empty text.
    std::string getText();
    // The characters are lent for the request only.
    void setText(const std::string& text);
    // The 32 bits the host writes, read as an integer or as a float; 0 when it writes nothing.
    int32_t getInt();
    float getFloat();
    void setValue(float x);
    void setValue(int32_t v);
    // Asks for the size first; a negative size throws std::bad_alloc before the second
    // request, a size of 0 gives the empty text without one.
    std::u16string getWideText();

    int32_t getIndex() const { return index_; }
    QMGUI_base* getOwner() const { return owner_; }

private:
    int32_t readValueBits();

    int32_t index_ = 0;
    QMGUI_base* owner_ = nullptr;
};

} // namespace kerrow
