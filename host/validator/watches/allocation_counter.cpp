/*
 * Keeps counters per thread, which the hooks raise through noteCall and noteAllocation. A watch
 * stores the counter at its construction and subtracts it later, so the counters are not reset and
 * watches can nest. An event counts only while a matching watch is alive and no HostCode object
 * exists on the thread.
 */
#include "host/validator/watches/allocation_counter.h"

namespace kerrow::validator {

namespace {
// Constant-initialised: allocations happen before any constructor runs.
thread_local int64_t tAllocations = 0;
thread_local int tWatching = 0;
thread_local int tInHost = 0;
thread_local int64_t tCalls = 0;
thread_local int tWatchingCalls = 0;
thread_local const char* tFirstCall = nullptr;
} // namespace

void detail::noteCall(const char* name) {
    if (tWatchingCalls > 0 && tInHost == 0) {
        if (tFirstCall == nullptr) {
            tFirstCall = name;
        }
        ++tCalls;
    }
}

CallWatch::CallWatch() : start_(tCalls) {
    // Only the outermost watch clears the name, so a nested one may report a call made before it
    // began.
    if (tWatchingCalls++ == 0) {
        tFirstCall = nullptr;
    }
}

CallWatch::~CallWatch() {
    --tWatchingCalls;
}

int64_t CallWatch::count() const {
    return tCalls - start_;
}

const char* CallWatch::first() const {
    return tFirstCall;
}

void detail::noteAllocation() {
    if (tWatching > 0 && tInHost == 0) {
        ++tAllocations;
    }
}

AllocationWatch::AllocationWatch() : start_(tAllocations) {
    ++tWatching;
}

AllocationWatch::~AllocationWatch() {
    --tWatching;
}

int64_t AllocationWatch::count() const {
    return tAllocations - start_;
}

HostCode::HostCode() {
    ++tInHost;
}

HostCode::~HostCode() {
    --tInHost;
}

} // namespace kerrow::validator
