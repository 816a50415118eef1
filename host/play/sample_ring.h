#pragma once
// Samples from the audio thread to the window thread, one writer and one reader, neither
// ever waiting: what was played, on its way to the recording. When the reader falls behind
// by the whole ring, the writer drops what does not fit and counts it.

#include "frame/real_time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kerrow::play {

class SampleRing {
public:
    // Capacity rounded up to a power of two; allocated here, before either thread runs.
    explicit SampleRing(size_t capacity) {
        size_t size = 1;
        while (size < capacity) {
            size *= 2;
        }
        samples_.resize(size);
    }

    // Writer.
    KERROW_REAL_TIME void push(std::span<const float> samples) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        const size_t room = samples_.size() - static_cast<size_t>(head - tail);
        const size_t count = samples.size() < room ? samples.size() : room;
        for (size_t i = 0; i < count; ++i) {
            samples_[static_cast<size_t>(head + i) & (samples_.size() - 1)] = samples[i];
        }
        head_.store(head + count, std::memory_order_release);
        if (count < samples.size()) {
            dropped_.fetch_add(samples.size() - count, std::memory_order_relaxed);
        }
    }

    // Reader: moves up to out.size() samples out; answers how many.
    KERROW_REAL_TIME size_t pop(std::span<float> out) {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        const size_t count = static_cast<size_t>(head - tail) < out.size()
                                 ? static_cast<size_t>(head - tail)
                                 : out.size();
        for (size_t i = 0; i < count; ++i) {
            out[i] = samples_[static_cast<size_t>(tail + i) & (samples_.size() - 1)];
        }
        tail_.store(tail + count, std::memory_order_release);
        return count;
    }

    KERROW_REAL_TIME uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::vector<float> samples_;
    std::atomic<uint64_t> head_{0};
    std::atomic<uint64_t> tail_{0};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace kerrow::play
