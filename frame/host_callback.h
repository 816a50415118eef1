#pragma once
// The one call shape shared by both sides of the host boundary.

#include <cstdint>

// Every function whose address crosses the boundary uses the C calling convention of the
// 32-bit target; on x86-64 there is only one convention.
#if defined(_WIN32) && !defined(_WIN64)
#define KERROW_CDECL __cdecl
#else
#define KERROW_CDECL
#endif

namespace kerrow {

// The host's request entry, and the shape of both sides' dispatcher entries.
// `record` is the calling object's host-facing record; `index` and the answer are
// pointer-sized because some requests carry addresses in them.
extern "C" typedef intptr_t(KERROW_CDECL* HostCallback)(void* record, int32_t opcode,
                                                        intptr_t index, int32_t value, void* ptr,
                                                        float opt);

} // namespace kerrow
