#pragma once
// The host's shared float tables: one per name, owned here and handed to every module that
// asks for that name. Each table sits between guard zones of a known bit pattern, so a test
// can tell whether anything wrote outside it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::host {

class SharedTable {
public:
    static constexpr std::size_t kGuardFloats = 64;
    static constexpr uint32_t kGuardPattern = 0x7FC0DBADu; // a quiet NaN with a payload of its own

    explicit SharedTable(int32_t floats);

    float* entries() { return memory_.data() + kGuardFloats; }
    const float* entries() const { return memory_.data() + kGuardFloats; }
    int32_t size() const { return size_; }
    // True when every float of both guard zones still holds the pattern.
    bool guardsIntact() const;

private:
    int32_t size_;
    std::vector<float> memory_;
};

class SharedTables {
public:
    // The table of that name, made zero-filled on first request. Null when the table exists
    // with fewer floats than asked: it cannot grow under the modules already using it.
    float* obtain(const std::string& name, int32_t floats);
    SharedTable* find(const std::string& name);
    const SharedTable* find(const std::string& name) const;
    std::size_t count() const { return tables_.size(); }

private:
    std::map<std::string, std::unique_ptr<SharedTable>> tables_;
};

} // namespace kerrow::host
