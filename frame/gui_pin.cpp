#include "frame/gui_pin.h"

#include "frame/gui_base.h"

#include <bit>
#include <cstdint>
#include <new>
#include <vector>

namespace kerrow {

std::string GuiPin::getText() {
    const auto* text =
        reinterpret_cast<const char*>(owner_->callHost(GuiRequest::GetPinText, index_));
    return text != nullptr ? std::string(text) : std::string();
}

void GuiPin::setText(const std::string& text) {
    owner_->callHost(GuiRequest::SetPinText, index_, 0, const_cast<char*>(text.c_str()));
}

int32_t GuiPin::readValueBits() {
    int32_t location = 0;
    owner_->callHost(GuiRequest::GetPinValue, index_, 0, &location);
    return location;
}

int32_t GuiPin::getInt() {
    return readValueBits();
}

float GuiPin::getFloat() {
    return std::bit_cast<float>(readValueBits());
}

void GuiPin::setValue(float x) {
    owner_->callHost(GuiRequest::SetPinValue, index_, 0, nullptr, x);
}

void GuiPin::setValue(int32_t v) {
    owner_->callHost(GuiRequest::SetPinValue, index_, v);
}

std::u16string GuiPin::getWideText() {
    const auto size = static_cast<int32_t>(owner_->callHost(GuiRequest::GetPinWideText, index_));
    // 2 * size as an unsigned 32-bit product overflows exactly for the negative sizes. A size
    // beyond what a buffer may hold here fails as an allocation, the one failure that leaves.
    if (size < 0 || static_cast<uint64_t>(size) > std::vector<char16_t>().max_size()) {
        throw std::bad_alloc();
    }
    if (size == 0) {
        return std::u16string();
    }
    // Zeroed, so a buffer the host leaves unfilled reads as the empty text.
    std::vector<char16_t> buffer(static_cast<size_t>(size));
    owner_->callHost(GuiRequest::GetPinWideText, index_, size, buffer.data());
    size_t length = 0;
    while (length < buffer.size() && buffer[length] != u'\0') {
        ++length;
    }
    return std::u16string(buffer.data(), length);
}

} // namespace kerrow
