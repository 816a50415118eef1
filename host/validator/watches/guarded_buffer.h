#pragma once
// A host sample buffer between guard zones. Every sample outside the stretch a call may
// write holds one quiet-NaN payload and every sample inside it, before the call, another:
// a write past the stretch and a sample left unwritten both show afterwards.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kerrow::validator {

inline constexpr uint32_t kGuardBits = 0x7FC0DEADu;
inline constexpr uint32_t kUnwrittenBits = 0x7FC0BEEFu;

uint32_t bitsOf(float value);
float floatOf(uint32_t bits);

class GuardedBuffer {
public:
    static constexpr std::size_t kGuardSamples = 256;

    explicit GuardedBuffer(std::size_t capacity);

    // The host's buffer: what the pin's variable points at. `capacity` samples long.
    float* data() { return memory_.data() + kGuardSamples; }
    std::size_t capacity() const { return capacity_; }

    // Everything guard, then the stretch [offset, offset + count) set to `samples`, or to the
    // unwritten payload past the samples given. Unless firstDisturbed found damage, only the
    // last stretch needs putting back.
    void prepare(std::size_t offset, std::size_t count, std::span<const float> samples = {});
    std::span<float> stretch() { return {data() + offset_, count_}; }
    std::span<const float> stretch() const {
        return {memory_.data() + kGuardSamples + offset_, count_};
    }

    // The first sample outside the stretch that no longer holds the guard payload, as an
    // index into the host's buffer (negative: before it).
    std::optional<std::ptrdiff_t> firstDisturbed() const;

private:
    std::size_t capacity_;
    std::vector<float> memory_;
    std::vector<float> pattern_;     // the guard payload all through, to compare and copy from
    mutable bool disturbed_ = false; // a write outside the stretch was seen: restore it all
    std::size_t offset_ = 0;
    std::size_t count_ = 0;
};

} // namespace kerrow::validator
