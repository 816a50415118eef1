#pragma once
// Counts the memory allocations a library makes during one call of the host's into it.
// Natively the validator program replaces the allocation functions that every library in the
// process reaches; on Windows the library carries its own C++ runtime, so the allocation
// functions it imports are redirected in its import table instead.

#include <cstdint>

namespace kerrow::validator {

// Starts seeing the allocations of the library holding `codeAddress`. False when this build
// cannot see them (the count then stays 0), with a reason in `why`.
bool watchAllocationsOf(const void* codeAddress, const char** why);

// Counts allocations on this thread while it lives.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
    int64_t count() const;

private:
    int64_t start_;
};

// Marks the host's own code running inside a library call (its callback): not counted.
class HostCode {
public:
    HostCode();
    ~HostCode();
    HostCode(const HostCode&) = delete;
    HostCode& operator=(const HostCode&) = delete;
};

namespace detail {
// Called by the platform's hooks for every allocation they see.
void noteAllocation();
} // namespace detail

} // namespace kerrow::validator
