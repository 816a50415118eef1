#pragma once
// The floating-point control state a host lends a library for one call: the SSE control
// and status register's control bits and the x87 control word, both of which a library can
// change, and the rounding mode a host may have chosen.

#include <cstdint>
#include <string>

namespace kerrow::validator {

struct FpState {
    uint32_t sseControl = 0; // MXCSR without its sticky exception flags
    uint16_t x87Control = 0;

    bool operator==(const FpState&) const = default;
    std::string describe() const;
};

FpState currentFpState();

// The four rounding modes, set in both units as a host would set them with fesetround.
enum class Rounding { Nearest, Downward, Upward, TowardZero };
inline constexpr Rounding kAllRoundings[] = {Rounding::Nearest, Rounding::Downward,
                                             Rounding::Upward, Rounding::TowardZero};
void setRounding(Rounding mode);
const char* nameOf(Rounding mode);

// Puts back the state it found, whatever the library left.
class FpStateRestorer {
public:
    FpStateRestorer();
    ~FpStateRestorer();
    FpStateRestorer(const FpStateRestorer&) = delete;
    FpStateRestorer& operator=(const FpStateRestorer&) = delete;

private:
    FpState saved_;
};

} // namespace kerrow::validator
