#include "host/validator/watches/allocation_counter.h"

namespace kerrow::validator {

namespace {
// Constant-initialised: allocations happen before any constructor runs.
thread_local int64_t tAllocations = 0;
thread_local int tWatching = 0;
thread_local int tInHost = 0;
} // namespace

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
