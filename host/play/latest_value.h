#pragma once
// One writer thread hands the latest value of T to one reader thread, wait-free on both
// sides: three slots, one the writer fills, one the reader holds, one in between. The writer
// never waits for the reader, and a value the reader had no time for is overtaken by the next.

#include "frame/real_time.h"

#include <atomic>
#include <cstdint>

namespace kerrow::play {

template <class T> class LatestValue {
public:
    // Writer: the slot to fill; it holds whatever was written there two values ago.
    KERROW_REAL_TIME T& back() { return slots_[back_]; }
    // Writer: makes the slot filled the latest value.
    KERROW_REAL_TIME void publish() {
        back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    // Reader: takes the latest value if one came since the last call; true if one did.
    KERROW_REAL_TIME bool refresh() {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) {
            return false;
        }
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return true;
    }
    // Reader: the value taken by the last refresh that answered true.
    KERROW_REAL_TIME const T& front() const { return slots_[front_]; }

private:
    static constexpr uint32_t kIndex = 3;
    static constexpr uint32_t kFresh = 4;

    T slots_[3]{};
    uint32_t back_ = 0;               // the writer's own
    std::atomic<uint32_t> middle_{1}; // shared: an index and the fresh bit
    uint32_t front_ = 2;              // the reader's own
};

} // namespace kerrow::play
