// The validator program's own allocation functions. Natively every library in the process,
// a loaded module and the C++ runtime included, allocates through the program's definitions
// of these names; each forwards to the C library's allocator after noting the call.

#include "host/validator/watches/allocation_counter.h"
#include "host/validator/watches/sanitized_build.h"

#include <cstddef>
#include <cstdlib>
#include <new>


// Keeps a symbol exported even if the program is built with hidden visibility; other libraries can
// bind to these definitions only when the dynamic linker sees them.
#define KERROW_VISIBLE __attribute__((visibility("default")))

namespace kerrow::validator {

// The address is not used: the replacements below are in force from the program's start, so there
// is no setup here that could fail.
bool watchAllocationsOf(const void*, const char** why) {
    *why = nullptr;
    return true;
}

} // namespace kerrow::validator

using kerrow::validator::detail::noteAllocation;

#if !defined(KERROW_ADDRESS_SANITIZED)
// The sanitizer brings an allocator of its own; there only operator new is seen.
extern "C" {
// glibc's own names for its allocator. Calling them directly avoids a lookup by dlsym, which may
// itself allocate and so re-enter the functions below.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

KERROW_VISIBLE void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
KERROW_VISIBLE void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
// Each call counts as one allocation, even when the block shrinks or stays in place.
KERROW_VISIBLE void* realloc(void* memory, size_t size) {
    noteAllocation();
    return __libc_realloc(memory, size);
}
}
#endif

namespace {

// Without the sanitizer, malloc below notes the allocation itself.
void noteIfSanitized() {
#if defined(KERROW_ADDRESS_SANITIZED)
    noteAllocation();
#endif
}

void* allocate(std::size_t size) {
    noteIfSanitized();
    for (;;) {
        // operator new must not return null for a size of 0, which malloc may do, so one byte is
        // asked for instead.
        if (void* memory = std::malloc(size != 0 ? size : 1)) {
            return memory;
        }
        // An installed handler may free some memory before the loop tries again. The loop ends
        // when malloc succeeds, the handler throws or no handler is left.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    // posix_memalign is not among the functions replaced above, so the allocation is noted here
    // with or without the sanitizer.
    noteAllocation();
    void* memory = nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    // posix_memalign accepts only powers of two that are multiples of a pointer's size, so smaller
    // alignments are raised: 4 becomes 8 in a 64-bit process.
    if (posix_memalign(&memory, align < sizeof(void*) ? sizeof(void*) : align,
                       size != 0 ? size : 1) != 0) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

KERROW_VISIBLE void* operator new(std::size_t size) {
    return allocate(size);
}
KERROW_VISIBLE void* operator new[](std::size_t size) {
    return allocate(size);
}
KERROW_VISIBLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Whatever allocate or a new handler throws must stop here, since an exception leaving a
    // noexcept function ends the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
KERROW_VISIBLE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
KERROW_VISIBLE void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
KERROW_VISIBLE void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
// free takes memory from both malloc and posix_memalign, so all the forms of delete can share it
// and ignore the size and alignment.
KERROW_VISIBLE void operator delete(void* memory) noexcept {
    std::free(memory);
}
KERROW_VISIBLE void operator delete[](void* memory) noexcept {
    std::free(memory);
}
KERROW_VISIBLE void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
KERROW_VISIBLE void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
KERROW_VISIBLE void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
KERROW_VISIBLE void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
KERROW_VISIBLE void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
KERROW_VISIBLE void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
