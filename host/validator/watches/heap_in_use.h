#pragma once
// How much memory the process holds from its allocator now: natively the C library's (or the
// sanitizer's) count of bytes in use, on Windows the busy blocks of every heap of the
// process, the C runtime's own among them.

#include <cstddef>

namespace kerrow::validator {

std::size_t heapInUse();

} // namespace kerrow::validator
