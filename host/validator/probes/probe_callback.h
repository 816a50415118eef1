#pragma once
// The host callback the validator hands every object it makes: the host's own callback,
// marked as host code so that what the host allocates while answering is not counted
// against the library.

#include "frame/host_callback.h"

#include <cstdint>

namespace kerrow::validator {

extern "C" intptr_t KERROW_CDECL probeCallback(void* record, int32_t opcode, intptr_t index,
                                               int32_t value, void* ptr, float opt);

} // namespace kerrow::validator
