#include "host/validator/watches/heap_in_use.h"

#include "host/validator/watches/sanitized_build.h"

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#elif defined(KERROW_ADDRESS_SANITIZED)
// The sanitizer's own count; not every compiler ships the header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace kerrow::validator {

std::size_t heapInUse() {
#if defined(_WIN32)
    // The C runtime keeps a heap of its own beside the process heap: every heap counts.
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    std::size_t busy = 0;
    for (DWORD h = 0; h < count && h < 64; ++h) {
        if (!HeapLock(heaps[h])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[h], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                busy += entry.cbData;
            }
        }
        HeapUnlock(heaps[h]);
    }
    return busy;
#elif defined(KERROW_ADDRESS_SANITIZED)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace kerrow::validator
