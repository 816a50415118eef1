#pragma once
// How a module's request finds the host object that answers it: the host hands every object
// the address of a HostEndpoint as its hostHandle, and the one host callback reads it back
// from the calling record (whose side its magic word tells).

#include "frame/host_callback.h"

#include <cstdint>

namespace kerrow::host {

// One request as it crossed the boundary.
struct Request {
    int32_t opcode = 0;
    intptr_t index = 0;
    int32_t value = 0;
    void* ptr = nullptr;
    float opt = 0.0f;
};

class HostEndpoint {
public:
    virtual ~HostEndpoint() = default;
    virtual intptr_t audioRequest(const Request& request) = 0;
    virtual intptr_t editorRequest(const Request& request);

    void* handle() { return this; }
};

// The callback every object made by this host receives.
extern "C" intptr_t KERROW_CDECL hostCallback(void* record, int32_t opcode, intptr_t index,
                                              int32_t value, void* ptr, float opt);

} // namespace kerrow::host
