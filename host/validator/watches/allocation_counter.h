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

// Starts seeing the library's calls of what may wait or enter the system (locks, sleeps,
// file and console writes and reads, raw system calls), through its own links to them:
// natively its global offset table, on Windows its import table. False with `why` when
// none can be seen. `watchedCalls` names what is watched.
bool watchCallsOf(const void* codeAddress, const char** why);
const char* watchedCalls();

// Counts those calls on this thread while it lives, outside the host's own code.
class CallWatch {
public:
    CallWatch();
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;
    int64_t count() const;
    // The first function called while watched, or null.
    const char* first() const;

private:
    int64_t start_;
};

namespace detail {
// Called by the platform's hooks for every allocation they see.
void noteAllocation();
// Called by the stand-ins of the watched functions.
void noteCall(const char* name);
} // namespace detail

} // namespace kerrow::validator
