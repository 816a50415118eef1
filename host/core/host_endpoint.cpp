/*
 * Routes each module request to its host object: the record's first word tells the audio side from
 * the editor side, and hostHandle gives the endpoint. A null record, unknown word or null handle
 * is answered with 0.
 */
#include "host/core/host_endpoint.h"

#include "frame/audio_interface.h"
#include "frame/editor_interface.h"

#include <cstring>

namespace kerrow::host {

intptr_t HostEndpoint::editorRequest(const Request&) {
    return 0;
}

extern "C" intptr_t KERROW_CDECL hostCallback(void* record, int32_t opcode, intptr_t index,
                                              int32_t value, void* ptr, float opt) {
    if (record == nullptr) {
        return 0;
    }
    const Request request{opcode, index, value, ptr, opt};
    uint32_t magic = 0;
    std::memcpy(&magic, record, sizeof magic);
    if (magic == kPlugRecordMagic) {
        // The cast needs hostHandle to come from handle(), which yields a HostEndpoint pointer
        // even for a derived host.
        auto* endpoint = static_cast<HostEndpoint*>(static_cast<PlugRecord*>(record)->hostHandle);
        return endpoint != nullptr ? endpoint->audioRequest(request) : 0;
    }
    if (magic == kGuiPlugRecordMagic) {
        auto* endpoint =
            static_cast<HostEndpoint*>(static_cast<GuiPlugRecord*>(record)->hostHandle);
        return endpoint != nullptr ? endpoint->editorRequest(request) : 0;
    }
    return 0;
}

} // namespace kerrow::host
