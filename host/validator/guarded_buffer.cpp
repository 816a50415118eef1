/*
 * Lends out a range of floats inside a larger block and finds writes that land outside it.
 * Preparing paints the whole block with a guard pattern and then fills the range; the later scan
 * looks for bits outside the range that no longer match. Each prepare starts afresh, so the scan
 * has to come before the next one.
 */
#include "host/validator/guarded_buffer.h"

#include <algorithm>
#include <cstring>

namespace kerrow::validator {

uint32_t bitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

GuardedBuffer::GuardedBuffer(std::size_t capacity)
    : capacity_(capacity), memory_(capacity + 2 * kGuardSamples) {
    prepare(0, 0);
}

void GuardedBuffer::prepare(std::size_t offset, std::size_t count, std::span<const float> samples) {
    // Clamped to fit: with capacity 64, offset 60 and count 10 the range is 4 samples long.
    offset_ = std::min(offset, capacity_);
    count_ = std::min(count, capacity_ - offset_);
    // Bit by bit: a NaN copied as a float value may not keep its payload.
    for (float& sample : memory_) {
        std::memcpy(&sample, &kGuardBits, sizeof kGuardBits);
    }
    float* first = data() + offset_;
    for (std::size_t i = 0; i < count_; ++i) {
        if (i < samples.size()) {
            first[i] = samples[i];
        } else {
            std::memcpy(first + i, &kUnwrittenBits, sizeof kUnwrittenBits);
        }
    }
}

std::optional<std::ptrdiff_t> GuardedBuffer::firstDisturbed() const {
    const std::size_t begin = kGuardSamples + offset_;
    const std::size_t end = begin + count_;
    for (std::size_t i = 0; i < memory_.size(); ++i) {
        if ((i < begin || i >= end) && bitsOf(memory_[i]) != kGuardBits) {
            // Counted from the start of the capacity, not from the offset, so -1 is the last
            // sample of the front guard.
            return static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(kGuardSamples);
        }
    }
    return std::nullopt;
}

} // namespace kerrow::validator
