#pragma once
// One processing call as the validator makes it, and everything it checks afterwards: the
// guard zones of both buffers and of the table, every output sample written, the input left
// alone out of place, finite output that is never a denormal and lies within the table
// entries it interpolates, the host's floating-point state given back, and no allocation.

#include "host/validator/check.h"
#include "host/validator/probes/probe_audio_host.h"
#include "host/validator/watches/fp_state.h"

#include <string>
#include <vector>

namespace kerrow::validator {

struct CallPlan {
    int32_t offset = 0;
    int32_t count = 0;
    bool inPlace = false;
    Rounding rounding = Rounding::Nearest;
    std::vector<float> input; // count samples
};

enum class InputKind { Music, Wide, Extreme, Denormal };
std::vector<float> makeInput(Rng& rng, size_t count, InputKind kind);

// A plan of random shape: a fifth of the counts are 1, the rest up to `maxCount`.
CallPlan randomPlan(Rng& rng, int32_t maxCount);

// Makes the call and checks it; failures name `where`. The output the module wrote, when it
// ran, goes to `output`. False when the module did not run (it sleeps).
bool callAndVerify(CheckContext& context, ProbeAudioHost& host, const CallPlan& plan,
                   const std::string& where, std::vector<float>* output = nullptr);

// The table's guard zones, with `where` in the message.
void verifyTable(CheckContext& context, const ProbeAudioHost& host, const std::string& where);

std::string describe(const CallPlan& plan);

} // namespace kerrow::validator
