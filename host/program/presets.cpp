#include "host/program/presets.h"

#include "host/program/program_error.h"

#include "shaper/curve_text.h"

#include <algorithm>
#include <array>
#include <string>

namespace kerrow::program {

namespace {

// Each is written exactly as the editor writes a curve, so that printing, reading and
// writing back give the same text.
constexpr std::array kPresets{
    // Output equals input: the module's default curve.
    Preset{"identity", defaultCurveText},
    // 5 tanh(x / 2.5) / tanh(2): bends gently and still reaches +-5 V.
    Preset{"soft-clip", "(-5.0,-5.0)(-4.0,-4.8)(-3.0,-4.3)(-2.0,-3.4)(-1.0,-2.0)(0.0,0.0)"
                        "(1.0,2.0)(2.0,3.4)(3.0,4.3)(4.0,4.8)(5.0,5.0)"},
    // Flat beyond +-3 V, with the knee on a point.
    Preset{"hard-clip", "(-5.0,-3.0)(-4.0,-3.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)"
                        "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,3.0)(5.0,3.0)"},
    // Beyond +-2 V the curve turns back and crosses zero: loud input folds over.
    Preset{"fold", "(-5.0,1.0)(-4.0,0.0)(-3.0,-1.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)"
                   "(1.0,1.0)(2.0,2.0)(3.0,1.0)(4.0,0.0)(5.0,-1.0)"},
    Preset{"invert", "(-5.0,5.0)(-4.0,4.0)(-3.0,3.0)(-2.0,2.0)(-1.0,1.0)(0.0,0.0)"
                     "(1.0,-1.0)(2.0,-2.0)(3.0,-3.0)(4.0,-4.0)(5.0,-5.0)"},
    Preset{"full-wave-rectify", "(-5.0,5.0)(-4.0,4.0)(-3.0,3.0)(-2.0,2.0)(-1.0,1.0)(0.0,0.0)"
                                "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)"},
    Preset{"half-wave-rectify", "(-5.0,0.0)(-4.0,0.0)(-3.0,0.0)(-2.0,0.0)(-1.0,0.0)(0.0,0.0)"
                                "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)"},
};

} // namespace

std::span<const Preset> presets() {
    return kPresets;
}

namespace {

std::string unknownPreset(std::string_view name) {
    return "unknown preset '" + std::string(name) + "' (`kerrow presets` lists them)";
}

} // namespace

const Preset& presetNamed(std::string_view name) {
    const auto found = std::ranges::find(kPresets, name, &Preset::name);
    if (found == kPresets.end()) {
        throw UsageError(unknownPreset(name));
    }
    return *found;
}

CLI::Validator presetName() {
    return CLI::Validator(
        [](std::string& name) -> std::string {
            return std::ranges::find(kPresets, name, &Preset::name) == kPresets.end()
                       ? unknownPreset(name)
                       : std::string();
        },
        "NAME");
}

} // namespace kerrow::program
