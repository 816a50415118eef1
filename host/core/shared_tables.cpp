/*
 * Keeps float tables by name, each in one allocation with a guard zone on either side. The first
 * obtain of a name fixes the table's size; it is neither resized nor removed later, so the pointer
 * handed out holds as long as the store.
 */
#include "host/core/shared_tables.h"

#include <algorithm>
#include <cstring>

namespace kerrow::host {

namespace {

// Compared as bits, because the pattern is a NaN and a NaN is unequal even to itself.
bool holdsGuard(const float* at) {
    uint32_t bits = 0;
    std::memcpy(&bits, at, sizeof bits);
    return bits == SharedTable::kGuardPattern;
}

} // namespace

// A negative size counts as 0. For 100 floats the memory holds 228: a guard at 0 to 63, the
// entries at 64 to 163 and a guard at 164 to 227.
SharedTable::SharedTable(int32_t floats)
    : size_(std::max(floats, int32_t{0})),
      memory_(static_cast<std::size_t>(size_) + 2 * kGuardFloats, 0.0f) {
    // Bit by bit: a NaN passed around as a float value may not keep its bits.
    for (float* guard : {memory_.data(), entries() + size_}) {
        for (std::size_t i = 0; i < kGuardFloats; ++i) {
            std::memcpy(guard + i, &kGuardPattern, sizeof kGuardPattern);
        }
    }
}

bool SharedTable::guardsIntact() const {
    const float* before = memory_.data();
    const float* after = entries() + size_;
    for (std::size_t i = 0; i < kGuardFloats; ++i) {
        if (!holdsGuard(before + i) || !holdsGuard(after + i)) {
            return false;
        }
    }
    return true;
}

float* SharedTables::obtain(const std::string& name, int32_t floats) {
    auto found = tables_.find(name);
    if (found == tables_.end()) {
        found = tables_.emplace(name, std::make_unique<SharedTable>(floats)).first;
    }
    SharedTable& table = *found->second;
    // After a first request for 512 floats, one for 256 gets the same table and one for 1024 gets
    // null.
    return floats <= table.size() ? table.entries() : nullptr;
}

SharedTable* SharedTables::find(const std::string& name) {
    const auto found = tables_.find(name);
    return found != tables_.end() ? found->second.get() : nullptr;
}

const SharedTable* SharedTables::find(const std::string& name) const {
    const auto found = tables_.find(name);
    return found != tables_.end() ? found->second.get() : nullptr;
}

} // namespace kerrow::host
