#pragma once
// One step of the shaping chain. Its set-up (the constructor) may allocate; its process and
// drain allocate nothing once running, take no lock, and call nothing of the chain's: the
// chain calls its stages in order, each on the frames the one before it gave. A stage may
// hold another stage it runs inside it (the oversampler holds the modules).

#include "frame/real_time.h"

#include <cstddef>
#include <span>

namespace kerrow::chain {

class ChainStage {
public:
    virtual ~ChainStage() = default;
    // Takes `frames` frames of every plane and puts the next frames of the stage's
    // output in their place: at most `capacity`, the planes' size. Answers how many; a stage
    // that looks ahead answers fewer at first and gives the rest on drain. Output frame k
    // lines up with input frame k.
    KERROW_REAL_TIME virtual size_t process(std::span<float* const> planes, size_t frames,
                                            size_t capacity) = 0;
    // After the last input: the rest, at most `capacity` frames a call; 0 once all is
    // out.
    KERROW_REAL_TIME virtual size_t drain(std::span<float* const>, size_t) { return 0; }
};

} // namespace kerrow::chain
