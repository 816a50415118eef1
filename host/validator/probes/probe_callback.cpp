/*
 * Forwards each request unchanged to the host's callback while a HostCode object lives, which
 * lasts until the answer has been computed.
 */
#include "host/validator/probes/probe_callback.h"

#include "host/core/host_endpoint.h"
#include "host/validator/watches/allocation_counter.h"

namespace kerrow::validator {

extern "C" intptr_t KERROW_CDECL probeCallback(void* record, int32_t opcode, intptr_t index,
                                               int32_t value, void* ptr, float opt) {
    const HostCode host;
    return host::hostCallback(record, opcode, index, value, ptr, opt);
}

} // namespace kerrow::validator
