// The two wait-free hand-overs between a writer thread and a reader thread, over a fixed
// number of values whatever the timing: every value read is whole (its checksum holds), none
// comes after a newer one, and the last one written is never lost. Built a second time under
// ThreadSanitizer where the compiler offers it.

#include "host/play/latest_value.h"
#include "host/play/sample_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kerrow::play {
namespace {

constexpr uint64_t kValues = 200000;

struct Value {
    uint64_t sequence = 0;
    std::array<uint64_t, 30> words{};
    uint64_t checksum = 0;
};

uint64_t checksumOf(const Value& value) {
    uint64_t sum = value.sequence * 0x9E3779B97F4A7C15u;
    for (const uint64_t word : value.words) {
        sum = (sum ^ word) * 0x100000001B3u;
    }
    return sum;
}

TEST(LatestValue, HandsOverWholeValuesInOrderAndNeverLosesTheLast) {
    LatestValue<Value> latest;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (uint64_t s = 1; s <= kValues; ++s) {
            Value& slot = latest.back();
            slot.sequence = s;
            for (size_t i = 0; i < slot.words.size(); ++i) {
                slot.words[i] = s * 31 + i;
            }
            slot.checksum = checksumOf(slot);
            latest.publish();
        }
        written.store(true, std::memory_order_release);
    });
    uint64_t last = 0;
    uint64_t torn = 0;
    uint64_t backwards = 0;
    uint64_t taken = 0;
    for (bool done = false; !done;) {
        // Once the writer has finished, one more look must find the last value.
        done = written.load(std::memory_order_acquire);
        if (latest.refresh()) {
            const Value& value = latest.front();
            torn += value.checksum != checksumOf(value) ? 1 : 0;
            backwards += value.sequence <= last ? 1 : 0;
            last = value.sequence;
            ++taken;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, kValues) << "the last value was lost";
    EXPECT_GT(taken, 0u);
}

// Samples stand for their own sequence numbers, exact in a float up to 2^24: a sample out of
// place, twice or torn breaks the count, and every gap is what the writer says it dropped.
TEST(SampleRing, HandsOverEverySampleInOrderOrCountsItDropped) {
    SampleRing ring(1024);
    constexpr uint64_t kSamples = 1u << 22;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::vector<float> block(300);
        for (uint64_t at = 0; at < kSamples;) {
            const size_t count = std::min<uint64_t>(1 + at % block.size(), kSamples - at);
            for (size_t i = 0; i < count; ++i) {
                block[i] = static_cast<float>(at + i);
            }
            ring.push({block.data(), count});
            at += count;
        }
        written.store(true, std::memory_order_release);
    });
    std::vector<float> out(257);
    uint64_t next = 0;
    uint64_t gaps = 0;
    uint64_t backwards = 0;
    for (bool done = false; !done;) {
        done = written.load(std::memory_order_acquire);
        for (size_t got = ring.pop(out); got > 0; got = ring.pop(out)) {
            for (size_t i = 0; i < got; ++i) {
                const auto sequence = static_cast<uint64_t>(out[i]);
                if (sequence < next) {
                    ++backwards;
                } else {
                    gaps += sequence - next;
                }
                next = sequence + 1;
            }
        }
    }
    writer.join();
    EXPECT_EQ(backwards, 0u);
    // Samples dropped at the very end leave no gap behind them.
    EXPECT_EQ(gaps + (kSamples - next), ring.dropped());
}

} // namespace
} // namespace kerrow::play
