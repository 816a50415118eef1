/*
 * Lays out a float buffer with 256 guard samples on either side and detects writes outside the
 * stretch a call was given. The order is prepare, the call under test, then firstDisturbed; the
 * last also tells the next prepare, through disturbed_, whether the whole memory must be restored.
 */
#include "host/validator/watches/guarded_buffer.h"

#include <algorithm>
#include <cstring>

namespace kerrow::validator {

namespace {

// Bytes copied, never float values: a NaN passed around as a float may not keep its bits.
void fillBits(float* at, std::size_t count, uint32_t bits) {
    // The filled part is copied onto the rest: for a count of 5 it grows from 1 to 2, 4 and 5
    // samples. A chunk is never longer than what is filled, so source and target do not overlap.
    for (std::size_t done = 0; done < count;) {
        if (done == 0) {
            std::memcpy(at, &bits, sizeof bits);
            done = 1;
            continue;
        }
        const std::size_t chunk = std::min(done, count - done); // doubles each time
        std::memcpy(at + done, at, chunk * sizeof(float));
        done += chunk;
    }
}

} // namespace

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
    : capacity_(capacity), memory_(capacity + 2 * kGuardSamples), pattern_(memory_.size()) {
    fillBits(pattern_.data(), pattern_.size(), kGuardBits);
    fillBits(memory_.data(), memory_.size(), kGuardBits);
}

void GuardedBuffer::prepare(std::size_t offset, std::size_t count, std::span<const float> samples) {
    if (disturbed_) {
        std::memcpy(memory_.data(), pattern_.data(), memory_.size() * sizeof(float));
        disturbed_ = false;
    } else {
        // Puts the guard back over the previous stretch, so it must run before offset_ and count_
        // change; on first use count_ is 0 and nothing is copied.
        std::memcpy(data() + offset_, pattern_.data(), count_ * sizeof(float));
    }
    // Requests are cut to fit: with a capacity of 64, offset 60 and count 10 leave a stretch of 4
    // samples.
    offset_ = std::min(offset, capacity_);
    count_ = std::min(count, capacity_ - offset_);
    float* first = data() + offset_;
    const std::size_t given = std::min(samples.size(), count_);
    if (given > 0) {
        std::memcpy(first, samples.data(), given * sizeof(float));
    }
    fillBits(first + given, count_ - given, kUnwrittenBits);
}

std::optional<std::ptrdiff_t> GuardedBuffer::firstDisturbed() const {
    // Positions here count from the start of memory_, so the front zone also takes in the host
    // samples before the stretch, and the back zone those after it.
    const std::size_t begin = kGuardSamples + offset_;
    const std::size_t end = begin + count_;
    for (const auto& [from, to] :
         {std::pair{std::size_t{0}, begin}, std::pair{end, memory_.size()}}) {
        // Comparing a whole zone at once keeps the usual, undamaged case quick; the search sample
        // by sample runs only after a mismatch.
        if (std::memcmp(memory_.data() + from, pattern_.data() + from,
                        (to - from) * sizeof(float)) == 0) {
            continue;
        }
        for (std::size_t i = from; i < to; ++i) {
            if (bitsOf(memory_[i]) != kGuardBits) {
                disturbed_ = true;
                // Turned into an index from data(): position 255, the last guard sample before the
                // host's buffer, becomes -1.
                return static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(kGuardSamples);
            }
        }
    }
    return std::nullopt;
}

} // namespace kerrow::validator
